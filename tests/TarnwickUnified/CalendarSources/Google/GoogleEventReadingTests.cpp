#include "GoogleReadingFixture.h"

#include <QUrlQuery>

#include <QCoro/QCoroTimer>

namespace tarnwick::reading {
namespace {

using testing::runTask;

const QByteArray colors = "/calendar/v3/colors";
const QByteArray calendarList = "/calendar/v3/users/me/calendarList";
const QByteArray primaryLabels = "/calendar/v3/calendars/ada%40example.com";
const QByteArray primaryEvents = "/calendar/v3/calendars/ada%40example.com/events";
const QByteArray teamLabels = "/calendar/v3/calendars/team%23x";
const QByteArray teamEvents = "/calendar/v3/calendars/team%23x/events";

const QByteArray palette = R"({"event":{"5":{"background":"#a1b2c3"}},"calendar":{"1":{"background":"#112233"}}})";
const QByteArray threeCalendars = R"({"items":[
    {"id":"ada@example.com","summary":"Ada","primary":true,"accessRole":"owner","timeZone":"Europe/London"},
    {"id":"team#x","summary":"Team","accessRole":"reader","colorId":"1"},
    {"id":"busy@example.com","summary":"Busy","accessRole":"freeBusyReader"}]})";

QByteArray eventJSON(const char* id, const char* start, const char* end, const char* extra = "")
{
    return QByteArray(R"({"id":")") + id + R"(","start":{"dateTime":")" + start + R"("},"end":{"dateTime":")" + end
        + R"("})" + extra + "}";
}

QByteArray page(std::initializer_list<QByteArray> events, const char* next = nullptr)
{
    QByteArray json = "{\"items\":[";
    bool first = true;
    for (const auto& event : events) {
        if (!first)
            json += ',';
        json += event;
        first = false;
    }
    json += ']';
    if (next)
        json += QByteArray(",\"nextPageToken\":\"") + next + '"';
    return json + '}';
}

QString queryValue(const FakeHttpRequest& request, const QString& name)
{
    return QUrlQuery(QString::fromLatin1(request.query())).queryItemValue(name, QUrl::FullyDecoded);
}

const Instant from = Instant::fromUnixSeconds(1717200000); // 2024-06-01 00:00 UTC
const Instant to = from + 7 * 86400;

struct Recorder {
    std::vector<QString> progress;
    std::vector<LoadTiming> timings;
    std::vector<CalendarReadResult> initial;

    FetchObserver observer()
    {
        return {
            .progress = [this](const QString& line) { progress.push_back(line); },
            .timing = [this](const LoadTiming& timing) { timings.push_back(timing); },
            .initialEvents = [this](const CalendarReadResult& result) { initial.push_back(result); },
        };
    }
};

class GoogleEventReadingTest : public GoogleReadingTest {
protected:
    GoogleResult<CalendarReadResult> read(QSet<QString> ids, FetchObserver observer = {}, std::stop_token stop = {})
    {
        return runTask(provider->read(from, to, std::move(ids), std::move(observer), stop));
    }

    void answerMetadata()
    {
        answer(colors, palette);
        answer(calendarList, threeCalendars);
    }
};

