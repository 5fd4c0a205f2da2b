#pragma once

#include <QByteArray>
#include <QString>

namespace tarnwick {

// The self-contained page the sign-in listener answers the browser with.
struct GoogleCallbackPage {
    QByteArray body;              // UTF-8 HTML
    QString contentSecurityPolicy; // allows only the page's own style and script, by nonce

    // A fresh nonce (an upper-case UUID) for every page; the message is
    // escaped for HTML.
    static GoogleCallbackPage render(int status, const QString& message, bool success);
};

} // namespace tarnwick
