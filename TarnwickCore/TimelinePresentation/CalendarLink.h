#pragma once

#include "Support/WebLink.h"

#include <QString>

// Which event links may open the event's page in Google Calendar.
namespace tarnwick::CalendarLink {

inline const QString googleCalendarHost = QStringLiteral("calendar.google.com");

// "https" exactly as written, the exact Google Calendar host, and no user
// name or password. The written text is checked, since parsing a URL lower-
// cases its scheme and host and would let "HTTPS://Calendar.Google.com" by.
bool isGoogleCalendarPage(const WebLink& link);

} // namespace tarnwick::CalendarLink
