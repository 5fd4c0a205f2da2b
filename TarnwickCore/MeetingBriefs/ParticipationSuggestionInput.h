#pragma once

#include "DomainModel/Event.h"

#include <QHashFunctions>
#include <QString>
#include <QStringList>

namespace tarnwick {

// What the on-device model reads to suggest the user's role in one meeting:
// the invitation text and the ways the invitation names the user.
struct ParticipationSuggestionInput {
    QString occurrence; // the event's id
    QString scope;      // the caller's preparation scope
    QString invitation; // the first 6000 characters of the event's detail; empty without one
    // Names, then addresses, of the attendees marked as the user, in attendee
    // order: trimmed, at least 3 characters and never the "Unnamed
    // participant" placeholder, so a short or generic name matches nothing.
    QStringList identities;

    bool operator==(const ParticipationSuggestionInput&) const = default;

    static ParticipationSuggestionInput make(const Event& event, const QString& scope);
};

inline size_t qHash(const ParticipationSuggestionInput& input, size_t seed = 0)
{
    return qHashMulti(seed, input.occurrence, input.scope, input.invitation, input.identities);
}

} // namespace tarnwick
