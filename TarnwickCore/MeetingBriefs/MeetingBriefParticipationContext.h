#pragma once

#include "DomainModel/Event.h"
#include "MeetingBriefs/MeetingBriefReaderDocument.h"
#include "MeetingBriefs/MeetingContextFact.h"
#include "MeetingBriefs/MeetingContextSnapshot.h"
#include "Support/Instant.h"

#include <QString>
#include <QUuid>

#include <optional>

// The user's participation in one meeting as prompt context. It is only ever
// an explicit choice saved for that very occurrence, never inferred from the
// title, the organizer or anyone's seniority.
namespace tarnwick::MeetingBriefParticipationContext {

using Participation = MeetingBriefReaderDocument::Participation;

// The predicate of every saved participation fact.
inline constexpr auto predicate = "meeting_participation_v1";

// Fixed prompt text (503 bytes): a change of wording changes every prompt.
const QString& instructions();

// What a prepared brief records of the participation it was written for:
// the identifier of "<occurrence key>:<raw value>"; none for `unknown`.
std::optional<QUuid> fingerprint(Participation participation, const Event& event, const QString& binding);

// The fact that records the choice: the user's own entry for the
// occurrence, from `date` until the meeting ends.
MeetingContextFact fact(Participation participation, const Event& event, const QString& binding, Instant date);

// The participation saved for this occurrence under this binding; `unknown`
// when the snapshot belongs elsewhere or is from the future, nothing the user
// saved still holds, two saved choices disagree, or the value is no
// participation. Only facts as `fact` makes them count.
Participation resolve(const std::optional<MeetingContextSnapshot>& snapshot, const Event& event, const QString& binding,
    Instant date);

} // namespace tarnwick::MeetingBriefParticipationContext
