#pragma once

#include <QUrl>

namespace tarnwick {

// The application's own URL scheme (its desktop entry handles
// x-scheme-handler/pellmoor-calendar).
inline constexpr auto applicationURLScheme = "pellmoor-calendar";

// The id of that desktop entry (pellmoor-calendar.desktop without its
// suffix), by which the desktop finds the program's name and icon.
inline constexpr auto desktopFileID = "pellmoor-calendar";

// "pellmoor-calendar://settings/calendars": opens the calendar page of the
// settings window.
QUrl calendarSettingsDeepLink();
bool isCalendarSettingsDeepLink(const QUrl& url);

} // namespace tarnwick
