#include "CalendarSources/Google/NativeGoogleHTTP.h"
#include "CalendarSources/Google/NativeGooglePhotoHTTP.h"

#include "TestSupport/Coroutines.h"
#include "TestSupport/FakeHttpServer.h"
#include "TestSupport/LoopbackClient.h"

#include <QTimer>

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using testing::FakeHttpResponse;
using testing::FakeHttpServer;

GoogleRequest get(const QUrl& url)
{
    return GoogleRequest{.method = "GET", .url = url};
}

GoogleResult<GoogleResponse> sendNow(GoogleHTTPTransport& transport, GoogleRequest request, std::stop_token stop = {})
{
    return testing::runTask(transport.send(std::move(request), std::move(stop)));
}

TEST(GoogleFailure, SentencesAndEquality)
{
    EXPECT_EQ(errorDescription(GoogleFailure::quota),
        QStringLiteral("Google's request limit was reached. Pellmoor Calendar will retry later."));
    EXPECT_EQ(allCases<GoogleFailure>().size(), 11u);
    for (const auto failure : allCases<GoogleFailure>())
        EXPECT_FALSE(errorDescription(failure).isEmpty());
    EXPECT_EQ(GoogleError(GoogleFailure::server), GoogleError(GoogleFailure::server));
    EXPECT_NE(GoogleError(GoogleFailure::server), GoogleError(GoogleFailure::quota));
    // A transfer failure is not a Google failure.
    EXPECT_FALSE(GoogleError(GoogleTransportError{}).failure().has_value());
}

TEST(NativeGoogleHTTP, SendsTheRequestAsBuiltAndReturnsEveryStatus)
{
    FakeHttpServer server;
    server.enqueue(FakeHttpResponse::json(503, R"({"error":"down"})"));
    NativeGoogleHTTP transport;
    GoogleRequest request{.method = "POST", .url = server.url("/token"), .body = "a=1%2B1&b=x%20y"};
    request.setHeader("Content-Type", "application/x-www-form-urlencoded");
    request.setHeader("X-Probe", "kept");

    const auto result = sendNow(transport, request);
    ASSERT_TRUE(result.hasValue()) << result.error().localizedDescription().toStdString();
    EXPECT_EQ(result->status, 503);
    EXPECT_EQ(result->body, R"({"error":"down"})");
    ASSERT_EQ(server.requests().size(), 1u);
    const auto& received = server.requests().front();
    EXPECT_EQ(received.method, "POST");
    EXPECT_EQ(received.target, "/token");
    EXPECT_EQ(received.body, "a=1%2B1&b=x%20y");
    EXPECT_EQ(received.header("content-type"), QByteArray("application/x-www-form-urlencoded"));
    EXPECT_EQ(received.header("x-probe"), QByteArray("kept"));
}

