#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace tarnwick {

// The application's own URL scheme (its desktop entry handles
// x-scheme-handler/pellmoor-calendar).
inline constexpr auto applicationURLScheme = "pellmoor-calendar";

// "pellmoor-calendar://settings/calendars": opens the calendar page of the
// settings window.
QUrl calendarSettingsDeepLink();
bool isCalendarSettingsDeepLink(const QUrl& url);

// The self-contained page the sign-in listener answers the browser with.
struct GoogleCallbackPage {
    QByteArray body;              // UTF-8 HTML
    QString contentSecurityPolicy; // allows only the page's own style and script, by nonce

    // A fresh nonce (an upper-case UUID) for every page; the message is
    // escaped for HTML.
    static GoogleCallbackPage render(int status, const QString& message, bool success);
};

} // namespace tarnwick
