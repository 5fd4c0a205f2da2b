/*
 * Checks when calendars are read and what a read may change. The pause and the range of a read are
 * tested as plain functions, then a model's refresh pipeline is run against fake sources. There,
 * refresh() asks the source, and the answer goes into the events, the status line, the failure
 * count and the generation, or is dropped if the source or the roles have changed meanwhile.
 * m_source answers inside the call, while m_asyncSource holds each read until completeNext(), so
 * tests can change things while one runs. A refresh asked for during a read is owed and starts
 * after it.
 */
#include "AppModel/CalendarConnectionRow.h"
#include "AppModel/CalendarRefresh.h"
#include "AppModel/StatusTexts.h"
#include "Briefs/MemoryMorningBriefFeature.h"
#include "Support/LocalTime.h"
#include "TimelineViews/TimelineScene.h"

#include "AppModelFixture.h"
#include "AppModel/MorningFeatures.h"
#include "AppModel/ModelLifecycle.h"

using namespace tarnwick;
using namespace tarnwick::testing;

// Its own namespace: its helpers share names, not bodies, with those of other
// files of this folder, which may be compiled in one batch with it.
namespace calendar_refresh {

namespace {

// Tests of the order pass a start and leave the end at 2000, so event("x", "work", 50) runs from
// 50 to 2000. A start past 2000 needs its own end.
Event event(QString id, QString calendar, double start = 1000, double end = 2000)
{
    return Event{.id = id, .calendarID = calendar, .title = id, .start = Instant{start}, .end = Instant{end},
        .color = "111111", .attachments = std::vector<EventAttachment>{}};
}

// The account id is optional so that a test can give a calendar without one, or move it to another
// account. Those are the changes of binding that reset the morning preparation.
CalendarInfo calendar(QString id, std::optional<QString> account = QStringLiteral("acct"))
{
    return CalendarInfo{.id = id, .title = id, .account = "Work", .accountID = account, .color = "AA0000"};
}

// The roles decide which calendars a read asks for, so a test that counts on events from a source
// stores a meeting role first.
Settings withRoles(CalendarRoles roles)
{
    Settings settings;
    settings.roles = std::move(roles);
    return settings;
}

// The cast to a reference throws if the fixture supplied another feature, so a wrong setup fails
// the test instead of giving a meaningless count.
int morningResets(AppModel& model)
{
    return dynamic_cast<MemoryMorningBriefFeature&>(model.morning().feature()).resets;
}

// The two texts differ by whether events are still on show: the longer one is used only when an
// earlier read left some.
const QString failed = "Calendar read failed";
const QString failedLastKnown = "Calendar read failed · showing last-known events";

} // namespace

TEST(CalendarRefreshBackoff, IntervalsFollowFailuresAndJitter)
{
    struct Case { int failures; double u; double seconds; };
    // The values follow 30 s doubled for each failure, capped at 240, times a factor from 0.75 to
    // 1.25 given by u. Two failures with u = 0.5 give 120 * 1 = 120, and three with u = 1 give 240
    // * 1.25 = 300. Fifty failures stay at the cap, and -1 counts as none.
    for (const Case& c : {Case{0, 0, 22.5}, Case{0, 1, 37.5}, Case{0, 0.5, 30}, Case{1, 0, 45}, Case{2, 0.5, 120},
             Case{3, 0, 180}, Case{3, 1, 300}, Case{5, 1, 300}, Case{50, 0, 180}, Case{-1, 0, 22.5}})
        EXPECT_DOUBLE_EQ(CalendarRefresh::backoffInterval(c.failures, c.u), c.seconds) << c.failures << " " << c.u;
}

TEST(CalendarRefreshRange, ReachesWholeDaysAroundNowAndTheShownInterval)
{
    const QTimeZone berlin("Europe/Berlin");
    const auto at = [&](int y, int m, int d, int h) { return LocalTime::resolve(QDate(y, m, d), h, 0, 0, berlin); };
    // Across the spring change on 30 March 2025: days, not 86400 s steps.
    const Instant now = at(2025, 3, 28, 10);
    const Viewport near{.start = now - 900, .end = now + 3 * 3600};
    // The range runs from midnight of the day before now to midnight eight days after today: 27
    // March to 5 April. 30 March has only 23 hours in Berlin, so nine steps of 86400 s would end
    // at 01:00 on 5 April instead.
    EXPECT_EQ(CalendarRefresh::readRange(now, near, berlin), (Viewport{at(2025, 3, 27, 0), at(2025, 4, 5, 0)}));

    // A browsed interval before today and one beyond the eighth day.
    const Viewport earlier{.start = at(2025, 3, 20, 9), .end = at(2025, 3, 20, 17)};
    // A shown interval that begins on 20 March pulls the start back to midnight of the day before
    // it, 19 March.
    EXPECT_EQ(CalendarRefresh::readRange(now, earlier, berlin).start, at(2025, 3, 19, 0));
    const Viewport later{.start = at(2025, 4, 10, 9), .end = at(2025, 4, 10, 17)};
    // An interval that ends past the usual range moves the end to one day after its own end, 11
    // April at 17:00, which is not rounded to midnight. The start stays where now puts it.
    EXPECT_EQ(CalendarRefresh::readRange(now, later, berlin), (Viewport{at(2025, 3, 27, 0), at(2025, 4, 11, 17)}));
}

TEST(CalendarRefreshRandom, SystemRandomStaysInTheClosedUnitInterval)
{
    // Both ends are allowed, as the back-off formula is tested at u = 0 and u = 1. A value outside
    // them would give a pause shorter or longer than the intended spread.
    auto random = CalendarRefresh::systemRandom();
    for (int i = 0; i < 1000; ++i) {
        const double u = random();
        ASSERT_GE(u, 0.0);
        ASSERT_LE(u, 1.0);
    }
}

TEST_F(AppModelTest, RefreshTimerBacksOffOnlyAfterTheBackgroundStart)
{
    AppModel& model = make({.stored = withRoles({{"work", CalendarRole::meeting}})});
    m_source->permissionState = CalendarPermission::fullAccess;
    m_source->failure = CalendarSourceError{};
    // Before the background start, asking for the timer arms nothing, so a model that is only
    // being set up does not begin to read by itself.
    model.refreshPipeline().scheduleRefresh();
    EXPECT_EQ(m_scheduler->pendingCount(), 0);

    model.refreshPipeline().setBackgroundStarted(true);
    // With u fixed at 0 the factor is 0.75, so the pauses are exact: 22.5, then 45, 90 and 180
    // after one, two and three failures. The fourth failure stays at 180 because 240 is the cap.
    m_random = 0;
    model.refreshPipeline().scheduleRefresh();
    ASSERT_EQ(m_scheduler->nextPending(), std::pair(22.5, TimerTolerance::coarse));
    // Each firing reads (and fails) once, then re-arms with the doubled pause.
    for (const double expected : {45.0, 90.0, 180.0, 180.0}) {
        // The number in nextPending() is the pause still to wait, not a point in time, so
        // advancing by it fires the timer exactly once.
        m_scheduler->advance(m_scheduler->nextPending()->first);
        EXPECT_EQ(m_scheduler->nextPending()->first, expected);
    }
    EXPECT_EQ(m_source->reads, 4);
    // One timer is left after four firings: arming the next one does not leave older ones behind.
    EXPECT_EQ(m_scheduler->pendingCount(), 1);

    m_source->failure.reset();
    // One good read sets the count of failures to 0, and the pause returns to its shortest at once
    // instead of shrinking step by step.
    m_scheduler->advance(180);
    EXPECT_EQ(model.refreshPipeline().refreshFailures(), 0);
    EXPECT_EQ(m_scheduler->nextPending()->first, 22.5);
}

TEST_F(AppModelTest, SynchronousReadAppliesAndFailuresKeepLastKnownEvents)
{
    AppModel& model = make({.stored = withRoles({{"work", CalendarRole::meeting}})});
    m_source->permissionState = CalendarPermission::fullAccess;

    m_source->failure = CalendarSourceError{};
    model.refreshPipeline().refresh();
    EXPECT_EQ(model.calendarState().readState(), failed) << "nothing is loaded, so nothing is shown as last-known";
    EXPECT_EQ(model.refreshPipeline().refreshFailures(), 1);
    // A failed read does not use up the initial load: it ends with the first success, and the
    // failure at the end of this test does not bring it back.
    EXPECT_TRUE(model.refreshPipeline().initialLoad());

    m_source->failure.reset();
    // "b" and "a" start at the same time and arrive in the wrong order. The model sorts by start
    // and then by id, so the result is c, a, b however the source orders them.
    m_source->result = {{calendar("work")}, {event("b", "work", 500), event("a", "work", 500), event("c", "work", 100)}};
    model.refreshPipeline().refresh();
    EXPECT_EQ(ids(model.calendarState().events()), (QStringList{"c", "a", "b"}));
    EXPECT_EQ(model.calendarState().readState(), "Calendar ready");
    EXPECT_EQ(model.calendarState().lastRead(), start);
    EXPECT_EQ(model.refreshPipeline().refreshFailures(), 0);
    EXPECT_FALSE(model.calendarState().isRefreshing());
    // The range kept as loaded is the one worked out from the clock, the viewport and the zone at
    // the time of the read, so it can be compared with the function's own result.
    EXPECT_EQ(model.refreshPipeline().loadedRange(), CalendarRefresh::readRange(start, model.viewport(), model.timeZone()));

    m_source->failure = CalendarSourceError{};
    model.refreshPipeline().refresh();
    EXPECT_EQ(model.calendarState().readState(), failedLastKnown);
    EXPECT_EQ(model.calendarState().events().size(), 3u);
    EXPECT_FALSE(model.refreshPipeline().initialLoad());
}

// A source that keeps the list it hands over (the desktop store's memo)
// is not matched by a copy here: the model holds that very list, and an
// equal one handed by a later read takes its place, so the earlier one is
// let go of rather than kept beside the source's.
TEST_F(AppModelTest, AListTheSourceSharesIsHeldAsItIsAndAnEqualOneReplacesIt)
{
    AppModel& model = make({.stored = withRoles({{"work", CalendarRole::meeting}})});
    m_source->permissionState = CalendarPermission::fullAccess;
    // Each call builds a new list with equal contents, already in the model's order. Two such
    // lists are equal by value but not by pointer, and the test depends on that difference.
    const auto handed = [] {
        return std::make_shared<const std::vector<Event>>(
            std::vector<Event>{event("c", "work", 100), event("a", "work", 500)});
    };
    auto first = handed();
    m_source->result = {{calendar("work")}, {}};
    m_source->result.sharedEvents = first;
    model.refreshPipeline().refresh();
    // Comparing shared pointers compares addresses, so this proves that the model holds the same
    // list and not an equal copy.
    EXPECT_EQ(model.calendarState().sharedEvents(), first);
    EXPECT_EQ(ids(model.eligibleEvents()), (QStringList{"c", "a"}));
    const qint64 generation = model.refreshPipeline().generation();

    m_source->result.sharedEvents = handed();
    // The weak pointer watches the first list without keeping it alive. The source already hands
    // out another and the test drops its own hold, so only the model could still own it, and it
    // must expire after the next read.
    const std::weak_ptr<const std::vector<Event>> earlier = first;
    first.reset();
    model.refreshPipeline().refresh();
    EXPECT_EQ(model.calendarState().sharedEvents(), m_source->result.sharedEvents);
    EXPECT_EQ(model.refreshPipeline().generation(), generation) << "an equal read changes nothing shown";
    EXPECT_EQ(ids(model.eligibleEvents()), (QStringList{"c", "a"}));
    EXPECT_TRUE(earlier.expired());
}

TEST_F(AppModelTest, AReadTheSourceCutShortSaysSoOnTheStatusLineUntilAWholeOneArrives)
{
    AppModel& model = make({.stored = withRoles({{"work", CalendarRole::meeting}})});
    m_source->permissionState = CalendarPermission::fullAccess;
    // The third value marks the read as cut short. The events that did arrive are still applied,
    // and only the status line tells of the gap.
    m_source->result = {{calendar("work")}, {event("a", "work", 100)}, true};
    model.refreshPipeline().refresh();
    EXPECT_EQ(model.calendarState().readState(), "Calendar ready · a calendar holds more events than can be shown");
    EXPECT_EQ(ids(model.calendarState().events()), QStringList{"a"});

    m_source->result.truncated = false;
    model.refreshPipeline().refresh();
    EXPECT_EQ(model.calendarState().readState(), "Calendar ready");
}

TEST_F(AppModelTest, ACalendarStillInItsFirstFetchIsNamedOnTheStatusLineUntilAReadHasItsMeetings)
{
    AppModel& model = make({.stored = withRoles({{"work", CalendarRole::meeting}})});
    m_source->permissionState = CalendarPermission::fullAccess;
    m_source->result = {{calendar("work")}, {}};
    // The name comes from the source and need not be among the calendars read: "Team" has no entry
    // in the list. The read is still a success, so the line begins with "Calendar ready".
    m_source->result.fetching = {"Team"};
    model.refreshPipeline().refresh();
    EXPECT_EQ(model.calendarState().readState(), "Calendar ready · Team is still being fetched from its server");
    EXPECT_EQ(model.refreshPipeline().fetchingCalendars(), std::vector<QString>{"Team"});

    // With two names the sentence changes to the plural, "are" and "their servers", and the names
    // are joined by a comma.
    m_source->result.fetching = {"Team", "Work"};
    model.refreshPipeline().refresh();
    EXPECT_EQ(model.calendarState().readState(), "Calendar ready · Team, Work are still being fetched from their servers");

    // The whole result is replaced, which also empties the fetching list. The names must go with
    // that read and not linger from the one before.
    m_source->result = {{calendar("work")}, {event("a", "work", 100)}};
    model.refreshPipeline().refresh();
    EXPECT_EQ(model.calendarState().readState(), "Calendar ready");
    EXPECT_TRUE(model.refreshPipeline().fetchingCalendars().empty());
}

TEST_F(AppModelTest, TheSourcesNoteOnHowItReadStaysOnTheStatusLineWithTheRead)
{
    AppModel& model = make({.stored = withRoles({{"work", CalendarRole::meeting}})});
    m_source->permissionState = CalendarPermission::fullAccess;
    struct Case {
        std::optional<QString> note;
        bool truncated;
        QString line;
    };
    const Case cases[] = {
        {"read through the library", false, "Calendar ready · read through the library"},
        {"read through the library", true,
            "Calendar ready · read through the library · a calendar holds more events than can be shown"},
        {std::nullopt, false, "Calendar ready"},
    };
    for (const Case& row : cases) {
        // The rows run on one model in turn, so the last row, without a note, also proves that the
        // earlier note does not outlive its read. When a note and the cut-short text both apply,
        // the note comes first.
        m_source->result = {{calendar("work")}, {event("a", "work", 100)}, row.truncated, row.note};
        model.refreshPipeline().refresh();
        EXPECT_EQ(model.calendarState().readState(), row.line);
    }
}

TEST_F(AppModelTest, ApplyingAReadDeduplicatesOrdersAndWritesOnlyChanges)
{
    AppModel& model = make();
    Event first = event("x", "work", 300);
    // The same id comes twice, at 300 and at 50. The later entry replaces the first, so "x" sorts
    // before "y" at 100. Had the first one won, the order would be y, x.
    Event replaced = event("x", "work", 50);
    model.setFocusID("x");
    model.refreshPipeline().apply({calendar("b"), calendar("a")}, {first, event("y", "work", 100), replaced});
    EXPECT_EQ(ids(model.calendarState().events()), (QStringList{"x", "y"}));
    EXPECT_EQ(model.calendarState().events().front().start, Instant{50}) << "the later duplicate wins";
    EXPECT_EQ(model.calendarState().calendars().front().id, "a");
    EXPECT_EQ(model.refreshPipeline().generation(), 1);

    // The second read has the same contents in another order and without the duplicate. The
    // comparison is made on the tidied lists, so neither the generation nor the eligibility
    // revision moves.
    const qint64 eligibility = model.calendarState().eligibilityRevision();
    m_clock->date = start + 60;
    // A made-up status is set first, so the check below proves that an unchanged read still writes
    // the status line and the time of the read.
    model.calendarState().setReadState("stale");
    model.refreshPipeline().apply({calendar("a"), calendar("b")}, {event("y", "work", 100), replaced});
    EXPECT_EQ(model.refreshPipeline().generation(), 1) << "the same read changes nothing";
    EXPECT_EQ(model.calendarState().eligibilityRevision(), eligibility);
    EXPECT_EQ(model.calendarState().lastRead(), start + 60);
    EXPECT_EQ(model.calendarState().readState(), "Calendar ready");
    EXPECT_EQ(model.focusID(), "x");

    // The focused event is missing from this read. The focus must go with it, or it would point to
    // an event that is no longer loaded.
    model.refreshPipeline().apply({calendar("a"), calendar("b")}, {event("y", "work", 100)});
    EXPECT_EQ(model.focusID(), std::nullopt);
    EXPECT_EQ(model.refreshPipeline().generation(), 2);
}

TEST_F(AppModelTest, ChangedOrLostBindingsResetPreparationOnce)
{
    AppModel& model = make();
    model.refreshPipeline().apply({calendar("a")}, {});
    // The count is taken after the first read, so whatever that read did to it does not matter.
    // Only the differences are compared.
    const int before = morningResets(model);

    model.refreshPipeline().apply({calendar("a"), calendar("new")}, {});
    EXPECT_EQ(morningResets(model), before) << "an added calendar changes no binding";

    // "a" moves from account "acct" to "other" under the same id, so preparation made for the old
    // binding cannot be kept.
    model.refreshPipeline().apply({calendar("a", "other"), calendar("new")}, {});
    EXPECT_EQ(morningResets(model), before + 1);

    // Two things are lost in one read, the account of "a" and the whole calendar "new", yet there
    // is one reset: it follows the read, not each binding.
    model.refreshPipeline().apply({calendar("a", std::nullopt)}, {});
    EXPECT_EQ(morningResets(model), before + 2) << "bindings that vanished";

    // A stopped model ignores a read that comes late, so nothing is loaded after shutdown has
    // begun.
    model.lifecycle().stop();
    model.refreshPipeline().apply({}, {event("late", "a")});
    EXPECT_TRUE(model.calendarState().events().empty());
}

TEST_F(AppModelTest, LostPermissionClearsTheLoadedCalendar)
{
    AppModel& model = make({.stored = withRoles({{"work", CalendarRole::meeting}})});
    m_source->permissionState = CalendarPermission::fullAccess;
    m_source->result = {{calendar("work")}, {event("a", "work")}};
    model.refreshPipeline().refresh();
    model.setSelected({"a"});
    model.setFocusID("a");
    const qint64 generation = model.refreshPipeline().generation();

    // The refresh sees the permission first and makes no read, so the count of reads stays at 1.
    // Everything taken from the calendar goes, with the selection and the focus, and the
    // generation goes up by one to tell that the shown events changed.
    m_source->permissionState = CalendarPermission::denied;
    model.refreshPipeline().refresh();
    EXPECT_TRUE(model.calendarState().events().empty());
    EXPECT_TRUE(model.calendarState().calendars().empty());
    EXPECT_EQ(model.calendarState().lastRead(), std::nullopt);
    EXPECT_EQ(model.refreshPipeline().loadedRange(), std::nullopt);
    EXPECT_TRUE(model.selected().isEmpty());
    EXPECT_EQ(model.focusID(), std::nullopt);
    EXPECT_EQ(model.refreshPipeline().generation(), generation + 1);
    EXPECT_EQ(model.calendarState().readState(), CalendarConnection::accessMessage(CalendarPermission::denied));
    EXPECT_EQ(m_source->reads, 1);
}

// However many calendars a start reads, the strip says what the read does,
// and shows the meetings once it is done: "Loading your meetings…" until a
// read says it opens many calendars, then how many.
TEST_F(AppModelTest, AStartOverManyCalendarsSaysHowManyItOpensThenShowsTheMeetings)
{
    for (const int count : {10, 2'000, 20'000}) {
        SCOPED_TRACE(count);
        CalendarRoles roles;
        CalendarReadResult read;
        for (int i = 0; i < count; ++i) {
            const QString id = QStringLiteral("room-%1").arg(i);
            roles[id] = CalendarRole::meeting;
            read.calendars.push_back(calendar(id));
            // Every count gives ten meetings: with 2,000 calendars each 200th has one, from 0 to
            // 1800. A count below 10 would make the divisor zero, so do not add one.
            if (i % (count / 10) == 0)
                read.events.push_back(event(QStringLiteral("meeting-%1").arg(i), id));
        }
        AppModel& model = make({.stored = withRoles(roles), .asynchronousSource = true});
        m_asyncSource->result = read;
        // The scene is built anew on each call, so the result is what the strip would show now. An
        // empty string means that it has no loading item.
        const auto loadingOnStrip = [&] {
            const TimelineScene scene = TimelineScene::build(model);
            const auto loading = std::find_if(scene.items.begin(), scene.items.end(),
                [](const TimelineScene::Item& item) { return item.kind == TimelineScene::ItemKind::calendarLoading; });
            return loading == scene.items.end() ? QString() : loading->title + u'|' + loading->label;
        };
        model.refreshPipeline().refresh();
        EXPECT_EQ(loadingOnStrip(), "Loading your meetings…|Loading your meetings");
        // The source gets this callback with the read. The check stops the test before an empty
        // function is called below.
        ASSERT_TRUE(m_asyncSource->opening);
        // As the provider does: only a read that opens many says so.
        if (count >= AsyncCalendarReading::manyCalendars)
            m_asyncSource->opening(count);
        const QString opening = QStringLiteral("Opening %1 calendars…").arg(QLocale(QLocale::English).toString(count));
        // The expected text depends on the source's own threshold: below it the general sentence
        // stays, from it on the count is named, with English digit grouping such as "20,000".
        const QString said = count >= AsyncCalendarReading::manyCalendars ? opening : QStringLiteral("Loading your meetings…");
        EXPECT_EQ(model.calendarState().readState(), said);
        // The label is the title without its last character, the ellipsis.
        EXPECT_EQ(loadingOnStrip(), said + u'|' + said.chopped(1));

        m_asyncSource->completeNext();
        EXPECT_FALSE(model.calendarState().isRefreshing());
        EXPECT_EQ(model.calendarState().events().size(), 10U);
        EXPECT_EQ(loadingOnStrip(), QString()) << "the message goes with the read";
        // The text goes back to the general sentence, so a later load does not begin with the
        // count of this one.
        EXPECT_EQ(model.refreshPipeline().loadingText(), "Loading your meetings…");
        // The model is let go before the next round makes another. The reference above must not be
        // used past this line.
        m_model.reset();
    }
}

TEST_F(AppModelTest, RequestsDuringAnAsynchronousReadOweExactlyOneMore)
{
    AppModel& model = make({.stored = withRoles({{"work", CalendarRole::meeting}}), .asynchronousSource = true});
    m_asyncSource->result = {{calendar("work")}, {event("a", "work")}};
    model.refreshPipeline().refresh();
    EXPECT_TRUE(model.calendarState().isRefreshing());
    EXPECT_EQ(model.calendarState().readState(), "Loading your meetings…");
    // Three requests during one read are kept as a single mark, not as a count, so one more read
    // follows and not three.
    model.refreshPipeline().refresh();
    model.refreshPipeline().refresh();
    model.refreshPipeline().refresh();
    ASSERT_EQ(m_asyncSource->held.size(), 1u);

    m_asyncSource->completeNext();
    EXPECT_EQ(ids(model.calendarState().events()), QStringList{"a"});
    ASSERT_EQ(m_asyncSource->held.size(), 1u) << "the owed read started";
    EXPECT_EQ(model.calendarState().readState(), "Calendar ready") << "a later read leaves the status alone";
    m_asyncSource->completeNext();
    EXPECT_TRUE(m_asyncSource->held.empty());
    EXPECT_FALSE(model.calendarState().isRefreshing());
    // Each read records the ids it asked for. They come from the roles, as no calendar had been
    // loaded when the first read began.
    EXPECT_EQ(m_asyncSource->requestedIDs.front(), QSet<QString>{"work"});
}

// A store that does not answer: the strip and the status menu say so and
// that it is tried again, a retry does not read as a first load, the last
// meetings stay, and the first read that is answered shows the meetings.
TEST_F(AppModelTest, AStoreNotAnsweringIsSaidToBeSoUntilItAnswersAgain)
{
    AppModel& model = make({.stored = withRoles({{"work", CalendarRole::meeting}}), .asynchronousSource = true});
    model.systemTimeZoneChanged(QTimeZone::utc());
    // The inputs are read again on each call, so the same helper follows the model through its
    // failures and its recovery.
    const auto nowLine = [&] { return StatusTexts::nowMenuTitle(StatusInputs::read(model)); };
    m_asyncSource->failure = CalendarSourceError{.code = CalendarSourceErrorCode::notAnswering};
    model.refreshPipeline().refresh();
    EXPECT_TRUE(model.calendarConnection().loadPending()) << "the first read";
    m_asyncSource->completeNext();
    EXPECT_FALSE(model.calendarConnection().loadPending());
    EXPECT_EQ(model.calendarState().readState(), "Calendar store not answering");
    EXPECT_EQ(nowLine(), "Now: Calendar store not answering · retry");
    // The last failure is handed to the row beside the setup state, so the row can name the store
    // that does not answer instead of the general "Calendar read failed · retry".
    const auto row = CalendarConnectionRow::make(model.calendarConnection().setupState(),
        model.calendarState().connecting(), model.calendarState().readState(), model.refreshPipeline().lastFailure());
    EXPECT_EQ(row.detail, "Calendar store not answering · retry");
    EXPECT_EQ(row.actionTitle, "Retry");

    // Tried again: still not loading, and still not answering.
    model.refreshPipeline().refresh();
    EXPECT_FALSE(model.calendarConnection().loadPending());
    EXPECT_EQ(nowLine(), "Now: Calendar store not answering · retry");
    m_asyncSource->completeNext();

    // Answering again: the meetings at the next read.
    m_asyncSource->failure.reset();
    m_asyncSource->result = {{calendar("work")}, {event("standup", "work", start.secondsSinceReferenceDate + 600, start.secondsSinceReferenceDate + 1800)}};
    model.refreshPipeline().refresh();
    m_asyncSource->completeNext();
    EXPECT_EQ(ids(model.calendarState().events()), QStringList{"standup"});
    // An empty state means that setup is complete: one answered read clears the failure that had
    // made it a step.
    EXPECT_EQ(model.calendarConnection().setupState(), std::nullopt);

    // Silent once more: the meetings stay, and the menu says why they may be old.
    m_asyncSource->failure = CalendarSourceError{.code = CalendarSourceErrorCode::notAnswering};
    model.refreshPipeline().refresh();
    m_asyncSource->completeNext();
    EXPECT_EQ(ids(model.calendarState().events()), QStringList{"standup"});
    EXPECT_EQ(model.calendarState().readState(), "Calendar store not answering · showing last-known events");
    EXPECT_TRUE(StatusTexts::showsCalendarFreshness(StatusInputs::read(model)));

    // Any other failure keeps the Part's own words.
    AppModel& other = make({.stored = withRoles({{"work", CalendarRole::meeting}}), .asynchronousSource = true});
    m_asyncSource->failure = CalendarSourceError{.code = CalendarSourceErrorCode::failed};
    other.refreshPipeline().refresh();
    m_asyncSource->completeNext();
    EXPECT_EQ(StatusTexts::setupStatusText(StatusInputs::read(other)), "Calendar read failed · retry");
}

// "Refresh Calendars" asks the source to fetch from its servers first; the
// timed reads leave that to the source's own interval. Asked while a read
// runs, the owed read asks it.
TEST_F(AppModelTest, OnlyARefreshTheUserAsksForFetchesFromTheServersAtOnce)
{
    AppModel& model = make({.stored = withRoles({{"work", CalendarRole::meeting}}), .asynchronousSource = true});
    m_asyncSource->result = {{calendar("work")}, {event("a", "work")}};
    model.refreshPipeline().refresh();
    m_asyncSource->completeNext();
    // The first call starts a read that fetches. The second comes while it runs and is owed, and
    // the owed read must remember that a fetch was asked for. That gives false, true, true, and
    // then false for the ordinary refresh, which shows that the wish is used up.
    model.calendarConnection().refreshNow();
    model.calendarConnection().refreshNow();
    m_asyncSource->completeNext();
    m_asyncSource->completeNext();
    model.refreshPipeline().refresh();
    m_asyncSource->completeNext();
    EXPECT_EQ(m_asyncSource->fetchesAsked, (std::vector<bool>{false, true, true, false}));
}

// The periodic re-read hands the source the revision of the events shown,
// and one that found them unchanged brings none: the shown list stays the
// very one, with no copy built, sorted or compared.
TEST_F(AppModelTest, AnUnchangedReReadKeepsTheShownListAndBringsNoEvents)
{
    AppModel& model = make({.stored = withRoles({{"work", CalendarRole::meeting}}), .asynchronousSource = true});
    m_asyncSource->result = {.calendars = {calendar("work")},
        .events = {event("b", "work", 3000, 4000), event("a", "work")}, .revision = QByteArray("r1")};
    model.refreshPipeline().refresh();
    m_asyncSource->completeNext();
    // The pointer is kept to compare identity later: an equal but newly built list would fail the
    // check even though its events are the same.
    const auto shown = model.calendarState().sharedEvents();
    const qint64 generation = model.refreshPipeline().generation();

    model.refreshPipeline().refresh();
    m_asyncSource->completeNext();
    // One entry is added for each read. The first has no revision to hand over, and the second
    // hands back the "r1" that came with the events now shown.
    EXPECT_EQ(m_asyncSource->heldRevisions, (std::vector<QByteArray>{"", "r1"}));
    EXPECT_EQ(model.calendarState().sharedEvents(), shown);
    EXPECT_EQ(ids(model.calendarState().events()), (QStringList{"a", "b"}));
    EXPECT_EQ(model.refreshPipeline().generation(), generation);
    EXPECT_EQ(model.calendarState().readState(), "Calendar ready");

    // Events shown from elsewhere are not that read's: its revision is not
    // handed on, and the whole read is applied.
    model.setEvents({event("c", "work")});
    model.refreshPipeline().refresh();
    m_asyncSource->completeNext();
    // An empty revision asks for the whole list. Had "r1" been sent, the source could have
    // answered "unchanged" and left "c" on show.
    EXPECT_EQ(m_asyncSource->heldRevisions.back(), "");
    EXPECT_EQ(ids(model.calendarState().events()), (QStringList{"a", "b"}));

    // Replaced while the source looked: its "unchanged" no longer holds for
    // what is shown, so the events are asked for again.
    model.refreshPipeline().refresh();
    // The read in flight was sent with "r1", but the events it stands for are replaced before it
    // ends. The answer brings no events, so "c" stays for the moment, and a second read without a
    // revision fetches the list again.
    model.setEvents({event("c", "work")});
    m_asyncSource->completeNext();
    EXPECT_EQ(ids(model.calendarState().events()), QStringList{"c"});
    ASSERT_EQ(m_asyncSource->held.size(), 1u) << "asked again";
    m_asyncSource->completeNext();
    EXPECT_EQ(m_asyncSource->heldRevisions.back(), "");
    EXPECT_EQ(ids(model.calendarState().events()), (QStringList{"a", "b"}));
}

TEST_F(AppModelTest, AResultOfAReplacedSourceIsDropped)
{
    AppModel& model = make({.stored = withRoles({{"work", CalendarRole::meeting}}), .asynchronousSource = true});
    m_asyncSource->result = {{calendar("work")}, {event("a", "work")}};
    model.refreshPipeline().refresh();
    model.refreshPipeline().refresh(); // owes one more

    // A switch has two steps, done here by hand: the raised revision makes results under way
    // stale, and sourceReplaced() clears the refreshing mark and the owed read. Without the second
    // step, the next refresh() would only be owed.
    model.raiseSourceRevision();
    model.refreshPipeline().sourceReplaced();
    EXPECT_FALSE(model.calendarState().isRefreshing());
    EXPECT_FALSE(model.refreshPipeline().refreshAgain());
    model.refreshPipeline().refresh(); // the new source's read
    // Both reads are in the queue, the old one first, so the next completeNext() ends the old
    // source's read.
    ASSERT_EQ(m_asyncSource->held.size(), 2u);

    m_asyncSource->completeNext(); // the old read, cancelled by the switch
    EXPECT_TRUE(model.calendarState().events().empty());
    // The old read must not clear the mark that now belongs to the new one, or a further refresh
    // could start a second read beside it.
    EXPECT_TRUE(model.calendarState().isRefreshing()) << "the new read is still running";
    EXPECT_EQ(model.refreshPipeline().refreshFailures(), 0);

    m_asyncSource->completeNext();
    EXPECT_EQ(ids(model.calendarState().events()), QStringList{"a"});
    EXPECT_FALSE(model.calendarState().isRefreshing());
}

TEST_F(AppModelTest, AStaleSuccessTouchesNothing)
{
    AppModel& model = make({.stored = withRoles({{"work", CalendarRole::meeting}}), .asynchronousSource = true});
    m_asyncSource->result = {{calendar("work")}, {event("a", "work")}};
    model.refreshPipeline().refresh();
    // Only the revision is raised here. A stale result leaves the marks as they are and does not
    // start the owed read, so whoever replaces the source must also call sourceReplaced() for
    // reading to go on.
    model.raiseSourceRevision(); // without the switch's own reset
    model.refreshPipeline().refresh();    // owed, since the mark stands
    m_asyncSource->completeNext();
    EXPECT_TRUE(model.calendarState().events().empty());
    EXPECT_TRUE(model.calendarState().isRefreshing());
    EXPECT_TRUE(model.refreshPipeline().refreshAgain());
    EXPECT_EQ(model.refreshPipeline().refreshFailures(), 0);
}

TEST_F(AppModelTest, RolesChangedDuringAReadAreReadAgainAtOnce)
{
    AppModel& model = make({.stored = withRoles({{"work", CalendarRole::meeting}}), .asynchronousSource = true});
    m_asyncSource->result = {{calendar("work"), calendar("home")}, {event("a", "work")}};
    model.refreshPipeline().refresh();
    // The read in flight asked only for "work", so its result could not hold the events of "home".
    // It is dropped whole and a new read for both calendars starts without another call to
    // refresh().
    model.modifySettings([](Settings& s) { s.roles["home"] = CalendarRole::meeting; });
    m_asyncSource->completeNext();
    EXPECT_TRUE(model.calendarState().events().empty()) << "the result of the old selection is dropped";
    ASSERT_EQ(m_asyncSource->held.size(), 1u);
    EXPECT_EQ(m_asyncSource->requestedIDs.back(), (QSet<QString>{"work", "home"}));
    m_asyncSource->completeNext();
    EXPECT_EQ(ids(model.calendarState().events()), QStringList{"a"});
}

TEST_F(AppModelTest, AsynchronousFailuresSayWhetherEventsAreShown)
{
    AppModel& model = make({.stored = withRoles({{"work", CalendarRole::meeting}}), .asynchronousSource = true});
    m_asyncSource->failure = CalendarSourceError{};
    model.refreshPipeline().refresh();
    m_asyncSource->completeNext();
    EXPECT_EQ(model.calendarState().readState(), failed);
    EXPECT_EQ(model.refreshPipeline().refreshFailures(), 1);

    m_asyncSource->failure.reset();
    m_asyncSource->result = {{calendar("work")}, {event("a", "work")}};
    model.refreshPipeline().refresh();
    m_asyncSource->completeNext();
    m_asyncSource->failure = CalendarSourceError{};
    model.refreshPipeline().refresh();
    m_asyncSource->completeNext();
    EXPECT_EQ(model.calendarState().readState(), failedLastKnown);
    // The count is 1 and not 2, since the good read in between set it back to 0.
    EXPECT_EQ(model.refreshPipeline().refreshFailures(), 1);

    // Access revoked while reading: the events go and the sentence shows.
    model.refreshPipeline().refresh();
    // Permission and failure change after the read has started and before it ends, so the loss is
    // noticed only in the answer. It clears the events, unlike an ordinary failure, and still
    // counts as one: 1 becomes 2.
    m_asyncSource->permissionState = CalendarPermission::denied;
    m_asyncSource->failure = CalendarSourceError{.code = CalendarSourceErrorCode::noPermission};
    m_asyncSource->completeNext();
    EXPECT_TRUE(model.calendarState().events().empty());
    EXPECT_EQ(model.calendarState().readState(), CalendarConnection::accessMessage(CalendarPermission::denied));
    EXPECT_EQ(model.refreshPipeline().refreshFailures(), 2);
    EXPECT_FALSE(model.calendarState().isRefreshing());
}

TEST_F(AppModelTest, AStoreNotAnsweringIsSaidSoAndAskedAgainOnTheBackOff)
{
    AppModel& model = make({.stored = withRoles({{"work", CalendarRole::meeting}}), .asynchronousSource = true});
    const CalendarSourceError unanswered{.code = CalendarSourceErrorCode::notAnswering};
    m_asyncSource->failure = unanswered;
    model.refreshPipeline().refresh();
    EXPECT_EQ(model.calendarState().readState(), "Loading your meetings…");
    m_asyncSource->completeNext();
    EXPECT_EQ(model.calendarState().readState(), "Calendar store not answering");
    EXPECT_FALSE(model.calendarState().isRefreshing());
    // The kind of the failure is kept beside the count, so other texts can tell a silent store
    // from a failed read. The next success empties it again.
    EXPECT_EQ(model.refreshPipeline().lastFailure(), CalendarSourceErrorCode::notAnswering);
    // Counted as a failure, so the refresh timer backs off as after any other.
    EXPECT_EQ(model.refreshPipeline().refreshFailures(), 1);

    m_asyncSource->failure.reset();
    m_asyncSource->result = {{calendar("work")}, {event("a", "work")}};
    model.refreshPipeline().refresh();
    m_asyncSource->completeNext();
    EXPECT_EQ(model.refreshPipeline().lastFailure(), std::nullopt);
    // The same failure now meets a loaded event, so the sentence gains its second half and the
    // event stays.
    m_asyncSource->failure = unanswered;
    model.refreshPipeline().refresh();
    m_asyncSource->completeNext();
    EXPECT_EQ(model.calendarState().readState(), "Calendar store not answering · showing last-known events");
    EXPECT_EQ(ids(model.calendarState().events()), QStringList{"a"});
}

TEST_F(AppModelTest, OnlyAReadThatChangedTheCalendarStartsAndReconcilesTheBriefs)
{
    AppModel& model = make({.stored = withRoles({{"work", CalendarRole::meeting}}), .asynchronousSource = true});
    // The fixture's feature only counts its calls. It is enabled before the first read, so that
    // read is the one that starts the briefs.
    auto& brief = dynamic_cast<RecordingBriefFeature&>(model.briefFeature());
    brief.isEnabled = true;
    const auto read = [&] {
        model.refreshPipeline().refresh();
        // An ASSERT inside a lambda leaves only the lambda, not the test. It checks that exactly
        // one read is held, so the completion below cannot end some other one.
        ASSERT_EQ(m_asyncSource->held.size(), 1u);
        m_asyncSource->completeNext();
    };

    m_asyncSource->result = {{calendar("work")}, {event("a", "work")}};
    read();
    EXPECT_EQ(brief.starts, 1);
    EXPECT_EQ(brief.reconciles, 1);

    read();
    EXPECT_EQ(brief.reconciles, 1) << "the same read again";
    m_asyncSource->failure = CalendarSourceError{};
    read();
    EXPECT_EQ(brief.reconciles, 1) << "a failed read";

    // Access revoked while reading: no events, so the briefs stop and stay so.
    model.refreshPipeline().refresh();
    m_asyncSource->permissionState = CalendarPermission::denied;
    m_asyncSource->failure = CalendarSourceError{.code = CalendarSourceErrorCode::noPermission};
    m_asyncSource->completeNext();
    ASSERT_TRUE(model.calendarState().events().empty());
    // Losing the events stops the briefs once, and the count of starts stays at 1: an emptied
    // calendar is a change, but not one that starts them.
    EXPECT_EQ(brief.stops, 1);
    EXPECT_EQ(brief.starts, 1);

    m_asyncSource->permissionState = CalendarPermission::fullAccess;
    m_asyncSource->failure.reset();
    // The source returns the same event as in the first read. It counts as a change because the
    // calendar was emptied in between, so the briefs start and reconcile a second time.
    read();
    EXPECT_EQ(brief.starts, 2);
    EXPECT_EQ(brief.reconciles, 2);
}

TEST_F(AppModelTest, FirstReadAfterConnectingSeedsRolesAndReadsAgain)
{
    AppModel& model = make({.asynchronousSource = true});
    // The mark is set by hand here. It tells the next read with calendars to choose the roles, and
    // an empty read leaves it standing.
    model.refreshPipeline().setInitializeConnectedCalendars(true);
    model.refreshPipeline().apply({}, {});
    EXPECT_TRUE(model.refreshPipeline().initializeConnectedCalendars()) << "an empty read waits for the next";

    CalendarInfo work = calendar("work");
    work.isPrimary = true;
    model.refreshPipeline().apply({work}, {event("a", "work")});
    EXPECT_FALSE(model.refreshPipeline().initializeConnectedCalendars());
    EXPECT_EQ(model.settings().roles.at("work"), CalendarRole::meeting);
    EXPECT_EQ(model.calendarState().calendars().size(), 1u);
    // The read chose the roles, so it was itself made without them. Its calendars are kept, but
    // its events are dropped and no time of reading is set, and one more read is owed with the new
    // roles. As apply() is called directly, that read is only marked here.
    EXPECT_TRUE(model.calendarState().events().empty());
    EXPECT_EQ(model.calendarState().lastRead(), std::nullopt);
    EXPECT_TRUE(model.refreshPipeline().refreshAgain());
}

TEST_F(AppModelTest, DeferredRefreshesCoalesce)
{
    AppModel& model = make({.stored = withRoles({{"work", CalendarRole::meeting}})});
    m_source->permissionState = CalendarPermission::fullAccess;
    model.refreshPipeline().scheduleDeferredRefresh();
    m_scheduler->advance(0.2);
    // The second request restarts the pause of 0.35: made at 0.2, it fires at 0.55. That is why
    // nothing has been read at 0.54, though 0.35 after the first request has passed.
    model.refreshPipeline().scheduleDeferredRefresh();
    m_scheduler->advance(0.34);
    EXPECT_EQ(m_source->reads, 0);
    m_clock->date = start + 600;
    m_scheduler->advance(0.01);
    EXPECT_EQ(m_source->reads, 1);
    // The deferred refresh also brings the model's date up to the clock, which was moved on by 600
    // while it waited.
    EXPECT_EQ(model.currentDate(), start + 600);
    m_scheduler->advance(10);
    EXPECT_EQ(m_source->reads, 1);
}

TEST_F(AppModelTest, RevalidationReadsTheEnabledCalendarsWithoutTouchingTheModel)
{
    AppModel& model = make({.stored = withRoles({{"work", CalendarRole::meeting}, {"off", CalendarRole::disabled}}),
        .asynchronousSource = true});
    // The source returns an event of the disabled calendar although only "work" was asked for, so
    // the test covers the filter on the answer as well as the one on the request.
    m_asyncSource->result = {{calendar("work")}, {event("a", "work"), event("b", "off")}};
    // There are two layers: the outer optional is empty until the task ends, and the inner result
    // holds either the events or an error. Hence the double dereference below.
    std::optional<CalendarResult<std::vector<Event>>> outcome;
    QCoro::connect(model.revalidateEvents(start, start + 86400), &model,
        [&](CalendarResult<std::vector<Event>> result) { outcome = std::move(result); });
    ASSERT_EQ(m_asyncSource->requestedIDs.back(), QSet<QString>{"work"});
    m_asyncSource->completeNext();
    ASSERT_TRUE(outcome && *outcome);
    EXPECT_EQ(ids(**outcome), QStringList{"a"}) << "a disabled calendar's events are dropped";
    EXPECT_TRUE(model.calendarState().events().empty());
    EXPECT_EQ(model.calendarState().lastRead(), std::nullopt);

    // A calendar enabled during the read: the result is of the old selection.
    outcome.reset();
    QCoro::connect(model.revalidateEvents(start, start + 86400), &model,
        [&](CalendarResult<std::vector<Event>> result) { outcome = std::move(result); });
    // The role changes while the read is held. The caller gets a cancellation, not a list that
    // lacks the newly enabled calendar, and must tell it apart from a failure of the source.
    model.modifySettings([](Settings& s) { s.roles["off"] = CalendarRole::meeting; });
    m_asyncSource->completeNext();
    ASSERT_TRUE(outcome);
    ASSERT_FALSE(*outcome);
    EXPECT_TRUE(outcome->error().isCancellation());
}

TEST_F(AppModelTest, RevalidationOfASynchronousSourceFailsAfterASwitch)
{
    AppModel& model = make({.stored = withRoles({{"work", CalendarRole::meeting}})});
    m_source->permissionState = CalendarPermission::fullAccess;
    m_source->result = {{calendar("work")}, {event("a", "work")}};
    std::optional<CalendarResult<std::vector<Event>>> outcome;
    QCoro::connect(model.revalidateEvents(start, start + 86400), &model,
        [&](CalendarResult<std::vector<Event>> result) { outcome = std::move(result); });
    // A synchronous source ends the task inside the call above, so the outcome is there with
    // nothing to complete first.
    ASSERT_TRUE(outcome && *outcome);
    EXPECT_EQ(ids(**outcome), QStringList{"a"});

    // The error here comes from the source itself, and its message reaches the caller unchanged.
    // The outcome is emptied first, so the earlier success cannot pass for the new answer.
    m_source->failure = CalendarSourceError{.code = CalendarSourceErrorCode::failed, .message = "gone"};
    outcome.reset();
    QCoro::connect(model.revalidateEvents(start, start + 86400), &model,
        [&](CalendarResult<std::vector<Event>> result) { outcome = std::move(result); });
    ASSERT_TRUE(outcome && !*outcome);
    EXPECT_EQ(outcome->error().localizedDescription(), "gone");
}

} // namespace calendar_refresh