TEST(NativeGoogleHTTP, ARedirectIsTheAnswerAndIsNotFollowed)
{
    FakeHttpServer server;
    FakeHttpResponse redirect = FakeHttpResponse::text(302, "moved");
    redirect.reason = "Found";
    redirect.headers.emplace_back("Location", server.url("/elsewhere").toEncoded());
    server.enqueue(redirect);
    server.enqueue(FakeHttpResponse::text(200, "followed"));
    NativeGoogleHTTP transport;

    const auto result = sendNow(transport, get(server.url("/calendar/v3/colors")));
    ASSERT_TRUE(result.hasValue());
    EXPECT_EQ(result->status, 302);
    EXPECT_EQ(result->body, "moved");
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(NativeGoogleHTTP, KeepsNoCookies)
{
    FakeHttpServer server;
    FakeHttpResponse first = FakeHttpResponse::text(200, "one");
    first.headers.emplace_back("Set-Cookie", "session=abc; Path=/");
    server.enqueue(first);
    server.enqueue(FakeHttpResponse::text(200, "two"));
    NativeGoogleHTTP transport;

    ASSERT_TRUE(sendNow(transport, get(server.url("/a"))).hasValue());
    ASSERT_TRUE(sendNow(transport, get(server.url("/b"))).hasValue());
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_FALSE(server.requests()[1].header("Cookie").has_value());
}

TEST(NativeGoogleHTTP, BodyCapAtSixteenMillionBytes)
{
    FakeHttpServer server;
    const QByteArray exact(16'000'000, 'x');
    server.enqueue(FakeHttpResponse::text(200, exact));
    server.enqueue(FakeHttpResponse::text(200, exact + 'y'));
    FakeHttpResponse undeclared = FakeHttpResponse::text(200, exact + 'y');
    undeclared.closeDelimited = true;
    server.enqueue(undeclared);
    NativeGoogleHTTP transport;

    const auto accepted = sendNow(transport, get(server.url("/exact")));
    ASSERT_TRUE(accepted.hasValue());
    EXPECT_EQ(accepted->body.size(), 16'000'000);
    const auto declaredOver = sendNow(transport, get(server.url("/declared")));
    ASSERT_FALSE(declaredOver.hasValue());
    EXPECT_TRUE(declaredOver.error().is(GoogleFailure::invalidResponse));
    const auto readOver = sendNow(transport, get(server.url("/undeclared")));
    ASSERT_FALSE(readOver.hasValue());
    EXPECT_TRUE(readOver.error().is(GoogleFailure::invalidResponse));
}

TEST(NativeGoogleHTTP, ABodyPassingTheCapIsAbandonedWhileItArrives)
{
    FakeHttpServer server;
    FakeHttpResponse trickle = FakeHttpResponse::text(200, QByteArray(4000, 'x'));
    trickle.closeDelimited = true;
    trickle.chunkSize = 500;
    trickle.chunkPause = 100ms;
    server.enqueue(trickle);
    NativeGoogleHTTP transport({.transferTimeout = 5s, .overallTimeout = 10s, .maxBodyBytes = 1000});

    const auto result = sendNow(transport, get(server.url("/big")));
    ASSERT_FALSE(result.hasValue());
    EXPECT_TRUE(result.error().is(GoogleFailure::invalidResponse));
    // The transport hung up while the server still had most of the body to send.
    EXPECT_TRUE(testing::spinUntil([&] { return server.abandonedCount() == 1; }, 5s));
}

TEST(NativeGoogleHTTP, BothTimeOutsAreTransportErrors)
{
    FakeHttpServer server;
    FakeHttpResponse stalled = FakeHttpResponse::text(200, "never");
    stalled.stallAfterHead = true;
    server.enqueue(stalled);
    FakeHttpResponse slow = FakeHttpResponse::text(200, QByteArray(100, 'x'));
    slow.chunkSize = 10;
    slow.chunkPause = 150ms; // never idle for 400 ms, but 1.5 s in all
    server.enqueue(slow);
    NativeGoogleHTTP transport({.transferTimeout = 400ms, .overallTimeout = 800ms, .maxBodyBytes = 1000});

    for (const char* path : {"/stalled", "/slow"}) {
        const auto result = sendNow(transport, get(server.url(QLatin1String(path))));
        ASSERT_FALSE(result.hasValue()) << path;
        ASSERT_NE(result.error().transport(), nullptr) << path;
        EXPECT_EQ(result.error().transport()->kind, GoogleTransportError::Kind::timedOut) << path;
    }
}

TEST(NativeGoogleHTTP, TheRequestsOwnTimeOutCapsTheTransports)
{
    FakeHttpServer server;
    FakeHttpResponse late = FakeHttpResponse::text(200, "late");
    late.delay = 1500ms;
    server.enqueue(late);
    NativeGoogleHTTP transport;
    GoogleRequest request = get(server.url("/userinfo"));
    request.timeout = 300ms;

    const auto result = sendNow(transport, request);
    ASSERT_FALSE(result.hasValue());
    ASSERT_NE(result.error().transport(), nullptr);
    EXPECT_EQ(result.error().transport()->kind, GoogleTransportError::Kind::timedOut);
}

TEST(NativeGoogleHTTP, RefusedConnectionsAndStoppedTasks)
{
    quint16 closedPort = 0;
    {
        FakeHttpServer gone;
        closedPort = gone.port();
    }
    NativeGoogleHTTP transport;
    const auto refused = sendNow(transport, get(QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(closedPort))));
    ASSERT_FALSE(refused.hasValue());
    ASSERT_NE(refused.error().transport(), nullptr);
    EXPECT_EQ(refused.error().transport()->kind, GoogleTransportError::Kind::connection);

    FakeHttpServer server;
    FakeHttpResponse late = FakeHttpResponse::text(200, "late");
    late.delay = 2s;
    server.enqueue(late);
    std::stop_source stop;
    QTimer::singleShot(100ms, [&] { stop.request_stop(); });
    const auto stopped = sendNow(transport, get(server.url("/slow")), stop.get_token());
    ASSERT_FALSE(stopped.hasValue());
    EXPECT_TRUE(stopped.error().isTaskCancellation());

    const auto notHTTP = sendNow(transport, get(QUrl(QStringLiteral("file:///etc/hostname"))));
    ASSERT_FALSE(notHTTP.hasValue());
    EXPECT_TRUE(notHTTP.error().is(GoogleFailure::invalidResponse));
}

