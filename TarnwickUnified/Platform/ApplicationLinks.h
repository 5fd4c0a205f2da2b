#pragma once

#include <QUrl>

namespace tarnwick {

// The application's own URL scheme (its desktop entry handles
// x-scheme-handler/pellmoor-calendar).
inline constexpr auto applicationURLScheme = "pellmoor-calendar";

// "pellmoor-calendar://settings/calendars": opens the calendar page of the
// settings window.
QUrl calendarSettingsDeepLink();
bool isCalendarSettingsDeepLink(const QUrl& url);

} // namespace tarnwick
