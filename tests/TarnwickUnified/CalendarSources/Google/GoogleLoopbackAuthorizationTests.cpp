/*
 * Drives GoogleLoopbackAuthorization through whole sign-in attempts, with a fake browser and raw
 * socket clients in place of the real ones. Starting an attempt hands the authorization URL to
 * openBrowser, which stores it in opened; state and port are read back from that URL to build the
 * callback requests. The answers are compared with pages rebuilt here byte for byte, and the
 * attempt's task is then run to its end to get the grant or the failure. Opened must hold a URL
 * before any of the helpers that read it are called. The last test checks the callback page
 * renderer and the settings deep link alone.
 */
#include "CalendarSources/Google/GoogleCallbackPage.h"
#include "Platform/ApplicationLinks.h"
#include "CalendarSources/Google/GoogleLoopbackAuthorization.h"

#include "TestSupport/Coroutines.h"
#include "TestSupport/LoopbackClient.h"

#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using testing::RawExchange;
using testing::sendRaw;
using testing::waitSpinning;

// The page as the browser must receive it, head and body, for a given nonce.
QByteArray expectedResponse(int status, const QString& heading, const QString& message, bool closesWindow, const QString& nonce)
{
    // The four arguments go in with one arg call, which fills the markers in a single pass, so a
    // percent sign inside a heading or message is not expanded again. The nonce marker appears
    // twice, for the style and for the script.
    const QString body = QStringLiteral(
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">\n<title>Pellmoor Calendar</title>\n"
        "<style nonce=\"%1\">:root{color-scheme:dark}*{box-sizing:border-box}html,body{margin:0}"
        "body{min-height:100vh;min-height:100svh;display:flex;flex-direction:column;background:#101113;color:#f4f4f5;"
        "font-size:16px;font-family:-apple-system,BlinkMacSystemFont,\"Segoe UI\",sans-serif}"
        "header{padding:28px 32px;font-size:17px;font-weight:600;letter-spacing:-0.3px}"
        "main{flex:1;display:grid;place-items:center;text-align:center;padding:32px 24px 112px}section{max-width:480px}"
        "h1{margin:0;font-size:18px;font-weight:400;line-height:1.5;color:#b4b4b8}"
        "p{margin:8px 0 28px;font-size:14px;line-height:1.6;color:#8e8e94;overflow-wrap:anywhere}"
        "a{display:inline-block;padding:12px 24px;border-radius:999px;background:#252527;color:#e5e5e7;font-size:14px;"
        "font-weight:600;line-height:20px;text-decoration:none}a:hover{background:#333336}"
        "a:focus-visible{outline:2px solid #a9bbff;outline-offset:5px}"
        "@media (max-width:480px){header{padding:24px}main{padding-bottom:96px}}</style>\n"
        "</head>\n<body>\n<header>Pellmoor Calendar</header>\n<main>\n<section aria-labelledby=\"confirmation-title\">\n"
        "<h1 id=\"confirmation-title\">%2</h1>\n<p>%3</p>\n<a href=\"pellmoor-calendar://settings/calendars\">Open Pellmoor Calendar</a>\n"
        "</section>\n</main>\n<script nonce=\"%1\">history.replaceState(null, '', '/oauth/complete');%4</script>\n</body>\n</html>\n")
                             .arg(nonce, heading, message,
                                 closesWindow ? QStringLiteral("setTimeout(() => window.close(), 1000);") : QString());
    const QByteArray bytes = body.toUtf8();
    // Every status other than 200 carries the reason Error, so a missing page reads 404 Error.
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Error") + "\r\n";
    head += "Content-Type: text/html; charset=utf-8\r\n";
    // The length counts UTF-8 bytes, not characters, so it has to be taken after the conversion.
    head += "Content-Length: " + QByteArray::number(bytes.size()) + "\r\n";
    head += "Cache-Control: no-store\r\n";
    head += "Referrer-Policy: no-referrer\r\n";
    head += "X-Content-Type-Options: nosniff\r\n";
    // The browser applies the inline style and script only if their nonce equals the one in this
    // header, so both places must be built from the same value.
    head += "Content-Security-Policy: default-src 'none'; style-src 'nonce-" + nonce.toUtf8() + "'; script-src 'nonce-"
        + nonce.toUtf8() + "'; base-uri 'none'; frame-ancestors 'none'; form-action 'none'\r\n";
    head += "Connection: close\r\n\r\n";
    return head + bytes;
}

