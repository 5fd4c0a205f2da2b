/*
 * Checks when timeline summaries are made, kept, shown and dropped, by running
 * TimelineContextSummaries against an in-memory host. A test sets the host's clock, settings,
 * events and view, calls refresh(), then reads what the scripted model was asked, what the cache
 * holds and which line or caption comes back. Both fakes run their coroutines to the end at once
 * unless the model is told to hold, so tests on the fake host assert right after refresh() without
 * an event loop. The last two tests go through a whole AppModel to cover scrolling, stored
 * settings and switching the assistant off.
 */
#include "AppModel/TimelineContextHost.h"
#include "AppModel/TimelineContextSummaries.h"
#include "Briefs/TimelineContextCaching.h"
#include "OnDevice/MeetingIntelligence.h"
#include "TimelinePresentation/TimelineContextInput.h"

#include "AppModelFixture.h"
#include "TarnwickUnified/Briefs/BriefFeatureHostFake.h"
#include "AppModel/ModelLifecycle.h"

#include <gtest/gtest.h>

#include <coroutine>
#include <functional>
#include <map>
#include <set>
#include <vector>

namespace tarnwick::testing {
namespace {

// An on-device model whose subtitles the test writes per event id; an id
// without one fails. With `hold`, answers wait until the test releases them.
class SubtitleScriptIntelligence final : public ReadyMeetingIntelligence {
public:
    // The escape is the same middle dot that the last test writes literally when it expects this
    // text as the status.
    QString statusText() const override { return QStringLiteral("On-device AI ready \u00b7 on-device"); }
    bool available() const override { return isAvailable; }
    // The id is recorded before the wait and the stop check, so a held or cancelled question still
    // counts as asked. Event and stop token are taken by value because the coroutine can outlive
    // the caller's arguments while it is held.
    QCoro::Task<IntelligenceResult<QString>> timelineSubtitle(Event event, std::stop_token stop) override
    {
        asked.push_back(event.id);
        if (hold)
            co_await HeldResume{&held};
        // Tested after the wait, so a stop requested while the answer was held ends in a
        // cancellation rather than in an answer. The script is also read only now, so an answer
        // changed during the wait is the one used.
        if (stop.stop_requested())
            co_return Failure{IntelligenceError{GuardedCallCancelled{}}};
        const auto found = answers.find(event.id);
        if (found == answers.end())
            co_return Failure{IntelligenceError{IntelligenceFailure::invalidOutput}};
        QString answer = found->second;
        co_return answer;
    }
    // Resuming one question can start another task that asks and is held in turn, which appends to
    // `held` during the loop. Moving the handles out first keeps the iteration valid and leaves
    // the newcomer waiting for the next release.
    void releaseAll()
    {
        auto waiting = std::move(held);
        held.clear();
        for (auto handle : waiting)
            handle.resume();
    }
    // Lets coroutines still waiting run on instead of leaving their frames suspended. It has to
    // happen in the destructor body, while the members a resumed question reads still exist.
    ~SubtitleScriptIntelligence() override { releaseAll(); }

    bool isAvailable = true;
    bool hold = false;
    std::map<QString, QString> answers;
    // Ids in the order they were asked, repeats included; tests clear it to look at one refresh
    // alone.
    QStringList asked;
    std::vector<std::coroutine_handle<>> held;
};

// The summary cache in memory, each operation able to fail on its own.
class SwitchableSummaryCache final : public TimelineContextCaching {
public:
    // A missing entry and an expired one both give a successful empty result, which stays distinct
    // from the failure of a locked cache. An entry whose expiry equals `now` already counts as
    // expired, and it stays in the map until a prune or a new store.
    QCoro::Task<Result<std::optional<CachedTimelineContext>, PrepCacheError>> context(QString key, Instant now) override
    {
        if (failLookup)
            co_return Failure{PrepCacheError::unavailable()};
        const auto found = values.find(key);
        if (found == values.end() || !(found->second.expiresAt() > now))
            co_return std::optional<CachedTimelineContext>();
        co_return std::optional<CachedTimelineContext>(found->second);
    }
    QCoro::Task<Result<void, PrepCacheError>> store(CachedTimelineContext entry) override
    {
        if (failStore)
            co_return Failure{PrepCacheError::unavailable()};
        // The key is copied out first because the entry that holds it is moved into the map by the
        // next statement.
        QString key = entry.key;
        values.insert_or_assign(std::move(key), std::move(entry));
        co_return Success{};
    }
    // The count and the kept set are recorded before the failure switch, so a prune that fails
    // still shows that it was attempted and with which keys.
    QCoro::Task<Result<void, PrepCacheError>> prune(std::set<QString> keeping) override
    {
        ++prunes;
        lastKept = keeping;
        if (failPrune)
            co_return Failure{PrepCacheError::unavailable()};
        std::erase_if(values, [&](const auto& entry) { return !keeping.contains(entry.first); });
        co_return Success{};
    }

