#pragma once

#include "DomainModel/Event.h"
#include "MeetingBriefs/MeetingContextError.h"
#include "MeetingBriefs/MeetingContextKnowledge.h"
#include "MeetingBriefs/MeetingContextSnapshot.h"
#include "Support/Instant.h"
#include "Support/Result.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace tarnwick::MeetingContextPolicy {

// The content identifier of a text (`contentIdentifier`, Support/Digest.h).
QUuid identifier(const QString& text);

// The identifier as 36 upper-case hexadecimal digits with hyphens.
QString identifierText(const QString& text);

// The namespace of one account binding, under which every stored record of
// the account is kept: the identifier of "meeting-context-v1:" and the
// binding. (Named with its suffix because `namespace` is a keyword.)
QUuid namespaceID(const QString& binding);

// The key of one occurrence under one binding, as upper-case identifier text.
// Binding, calendar, event id, start and end (Unix seconds, shortest decimal)
// each enter as their UTF-8 byte length, ":" and the text, so text moved from
// one part into its neighbour always changes the key.
QString occurrenceKey(const Event& event, const QString& binding);

// Whether a snapshot can name the occurrence: its id, and its series id when
// it has one, each at most 2,048 bytes of UTF-8 (RFC 5545 bounds no UID).
// One that cannot has no saved local context; its preparation goes on
// without, rather than failing as a store would.
bool holdsOccurrence(const Event& event);

// What one occurrence may be told of the account's saved knowledge at
// `date`: the profile, the attendees as people (at most 32) and at most 12
// applicable facts within 6,000 bytes, each with only the evidence that may
// be shown; people, then facts, are dropped until the prompt JSON fits.
// Fails with `invalid` on a bad input or stored fact, `budget` over 200
// facts, or the profile's own error. Pure but for the snapshot's random id.
Result<MeetingContextSnapshot, MeetingContextError> snapshot(const MeetingContextKnowledge& knowledge, const Event& event,
                                                             const QString& binding, Instant date);

// A choice the user saves for one occurrence (its purpose, their
// participation): their own entry under the occurrence key, valid until the
// meeting ends.
MeetingContextFact occurrenceChoice(const QString& predicate, const QString& value, const Event& event, const QString& binding,
                                    Instant date);

// The one choice under `predicate` that the snapshot honours for this
// occurrence at `date`: a snapshot of this binding and occurrence, taken no
// later than `date`, holding active, certain, still valid facts the user
// entered by then. None when there is none or two values disagree.
std::optional<QString> savedOccurrenceChoice(const std::optional<MeetingContextSnapshot>& snapshot, const Event& event,
                                             const QString& binding, Instant date, const QString& predicate);

} // namespace tarnwick::MeetingContextPolicy