TEST_F(GoogleEventReadingTest, ReadsEveryPageOfTheSelectedCalendars)
{
    make();
    answerMetadata();
    answer(primaryLabels, R"({"labelProperties":{"eventLabels":[{"id":"L","backgroundColor":"#00ff00"}]}})");
    answer(primaryEvents, page({eventJSON("late", "2024-06-03T10:00:00Z", "2024-06-03T11:00:00Z", R"(,"eventLabelId":"L")"),
                                   eventJSON("dup", "2024-06-02T10:00:00Z", "2024-06-02T11:00:00Z", R"(,"summary":"first")")},
                              "page+2/=&"));
    answer(primaryEvents, page({eventJSON("dup", "2024-06-02T10:00:00Z", "2024-06-02T11:00:00Z", R"(,"summary":"second")")}));
    answer(teamLabels, "{}");
    answer(teamEvents, page({eventJSON("early", "2024-06-01T09:00:00Z", "2024-06-01T09:30:00Z", R"(,"colorId":"5")")}));

    Recorder recorder;
    const auto result = read({"google:ada@example.com", "google:team#x", "google:busy@example.com", "google:gone"},
        recorder.observer());
    ASSERT_TRUE(result) << result.error().localizedDescription().toStdString();

    // The free/busy-only calendar is neither listed nor read.
    ASSERT_EQ(result->calendars.size(), 2u);
    EXPECT_EQ(result->calendars[0].id, QStringLiteral("google:ada@example.com"));
    EXPECT_TRUE(result->calendars[0].isPrimary);
    EXPECT_EQ(result->calendars[1].color, QStringLiteral("112233"));
    EXPECT_TRUE(requestsTo("/calendar/v3/calendars/busy%40example.com/events").empty());

    // One event per id (the later page wins), in timeline order, with the
    // account's binding in the ids.
    ASSERT_EQ(result->events.size(), 3u);
    const QString binding = result->calendars[0].contextBinding(QStringLiteral("google")).value();
    EXPECT_EQ(result->events[0].id, binding + QStringLiteral("|google:team#x|early"));
    EXPECT_EQ(result->events[0].color, QStringLiteral("A1B2C3"));
    EXPECT_EQ(result->events[1].title, QStringLiteral("second"));
    EXPECT_EQ(result->events[2].color, QStringLiteral("00FF00"));
    EXPECT_FALSE(result->events[0].responsesPartial);

    // The first delivery: every gathered event, marked partial, ordered.
    ASSERT_EQ(recorder.initial.size(), 1u);
    const auto& initial = recorder.initial.front();
    ASSERT_EQ(initial.events.size(), 4u);
    EXPECT_TRUE(std::all_of(initial.events.begin(), initial.events.end(), [](const Event& e) { return e.responsesPartial == true; }));
    EXPECT_EQ(initial.events[0].providerEventID, QStringLiteral("early"));
    EXPECT_EQ(initial.calendars, result->calendars);

    // The event query, the same on every page, with the page token escaped.
    const auto pages = requestsTo(primaryEvents);
    ASSERT_EQ(pages.size(), 2u);
    for (const auto& request : pages) {
        EXPECT_EQ(queryValue(request, "timeMin"), QStringLiteral("2024-06-01T00:00:00Z"));
        EXPECT_EQ(queryValue(request, "timeMax"), QStringLiteral("2024-06-08T00:00:00Z"));
        EXPECT_EQ(queryValue(request, "singleEvents"), QStringLiteral("true"));
        EXPECT_EQ(queryValue(request, "orderBy"), QStringLiteral("startTime"));
        EXPECT_EQ(queryValue(request, "maxResults"), QStringLiteral("2500"));
        EXPECT_EQ(queryValue(request, "showDeleted"), QStringLiteral("false"));
        EXPECT_EQ(queryValue(request, "eventLabelVersion"), QStringLiteral("1"));
    }
    EXPECT_FALSE(pages[0].query().contains("pageToken"));
    EXPECT_TRUE(pages[1].query().contains("pageToken=page%2B2/%3D%26")) << pages[1].query().toStdString();
    EXPECT_EQ(queryValue(requestsTo(calendarList).front(), "maxResults"), QStringLiteral("250"));
    EXPECT_EQ(queryValue(requestsTo(primaryLabels).front(), "eventLabelVersion"), QStringLiteral("1"));

    // Texts and stages.
    EXPECT_NE(std::find(recorder.progress.begin(), recorder.progress.end(),
                  QStringLiteral("Meetings loaded · checking optional group details…")),
        recorder.progress.end());
    EXPECT_EQ(std::count_if(recorder.progress.begin(), recorder.progress.end(),
                  [](const QString& line) { return line.startsWith(u"Meetings are ready."); }),
        0);
    std::vector<QString> stages;
    for (const auto& timing : recorder.timings)
        stages.push_back(timing.stage);
    EXPECT_EQ(stages, (std::vector<QString>{"Calendar colors", "Calendar list", "Calendar labels", "Meetings", "Meetings",
                          "Calendar labels", "Meetings", "Group details"}));

    // The synchronous read answers from the completed read.
    const auto cached = provider->read(from, to);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->events, result->events);
}

TEST_F(GoogleEventReadingTest, ARepeatedPageTokenEndsTheRead)
{
    make();
    answerMetadata();
    answer(primaryLabels, "{}");
    answer(primaryEvents, page({eventJSON("a", "2024-06-02T10:00:00Z", "2024-06-02T11:00:00Z")}, "A"));
    answer(primaryEvents, page({eventJSON("b", "2024-06-02T12:00:00Z", "2024-06-02T13:00:00Z")}, "B"));
    answer(primaryEvents, page({}, "A"));
    answer(primaryEvents, page({}));

    const auto result = read({"google:ada@example.com"});
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().is(GoogleFailure::invalidResponse));
    EXPECT_EQ(requestsTo(primaryEvents).size(), 3u) << "no fourth request";
    EXPECT_FALSE(provider->read(from, to)) << "nothing was cached";

    // The same in the calendar list.
    make();
    answer(colors, palette);
    answer(calendarList, R"({"items":[],"nextPageToken":"X"})");
    answer(calendarList, R"({"items":[],"nextPageToken":"X"})");
    const auto list = read({});
    ASSERT_FALSE(list);
    EXPECT_TRUE(list.error().is(GoogleFailure::invalidResponse));
}

