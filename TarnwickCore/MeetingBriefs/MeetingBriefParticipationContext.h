#pragma once

#include "DomainModel/Event.h"
#include "MeetingBriefs/MeetingBriefReaderDocument.h"

#include <QString>
#include <QUuid>

#include <optional>

// The user's participation in one meeting as prompt context. It is only ever
// an explicit choice saved for that very occurrence, never inferred from the
// title, the organizer or anyone's seniority.
namespace tarnwick::MeetingBriefParticipationContext {

using Participation = MeetingBriefReaderDocument::Participation;

// The predicate of every saved participation fact.
inline const QString predicate = QStringLiteral("meeting_participation_v1");

// Fixed prompt text (503 bytes): a change of wording changes every prompt.
const QString& instructions();

// What a prepared brief records of the participation it was written for:
// the identifier of "<occurrence key>:<raw value>"; none for `unknown`.
std::optional<QUuid> fingerprint(Participation participation, const Event& event, const QString& binding);

} // namespace tarnwick::MeetingBriefParticipationContext
