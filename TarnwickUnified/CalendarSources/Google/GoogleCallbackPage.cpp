#include "CalendarSources/Google/GoogleCallbackPage.h"

#include "Platform/ApplicationLinks.h"

#include <QUuid>

namespace tarnwick {

namespace {

constexpr auto styleSheet =
    ":root{color-scheme:dark}"
    "*{box-sizing:border-box}"
    "html,body{margin:0}"
    "body{min-height:100vh;min-height:100svh;display:flex;flex-direction:column;background:#101113;color:#f4f4f5;"
    "font-size:16px;font-family:-apple-system,BlinkMacSystemFont,\"Segoe UI\",sans-serif}"
    "header{padding:28px 32px;font-size:17px;font-weight:600;letter-spacing:-0.3px}"
    "main{flex:1;display:grid;place-items:center;text-align:center;padding:32px 24px 112px}"
    "section{max-width:480px}"
    "h1{margin:0;font-size:18px;font-weight:400;line-height:1.5;color:#b4b4b8}"
    "p{margin:8px 0 28px;font-size:14px;line-height:1.6;color:#8e8e94;overflow-wrap:anywhere}"
    "a{display:inline-block;padding:12px 24px;border-radius:999px;background:#252527;color:#e5e5e7;font-size:14px;"
    "font-weight:600;line-height:20px;text-decoration:none}"
    "a:hover{background:#333336}"
    "a:focus-visible{outline:2px solid #a9bbff;outline-offset:5px}"
    "@media (max-width:480px){header{padding:24px}main{padding-bottom:96px}}";

QString escapedHTML(QString text)
{
    text.replace(u'&', QStringLiteral("&amp;"));
    text.replace(u'<', QStringLiteral("&lt;"));
    text.replace(u'>', QStringLiteral("&gt;"));
    text.replace(u'"', QStringLiteral("&quot;"));
    return text;
}

} // namespace

GoogleCallbackPage GoogleCallbackPage::render(int status, const QString& message, bool success)
{
    const QString nonce = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString heading = success ? QStringLiteral("Continue in Pellmoor Calendar")
        : status == 200            ? QStringLiteral("Sign-in cancelled")
                                   : QStringLiteral("Sign-in could not finish");
    QString script = QStringLiteral("history.replaceState(null, '', '/oauth/complete');");
    if (success)
        script += QStringLiteral("setTimeout(() => window.close(), 1000);");

    const QString document = QStringLiteral(
        "<!DOCTYPE html>\n"
        "<html lang=\"en\">\n"
        "<head>\n"
        "<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">\n"
        "<title>Pellmoor Calendar</title>\n"
        "<style nonce=\"%1\">%2</style>\n"
        "</head>\n"
        "<body>\n"
        "<header>Pellmoor Calendar</header>\n"
        "<main>\n"
        "<section aria-labelledby=\"confirmation-title\">\n"
        "<h1 id=\"confirmation-title\">%3</h1>\n"
        "<p>%4</p>\n"
        "<a href=\"%5\">Open Pellmoor Calendar</a>\n"
        "</section>\n"
        "</main>\n"
        "<script nonce=\"%1\">%6</script>\n"
        "</body>\n"
        "</html>\n")
        .arg(nonce, QLatin1String(styleSheet), heading, escapedHTML(message),
            escapedHTML(calendarSettingsDeepLink().toString(QUrl::FullyEncoded)), script);

    return {
        .body = document.toUtf8(),
        .contentSecurityPolicy = QStringLiteral("default-src 'none'; style-src 'nonce-%1'; script-src 'nonce-%1'; "
                                                "base-uri 'none'; frame-ancestors 'none'; form-action 'none'")
                                     .arg(nonce),
    };
}

} // namespace tarnwick
