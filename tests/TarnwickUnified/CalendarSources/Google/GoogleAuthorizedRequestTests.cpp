/*
 * Drives GoogleCalendarProvider's authorized GET against a local HTTP server. Each test queues
 * answers per path in routes, runs the request to its end through get(), and then compares the
 * typed result, the requests the server saw, and the progress lines and timings the observer
 * collected. Queued answers are used up in order, so a path that is asked twice needs two entries.
 * The provider, clock and credential store come from the base fixture and keep their state within
 * a test.
 */
#include "GoogleProviderFixture.h"

#include "TestSupport/LoopbackClient.h"

#include <QTimer>

namespace tarnwick {

namespace {
// A record with a single required field is enough to tell a decoded answer from a refused one.
struct ColorsRecord {
    QString kind;
    bool operator==(const ColorsRecord&) const = default;
};
// Used as the element type of Page, so that a faulty list entry can be told from a faulty page.
struct ItemRecord {
    QString id;
    bool operator==(const ItemRecord&) const = default;
};
} // namespace

namespace json {
template <>
struct Codec<ColorsRecord> {
    static Value encode(const ColorsRecord& record) { return ObjectWriter().field("kind", record.kind).take(); }
    // Keys that are not asked for are ignored: the first test sends an additional "extra" and
    // still succeeds.
    static ColorsRecord decode(const Node& node) { return {.kind = node.required<QString>("kind")}; }
};
template <>
struct Codec<ItemRecord> {
    static Value encode(const ItemRecord& record) { return ObjectWriter().field("id", record.id).take(); }
    // The id must be a JSON string; the number 2 in a later test makes the whole page fail.
    static ItemRecord decode(const Node& node) { return {.id = node.required<QString>("id")}; }
};
} // namespace json

namespace {

using namespace std::chrono_literals;
using testing::FakeHttpResponse;
using Page = GoogleCalendarProvider::Page<ItemRecord>;

class AuthorizedGetTest : public testing::GoogleProviderTest {
protected:
    void SetUp() override
    {
        GoogleProviderTest::SetUp();
        // slowNotice is read here, so a derived fixture has to change it before this SetUp runs.
        make(testing::testClient, slowNotice);
        storeCredentials(signedIn());
        // Both lists grow over all requests of one test, which is why tests with several requests
        // look at timings.back() or clear the lines in between.
        observer.progress = [this](const QString& line) { lines.push_back(line); };
        observer.timing = [this](const LoadTiming& timing) { timings.push_back(timing); };
    }

    // Waits for the task to finish and always starts with the token "access-1", so a different
    // bearer token at the server proves that a refresh took place.
    template <class Record = ColorsRecord>
    GoogleResult<Record> get(const QString& path, GoogleCalendarProvider::Query query = {}, std::stop_token stop = {})
    {
        return testing::runTask(provider->authorizedGet<Record>(path, std::move(query), QStringLiteral("access-1"), observer, stop));
    }

