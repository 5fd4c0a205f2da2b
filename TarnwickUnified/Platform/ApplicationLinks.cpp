/*
 * Builds the calendar settings link and recognises it by its whole encoded text, so an added query
 * or trailing slash does not match.
 */
#include "Platform/ApplicationLinks.h"

#include <QString>

namespace tarnwick {

QUrl calendarSettingsDeepLink()
{
    return QUrl(QLatin1String(applicationURLScheme) + QStringLiteral("://settings/calendars"));
}

bool isCalendarSettingsDeepLink(const QUrl& url)
{
    return url.toString(QUrl::FullyEncoded) == calendarSettingsDeepLink().toString(QUrl::FullyEncoded);
}

} // namespace tarnwick