QString nonceOf(const QByteArray& response)
{
    // Matches 36 characters of upper-case hex digits and dashes, the length of a UUID without
    // braces. Without a match the captured text is empty, which the size check in the page test
    // would notice.
    static const QRegularExpression pattern(QStringLiteral("style-src 'nonce-([0-9A-F-]{36})'"));
    return pattern.match(QString::fromUtf8(response)).captured(1);
}

QByteArray get(const QString& target)
{
    // The empty line at the end completes the request head. Tests that need an unfinished head
    // write their bytes by hand.
    return "GET " + target.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/html\r\n\r\n";
}

class GoogleLoopbackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Returning true reports that the browser was opened; returning false ends the attempt
        // with a browser failure.
        authorizer.openBrowser = [this](const QUrl& url) {
            opened = url;
            return true;
        };
    }

    // Starts an attempt; the fake browser has the authorization URL when it returns.
    QCoro::Task<GoogleResult<GoogleAuthorizationGrant>> start(std::stop_token stop = {})
    {
        // Cleared first, so that a URL left from an earlier attempt cannot pass for the new one.
        opened.reset();
        // A QCoro task starts running when it is called and returns at its first suspension. That
        // is why opened can be checked straight after start, before anything awaits the task.
        auto task = authorizer.authorize(client, std::move(stop));
        return task;
    }

    QString parameter(const QString& name) const
    {
        // The query is split while still encoded and each value is decoded afterwards. Otherwise
        // an ampersand or equals sign inside a value, such as the redirect address, could be taken
        // for a separator.
        for (const QString& part : opened->query(QUrl::FullyEncoded).split(u'&')) {
            if (part.startsWith(name + u'='))
                return QUrl::fromPercentEncoding(part.mid(name.size() + 1).toUtf8());
        }
        return {};
    }
    QString state() const { return parameter(QStringLiteral("state")); }
    // The port comes from the URL and not from the authorizer member, so the helper also serves
    // tests that run an authorizer of their own and store its URL in opened.
    quint16 port() const { return quint16(QUrl(parameter(QStringLiteral("redirect_uri"))).port()); }

    RawExchange exchange(const QByteArray& request)
    {
        auto future = sendRaw(port(), request);
        return waitSpinning(future);
    }

    // The timeout bounds a test whose callback never arrives, so it fails instead of hanging.
    GoogleLoopbackAuthorization authorizer{{.timeout = 20s}};
    std::optional<QUrl> opened;
    const GoogleCredentials client{.clientID = QStringLiteral("42-x.apps.googleusercontent.com"), .clientSecret = QStringLiteral("s")};
};