TEST_F(GoogleEventReadingTest, PagingStopsAfterAHundredPages)
{
    make();
    answerMetadata();
    answer(primaryLabels, "{}");
    for (int i = 1; i <= 99; ++i)
        answer(primaryEvents, page({}, QByteArray::number(i).constData()));
    answer(primaryEvents, page({}));
    ASSERT_TRUE(read({"google:ada@example.com"})) << "99 follow-up pages";

    make();
    answerMetadata();
    answer(primaryLabels, "{}");
    for (int i = 1; i <= 100; ++i)
        answer(primaryEvents, page({}, QByteArray::number(i).constData()));
    const auto result = read({"google:ada@example.com"});
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().is(GoogleFailure::invalidResponse));
    EXPECT_EQ(requestsTo(primaryEvents).size(), 100u + 100u);
}

TEST_F(GoogleEventReadingTest, PageTokensDoNotCarryOverBetweenCalendars)
{
    make();
    answerMetadata();
    answer(primaryLabels, "{}");
    answer(primaryEvents, page({}, "same"));
    answer(primaryEvents, page({}));
    answer(teamLabels, "{}");
    answer(teamEvents, page({}, "same"));
    answer(teamEvents, page({}));
    EXPECT_TRUE(read({"google:ada@example.com", "google:team#x"}));
}

TEST_F(GoogleEventReadingTest, AnEmptySelectionListsCalendarsOnly)
{
    make();
    answerMetadata();
    Recorder recorder;
    const auto result = read({}, recorder.observer());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->calendars.size(), 2u);
    EXPECT_TRUE(result->events.empty());
    EXPECT_TRUE(recorder.initial.empty());
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_NE(std::find(recorder.progress.begin(), recorder.progress.end(),
                  QStringLiteral("Meetings loaded · checking optional group details…")),
        recorder.progress.end());
}

TEST_F(GoogleEventReadingTest, ACalendarWithoutEventsStillDeliversFirstResults)
{
    make();
    answerMetadata();
    answer(primaryLabels, "{}");
    answer(primaryEvents, "{}");
    Recorder recorder;
    const auto result = read({"google:ada@example.com"}, recorder.observer());
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->events.empty());
    ASSERT_EQ(recorder.initial.size(), 1u);
    EXPECT_TRUE(recorder.initial.front().events.empty());
}

TEST_F(GoogleEventReadingTest, ReusesMetadataWithinItsWindows)
{
    make();
    const auto scriptEvents = [&] {
        answer(primaryEvents, page({}));
    };
    answerMetadata();
    answer(primaryLabels, "{}");
    scriptEvents();
    ASSERT_TRUE(read({"google:ada@example.com"}));

    // 119 s later: everything but the events is reused.
    now = start + 119;
    scriptEvents();
    ASSERT_TRUE(read({"google:ada@example.com"}));
    EXPECT_EQ(requestsTo(calendarList).size(), 1u);
    EXPECT_EQ(requestsTo(colors).size(), 1u);
    EXPECT_EQ(requestsTo(primaryLabels).size(), 1u);
    EXPECT_EQ(requestsTo(primaryEvents).size(), 2u);

    // At 120 s the list is fetched again; at 600 s the palette; at 900 s the labels.
    now = start + 120;
    answer(calendarList, threeCalendars);
    scriptEvents();
    ASSERT_TRUE(read({"google:ada@example.com"}));
    EXPECT_EQ(requestsTo(calendarList).size(), 2u);
    EXPECT_EQ(requestsTo(colors).size(), 1u);

    now = start + 900;
    answerMetadata();
    answer(primaryLabels, "{}");
    scriptEvents();
    ASSERT_TRUE(read({"google:ada@example.com"}));
    EXPECT_EQ(requestsTo(colors).size(), 2u);
    EXPECT_EQ(requestsTo(primaryLabels).size(), 2u);
}

TEST_F(GoogleEventReadingTest, ForgetsLabelsOfCalendarsThatLeftTheList)
{
    make();
    answerMetadata();
    answer(primaryLabels, "{}");
    answer(primaryEvents, "{}");
    answer(teamLabels, "{}");
    answer(teamEvents, "{}");
    ASSERT_TRUE(read({"google:ada@example.com", "google:team#x"}));

    // The team calendar disappears for one read, then comes back.
    now = start + 130;
    answer(calendarList, R"({"items":[{"id":"ada@example.com","primary":true,"accessRole":"owner"}]})");
    answer(primaryEvents, "{}");
    ASSERT_TRUE(read({"google:ada@example.com", "google:team#x"}));
    now = start + 260;
    answer(calendarList, threeCalendars);
    answer(primaryEvents, "{}");
    answer(teamLabels, "{}");
    answer(teamEvents, "{}");
    ASSERT_TRUE(read({"google:ada@example.com", "google:team#x"}));
    EXPECT_EQ(requestsTo(teamLabels).size(), 2u);
    EXPECT_EQ(requestsTo(primaryLabels).size(), 1u);
}