    bool failPrune = false;
    bool failLookup = false;
    bool failStore = false;
    // Tests also read this as a sign that a task got under way: a task still waiting for its
    // predecessor has not pruned yet.
    int prunes = 0;
    std::set<QString> lastKept;
    std::map<QString, CachedTimelineContext> values;
};

// 2025-03-10 09:00 UTC, at the start of a 1200 s window.
constexpr Instant summaryBase = Instant::fromUnixSeconds(1741597200);

// The model as the summaries see it: a started model with the context line
// and on-device summaries on, full access and a live calendar.
class SummaryHostFake final : public TimelineContextHost {
public:
    SummaryHostFake()
    {
        current.assistantEnabled = true;
        current.eventShowContext = true;
        current.timelineContextUseAI = true;
    }
    const std::vector<Event>& eligibleEvents() override { return eligible; }
    Viewport viewport() const override { return shown; }
    Instant currentDate() const override { return now; }
    const Settings& settings() const override { return current; }
    // Replaces the settings as given, with no clamping or follow-up, so heights and flags checked
    // on this host come from the summaries' own code.
    void writeSettings(Settings settings) override { current = std::move(settings); }
    bool calendarFullAccess() override { return fullAccess; }
    bool showingLastKnownEvents() const override { return lastKnown; }
    bool preparingForUpdate() const override { return preparing; }
    bool demo() const override { return demoMode; }
    bool backgroundStarted() const override { return started; }
    bool stopped() const override { return isStopped; }
    MeetingIntelligence& intelligence() override { return model; }
    TimelineContextCaching& cache() override { return store; }

    std::vector<Event> eligible;
    // Twelve hours from the base, wide enough that tests which leave it alone have their meetings
    // in view.
    Viewport shown{summaryBase, summaryBase + 12 * 3600};
    Instant now = summaryBase;
    Settings current;
    bool fullAccess = true;
    bool lastKnown = false;
    bool preparing = false;
    bool demoMode = false;
    bool started = true;
    bool isStopped = false;
    // The model and the cache belong to the host and are handed out by reference, so tests can
    // flip their switches between two refreshes and the host has to outlive the summaries.
    SubtitleScriptIntelligence model;
    SwitchableSummaryCache store;
};

// A meeting `minutes` after the base whose notes make it worth a summary.
Event summaryMeeting(const QString& id, int minutes, const QString& title = QStringLiteral("Roadmap sync"))
{
    // With `minutes` at 60 the meeting runs from 10:00 to 10:30 UTC. The notes double as the
    // rule-based line, which is why tests expect "Review the launch checklist" wherever no summary
    // is shown.
    return Event{.id = id,
        .calendarID = QStringLiteral("work"),
        .title = title,
        .start = summaryBase + minutes * 60.0,
        .end = summaryBase + (minutes + 30) * 60.0,
        .detail = QStringLiteral("Review the launch checklist")};
}

struct SummariesTest : ::testing::Test {
    // Declared before the summaries, which are built on it: members are constructed in this order
    // and destroyed in reverse, so the host is there for as long as they are.
    SummaryHostFake host;
    TimelineContextSummaries summaries{host};

