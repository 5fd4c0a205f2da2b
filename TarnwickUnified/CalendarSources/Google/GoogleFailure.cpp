/*
 * Turns the cause a GoogleError holds into one sentence for the user.
 */
#include "CalendarSources/Google/GoogleFailure.h"

namespace tarnwick {

QString GoogleError::localizedDescription() const
{
    if (const auto failure = this->failure())
        return errorDescription(*failure);
    if (const auto* transport = this->transport()) {
        if (transport->kind == GoogleTransportError::Kind::timedOut)
            return QStringLiteral("The request timed out.");
        // The platform's own text wins; an empty one would leave the user a blank message.
        return transport->message.isEmpty() ? QStringLiteral("The network connection failed.") : transport->message;
    }
    return QStringLiteral("The operation was cancelled.");
}

} // namespace tarnwick