TEST(GooglePhotoURL, AcceptsOnlyTheImageHostOverHTTPS)
{
    struct Case {
        const char* text;
        bool accepted;
    };
    const Case cases[] = {
        {"https://lh3.googleusercontent.com/a/photo=s96", true},
        {"https://googleusercontent.com/p", true},
        {"https://LH3.GoogleUserContent.com/p", true},
        {"https://lh3.googleusercontent.com:443/p", true},
        {"http://lh3.googleusercontent.com/p", false},
        {"HTTPS://lh3.googleusercontent.com/p", false},
        {"Https://lh3.googleusercontent.com/p", false},
        {"https://lh3.googleusercontent.com:8443/p", false},
        {"https://user@lh3.googleusercontent.com/p", false},
        {"https://user:pw@lh3.googleusercontent.com/p", false},
        {"https://evilgoogleusercontent.com/p", false},
        {"https://googleusercontent.com.evil.example/p", false},
        {"https://example.com/googleusercontent.com", false},
        {"not a url", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(googlePhotoURL(QLatin1String(c.text)).has_value(), c.accepted) << c.text;
    const QString kept = QStringLiteral("https://lh3.googleusercontent.com/a/photo=s96-c");
    EXPECT_EQ(googlePhotoURL(kept)->toString(), kept);
}

class NativeGooglePhotoHTTPTest : public ::testing::Test {
protected:
    FakeHttpServer server;
    // Loopback stands in for the image host; every other rule is the program's.
    NativeGooglePhotoHTTP transport{NativeGooglePhotoHTTP::defaultLimits, [](const QString& text) -> std::optional<QUrl> {
        const QUrl url(text);
        return url.host() == QLatin1String("127.0.0.1") ? std::optional<QUrl>(url) : std::nullopt;
    }};

    GoogleResult<GoogleResponse> fetch(FakeHttpResponse response)
    {
        server.enqueue(std::move(response));
        return sendNow(transport, get(server.url("/photo")));
    }
};

TEST_F(NativeGooglePhotoHTTPTest, AuthorizationAndForeignHostsAreRefusedUnsent)
{
    for (const char* name : {"Authorization", "authorization", "AUTHORIZATION"}) {
        GoogleRequest request = get(server.url("/photo"));
        request.setHeader(name, "");
        const auto result = sendNow(transport, request);
        ASSERT_FALSE(result.hasValue());
        EXPECT_TRUE(result.error().is(GoogleFailure::invalidResponse));
    }
    NativeGooglePhotoHTTP production;
    const auto foreign = sendNow(production, get(server.url("/photo")));
    ASSERT_FALSE(foreign.hasValue());
    EXPECT_TRUE(foreign.error().is(GoogleFailure::invalidResponse));
    const auto none = sendNow(production, GoogleRequest{});
    EXPECT_FALSE(none.hasValue());
    EXPECT_EQ(server.connectionCount(), 0);
}

TEST_F(NativeGooglePhotoHTTPTest, OnlyAnImageAnsweredWithTwoHundred)
{
    const QByteArray png = "\x89PNG....";
    EXPECT_FALSE(fetch(FakeHttpResponse::text(200, "<html>", "text/html")).hasValue());
    EXPECT_FALSE(fetch(FakeHttpResponse::text(304, "", "image/png")).hasValue());
    EXPECT_FALSE(fetch(FakeHttpResponse::text(206, png, "image/png")).hasValue());
    FakeHttpResponse untyped = FakeHttpResponse::text(200, png);
    untyped.headers.clear();
    EXPECT_FALSE(fetch(untyped).hasValue());

    const auto image = fetch(FakeHttpResponse::text(200, png, "image/png"));
    ASSERT_TRUE(image.hasValue());
    EXPECT_EQ(image->status, 200);
    EXPECT_EQ(image->body, png);
}

TEST_F(NativeGooglePhotoHTTPTest, TwoMillionBytesAtMost)
{
    const QByteArray exact(2'000'000, 'p');
    const auto accepted = fetch(FakeHttpResponse::text(200, exact, "image/jpeg"));
    ASSERT_TRUE(accepted.hasValue());
    EXPECT_EQ(accepted->body.size(), 2'000'000);

    FakeHttpResponse declared = FakeHttpResponse::text(200, "tiny", "image/jpeg");
    declared.declaredLength = 2'000'001;
    const auto declaredOver = fetch(declared);
    ASSERT_FALSE(declaredOver.hasValue());
    EXPECT_TRUE(declaredOver.error().is(GoogleFailure::invalidResponse));

    FakeHttpResponse undeclared = FakeHttpResponse::text(200, exact + 'p', "image/jpeg");
    undeclared.closeDelimited = true;
    const auto readOver = fetch(undeclared);
    ASSERT_FALSE(readOver.hasValue());
    EXPECT_TRUE(readOver.error().is(GoogleFailure::invalidResponse));
}

} // namespace
} // namespace tarnwick
