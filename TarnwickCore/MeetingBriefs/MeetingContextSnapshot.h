#pragma once

#include "DomainModel/MeetingContextDomain.h"
#include "MeetingBriefs/MeetingContextError.h"
#include "MeetingBriefs/MeetingContextFact.h"
#include "MeetingBriefs/MeetingContextPerson.h"
#include "MeetingBriefs/MeetingContextProfile.h"
#include "Support/Instant.h"
#include "Support/Json.h"
#include "Support/Result.h"

#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace tarnwick {

// What one occurrence receives of an account's saved knowledge at one moment:
// the profile, the meeting's people and a budgeted selection of the facts
// that apply. Its prompt JSON is the only form in which saved context reaches
// an assistant, always as untrusted data.
struct MeetingContextSnapshot {
    static constexpr qsizetype maximumPrompt = 16384; // UTF-8 bytes of `promptData`
    static constexpr qsizetype maximumTitle = 240;    // characters (grapheme clusters)

    QUuid id = QUuid::createUuid(); // new for every assembly
    QString occurrenceID;           // the event's id
    QString title;
    std::optional<QString> seriesID; // absent: the event has no series
    QUuid namespaceID;               // the account's namespace
    Instant createdAt;
    MeetingContextProfile profile;
    std::vector<MeetingContextPerson> people; // ordered by address
    std::vector<MeetingContextFact> facts;    // in priority order, each with only its showable evidence
    int omitted = 0;                          // applicable facts left out, for whatever reason
    int omittedPeople = 0;                    // people left out to fit the prompt
    int schemaVersion = 1;
    std::optional<MeetingContextDomain> contextDomain; // absent: written before the field existed

    // Whether the user gave anything of their own: profile text or a fact.
    // People alone do not count.
    bool hasUserContext() const;

    // One line of JSON with keys sorted at every level, "/" as "\/", dates
    // as ISO 8601 UTC with whole seconds and whole numbers without a
    // fraction; `budget` when it is over 16,384 bytes.
    Result<QString, MeetingContextError> promptData() const;

    bool operator==(const MeetingContextSnapshot&) const = default;
};

namespace json {
template <>
struct Codec<MeetingContextSnapshot> {
    static Value encode(const MeetingContextSnapshot& value, DateForm dates = DateForm::ReferenceSeconds);
    static MeetingContextSnapshot decode(const Node& node);
};
} // namespace json

} // namespace tarnwick
