/*
 * Gathers from one event the invitation text and the user's own names and addresses, against which
 * ParticipationSuggestion::validated() checks a suggested role.
 */
#include "MeetingBriefs/ParticipationSuggestionInput.h"

#include "Support/Text.h"

namespace tarnwick {

ParticipationSuggestionInput ParticipationSuggestionInput::make(const Event& event, const QString& scope)
{
    QStringList identities;
    const auto keep = [&identities](const QString& text) {
        const QString identity = Text::trimmed(text);
        if (Text::graphemeCount(identity) >= 3 && identity != QLatin1String("Unnamed participant"))
            identities.append(identity);
    };
    if (event.attendees) {
        for (const Attendee& attendee : *event.attendees) {
            if (!attendee.isCurrentUser.value_or(false))
                continue;
            keep(attendee.name);
            // A missing address becomes an empty string, which keep() drops for having fewer than
            // 3 characters.
            keep(attendee.email.value_or(QString()));
        }
    }
    return {
        .occurrence = event.id,
        .scope = scope,
        .invitation = Text::graphemePrefix(event.detail.value_or(QString()), 6000),
        .identities = std::move(identities),
    };
}

} // namespace tarnwick