    // Builds the key the summaries use for contexts, failure times and cache entries alike. It
    // takes the calendar source from the settings and the event as it is now, so a test that edits
    // an event must ask for the key again.
    QString keyOf(const Event& event) const { return TimelineContextInput::cacheKey(event, host.current.calendarSource); }
    // Every event answered with "Summary of <id>".
    void answerAll()
    {
        // Covers only the meetings that are eligible at the time of the call. Answers go by id, so
        // a later change of title still finds its answer.
        for (const Event& event : host.eligible)
            host.model.answers[event.id] = QStringLiteral("Summary of ") + event.id;
    }
};

// The caption is this label followed directly by the summary, so the trailing space is part of the
// expected text.
const QString onDeviceLabel = QStringLiteral("On-device AI · cached on-device summary; verify against event details: ");

// Each row starts with both subtitle flags on, picks a mode and checks the flags, the block height
// and the dock fit that result. For example, mode "time" at font size 16 raises a block of 40 to
// 47, while "title" leaves it at 40.
TEST(TimelineSubtitleMode, ReadsTheFlagsAndMakesRoomForASecondLine)
{
    struct Case {
        const char* mode;
        double fontSize;
        MeetingBlockStyle style;
        double height;
        double expectedHeight;
        bool expectedContext;
        bool expectedTime;
        bool expectedFit;
    };
    const auto layered = MeetingBlockStyle::smooth;
    const Case cases[] = {
        {"context", 13, layered, 40, 44, true, false, true},
        {"context", 15, layered, 40, 46, true, false, true},
        {"time", 16, layered, 40, 47, false, true, true},
        {"context", 18, layered, 40, 52, true, false, true},
        {"context", 20, layered, 40, 52, true, false, true}, // 56, limited
        {"context", 13, layered, 60, 60, true, false, true}, // never lowered
        {"context", 13, MeetingBlockStyle::luminous, 40, 40, true, false, false}, // the native tile has room
        {"title", 20, layered, 40, 40, false, false, false},
        {"", 13, layered, 40, 44, false, false, true}, // unknown: both off, still raised
    };
    for (const Case& c : cases) {
        SummaryHostFake host;
        // The host's constructor has already turned the context flag on, so this makes both flags
        // true and gives the precedence check below something to decide.
        host.current.eventShowTime = true;
        host.current.eventFontSize = c.fontSize;
        host.current.meetingBlockStyle = c.style;
        host.current.eventBlockHeight = c.height;
        // Starts off so that a true result proves the mode change set it. The row with height 60
        // shows that this happens even when the height itself need not grow.
        host.current.fitDockHeight = false;
        TimelineContextSummaries summaries(host);
        // Context wins while both flags are on.
        EXPECT_EQ(summaries.subtitleMode(), "context");
        summaries.setSubtitleMode(QString::fromUtf8(c.mode));
        SCOPED_TRACE(std::string(c.mode) + " at " + std::to_string(c.fontSize));
        EXPECT_EQ(host.current.eventBlockHeight, c.expectedHeight);
        EXPECT_EQ(host.current.eventShowContext, c.expectedContext);
        EXPECT_EQ(host.current.eventShowTime, c.expectedTime);
        EXPECT_EQ(host.current.fitDockHeight, c.expectedFit);
        // The mode is read back from the flags and not remembered as text, so the unknown mode ""
        // comes back as "title".
        EXPECT_EQ(summaries.subtitleMode(), c.expectedContext ? "context" : c.expectedTime ? "time" : "title");
    }
}

TEST_F(SummariesTest, CaptionNamesWhereTheLineCameFrom)
{
    const Event lunch = summaryMeeting("lunch", 0, QStringLiteral("Lunch"));
    const Event summarised = summaryMeeting("sync", 60);
    const Event other = summaryMeeting("other", 120, QStringLiteral("Weekly planning"));
    host.eligible = {lunch, summarised};
    // Lunch gets an answer too, so if it were asked by mistake the wrong text would show up in its
    // line.
    host.model.answers = {{"lunch", "Never asked"}, {"sync", "Launch checklist review"}};
    // Nothing has been refreshed yet, so the rule-based line stands in for the summary.
    EXPECT_EQ(summaries.caption(summarised), "Calendar context: Review the launch checklist");
    summaries.refresh();
    ASSERT_EQ(host.model.asked, QStringList{"sync"});

    // A meal keeps its fixed line; the summary shows with the on-device
    // label; a meeting without one has the rule-based line.
    EXPECT_EQ(summaries.line(lunch),
        (TimelineContextSummaries::Line{"Time set aside for a meal", "Calendar context: Time set aside for a meal"}));
    EXPECT_EQ(summaries.line(summarised),
        (TimelineContextSummaries::Line{"Launch checklist review", onDeviceLabel + "Launch checklist review"}));
    EXPECT_EQ(summaries.caption(other), "Calendar context: Review the launch checklist");
    // The copy keeps the id of a meeting whose line was just read, so the new notes show only if
    // lines are not looked up by id alone.
    Event edited = other;
    edited.detail = QStringLiteral("Agree owners for the open items");
    EXPECT_EQ(summaries.context(edited), "Agree owners for the open items");

    // Seven days on the summary has expired and is not shown.
    host.now = summaryBase + CachedTimelineContext::lifetimeSeconds;
    EXPECT_EQ(summaries.caption(summarised), "Calendar context: Review the launch checklist");
    // The clock goes back so that expiry cannot explain the next result; only the switched-off
    // setting can.
    host.now = summaryBase;
    // On-device summaries switched off: the rule-based line again.
    host.current.timelineContextUseAI = false;
    EXPECT_EQ(summaries.context(summarised), "Review the launch checklist");
    // Demo: every caption says it is synthetic.
    host.demoMode = true;
    EXPECT_EQ(summaries.caption(lunch), "Synthetic calendar context: Time set aside for a meal");
}

TEST_F(SummariesTest, AKeptLineIsMadeAgainWhenAnythingItReadsChanges)
{
    Event sync = summaryMeeting("sync", 0);
    sync.detail = QStringLiteral("Review the launch checklist\nlaunch-room");
    // Two guests, because the rename and decline cases below edit the second one and need the list
    // to be present.
    sync.attendees = QList<Attendee>{{.id = "ada", .name = "Ada Lovelace"}, {.id = "alan", .name = "Alan Turing"}};
    host.eligible = {sync};
    answerAll();
    summaries.refresh();
    const TimelineContextSummaries::Line summarised{"Summary of sync", onDeviceLabel + "Summary of sync"};
    // This first reading also gives the object a line to keep. Without it, the edits below could
    // not show a kept line being returned for a meeting that has changed.
    ASSERT_EQ(summaries.line(sync), summarised);
    // Neither colour nor reminders make another line.
    Event recoloured = sync;
    recoloured.color = QStringLiteral("FF0000");
    recoloured.reminders = {QStringLiteral("10")};
    EXPECT_EQ(summaries.line(recoloured), summarised);

    struct Case {
        const char* name;
        std::function<void(Event&)> edit;
    };
    const std::vector<Case> cases{
        {"title", [](Event& e) { e.title = QStringLiteral("Lunch"); }},
        {"start", [](Event& e) { e.start = e.start + 60.0; }},
        {"end", [](Event& e) { e.end = e.end + 60.0; }},
        {"calendar", [](Event& e) { e.calendarID = QStringLiteral("home"); }},
        {"location", [](Event& e) { e.location = QStringLiteral("Room 4"); }},
        {"detail", [](Event& e) { e.detail = QStringLiteral("Agree owners for the open items"); }},
        {"no detail", [](Event& e) { e.detail.reset(); }},
        {"a link its notes name", [](Event& e) { e.links = {WebLink::parse(QStringLiteral("launch-room")).value()}; }},
        {"a guest renamed", [](Event& e) { (*e.attendees)[1].name = QStringLiteral("Grace Hopper"); }},
        {"a guest declined", [](Event& e) { (*e.attendees)[1].attendance = Attendance::declined; }},
        {"a guest more", [](Event& e) { e.attendees->push_back({.id = "grace", .name = "Grace Hopper"}); }},
        {"no guest list", [](Event& e) { e.attendees.reset(); }},
    };
    for (const Case& c : cases) {
        // Edits a copy, so the cases do not build on one another and `sync` remains the meeting
        // that was summarised.
        Event edited = sync;
        c.edit(edited);
        // A reading with nothing kept and no summaries: every edit here
        // moves the meeting off its summary.
        const TimelineContextSummaries fresh{host};
        EXPECT_EQ(summaries.line(edited), fresh.line(edited)) << c.name;
        EXPECT_NE(summaries.line(edited), summarised) << c.name;
        // Reading the edited copy, which has the same id, must not disturb the line of the
        // original.
        EXPECT_EQ(summaries.line(sync), summarised) << c.name;
    }
}

TEST_F(SummariesTest, SummarisesTheFirstEightInViewAndRetainsTheRest)
{
    // Twelve meetings, two of them starting together: by start, then id.
    for (int i = 0; i < 11; ++i)
        host.eligible.push_back(summaryMeeting(QStringLiteral("m%1").arg(i, 2, 10, QLatin1Char('0')), 30 * (11 - i)));
    // Added last although it sorts first: it starts at minute 30 like m10, and "a-same-start"
    // comes before "m10" by id. List order therefore cannot produce the expected sequence.
    host.eligible.push_back(summaryMeeting("a-same-start", 30));
    answerAll();

    // Only the last four in view first: they get summaries.
    host.shown = {summaryBase + 8 * 30 * 60, summaryBase + 12 * 3600};
    summaries.refresh();
    // The view opens 240 minutes after the base. m03 starts at that moment and is in view, while
    // m04 runs from 210 to 240 and is not, so a meeting ending exactly at the view's start is left
    // out.
    EXPECT_EQ(host.model.asked, (QStringList{"m03", "m02", "m01", "m00"}));

    // All twelve in view: the first eight are asked, the later four keep
    // what they have, in memory and in the cache.
    host.model.asked.clear();
    host.shown = {summaryBase, summaryBase + 12 * 3600};
    summaries.refresh();
    EXPECT_EQ(host.model.asked, (QStringList{"a-same-start", "m10", "m09", "m08", "m07", "m06", "m05", "m04"}));
    // Eight new summaries plus the four from the first refresh. The limit of eight applies to
    // asking, not to keeping: the keys handed to the prune include the later four, or their stored
    // entries would be deleted here.
    EXPECT_EQ(summaries.contexts().size(), 12u);
    EXPECT_EQ(host.store.values.size(), 12u);
    EXPECT_EQ(host.store.lastKept.size(), 12u);
    for (const Event& event : host.eligible)
        EXPECT_EQ(summaries.context(event), QStringLiteral("Summary of ") + event.id) << event.id.toStdString();
}

TEST_F(SummariesTest, AllDayEventsAreNeitherSummarisedNorRetained)
{
    Event allDay = summaryMeeting("offsite", 0);
    allDay.allDay = true;
    allDay.end = summaryBase + 86400;
    host.eligible = {allDay, summaryMeeting("sync", 60)};
    answerAll();
    // Stored under the event's real key and generated just now, so neither a wrong key nor expiry
    // can account for its removal; only the prune can.
    host.store.values[keyOf(allDay)] = {.key = keyOf(allDay), .text = "Old offsite line", .generatedAt = summaryBase};

    summaries.refresh();

    EXPECT_EQ(host.model.asked, QStringList{"sync"});
    EXPECT_EQ(host.store.lastKept, std::set<QString>{keyOf(host.eligible[1])});
    EXPECT_FALSE(host.store.values.contains(keyOf(allDay)));
}

// "fails" has no scripted answer, so the model reports invalid output for it. It comes first by
// start time, which shows that the run carries on to the next meeting after a failure.
TEST_F(SummariesTest, AFailedMeetingWaitsTwentyMinutesWhileOthersGoOn)
{
    host.eligible = {summaryMeeting("fails", 0), summaryMeeting("works", 60)};
    host.model.answers = {{"works", "Checklist review with the team"}};

    summaries.refresh();
    EXPECT_EQ(host.model.asked, (QStringList{"fails", "works"}));
    // The value kept is the time of the next attempt, not the time of the failure: now plus 1200
    // s.
    EXPECT_EQ(summaries.failures().at(keyOf(host.eligible[0])), summaryBase + 1200);
    EXPECT_TRUE(summaries.contexts().contains(keyOf(host.eligible[1])));
    EXPECT_EQ(summaries.status(), TimelineContextSummaries::retryStatus);

    // A task before the retry time skips it without asking.
    host.model.answers["fails"] = "Launch plan walkthrough";
    host.now = summaryBase + 1199;
    // At 1199 s the window and the meetings are unchanged, so a refresh would start nothing and
    // the skip would go untested. Clearing the signature forces a task that has to meet the retry
    // time.
    summaries.clearSignature();
    summaries.refresh();
    EXPECT_EQ(host.model.asked.count("fails"), 1);

    // At the retry time the failure is dropped and the meeting asked again.
    host.now = summaryBase + 1200;
    // No clearing is needed here, because 1200 s after the base a new window begins and that alone
    // starts a task.
    summaries.refresh();
    EXPECT_EQ(host.model.asked.count("fails"), 2);
    EXPECT_TRUE(summaries.failures().empty());
    EXPECT_EQ(summaries.context(host.eligible[0]), "Launch plan walkthrough");
}

// The model call succeeds here, but its text contains a web address. Such an answer is treated
// like a failed call: it gets a retry time and reaches neither memory nor the cache.
TEST_F(SummariesTest, AnUnusableAnswerCountsAsAFailure)
{
    host.eligible = {summaryMeeting("linked", 0)};
    host.model.answers = {{"linked", "See https://example.com/notes"}};
    summaries.refresh();
    EXPECT_TRUE(summaries.contexts().empty());
    EXPECT_TRUE(summaries.failures().contains(keyOf(host.eligible[0])));
    EXPECT_TRUE(host.store.values.empty());
}

TEST_F(SummariesTest, OneTaskPerTwentyMinuteWindowWhileNothingChanges)
{
    host.eligible = {summaryMeeting("sync", 0)};
    answerAll();

    summaries.refresh();
    // The base opens a window, so 1199 s later is its last second and the second refresh finds
    // nothing new to do.
    host.now = summaryBase + 1199;
    summaries.refresh();
    EXPECT_EQ(summaries.revision(), 1);
    EXPECT_EQ(host.store.prunes, 1);

    // A new window, and an edited meeting, each start one more.
    host.now = summaryBase + 1200;
    // The first of these two refreshes enters the new window and takes the revision from 1 to 2;
    // the second sees the same window and meetings and does nothing. The edited title then makes
    // it 3.
    summaries.refresh();
    summaries.refresh();
    host.eligible[0].title = "Roadmap sync (moved)";
    summaries.refresh();
    EXPECT_EQ(summaries.revision(), 3);
    EXPECT_EQ(host.store.prunes, 3);
}

// A blocked refresh must leave no trace: no run noted, no new revision and no prune. The last row
// depends on there having been no earlier run, since after one the same setting still leads to a
// prune, as the next test shows.
TEST_F(SummariesTest, EntryChecksStartNothing)
{
    struct Case {
        const char* name;
        void (*change)(SummaryHostFake&);
    };
    const Case cases[] = {
        {"assistant off", [](SummaryHostFake& h) { h.current.assistantEnabled = false; }},
        {"preparing for an update", [](SummaryHostFake& h) { h.preparing = true; }},
        {"demo", [](SummaryHostFake& h) { h.demoMode = true; }},
        {"background not started", [](SummaryHostFake& h) { h.started = false; }},
        {"line off before any run", [](SummaryHostFake& h) { h.current.eventShowContext = false; }},
    };
    for (const Case& c : cases) {
        SummaryHostFake host;
        host.eligible = {summaryMeeting("sync", 0)};
        // Applied before the summaries are built, so the condition already holds at their first
        // refresh. The local host and summaries hide the fixture's, which keeps the rows
        // independent.
        c.change(host);
        TimelineContextSummaries summaries(host);
        summaries.refresh();
        EXPECT_FALSE(summaries.hasRun()) << c.name;
        EXPECT_EQ(summaries.revision(), 0) << c.name;
        EXPECT_EQ(host.store.prunes, 0) << c.name;
    }
}

TEST_F(SummariesTest, TurningTheLineOffStillPrunesOnceAndLeavesTheStatus)
{
    host.eligible = {summaryMeeting("sync", 0), summaryMeeting("gone", 60)};
    answerAll();
    summaries.refresh();
    const QString status = summaries.status();

    // With one meeting gone, the second prune has something to remove: two stored entries become
    // one although the line is off.
    host.eligible.pop_back();
    host.current.eventShowContext = false;
    summaries.refresh();

    EXPECT_EQ(host.store.prunes, 2);
    EXPECT_EQ(host.store.values.size(), 1u);
    EXPECT_EQ(summaries.status(), status);
}

TEST_F(SummariesTest, ALockedCacheKeepsSummariesInMemory)
{
    struct Case {
        const char* failing;
        bool prune;
        bool lookup;
        bool store;
    };
    // Fails each cache operation alone and then all three together, as any one of them is enough
    // to change the status. A failed look-up is handled like a miss, so the model is still asked.
    for (const Case c : {Case{"prune", true, false, false}, Case{"look-up", false, true, false},
             Case{"store", false, false, true}, Case{"all", true, true, true}}) {
        SummaryHostFake host;
        host.eligible = {summaryMeeting("sync", 0)};
        host.model.answers = {{"sync", "Launch checklist review"}};
        host.store.failPrune = c.prune;
        host.store.failLookup = c.lookup;
        host.store.failStore = c.store;
        TimelineContextSummaries summaries(host);
        summaries.refresh();
        EXPECT_EQ(summaries.status(), "Encrypted cache unavailable · summaries stay in memory") << c.failing;
        EXPECT_EQ(summaries.context(host.eligible[0]), "Launch checklist review") << c.failing;
    }
}

TEST_F(SummariesTest, WithoutFullAccessOrALiveCalendarOnlyCachedSummariesShow)
{
    struct Case {
        const char* name;
        void (*change)(SummaryHostFake&);
    };
    const Case cases[] = {
        {"no full access", [](SummaryHostFake& h) { h.fullAccess = false; }},
        {"last-known events", [](SummaryHostFake& h) { h.lastKnown = true; }},
        {"model unavailable", [](SummaryHostFake& h) { h.model.isAvailable = false; }},
    };
    for (const Case& c : cases) {
        SummaryHostFake host;
        host.eligible = {summaryMeeting("cached", 0), summaryMeeting("new", 60)};
        host.model.answers = {{"cached", "Never asked"}, {"new", "Never asked"}};
        const QString key = TimelineContextInput::cacheKey(host.eligible[0], host.current.calendarSource);
        // One day old, well within the seven-day lifetime, so the look-up returns it.
        host.store.values[key] = {.key = key, .text = "Checklist review from yesterday", .generatedAt = summaryBase - 86400};
        c.change(host);
        TimelineContextSummaries summaries(host);
        summaries.refresh();
        EXPECT_TRUE(host.model.asked.isEmpty()) << c.name;
        EXPECT_EQ(summaries.context(host.eligible[0]), "Checklist review from yesterday") << c.name;
        EXPECT_EQ(summaries.context(host.eligible[1]), "Review the launch checklist") << c.name;
        // A meeting that could not be asked is not a failure. It gets no retry time that would
        // hold it back once asking is possible again.
        EXPECT_TRUE(summaries.failures().empty()) << c.name;
    }
}

TEST_F(SummariesTest, SuspendingEmptiesTheSummariesButKeepsTheFailureTimes)
{
    host.eligible = {summaryMeeting("fails", 0), summaryMeeting("works", 60)};
    host.model.answers = {{"works", "Checklist review with the team"}};
    summaries.refresh();
    const qint64 revision = summaries.revision();

    summaries.suspend();
    EXPECT_TRUE(summaries.contexts().empty());
    // The empty signature is what lets the next refresh start a task although the clock and the
    // meetings are the same as before.
    EXPECT_TRUE(summaries.signature().isEmpty());
    EXPECT_EQ(summaries.revision(), revision + 1);
    EXPECT_TRUE(summaries.failures().contains(keyOf(host.eligible[0])));
    EXPECT_TRUE(summaries.hasRun());

    // The next refresh finds the stored summary again and still skips the
    // failed meeting until its retry time.
    host.model.answers["fails"] = "Launch plan walkthrough";
    host.model.asked.clear();
    summaries.refresh();
    EXPECT_TRUE(host.model.asked.isEmpty());
    EXPECT_EQ(summaries.context(host.eligible[1]), "Checklist review with the team");
    EXPECT_EQ(summaries.context(host.eligible[0]), "Review the launch checklist");
}

TEST_F(SummariesTest, ACancelledTaskWritesNothingAndTheNextWaitsForIt)
{
    host.eligible = {summaryMeeting("sync", 0)};
    answerAll();
    host.model.hold = true;

    // Suspended while the model thinks: its answer is dropped, no failure.
    summaries.refresh();
    ASSERT_EQ(host.model.held.size(), 1u);
    // Stops the task while its question is held. The release below resumes that question, which
    // sees the stop and returns a cancellation.
    summaries.suspend();
    host.model.releaseAll();
    EXPECT_TRUE(summaries.contexts().empty());
    EXPECT_TRUE(summaries.failures().empty());
    EXPECT_TRUE(host.store.values.empty());

    // Replaced while the model thinks: the new task starts once the old one
    // has ended, and only its answer counts.
    summaries.refresh();
    ASSERT_EQ(host.model.held.size(), 1u);
    host.eligible[0].title = "Roadmap sync (moved)";
    host.model.answers["sync"] = "Moved checklist review";
    summaries.refresh();
    // One question from the suspended task and one from the task now being replaced; the
    // replacement has not asked yet.
    EXPECT_EQ(host.model.asked.size(), 2);
    EXPECT_EQ(host.store.prunes, 2); // the new task still waits
    // Within this one call the old task ends as cancelled and the new one starts, prunes and asks.
    // As `hold` is still on, its question is left as the single handle expected next.
    host.model.releaseAll();
    ASSERT_EQ(host.model.held.size(), 1u);
    // Turned off before the last release, so any further question would be answered straight away
    // instead of being held.
    host.model.hold = false;
    host.model.releaseAll();
    EXPECT_TRUE(summaries.failures().empty());
    EXPECT_EQ(summaries.contexts().size(), 1u);
    EXPECT_EQ(summaries.context(host.eligible[0]), "Moved checklist review");
}

TEST_F(SummariesTest, ABrowseDuringAScrollRefreshesOnceWhenItEnds)
{
    host.eligible = {summaryMeeting("sync", 0)};
    answerAll();
    // Only notes that a refresh is due. The first flush carries it out and the second finds
    // nothing pending.
    summaries.deferRefresh();
    EXPECT_EQ(summaries.revision(), 0);
    summaries.flushDeferred();
    summaries.flushDeferred();
    EXPECT_EQ(summaries.revision(), 1);
    EXPECT_FALSE(summaries.browsePending());

    // A stopped model only forgets the due refresh.
    host.isStopped = true;
    // The new title would give a refresh a reason to start a task, so the unchanged revision shows
    // that the flush really started none.
    host.eligible[0].title = "Roadmap sync (moved)";
    summaries.deferRefresh();
    summaries.flushDeferred();
    EXPECT_EQ(summaries.revision(), 1);
    EXPECT_FALSE(summaries.browsePending());
}

// Through the model: the scroll's end flushes, and the subtitle mode goes
// through the settings handler.
TEST_F(AppModelTest, TimelineContextsFollowScrollingAndTheSubtitleMode)
{
    Settings stored;
    stored.eventFontSize = 16;
    stored.eventBlockHeight = 34;
    stored.meetingBlockStyle = MeetingBlockStyle::smooth;
    AppModel& model = make({.stored = stored});
    // Counting has to begin before the mode change and the scroll, as the test ends by expecting
    // that neither of them changed the status.
    auto statusChanges = countSignal(&model.timelineContextSummaries(), &TimelineContextSummaries::statusChanged);

    model.timelineContextSummaries().setSubtitleMode("time");
    EXPECT_EQ(model.timelineContextSummaries().subtitleMode(), "time");
    // Font size 16 with the smooth style needs 47, so the stored 34 is raised to the same height
    // as the block of 40 in the mode table.
    EXPECT_EQ(model.settings().eventBlockHeight, 47);

    model.setTimelineScrollActive(true);
    // Moving the view while a scroll is active only marks a refresh as due. The flush that follows
    // also ends the scroll, so no separate call to switch it off is needed.
    model.setBrowsedViewport(Viewport{start, start + 3600});
    EXPECT_TRUE(model.timelineContextSummaries().browsePending());
    model.flushDeferredTimelineContexts();
    EXPECT_FALSE(model.timelineScrollActive());
    EXPECT_FALSE(model.timelineContextSummaries().browsePending());
    EXPECT_EQ(*statusChanges, 0);

    // The model made anew: "Title only" is what the user chose, at the next start too.
    Settings titleOnly = stored;
    titleOnly.eventShowTime = false;
    titleOnly.eventShowContext = false;
    EXPECT_EQ(make({.stored = titleOnly}).timelineContextSummaries().subtitleMode(), "title");
}

// Through the model: a summary made after the first read shows on the tile,
// and switching the assistant off drops it.
TEST_F(AppModelTest, SwitchingTheAssistantOffDropsTheSummariesShown)
{
    ModelParts parts;
    // Gives a role to "work", the calendar id that summaryMeeting() puts on its events.
    parts.stored.roles = {{"work", CalendarRole::meeting}};
    parts.stored.timelineContextUseAI = true;
    // Only observes the model, which is owned through the unique_ptr the factory returns. The
    // factory fills it in by reference, so it stays null until the app model has asked for its
    // intelligence; the assertion after settling guards the reads.
    SubtitleScriptIntelligence* onDevice = nullptr;
    parts.features.intelligence = [&onDevice] {
        auto made = std::make_unique<SubtitleScriptIntelligence>();
        made->answers = {{"sync", "Launch checklist review"}};
        onDevice = made.get();
        return made;
    };
    parts.features.timelineContextCache = [] { return std::make_unique<SwitchableSummaryCache>(); };
    AppModel& model = make(std::move(parts));
    const Event sync = summaryMeeting("sync", 30);
    m_source->permissionState = CalendarPermission::fullAccess;
    m_source->result = calendarWith({sync});

    model.lifecycle().start();
    settle();
    ASSERT_NE(onDevice, nullptr);
    EXPECT_EQ(onDevice->asked, QStringList{"sync"});
    EXPECT_EQ(model.timelineContextSummaries().caption(sync), onDeviceLabel + "Launch checklist review");
    // After a run without failures the status is the model's own status text.
    EXPECT_EQ(model.timelineContextSummaries().status(), "On-device AI ready · on-device");

    // No refresh is called here: the settings change by itself must empty the summaries, after
    // which the meeting falls back to its rule-based line.
    model.modifySettings([](Settings& s) { s.assistantEnabled = false; });
    EXPECT_TRUE(model.timelineContextSummaries().contexts().empty());
    EXPECT_EQ(model.timelineContextSummaries().context(sync), "Review the launch checklist");
}

} // namespace
} // namespace tarnwick::testing