    // Far longer than the delays of up to 500 ms used with this fixture, so no slow-load line
    // mixes with the expected ones.
    std::chrono::milliseconds slowNotice = 30s;
    FetchObserver observer;
    std::vector<QString> lines;
    std::vector<LoadTiming> timings;
};

TEST_F(AuthorizedGetTest, SendsABearerGetAndDecodesTheAnswer)
{
    routes["/calendar/v3/colors"].push_back(FakeHttpResponse::json(200, R"({"kind":"calendar#colors","extra":1})"));
    const auto colors = get(QStringLiteral("colors"));
    ASSERT_TRUE(colors.hasValue()) << colors.error().localizedDescription().toStdString();
    EXPECT_EQ(colors->kind, QStringLiteral("calendar#colors"));

    const auto& sent = server.requests().at(0);
    EXPECT_EQ(sent.method, "GET");
    EXPECT_EQ(sent.target, "/calendar/v3/colors");
    EXPECT_EQ(sent.header("Authorization"), QByteArray("Bearer access-1"));
    EXPECT_EQ(lines, std::vector<QString>{QStringLiteral("Loading calendar colors…")});
    ASSERT_EQ(timings.size(), 1u);
    EXPECT_EQ(timings[0].stage, QStringLiteral("Calendar colors"));
    EXPECT_EQ(timings[0].status, 200);
}

TEST_F(AuthorizedGetTest, QueryInNameOrderWithEveryPlusEncoded)
{
    // The "+" and "@" become %2B and %40. The same encoded id serves as route key and as request
    // path, so the provider must not encode it a second time.
    const QString id = GoogleCalendarProvider::encodedPathSegment(QStringLiteral("team+x@group.calendar.google.com")).value();
    routes["/calendar/v3/calendars/" + id.toLatin1() + "/events"].push_back(FakeHttpResponse::json(200, "{}"));
    // The parameters are given out of order, and "&" and "=" inside q must be escaped or they
    // would split it into further parameters. The "+" of the time offset has to become %2B because
    // form decoding reads a bare plus as a space.
    const auto page = get<Page>(QStringLiteral("calendars/%1/events").arg(id),
        {{QStringLiteral("timeMin"), QStringLiteral("2026-01-01T00:00:00+01:00")}, {QStringLiteral("maxResults"), QStringLiteral("2500")},
            {QStringLiteral("eventLabelVersion"), QStringLiteral("1")}, {QStringLiteral("q"), QStringLiteral("a&b=c d")}});
    ASSERT_TRUE(page.hasValue()) << page.error().localizedDescription().toStdString();
    // An empty object is a valid page: fields missing from the answer leave the page at its
    // defaults.
    EXPECT_EQ(*page, Page{});
    EXPECT_EQ(server.requests().at(0).target,
        "/calendar/v3/calendars/team%2Bx%40group.calendar.google.com/events"
        "?eventLabelVersion=1&maxResults=2500&q=a%26b%3Dc%20d&timeMin=2026-01-01T00:00:00%2B01:00");
    EXPECT_EQ(lines, std::vector<QString>{QStringLiteral("Loading meetings…")});
    EXPECT_EQ(timings.at(0).stage, QStringLiteral("Meetings"));
}

TEST_F(AuthorizedGetTest, CalendarIdsMadeOfDotsCannotChangeThePath)
{
    // As path segments "." and ".." would be resolved away and lead to another resource. Ids with
    // other characters beside the dots, such as "a.b", pass unchanged.
    for (const char* id : {".", "..", "..."})
        EXPECT_FALSE(GoogleCalendarProvider::encodedPathSegment(QLatin1String(id)).has_value()) << id;
    EXPECT_FALSE(GoogleCalendarProvider::encodedPathSegment(QString()).has_value());
    EXPECT_EQ(GoogleCalendarProvider::encodedPathSegment(QStringLiteral("a.b")), QStringLiteral("a.b"));

    // Percent-encoded dots count as dots too, because URL handling may treat %2E%2E like "..". A
    // path carrying its own query or a leading slash is refused as well.
    for (const char* path : {"calendars/%2E%2E/events", "calendars/../colors", "calendars/%2e/events", "colors?x=1", "/colors"}) {
        const auto result = get(QLatin1String(path));
        ASSERT_FALSE(result.hasValue()) << path;
        EXPECT_TRUE(result.error().is(GoogleFailure::invalidResponse)) << path;
    }
    // The refusal happens before anything is sent, yet a timing is still reported, just without a
    // status.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(timings.back().status.has_value());
}

TEST_F(AuthorizedGetTest, A401RefreshesOnceAndRetries)
{
    // The first send gets the 401, the refresh fetches access-2 from /token, and the second send
    // gets the page.
    routes["/calendar/v3/users/me/calendarList"].push_back(FakeHttpResponse::json(401, R"({"error":{"code":401}})"));
    routes["/calendar/v3/users/me/calendarList"].push_back(FakeHttpResponse::json(200, R"({"items":[{"id":"primary"}]})"));
    routes["/token"].push_back(tokenAnswer(R"({"access_token":"access-2","expires_in":3600})"));

    const auto page = get<Page>(QStringLiteral("users/me/calendarList"));
    ASSERT_TRUE(page.hasValue()) << page.error().localizedDescription().toStdString();
    EXPECT_EQ(page->items->at(0).id, QStringLiteral("primary"));
    EXPECT_EQ(requestsTo("/token").size(), 1u);
    const auto sends = requestsTo("/calendar/v3/users/me/calendarList");
    ASSERT_EQ(sends.size(), 2u);
    EXPECT_EQ(sends[0].header("Authorization"), QByteArray("Bearer access-1"));
    EXPECT_EQ(sends[1].header("Authorization"), QByteArray("Bearer access-2"));
    // Both sends count as one load: there is a single timing, and it carries the status of the
    // final answer.
    ASSERT_EQ(timings.size(), 1u);
    EXPECT_EQ(timings[0].status, 200);
    EXPECT_EQ(timings[0].stage, QStringLiteral("Calendar list"));
}

TEST_F(AuthorizedGetTest, ASecond401SignsOut)
{
    // The second 401 arrives with the fresh token, so another refresh would not help. The call
    // ends as an authorization failure instead of looping.
    routes["/calendar/v3/colors"].push_back(FakeHttpResponse::json(401, "{}"));
    routes["/calendar/v3/colors"].push_back(FakeHttpResponse::json(401, "{}"));
    routes["/token"].push_back(tokenAnswer(R"({"access_token":"access-2","expires_in":3600})"));

    const auto result = get(QStringLiteral("colors"));
    ASSERT_FALSE(result.hasValue());
    EXPECT_TRUE(result.error().is(GoogleFailure::authorization));
    EXPECT_EQ(timings.at(0).status, 401);
    EXPECT_EQ(provider->permission(), CalendarPermission::notDetermined);
    // Signing out removes the tokens but keeps the client, so the store holds just what it had
    // before sign-in.
    EXPECT_EQ(storedCredentials(), testing::testClient);
}

TEST_F(AuthorizedGetTest, RateLimitsBackOffForFiveMinutes)
{
    routes["/calendar/v3/colors"].push_back(FakeHttpResponse::json(429, "{}"));
    const auto limited = get(QStringLiteral("colors"));
    EXPECT_TRUE(limited.error().is(GoogleFailure::quota));
    EXPECT_EQ(provider->retryAfter(), start + 300);
    EXPECT_EQ(timings.back().status, 429);

    struct Case {
        QByteArray body;
        bool quota;
    };
    // A 403 counts as a rate limit if one of the reasons in error.errors matches, at whatever
    // position, as in the first case. The match is case-sensitive, and a body of another shape is
    // an ordinary refusal.
    const Case cases[] = {
        {R"({"error":{"errors":[{"reason":"forbidden"},{"reason":"userRateLimitExceeded"}]}})", true},
        {R"({"error":{"errors":[{"reason":"rateLimitExceeded"}]}})", true},
        {R"({"error":{"errors":[{},{"reason":"quotaExceeded"}]}})", true},
        {R"({"error":{"errors":[{"reason":"RateLimitExceeded"},{"reason":"forbidden"}]}})", false},
        {R"({"error":"rateLimitExceeded"})", false},
        {"rateLimitExceeded", false},
        {"", false},
    };
    for (const auto& c : cases) {
        // Moving the clock makes a renewed deadline differ from the old one. The third quota case
        // sets it to start + 330, and the later plain 403s must leave it there.
        clock->set(clock->now() + 10);
        const auto before = provider->retryAfter();
        routes["/calendar/v3/colors"].push_back(FakeHttpResponse::json(403, c.body));
        const auto result = get(QStringLiteral("colors"));
        ASSERT_FALSE(result.hasValue()) << c.body.toStdString();
        EXPECT_TRUE(result.error().is(c.quota ? GoogleFailure::quota : GoogleFailure::forbidden)) << c.body.toStdString();
        // The deadline is only recorded: authorizedGet still sends while it lies ahead, as the 403
        // timing of each round shows.
        EXPECT_EQ(provider->retryAfter(), c.quota ? std::optional(clock->now() + 300) : before) << c.body.toStdString();
        EXPECT_EQ(timings.back().status, 403);
    }
}

TEST_F(AuthorizedGetTest, OtherStatusesAreServerFailures)
{
    // 204 is in the list because only 200 among the success codes is known to carry the expected
    // body; the empty-handed answer must not pass as a record.
    for (const int status : {302, 204, 400, 404, 500, 503}) {
        FakeHttpResponse answer = FakeHttpResponse::json(status, "{}");
        if (status == 302)
            answer.headers.emplace_back("Location", server.url(QStringLiteral("/calendar/v3/elsewhere")).toEncoded());
        routes["/calendar/v3/colors"].push_back(answer);
        const auto result = get(QStringLiteral("colors"));
        ASSERT_FALSE(result.hasValue()) << status;
        EXPECT_TRUE(result.error().is(GoogleFailure::server)) << status;
        EXPECT_EQ(timings.back().status, status);
    }
    // The redirect is reported as a failure and not followed, so the bearer token does not travel
    // to the new location.
    EXPECT_TRUE(requestsTo("/calendar/v3/elsewhere").empty());
}

TEST_F(AuthorizedGetTest, BodiesThatDoNotFitTheRecordFailWhole)
{
    // The second body has one good entry and one with a numeric id. No partial page is returned,
    // since a shortened list would look like a complete one.
    for (const QByteArray& body : {QByteArray("not json"), QByteArray(R"({"items":[{"id":"a"},{"id":2}]})"),
             QByteArray(R"({"items":"none"})")}) {
        routes["/calendar/v3/users/me/calendarList"].push_back(FakeHttpResponse::json(200, body));
        const auto result = get<Page>(QStringLiteral("users/me/calendarList"));
        ASSERT_FALSE(result.hasValue()) << body.toStdString();
        EXPECT_TRUE(result.error().is(GoogleFailure::invalidResponse));
        // The timing reports the HTTP status, so it stays 200 even though decoding failed.
        EXPECT_EQ(timings.back().status, 200);
    }
}

TEST_F(AuthorizedGetTest, TransferFailuresAndStoppedTasksPassThrough)
{
    FakeHttpResponse hangUp;
    hangUp.hangUp = true;
    // Qt sends an idempotent request again once after a dropped connection.
    routes["/calendar/v3/colors"] = {hangUp, hangUp, hangUp};
    const auto dropped = get(QStringLiteral("colors"));
    ASSERT_FALSE(dropped.hasValue());
    EXPECT_NE(dropped.error().transport(), nullptr);
    EXPECT_FALSE(timings.back().status.has_value());

    FakeHttpResponse slow = FakeHttpResponse::json(200, R"({"kind":"k"})");
    slow.delay = 500ms;
    // Assigning replaces the queue; a hang-up left over from above would otherwise answer this
    // request.
    routes["/calendar/v3/colors"] = {slow};
    std::stop_source stop;
    // Fires in the event loop that runs while get() waits, well before the answer due after 500
    // ms.
    QTimer::singleShot(50ms, [&] { stop.request_stop(); });
    EXPECT_TRUE(get(QStringLiteral("colors"), {}, stop.get_token()).error().isTaskCancellation());
}

TEST_F(AuthorizedGetTest, ASignInChangeDuringTheRequestCancelsIt)
{
    FakeHttpResponse slow = FakeHttpResponse::json(200, R"({"kind":"k"})");
    slow.delay = 300ms;
    routes["/calendar/v3/colors"].push_back(slow);
    QTimer::singleShot(50ms, [this] { (void)provider->disconnect(); });
    const auto result = get(QStringLiteral("colors"));
    ASSERT_FALSE(result.hasValue());
    EXPECT_TRUE(result.error().is(GoogleFailure::cancelled));
    // The answer did arrive with 200, but the sign-in it was requested under had ended by then, so
    // its content is dropped.
    EXPECT_EQ(timings.back().status, 200);
}

// Sets the threshold before calling the base SetUp, since the provider is built there and a later
// change would not reach it.
class SlowNoticeTest : public AuthorizedGetTest {
protected:
    void SetUp() override
    {
        // Far above what a quick local answer takes on a loaded machine.
        slowNotice = 600ms;
        AuthorizedGetTest::SetUp();
    }
};

TEST_F(SlowNoticeTest, OnlyASlowRequestPostsTheSlowLoadText)
{
    routes["/calendar/v3/colors"].push_back(FakeHttpResponse::json(200, R"({"kind":"k"})"));
    ASSERT_TRUE(get(QStringLiteral("colors")).hasValue());
    EXPECT_EQ(lines.size(), 1u);

    lines.clear();
    FakeHttpResponse slow = FakeHttpResponse::json(200, R"({"kind":"k"})");
    slow.delay = 1500ms;
    routes["/calendar/v3/users/me/calendarList"].push_back(slow);
    ASSERT_TRUE(get<Page>(QStringLiteral("users/me/calendarList")).hasValue());
    // The answer takes 1500 ms, more than twice the 600 ms threshold, so a notice that repeated
    // would show up as a third line.
    const std::vector<QString> expected{
        QStringLiteral("Loading calendar list…"),
        QStringLiteral("Still loading calendar list — waiting for Google calendarList.list. Existing meetings remain available."),
    };
    EXPECT_EQ(lines, expected);

    // Nothing follows the request's own end.
    testing::spinUntil([] { return false; }, 300ms);
    EXPECT_EQ(lines.size(), 2u);

    // An observer without progress gets no text at all; the timing is unchanged.
    observer.progress = nullptr;
    routes["/calendar/v3/calendars/c/events"].push_back(slow);
    ASSERT_TRUE(get<Page>(QStringLiteral("calendars/c/events")).hasValue());
    EXPECT_EQ(lines.size(), 2u);
    EXPECT_EQ(timings.back().stage, QStringLiteral("Meetings"));
}

TEST_F(SlowNoticeTest, ASlowTokenExchangeSaysSo)
{
    FakeHttpResponse slow = tokenAnswer(R"({"access_token":"a","expires_in":100,"refresh_token":"r"})");
    slow.delay = 1500ms;
    routes["/token"].push_back(slow);
    ASSERT_TRUE(testing::runTask(provider->signIn()).hasValue());
    const std::vector<QString> expected{
        QStringLiteral("Completing Google sign-in…"),
        QStringLiteral("Completing sign-in — waiting for Google OAuth token exchange."),
    };
    // Sign-in has no FetchObserver; its text arrives in the fixture's progress list, under the
    // same 600 ms threshold.
    EXPECT_EQ(progress, expected);
}

} // namespace
} // namespace tarnwick