TEST_F(GoogleEventReadingTest, QuotaBackOffHoldsReadsWithoutTraffic)
{
    make();
    routes[colors].push_back(FakeHttpResponse::json(429, "{}"));
    const auto limited = read({});
    ASSERT_FALSE(limited);
    EXPECT_TRUE(limited.error().is(GoogleFailure::quota));

    const auto requestsBefore = server.requests().size();
    now = start + 299;
    const auto held = read({});
    ASSERT_FALSE(held);
    EXPECT_TRUE(held.error().is(GoogleFailure::quota));
    EXPECT_EQ(server.requests().size(), requestsBefore);

    now = start + 301;
    answerMetadata();
    EXPECT_TRUE(read({}));
}

TEST_F(GoogleEventReadingTest, ASessionChangeDuringTheReadCancelsIt)
{
    make();
    answerMetadata();
    answer(primaryLabels, "{}");
    answer(primaryEvents, page({eventJSON("a", "2024-06-02T10:00:00Z", "2024-06-02T11:00:00Z")}));
    answer(teamLabels, "{}");
    answer(teamEvents, page({}));
    int meetings = 0;
    FetchObserver observer{.progress = [&](const QString& line) {
        // Disconnect while the second calendar's events are being fetched.
        if (line == QStringLiteral("Loading meetings…") && ++meetings == 2)
            (void)provider->disconnect();
    }};
    bool delivered = false;
    observer.initialEvents = [&](const CalendarReadResult&) { delivered = true; };
    const auto result = read({"google:ada@example.com", "google:team#x"}, observer);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().is(GoogleFailure::cancelled));
    EXPECT_FALSE(delivered);
    EXPECT_EQ(provider->permission(), CalendarPermission::notDetermined);
}

TEST_F(GoogleEventReadingTest, AStoppedReadEndsAsCancelledThroughTheContract)
{
    make();
    answerMetadata();
    answer(primaryLabels, "{}");
    answer(primaryEvents, page({}));
    std::stop_source stop;
    FetchObserver observer{.progress = [&](const QString& line) {
        if (line == QStringLiteral("Loading meetings…"))
            stop.request_stop();
    }};
    const auto result = read({"google:ada@example.com"}, observer, stop.get_token());
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().isTaskCancellation());

    make();
    answerMetadata();
    AsyncCalendarReading& contract = *provider;
    const auto listed = runTask(contract.read(from, to, QSet<QString>{}, std::stop_token{}));
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->calendars.size(), 2u);

    make(std::nullopt);
    const auto signedOut = runTask(static_cast<AsyncCalendarReading&>(*provider).read(from, to, QSet<QString>{}, std::stop_token{}));
    ASSERT_FALSE(signedOut);
    EXPECT_EQ(signedOut.error().code, CalendarSourceErrorCode::noPermission);
}

TEST_F(GoogleEventReadingTest, StartsOneProfileRefreshAtATime)
{
    make(credentials({QStringLiteral("profile")}));
    FakeHttpResponse slowProfile = FakeHttpResponse::json(200, R"({"sub":"1","email":"ada@example.com"})");
    slowProfile.delay = std::chrono::milliseconds(300);
    routes["/userinfo"].push_back(slowProfile);
    Recorder recorder;
    const auto profileTimings = [&] {
        return std::count_if(recorder.timings.begin(), recorder.timings.end(),
            [](const LoadTiming& timing) { return timing.stage == QStringLiteral("Optional profile"); });
    };
    answerMetadata();
    ASSERT_TRUE(read({}, recorder.observer()));
    ASSERT_TRUE(read({}, recorder.observer()));
    EXPECT_EQ(profileTimings(), 0);
    QCoro::waitFor(QCoro::sleepFor(std::chrono::milliseconds(600)));
    EXPECT_EQ(profileTimings(), 1);
    EXPECT_EQ(requestsTo("/userinfo").size(), 1u);

    // Once it has finished, the next completed read may start another.
    ASSERT_TRUE(read({}, recorder.observer()));
    QCoro::waitFor(QCoro::sleepFor(std::chrono::milliseconds(50)));
    EXPECT_EQ(profileTimings(), 2);
}

} // namespace
} // namespace tarnwick::reading
