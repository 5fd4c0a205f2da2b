#pragma once

#include "AdaptivePrep/PrepVocabulary.h"
#include "Support/Json.h"

#include <QString>
#include <QStringList>

namespace tarnwick {

struct Event;

// A purpose proposed by an on-device model. This platform has none, so no
// suggestion is ever made here; the type stays for the stored and synced
// forms and for the demonstration's fixed suggestions.
struct PurposeSuggestion {
    PrepPurpose purpose = PrepPurpose::general;
    QString certainty; // "clear", "ambiguous" or "insufficient"
    QString reason;    // at most 300 user-perceived characters
    QStringList supportingInputFields;

    bool operator==(const PurposeSuggestion&) const = default;

    bool valid() const;
};

namespace json {
template <>
struct Codec<PurposeSuggestion> {
    static Value encode(const PurposeSuggestion& suggestion);
    static PurposeSuggestion decode(const Node& node);
};
} // namespace json

namespace MeetingPurposeResolver {

// Case- and diacritic-insensitive form of a title or rule value.
QString normalize(const QString& text);

// The purpose read from the meeting's title by whole-word phrases: exactly
// one matched purpose wins, several give `unknown`, none gives `general`.
PrepPurpose heuristic(const Event& event);

} // namespace MeetingPurposeResolver

} // namespace tarnwick
