#pragma once

#include "AdaptivePrep/PrepVocabulary.h"
#include "Support/Instant.h"
#include "Support/JsonUuid.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace tarnwick {

struct Event;

// The adaptive layer's view of one meeting occurrence.
struct AdaptiveScope {
    QUuid workspaceID;
    QString calendarBinding; // compared only for equality
    QString occurrenceID;
    std::optional<QString> seriesID; // absent: not part of a recurring series
    // Person keys of the attendees with an address, in code-point order;
    // duplicates stay. Decoding keeps the stored list as it is.
    QStringList participants;
    Instant start;

    bool operator==(const AdaptiveScope&) const = default;

    static AdaptiveScope make(const QUuid& workspaceID, const QString& calendarBinding, const Event& event);

    // The person key of an e-mail address: composed (NFC), then lower-cased
    // with the fixed locale. Nothing is trimmed, so addresses that differ only
    // in surrounding blanks stay different people.
    static QString person(const QString& email);

    // "series:<id>" when a series id is present (even empty), else
    // "occurrence:<id>": the key of a meeting's preferences, feedback and
    // assignments.
    QString instructionScope() const;
};

// The user's statement of what a person is to them, from `validFrom` and,
// when `validUntil` is present, until then.
struct ConfirmedRelationship {
    QUuid id;
    QUuid workspaceID;
    QString personID; // a person key
    PrepRelationship role = PrepRelationship::unknown;
    Instant validFrom;
    std::optional<Instant> validUntil; // absent: open-ended

    bool operator==(const ConfirmedRelationship&) const = default;

    // A new confirmation with a fresh id; the address becomes a person key.
    static ConfirmedRelationship make(const QUuid& workspaceID, const QString& personID, PrepRelationship role,
                                      Instant validFrom, std::optional<Instant> validUntil);
};

// The user's choice of a recipe for one meeting or a whole series.
struct RecipeAssignment {
    QString scopeID; // an instruction scope: "occurrence:…" or "series:…"
    QString recipeID;

    bool operator==(const RecipeAssignment&) const = default;
};

namespace json {
template <>
struct Codec<AdaptiveScope> {
    static Value encode(const AdaptiveScope& scope);
    static AdaptiveScope decode(const Node& node);
};
template <>
struct Codec<ConfirmedRelationship> {
    static Value encode(const ConfirmedRelationship& relationship);
    static ConfirmedRelationship decode(const Node& node);
};
template <>
struct Codec<RecipeAssignment> {
    static Value encode(const RecipeAssignment& assignment);
    static RecipeAssignment decode(const Node& node);
};
} // namespace json

} // namespace tarnwick
