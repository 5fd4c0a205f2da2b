#pragma once

#include "AdaptivePrep/AdaptiveScope.h"
#include "AdaptivePrep/PrepVocabulary.h"
#include "DomainModel/Event.h"
#include "Support/Json.h"
#include "Support/Result.h"

#include <QString>

#include <optional>
#include <vector>

namespace tarnwick {

// The relationship the user saved for the one other attendee of a one-to-one
// meeting, as prompt context. It is never guessed from titles, organizers or
// address domains: only a confirmed relationship for exactly this meeting's
// people counts, and anything else is the unknown context.
struct MeetingBriefRoleContext {
    PrepRelationship relationship = PrepRelationship::unknown;
    // "explicit_saved_relationship" when a saved relationship applies, else "unknown".
    QString provenance = QStringLiteral("unknown");
    std::optional<QString> personID; // the person key it is about; absent: none applies

    bool operator==(const MeetingBriefRoleContext&) const = default;

    // Fixed prompt text (524 bytes): a change of wording changes every prompt.
    static const QString& instructions();

    // The context for a meeting of at most two attendees whose addresses are
    // exactly the scope's participants, when the relationships valid at its
    // start name one person with one role; the unknown context otherwise,
    // conflicts among them.
    static MeetingBriefRoleContext resolve(const Event& event, const AdaptiveScope& scope,
        const std::vector<ConfirmedRelationship>& relationships);

    // Compact JSON with sorted keys and "/" written as "\/".
    Result<QString, json::EncodeError> promptData() const;
};

namespace json {
template <>
struct Codec<MeetingBriefRoleContext> {
    static Value encode(const MeetingBriefRoleContext& context);
    static MeetingBriefRoleContext decode(const Node& node);
};
} // namespace json

} // namespace tarnwick