TEST_F(GoogleLoopbackTest, AValidCallbackGivesTheCodeAndTheSuccessPage)
{
    auto attempt = start();
    ASSERT_TRUE(opened.has_value());
    ASSERT_TRUE(authorizer.isListening());
    const QUrl redirect(parameter(QStringLiteral("redirect_uri")));
    EXPECT_EQ(redirect, GoogleLoopbackAuthorization::redirectURI(*authorizer.port()));
    EXPECT_EQ(redirect.host(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(opened->host(), QStringLiteral("accounts.google.com"));

    // arg replaces just the lowest marker, here %1, so the %2F in the code stays as it is. The
    // listener has to decode it, which gives 4/code in the grant below.
    const RawExchange answer = exchange(get(QStringLiteral("/oauth/callback?state=%1&code=4%2Fcode&scope=email").arg(state())));
    EXPECT_TRUE(answer.closedByServer);
    // The nonce is new for each page, so it is read from the answer and put into the expected
    // text. The comparison still proves that the header, style and script agree on it.
    EXPECT_EQ(answer.received,
        expectedResponse(200, QStringLiteral("Continue in Pellmoor Calendar"),
            QStringLiteral("Google has returned to Pellmoor Calendar. The app is completing sign-in."), true, nonceOf(answer.received)));

    const auto grant = testing::runTask(std::move(attempt));
    ASSERT_TRUE(grant.hasValue()) << grant.error().localizedDescription().toStdString();
    EXPECT_EQ(grant->code, QStringLiteral("4/code"));
    EXPECT_EQ(grant->redirect, redirect);
    // The verifier in the grant must lead to the challenge that was sent in the authorization URL,
    // or the later token exchange would be refused.
    EXPECT_EQ(GoogleOAuthFlow{.verifier = grant->verifier}.codeChallenge(), parameter(QStringLiteral("code_challenge")));

    // Everything of the attempt is closed.
    EXPECT_FALSE(authorizer.isListening());
    // The port is taken from the saved redirect, since the listener is gone by now.
    auto refused = sendRaw(redirect.port(), get(QStringLiteral("/")));
    EXPECT_FALSE(waitSpinning(refused).connected);
}

TEST_F(GoogleLoopbackTest, TheOtherPagesByteForByte)
{
    auto attempt = start();
    ASSERT_TRUE(opened.has_value());
    const QString notFound = QStringLiteral("Not found");
    const QString couldNotFinish = QStringLiteral("Sign-in could not finish");
    struct Case {
        QByteArray request;
        int status;
        QString heading;
        QString message;
    };
    // The first four are not a callback at all and get 404: a wrong method even with the right
    // state, another path, a callback without a query, and a malformed request line. The last two
    // reach the callback but fail with 400, one for a foreign state and one for having neither
    // code nor error. The requests share one attempt, so each must leave it open for the next.
    const Case cases[] = {
        {"POST /oauth/callback?state=" + state().toUtf8() + "&code=a HTTP/1.1\r\n\r\n", 404, couldNotFinish, notFound},
        {get(QStringLiteral("/favicon.ico")), 404, couldNotFinish, notFound},
        {get(QStringLiteral("/oauth/callback")), 404, couldNotFinish, notFound},
        {"GET  /oauth/callback?x  HTTP/1.1  extra\r\n\r\n", 404, couldNotFinish, notFound},
        {get(QStringLiteral("/oauth/callback?state=forged&code=a")), 400, couldNotFinish,
            QStringLiteral("Invalid sign-in callback. Return to your Google sign-in tab.")},
        {get(QStringLiteral("/oauth/callback?state=%1").arg(state())), 400, couldNotFinish,
            QStringLiteral("Invalid sign-in callback. Return to your Google sign-in tab.")},
    };
    std::set<QString> nonces;
    for (const auto& c : cases) {
        const RawExchange answer = exchange(c.request);
        const QString nonce = nonceOf(answer.received);
        EXPECT_EQ(nonce.size(), 36);
        nonces.insert(nonce);
        // The window closes itself only on the success page; an error page stays so that its
        // message can be read.
        EXPECT_EQ(answer.received, expectedResponse(c.status, c.heading, c.message, false, nonce)) << c.request.toStdString();
        EXPECT_TRUE(authorizer.isListening()) << "none of these ends the attempt";
    }

    // A refusal with the right state is a proper answer from Google, so the page has status 200
    // although the attempt ends as cancelled.
    const RawExchange declined = exchange(get(QStringLiteral("/oauth/callback?state=%1&error=access_denied").arg(state())));
    nonces.insert(nonceOf(declined.received));
    EXPECT_EQ(declined.received, expectedResponse(200, QStringLiteral("Sign-in cancelled"),
                                     QStringLiteral("Sign-in cancelled. Return to Pellmoor Calendar."), false, nonceOf(declined.received)));
    // Six cases and the declined page make seven different nonces. A repeated one would make the
    // set smaller.
    EXPECT_EQ(nonces.size(), std::size(cases) + 1) << "every page has its own nonce";

    const auto result = testing::runTask(std::move(attempt));
    ASSERT_FALSE(result.hasValue());
    EXPECT_TRUE(result.error().is(GoogleFailure::cancelled));
}

TEST_F(GoogleLoopbackTest, AForgedCallbackDoesNotEndTheAttemptAndAHeadMayArriveInPieces)
{
    auto attempt = start();
    ASSERT_TRUE(opened.has_value());
    EXPECT_TRUE(exchange(get(QStringLiteral("/oauth/callback?state=stale&code=a"))).received.startsWith("HTTP/1.1 400 Error\r\n"));

    // The code stands before the state here, so the order of the parameters must not matter.
    const QByteArray request = get(QStringLiteral("/oauth/callback?code=real&state=%1").arg(state()));
    // The first piece is just "GET /oauth", and the others follow after pauses. The listener has
    // to collect bytes until the empty line instead of judging what the first read brings.
    auto pieces = testing::sendRawPieces(port(), {request.left(10), request.mid(10, 30), request.mid(40)}, 100ms);
    EXPECT_TRUE(waitSpinning(pieces).received.startsWith("HTTP/1.1 200 OK\r\n"));
    const auto grant = testing::runTask(std::move(attempt));
    ASSERT_TRUE(grant.hasValue());
    EXPECT_EQ(grant->code, QStringLiteral("real"));
}

TEST_F(GoogleLoopbackTest, OversizedHeadsAreClosedWithoutAByte)
{
    auto attempt = start();
    ASSERT_TRUE(opened.has_value());
    // These 17026 bytes never finish the head, so the limit must act on what has been received so
    // far and not wait for the end.
    const QByteArray endless = "GET /oauth/callback?state=" + QByteArray(17000, 'a');
    const RawExchange first = exchange(endless);
    EXPECT_TRUE(first.closedByServer);
    EXPECT_TRUE(first.received.isEmpty());

    // A complete head that is one byte too long.
    QByteArray complete = "GET /oauth/callback?x HTTP/1.1\r\nX-Fill: ";
    // The text before the fill has 40 bytes, so the fill is 16384 - 40 - 4 + 1 = 16341 bytes. With
    // the four closing bytes the head comes to 16385, one more than the 16384 allowed.
    complete += QByteArray(16384 - complete.size() - 4 + 1, 'f') + "\r\n\r\n";
    ASSERT_EQ(complete.size(), 16385);
    const RawExchange second = exchange(complete);
    EXPECT_TRUE(second.closedByServer);
    EXPECT_TRUE(second.received.isEmpty());

    // The oversized requests did not end the attempt, so it has to be cancelled before its task
    // can finish.
    authorizer.cancel();
    EXPECT_TRUE(testing::runTask(std::move(attempt)).error().is(GoogleFailure::cancelled));
}

// Any local process can connect to the listener. Forty connections that
// never finish their request line must not keep the browser's callback out.
TEST_F(GoogleLoopbackTest, IdleConnectionsCannotKeepTheCallbackOut)
{
    auto attempt = start();
    ASSERT_TRUE(opened.has_value());
    const auto started = std::chrono::steady_clock::now();
    std::vector<std::future<RawExchange>> idle;
    // Each client would wait up to 20 seconds, so a connection that ends sooner was closed by the
    // listener.
    for (int i = 0; i < 40; ++i)
        idle.push_back(sendRaw(port(), "GET /oauth/callback?sta", 20s));
    // A wait of zero only asks whether the future is ready, so counting does not block the
    // listener. With 40 connections and 32 held, 8 futures must be ready.
    const auto closedEarly = [&] {
        return std::count_if(idle.begin(), idle.end(), [](auto& client) { return client.wait_for(0s) == std::future_status::ready; });
    };
    // The eight oldest made room for the newer ones, closed without an answer.
    ASSERT_TRUE(testing::spinUntil([&] { return closedEarly() == 8 && authorizer.heldConnections() == 32; }, 10s));

    // The callback arrives while 32 connections are still held, so it is answered only if the
    // listener makes room for it as well.
    const RawExchange answered = exchange(get(QStringLiteral("/oauth/callback?state=%1&code=real").arg(state())));
    EXPECT_TRUE(answered.received.startsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << "answered before any idle connection timed out";
    const auto grant = testing::runTask(std::move(attempt));
    ASSERT_TRUE(grant.hasValue());
    EXPECT_EQ(grant->code, QStringLiteral("real"));

    // The end of the attempt also closes the connections that were still held, so all forty
    // clients see a close without a byte.
    for (auto& client : idle) {
        const RawExchange dropped = waitSpinning(client);
        EXPECT_TRUE(dropped.closedByServer);
        EXPECT_TRUE(dropped.received.isEmpty());
    }
}

TEST_F(GoogleLoopbackTest, AHeadMustArriveInTime)
{
    GoogleLoopbackAuthorization quick({.timeout = 20s, .headTimeout = 300ms});
    // This authorizer stores its URL in the same member, so state and port refer to it and not to
    // the fixture's own authorizer.
    quick.openBrowser = [this](const QUrl& url) {
        opened = url;
        return true;
    };
    auto attempt = quick.authorize(client, {});
    ASSERT_TRUE(opened.has_value());
    auto partial = sendRaw(port(), "GET /oauth/callback?state=", 10s);
    // This client sends nothing at all. It must be dropped too, so the deadline cannot depend on a
    // first byte having arrived.
    auto silent = sendRaw(port(), {}, 10s);
    // Both connections must be held before the wait begins, or the count of zero below could be
    // met without anything having been dropped.
    ASSERT_TRUE(testing::spinUntil([&] { return quick.heldConnections() == 2; }, 5s));

    const auto waited = std::chrono::steady_clock::now();
    for (auto* client : {&partial, &silent}) {
        const RawExchange dropped = waitSpinning(*client);
        EXPECT_TRUE(dropped.closedByServer);
        EXPECT_TRUE(dropped.received.isEmpty());
    }
    // Five seconds lie well above the 300 ms deadline and below the clients' own 10 seconds, so it
    // was the listener that gave up.
    EXPECT_LT(std::chrono::steady_clock::now() - waited, 5s);
    EXPECT_EQ(quick.heldConnections(), 0);

    // A head split over pauses shorter than the deadline still counts.
    const QByteArray request = get(QStringLiteral("/oauth/callback?state=%1&code=late").arg(state()));
    // One pause of 100 ms keeps the whole head within the 300 ms allowed.
    auto pieces = testing::sendRawPieces(port(), {request.left(20), request.mid(20)}, 100ms);
    EXPECT_TRUE(waitSpinning(pieces).received.startsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_EQ(testing::runTask(std::move(attempt))->code, QStringLiteral("late"));
}

TEST_F(GoogleLoopbackTest, OneAttemptAtATime)
{
    auto first = start();
    ASSERT_TRUE(opened.has_value());
    // State and port are saved before the second call, because a second attempt that did open the
    // browser would overwrite opened.
    const QString firstState = state();
    const quint16 firstPort = port();
    // The second call fails at once with a callback failure and must leave the running attempt
    // alone, which the answer to the first one then proves.
    const auto second = testing::runTask(authorizer.authorize(client, {}));
    ASSERT_FALSE(second.hasValue());
    EXPECT_TRUE(second.error().is(GoogleFailure::callback));

    auto answer = sendRaw(firstPort, get(QStringLiteral("/oauth/callback?state=%1&code=first").arg(firstState)));
    (void)waitSpinning(answer);
    EXPECT_EQ(testing::runTask(std::move(first))->code, QStringLiteral("first"));
}

TEST_F(GoogleLoopbackTest, EndingsWithoutACallback)
{
    // Cancelled while waiting: the port is closed.
    {
        auto attempt = start();
        // The port has to be read while the attempt runs, to test afterwards that it no longer
        // accepts connections.
        const quint16 listening = port();
        // The timer fires while runTask waits for the attempt, so the cancel meets a listener that
        // is already waiting.
        QTimer::singleShot(50ms, [this] { authorizer.cancel(); });
        const auto result = testing::runTask(std::move(attempt));
        EXPECT_TRUE(result.error().is(GoogleFailure::cancelled));
        auto refused = sendRaw(listening, get(QStringLiteral("/")));
        EXPECT_FALSE(waitSpinning(refused).connected);
    }
    // The caller's task stopped.
    {
        std::stop_source stop;
        auto attempt = start(stop.get_token());
        // A stop request through the caller's token must give the same result as cancel and close
        // the listener as well.
        QTimer::singleShot(50ms, [&] { stop.request_stop(); });
        EXPECT_TRUE(testing::runTask(std::move(attempt)).error().is(GoogleFailure::cancelled));
        EXPECT_FALSE(authorizer.isListening());
    }
    // The browser refused.
    {
        // This replaces the fixture's fake browser for the rest of the test, so a block that needs
        // a working one must set its own.
        authorizer.openBrowser = [](const QUrl&) { return false; };
        EXPECT_TRUE(testing::runTask(authorizer.authorize(client, {})).error().is(GoogleFailure::browser));
        EXPECT_FALSE(authorizer.isListening());
    }
    // Nobody came back in time.
    {
        GoogleLoopbackAuthorization quick({.timeout = 300ms});
        quick.openBrowser = [](const QUrl&) { return true; };
        const auto started = std::chrono::steady_clock::now();
        EXPECT_TRUE(testing::runTask(quick.authorize(client, {})).error().is(GoogleFailure::timeout));
        // The lower bound shows that the attempt really waited for its timeout and did not fail
        // early with the same error.
        EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
        EXPECT_FALSE(quick.isListening());
    }
}

TEST(GoogleCallbackPage, DeepLinkAndEscaping)
{
    // The link on the callback page is spelled out in the expected response above, so a change of
    // the address has to be made in both places.
    EXPECT_EQ(calendarSettingsDeepLink().toString(), QStringLiteral("pellmoor-calendar://settings/calendars"));
    EXPECT_TRUE(isCalendarSettingsDeepLink(QUrl(QStringLiteral("pellmoor-calendar://settings/calendars"))));
    EXPECT_FALSE(isCalendarSettingsDeepLink(QUrl(QStringLiteral("pellmoor-calendar://settings/general"))));

    // The message holds markup and a %1 on purpose. The markup must come out escaped, and the %1
    // must survive as text instead of being filled in as a marker.
    const auto page = GoogleCallbackPage::render(400, QStringLiteral("<b>\"%1\" & more</b>"), false);
    EXPECT_TRUE(page.body.contains("<p>&lt;b&gt;&quot;%1&quot; &amp; more&lt;/b&gt;</p>"));
    // Both calls have equal arguments, so the policies can differ only through a nonce made anew
    // for each page.
    EXPECT_NE(GoogleCallbackPage::render(200, {}, true).contentSecurityPolicy, GoogleCallbackPage::render(200, {}, true).contentSecurityPolicy);
}

} // namespace
} // namespace tarnwick
