/*
 * Tests what the model presents: event lists, day summaries, layouts, the day preview and its
 * zoom, the preparation panel, the morning shortcut and the greeting name. Many tests get a model
 * in UTC from over(), change one input, and look at the result together with a build counter or
 * the address of a returned list, which tells a kept value from a rebuilt one. The fixture's clock
 * and scheduler are moved by hand and separately, so a test that needs both the time and its
 * timers moves both.
 */
#include "AppModel/TimelineNavigation.h"
#include "AppModel/CalendarBindings.h"
#include "AppModel/DaySchedules.h"
#include "AppModel/WidgetGeometry.h"
#include "AppModel/MorningShortcutModel.h"
#include "AppModel/EventActivation.h"
#include "ContextStore/MeetingContextController.h"
#include "ContextStore/MeetingContextRepository.h"
#include "Briefs/MemoryMorningBriefFeature.h"
#include "TimelineGeometry/MorningBrief.h"

#include "AppModelFixture.h"
#include "SyntheticIntelligence.h"
#include "AppModel/AdaptiveLifecycle.h"
#include "AppModel/PreparationLifecycle.h"
#include "TestSupport/AwaitTask.h"
#include "AppModel/MorningFeatures.h"
#include "AppModel/MeetingContextFeatures.h"
#include "AppModel/TimelineLayout.h"
#include "AppModel/ModelLifecycle.h"
#include "AppModel/ModelMessages.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <cmath>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// The fixture's start is Monday 2025-03-10 09:00 UTC.
constexpr double hour = 3600;
// In seconds, like the arithmetic on Instant. With the fixture's start at 09:00, start - 9 * hour
// is the midnight before it.
constexpr double day = 86400;

Event meeting(QString id, Instant start, double minutes, QString calendar = "work")
{
    // Minutes become seconds here: 30 gives an end 1800 after the start. The calendar defaults to
    // "work", which over() gives the meeting role, and attachments is an empty list and not left
    // unset.
    return Event{.id = std::move(id), .calendarID = std::move(calendar), .title = "Meeting", .start = start,
        .end = start + minutes * 60, .attachments = std::vector<EventAttachment>{}};
}

Event allDay(QString id, Instant dayStart, Availability availability = Availability::busy)
{
    // Covers 24 * 60 minutes from dayStart, so callers pass a midnight. Busy is the default and
    // makes the day a blocker; a free one is not.
    Event event = meeting(std::move(id), dayStart, 24 * 60);
    event.allDay = true;
    event.availability = availability;
    return event;
}

} // namespace

class PresentationModelTest : public AppModelTest {
protected:
    // A model in UTC over a meeting calendar; `read` also reads `events`
    // from the source once, so the calendar counts as live and loaded.
    AppModel& over(std::vector<Event> events, Settings stored = {}, bool read = false)
    {
        // Replaces whatever roles the caller passed. A calendar other than these two has no role,
        // which one test uses on purpose.
        stored.roles = {{"work", CalendarRole::meeting}, {"ctx", CalendarRole::context}};
        AppModel& model = make({.stored = stored});
        // Fixes the zone, so that days and clock texts do not depend on the machine.
        model.systemTimeZoneChanged(QTimeZone::utc());
        if (read) {
            // refresh() takes the permission and the events from the source, so both are set
            // before it.
            m_source->permissionState = CalendarPermission::fullAccess;
            m_source->result = calendarWith(std::move(events));
            model.refreshPipeline().refresh();
        } else {
            // The direct way in: calendars and events are simply set, and no read takes place.
            model.setCalendars(calendarWith({}).calendars);
            model.setEvents(std::move(events));
        }
        return model;
    }

    // Moves the model's clock and timers on together.
    void run(double seconds)
    {
        m_clock->date = m_clock->date + seconds;
        m_scheduler->advance(seconds);
    }
};

// ---- Presentation lists and caches ------------------------------------------------------

TEST_F(PresentationModelTest, ListsAreBuiltOncePerInvalidationAndBlockersAreAlwaysPresented)
{
    Settings stored;
    stored.showAllDay = false;
    AppModel& model = over({meeting("a", start + hour, 30), allDay("blocker", start - 9 * hour),
        allDay("free", start - 9 * hour, Availability::free)}, stored);

    // The address is kept to compare with a second read of the list.
    const std::vector<Event>* presented = &model.presentation().presentedEvents();
    EXPECT_EQ(ids(model.presentation().displayEvents()), QStringList{"a"});
    EXPECT_EQ(ids(*presented), (QStringList{"a", "blocker"})) << "the blocker after the timed events, the free day never";
    EXPECT_EQ(&model.presentation().presentedEvents(), presented) << "not rebuilt on a second read";
    // The address alone would not show a rebuild into the same vector, so the counter is checked
    // too.
    EXPECT_EQ(model.presentation().eligibleBuildCount(), 1);

    const qint64 eligibility = model.calendarState().eligibilityRevision();
    const qint64 render = model.calendarState().renderRevision();
    model.modifySettings([](Settings& s) { s.showFooter = !s.showFooter; });
    EXPECT_EQ(model.calendarState().eligibilityRevision(), eligibility + 1);
    // The footer has no bearing on which events are listed, yet a settings change raises both
    // revisions by one.
    EXPECT_EQ(model.calendarState().renderRevision(), render + 1);
    model.modifySettings([](Settings& s) { s.showAllDay = true; });
    EXPECT_EQ(ids(model.presentation().presentedEvents()), ids(model.presentation().displayEvents())) << "nothing is listed twice";
    // Once all-day events are shown, the free day is listed as well: a, blocker and free, with the
    // blocker still there only once.
    EXPECT_EQ(model.presentation().presentedEvents().size(), 3u);
    // Two settings changes but only one more build: the lists are built when they are read, and
    // nobody read them between the changes.
    EXPECT_EQ(model.presentation().eligibleBuildCount(), 2);

    model.modifySettings([](Settings& s) { s.showDeclined = true; });
    Event declined = meeting("declined", start + 2 * hour, 30);
    declined.attendance = Attendance::declined;
    model.setEvents({meeting("a", start + hour, 30), declined});
    EXPECT_EQ(ids(model.presentation().displayEvents()), (QStringList{"a", "declined"}));
    // The two lists part here: a declined meeting can be displayed, but it is not eligible.
    EXPECT_EQ(ids(model.eligibleEvents()), QStringList{"a"});
}

// Compares addresses and the build counter: calls that change none of the list's inputs must leave
// both alone, and then each input is changed in turn and must add one build.
TEST_F(PresentationModelTest, AnInvalidationKeepsTheFilteredListUntilOneOfItsInputsChanges)
{
    Settings stored;
    stored.showDeclined = true;
    Event declined = meeting("declined", start + 2 * hour, 30);
    declined.attendance = Attendance::declined;
    const std::vector<Event> read{meeting("a", start + hour, 30), declined};
    AppModel& model = over(read, stored);

    const std::vector<Event>* eligible = &model.eligibleEvents();
    const std::vector<Event>* shown = &model.presentation().displayEvents();
    model.invalidatePresentationCaches();
    model.setEvents(read); // a refresh that read the same
    // An offset of one hour. The zone decides how times are shown and grouped into days, not which
    // events pass the filter.
    model.systemTimeZoneChanged(QTimeZone(3600));
    EXPECT_EQ(&model.eligibleEvents(), eligible);
    EXPECT_EQ(&model.presentation().displayEvents(), shown) << "the list with declined meetings is kept too";
    EXPECT_EQ(model.presentation().eligibleBuildCount(), 1);

    // Each input of the list builds it again, and the new list shows it.
    model.setHidden({"a"});
    EXPECT_TRUE(ids(model.eligibleEvents()).isEmpty());
    EXPECT_EQ(ids(model.presentation().displayEvents()), QStringList{"declined"});
    model.setHidden({});
    EXPECT_EQ(ids(model.eligibleEvents()), QStringList{"a"});
    std::vector<CalendarInfo> calendars = model.calendarState().calendars();
    calendars.at(0).title = "Renamed";
    model.setCalendars(calendars);
    // Read only to have the list built; setting the calendars alone would leave the counter where
    // it was.
    model.eligibleEvents();
    // The first build, then one each for hiding "a", for showing it again and for the renamed
    // calendar.
    EXPECT_EQ(model.presentation().eligibleBuildCount(), 4);
    model.modifySettings([](Settings& s) { s.colorOverrides["work"] = "0000AA"; });
    EXPECT_EQ(model.eligibleEvents().at(0).color, "0000AA");
    model.setEvents({meeting("b", start + hour, 30)});
    EXPECT_EQ(ids(model.eligibleEvents()), QStringList{"b"});
    // The colour override made the fifth build and the new events the sixth.
    EXPECT_EQ(model.presentation().eligibleBuildCount(), 6);
}

TEST_F(PresentationModelTest, AChangeOfHiddenIdsGivesTheListsAFullBuildWouldGive)
{
    Settings stored;
    stored.showDeclined = true;
    stored.colorOverrides["work"] = "0000AA";
    Event declined = meeting("declined", start + 2 * hour, 30);
    declined.attendance = Attendance::declined;
    // Out of timeline order; one id in two calendars; two spellings of one
    // id that tie, whose order only the read gives; a calendar with no role.
    AppModel& model = over({meeting("late", start + 3 * hour, 30), meeting("twice", start + hour, 30),
        meeting("twice", start + hour, 30, "ctx"), meeting("tie", start + hour, 30), declined,
        meeting(QString::fromUtf8("cafe\u0301"), start + 4 * hour, 30), meeting(QString::fromUtf8("caf\u00e9"), start + 4 * hour, 30),
        meeting("early", start, 60), meeting("nowhere", start + hour, 30, "unknown")}, stored);
    // Each step starts from the one before, so ids are hidden, shown again, or both at once, as
    // from {"twice"} to {"early", "late"}.
    const std::vector<QSet<QString>> steps{{"twice"}, {"early", "late"}, {}, {"tie", "declined"}, {"twice"},
        {QString::fromUtf8("cafe\u0301")}, {}};
    for (const QSet<QString>& hidden : steps) {
        model.setHidden(hidden);
        SCOPED_TRACE(QStringList(hidden.begin(), hidden.end()).join(',').toStdString());
        // With an argument the method returns a list of its own by value, which serves as the
        // reference. False leaves declined meetings out; true includes them, as displayEvents does
        // while showDeclined is on.
        const std::vector<Event> eligible = model.eligibleEvents(false);
        EXPECT_EQ(ids(model.eligibleEvents()), ids(eligible));
        // The ids were compared first because they are easier to read in a failure. Comparing
        // whole events also finds a wrong colour, or two events of one id in the wrong order.
        EXPECT_TRUE(model.eligibleEvents() == eligible) << "presented as a full build presents them";
        EXPECT_EQ(ids(model.presentation().displayEvents()), ids(model.eligibleEvents(true)));
    }
    // Nothing is hidden after the last step, and the colour override still holds on the list the
    // steps have left.
    EXPECT_EQ(model.eligibleEvents().at(0).color, "0000AA");
}

TEST_F(PresentationModelTest, AChangeOfHiddenIdsLeavesAHeldListWholeAndTheTickShowsTheNewOne)
{
    AppModel& model = over({meeting("a", start, 30), meeting("b", start + hour, 30), meeting("c", start + 2 * hour, 30),
        meeting("d", start + 3 * hour, 30), meeting("e", start + day + hour, 30)});
    // Shares ownership of the list, so the model cannot drop "b" from it in place without the
    // holder seeing the change.
    const auto eligible = model.presentation().sharedEligibleEvents();
    model.setHidden({"b"});
    EXPECT_EQ(ids(model.eligibleEvents()), (QStringList{"a", "c", "d", "e"}));
    EXPECT_EQ(ids(*eligible), (QStringList{"a", "b", "c", "d", "e"})) << "a list still held is not taken apart";

    // Hides that move the kept events both ways and change the list's
    // length, each followed by what a tick asks for, which holds the list.
    const std::vector<QSet<QString>> steps{{"a"}, {"d"}, {"a", "c"}, {}, {"e"}, {"b"}, {"a"}};
    for (const QSet<QString>& hidden : steps) {
        model.setHidden(hidden);
        SCOPED_TRACE(QStringList(hidden.begin(), hidden.end()).join(',').toStdString());
        const std::vector<Event> full = model.eligibleEvents(false);
        EXPECT_TRUE(model.eligibleEvents() == full);
        QStringList laidOut, inView;
        // Builds the layout from the model's current list, as a tick would, so that a layout left
        // from the step before would show up.
        for (const RenderedEvent& rendered : model.presentation().stackedLayout(600, 2).layout.meetings)
            laidOut << rendered.event->id;
        for (const Event& event : full) {
            // An event that ends exactly where the viewport starts, or starts exactly where it
            // ends, is out of view.
            if (event.start < model.viewport().end && event.end > model.viewport().start)
                inView << event.id;
        }
        // Keeps the next comparison from passing on two empty lists.
        EXPECT_FALSE(inView.isEmpty());
        EXPECT_EQ(laidOut, inView);
        const std::vector<DaySummary>& days = model.presentation().daySummaries();
        ASSERT_EQ(days.size(), 4u);
        // Events a to d lie on the first day and e on the second, so these two summaries together
        // must give the whole list in order.
        QStringList shown = ids(days[0].meetings) + ids(days[1].meetings);
        EXPECT_EQ(shown, ids(full));
    }
}

TEST_F(PresentationModelTest, LayoutsAreKeptPerKeyAndStacksComeOrderedById)
{
    // Two pairs that overlap: 10:00 with 10:10 and 12:00 with 12:10, an hour each. In a single
    // lane each pair becomes a stack.
    AppModel& model = over({meeting("z-first", start + hour, 60), meeting("m-second", start + hour + 600, 60),
        meeting("b-later", start + 3 * hour, 60), meeting("a-later", start + 3 * hour + 600, 60),
        allDay("blocker", start - 9 * hour)});

    const Layout& first = model.presentation().timelineLayout(600, 1);
    // The same width and lane count must return the very same layout, not an equal copy.
    EXPECT_EQ(&model.presentation().timelineLayout(600, 1), &first);
    EXPECT_EQ(model.presentation().layoutBuildCount(), 1);
    model.presentation().timelineLayout(600.5, 1);
    EXPECT_EQ(model.presentation().layoutBuildCount(), 2) << "widths are compared exactly";
    model.presentation().timelineLayout(600.5, 1);
    EXPECT_EQ(model.presentation().layoutBuildCount(), 2);

    const std::vector<AllDayBlockerSegment>* blockers = &model.presentation().blockerSegments(600.5);
    EXPECT_FALSE(blockers->empty());
    model.presentation().timelineLayout(600.5, 1);
    EXPECT_EQ(model.presentation().layoutBuildCount(), 2) << "the blocker cache does not evict the lane layout";
    EXPECT_EQ(&model.presentation().blockerSegments(600.5), blockers);

    const StackedLayout& stacked = model.presentation().stackedLayout(600.5, 1);
    EXPECT_EQ(model.presentation().layoutBuildCount(), 2) << "the stacked layout reuses the lane layout";
    ASSERT_EQ(stacked.stacks.size(), 2u);
    // Each stack carries the id of its earlier meeting here, so the noon stack is "b-later" and
    // comes before "z-first" from 10:00.
    EXPECT_EQ(stacked.stacks[0].id(), "b-later") << "ordered by id, not by start";
    EXPECT_EQ(stacked.stacks[1].id(), "z-first");

    model.activation().updateHover({"a-later"}); // any presentation change raises the render revision
    model.presentation().timelineLayout(600.5, 1);
    // Width and lanes are the same as before, so only the raised revision can explain the third
    // build.
    EXPECT_EQ(model.presentation().layoutBuildCount(), 3);
}

TEST_F(PresentationModelTest, OverlapMarkerTexts)
{
    // From 10:00 to 10:30 and from 10:15 to 10:45, which are the times the texts below must show.
    AppModel& model = over({meeting("a", start + hour, 30), meeting("b", start + hour + 900, 30)});
    model.presentation().timelineLayout(600, 2); // the timeline's events exist before the texts

    // The second argument chooses the wording: false says "overlapping", true says "hidden
    // overlapping".
    EXPECT_EQ(model.presentation().overlapDescription({"a"}, false), "1 overlapping event: Meeting, 10:00–10:30. Click to choose.");
    EXPECT_EQ(model.presentation().overlapDescription({"a", "b"}, true),
        "2 hidden overlapping events: Meeting, 10:00–10:30; Meeting, 10:15–10:45. Click to choose.");
    // Ids without an event on the timeline still count, but there is nothing to say about them, so
    // the list of titles and times is left out.
    EXPECT_EQ(model.presentation().overlapDescription({"gone", "also-gone"}, false), "2 overlapping events. Click to choose.");
    const int builds = model.presentation().overlapDescriptionBuilds();
    model.presentation().overlapDescription({"a"}, false);
    // Other texts were asked for since this one was first built, so the cache holds more than the
    // latest text.
    EXPECT_EQ(model.presentation().overlapDescriptionBuilds(), builds);

    model.systemTimeZoneChanged(QTimeZone("Europe/Paris"));
    // The same 10:00 UTC is 11:00 in Paris on this March day. A text kept across the change of
    // zone would still say 10:00.
    EXPECT_EQ(model.presentation().overlapDescription({"a"}, false), "1 overlapping event: Meeting, 11:00–11:30. Click to choose.");
}

TEST_F(PresentationModelTest, DaySummariesAreKeptUntilTheRevisionDayOrZoneChanges)
{
    AppModel& model = over({meeting("today", start + hour, 30), meeting("tomorrow", start + day, 30)});
    // Four summaries, from today on. The second must hold the meeting that starts exactly 24 hours
    // after the fixture's start.
    const std::vector<DaySummary>& summaries = model.presentation().daySummaries();
    ASSERT_EQ(summaries.size(), 4u);
    EXPECT_EQ(ids(summaries[1].meetings), QStringList{"tomorrow"});
    model.presentation().daySummaries();
    // This call and the next need the summaries too and must use the kept ones, so the count stays
    // at 1.
    model.timelineLayout().showsEmptyDayState();
    model.daySchedules().upcomingDaySummaries();
    EXPECT_EQ(model.presentation().daySummaryBuildCount(), 1);

    model.setPresentationDate(start + 14 * hour + 59 * 60); // 23:59, the same day
    model.presentation().daySummaries();
    EXPECT_EQ(model.presentation().daySummaryBuildCount(), 1);
    model.setPresentationDate(start + 15 * hour); // midnight
    EXPECT_EQ(ids(model.presentation().daySummaries().front().meetings), QStringList{"tomorrow"});
    EXPECT_EQ(model.presentation().daySummaryBuildCount(), 2) << "a new day rebuilds without new data";
    // Midnight UTC is still 20:00 on Monday in New York, so both the zone and the day differ from
    // those of the kept summaries.
    model.systemTimeZoneChanged(QTimeZone("America/New_York"));
    model.presentation().daySummaries();
    EXPECT_EQ(model.presentation().daySummaryBuildCount(), 3);
}

TEST_F(PresentationModelTest, AZeroHorizonStillSpansAMinute)
{
    // Starts 30 seconds after the fixture's start, near enough for a window of one minute to hold
    // it.
    AppModel& model = over({meeting("a", start + 30, 1)});
    model.modifySettings([](Settings& s) { s.horizon = 0; }); // as a hand-edited settings file would
    const Viewport live = model.liveViewport();
    // A horizon of 0 would make start and end the same, and placing an event by its share of that
    // span would divide by zero. The floor of 60 seconds prevents it.
    EXPECT_EQ(live.end - live.start, 60);
    EXPECT_TRUE(std::isfinite(live.x(start, model.timelineLayout().plotWidth())));
    const TimelineMetrics metrics = model.timelineLayout().metrics();
    EXPECT_TRUE(metrics.hasTimedEvents);
    EXPECT_GE(metrics.width, 1);
}

// ---- Opening events --------------------------------------------------------------------

TEST_F(PresentationModelTest, OpeningActionsCheckThePickedEventAgainstTheCurrentOnes)
{
    Event page = meeting("a", start + hour, 30);
    page.calendarURL = WebLink::parse("https://calendar.google.com/calendar/event?eid=abc");
    AppModel& model = over({page});
    // Turns preparation off, so that openPrep has to fall back to selecting the event.
    model.modifySettings([](Settings& s) { s.assistantEnabled = false; });

    Event renamed = page;
    renamed.title = "Renamed";
    model.setEvents({renamed});
    // Found by id, so an outdated copy still leads to the current event.
    EXPECT_EQ(model.currentVersion(page)->title, "Renamed");
    model.openCalendarLink(page);
    EXPECT_TRUE(m_opened.empty()) << "a stale copy opens nothing";
    model.openCalendarLink(model.eligibleEvents().front());
    ASSERT_EQ(m_opened.size(), 1u);

    Event foreign = renamed;
    foreign.calendarURL = WebLink::parse("HTTPS://calendar.google.com/calendar/event?eid=abc");
    model.setEvents({foreign});
    model.openCalendarLink(model.eligibleEvents().front());
    // The event is the current one this time, so it is the link itself that is refused: its scheme
    // is written in capitals. The count stays at the one link opened before.
    EXPECT_EQ(m_opened.size(), 1u);

    EXPECT_TRUE(model.openPrep(page)) << "preparation is off: the current copy is selected";
    EXPECT_EQ(model.selected(), QStringList{"a"});
    // Also returns true for an event that is gone; the user learns of it from the message.
    EXPECT_TRUE(model.openPrep(meeting("gone", start, 30)));
    EXPECT_EQ(model.messages().action(), "Event changed. Open its updated details.");
    // Checks only the part before the first colon and the calendar id at the end; what lies
    // between is left open.
    EXPECT_EQ(model.bindings().preparationBinding(page).section(':', 0, 0), "unverified");
    EXPECT_TRUE(model.bindings().preparationBinding(page).endsWith(":work")) << "the fallback ends with the calendar id";
}

TEST_F(PresentationModelTest, PreparationOpensClosesAndRestoresThePrepPanelThroughTheModel)
{
    AppModel& model = over({meeting("a", start + hour, 30)});
    int opened = 0, dismissed = 0;
    std::vector<bool> docks;
    // The model reaches the window layer through these hooks, so counting their calls shows what
    // it asks for without any window.
    model.windowHooks().openPrepPanel = [&] { ++opened; };
    model.windowHooks().dismissPrep = [&] { ++dismissed; };

    // Opening preparation targets the current copy and asks for the panel.
    EXPECT_TRUE(model.openPrep(model.eligibleEvents().front()));
    ASSERT_TRUE(model.preparationState().prepEvent());
    EXPECT_EQ(model.preparationState().prepEvent()->id, "a");
    EXPECT_EQ(opened, 1);
    // With briefs off and adaptive preparation on, the adaptive checklist arrives.
    for (QDeadlineTimer deadline(10000); !model.adaptiveLifecycle().adaptiveArtifact() && !deadline.hasExpired();)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // The loop above ends with the artifact or after ten seconds without one, and this tells the
    // two apart before the artifact is dereferenced.
    ASSERT_TRUE(model.adaptiveLifecycle().adaptiveArtifact());
    EXPECT_EQ(model.adaptiveLifecycle().adaptiveArtifact()->plan.scope.occurrenceID, "a");
    EXPECT_TRUE(model.preparationLifecycle().hasExportablePrep());

    // The rail's click restores through the window layer when it is there,
    // else undocks and opens the panel again.
    model.preparationState().setPresentationDocked(true);
    model.preparationLifecycle().restorePanel();
    // No animatePrepDock hook is set yet, so the model undocks by itself and asks for the panel,
    // which takes the count from 1 to 2.
    EXPECT_EQ(opened, 2);
    EXPECT_FALSE(model.preparationState().presentation().docked());
    // Once this hook exists, restoring goes through it and passes false for undocked.
    model.windowHooks().animatePrepDock = [&](bool docked) { docks.push_back(docked); };
    model.preparationState().setPresentationDocked(true);
    model.preparationLifecycle().restorePanel();
    EXPECT_EQ(docks, std::vector<bool>{false});

    // A pinned meeting that is gone is not restored.
    model.preparationState().setPinnedPrepIdentity(MeetingPresentationIdentity{.scopeID = "x", .occurrenceID = "gone"});
    model.preparationLifecycle().restorePanel();
    // Still the one call from before: the missing meeting is found out before the window layer is
    // asked to move anything.
    EXPECT_EQ(docks.size(), 1u);
    EXPECT_EQ(model.preparationState().prepMessage(), "This meeting is no longer available. Open another meeting to prepare it.");
    EXPECT_TRUE(model.messages().action().isEmpty()) << "the panel reports it itself";

    // Closing clears the pin and the rail's flags; the meeting stays for the next opening.
    model.preparationLifecycle().closePanel();
    ASSERT_TRUE(model.preparationState().prepEvent());
    EXPECT_EQ(model.preparationState().prepEvent()->id, "a");
    EXPECT_FALSE(model.preparationState().pinnedPrepIdentity());
    EXPECT_FALSE(model.preparationState().presentation().docked());
    EXPECT_FALSE(model.preparationState().presentation().hovered());
    EXPECT_EQ(dismissed, 1);
}

// ---- Navigation ---------------------------------------------------------------------------

TEST_F(PresentationModelTest, OpeningADayZoomsInWithProgressOnTheScheduler)
{
    // One meeting on Tuesday at 10:00 and one on Sunday at 09:00. The first day is among the
    // upcoming ones, the second lies beyond them.
    AppModel& model = over({meeting("tomorrow", start + day + hour, 30), meeting("later", start + 6 * day, 30)}, {}, true);
    int navigation = 0;
    model.windowHooks().timelineNavigationChanged = [&] { ++navigation; };
    // Something has to be selected, so that opening the day can be seen to clear it.
    model.activation().select({"tomorrow"});
    // The midnight at which Tuesday starts; days are opened by their first instant.
    const Instant tomorrow = start + day - 9 * hour;

    // Seven days after the fixture's start there is no meeting at all, so the request is ignored
    // and no preview begins.
    model.navigation().openPreviewDay(start + 2 * day + 5 * day); // neither upcoming nor up next
    EXPECT_FALSE(model.previewDay());

    model.navigation().openPreviewDay(tomorrow, QPointF(100, 20), true);
    EXPECT_EQ(navigation, 1);
    EXPECT_TRUE(model.selected().isEmpty());
    EXPECT_EQ(model.previewDay(), tomorrow);
    ASSERT_TRUE(model.browsedViewport());
    EXPECT_TRUE(model.interactionState().dayZoomActive());
    // The zoom counts as active at progress 0 until the scheduler moves, so its first frame can be
    // read here.
    EXPECT_EQ(model.interactionState().dayZoomProgress(), 0);
    const QRectF zoomStart = model.navigation().dayZoomFrame();
    // The zoom grows out of the given point: the first frame is centred on it and narrower than
    // the widget.
    EXPECT_EQ(zoomStart.center(), QPointF(100, 20));
    EXPECT_LT(zoomStart.width(), model.widgetGeometry().widgetWidth());

    m_scheduler->advance(TimelineNavigation::zoomDelay);
    // Two timers follow each other: after zoomDelay the progress goes to 1, and only after
    // zoomSettle does the zoom stop being active.
    EXPECT_EQ(model.interactionState().dayZoomProgress(), 1);
    EXPECT_TRUE(model.interactionState().dayZoomActive());
    m_scheduler->advance(TimelineNavigation::zoomSettle);
    EXPECT_FALSE(model.interactionState().dayZoomActive());
    // At rest the frame is the whole plot area, from its left edge and over the full height of the
    // widget.
    EXPECT_EQ(model.navigation().dayZoomFrame(), QRectF(model.timelineLayout().plotMinX(), 0, model.timelineLayout().plotWidth(), model.widgetGeometry().widgetHeight()));

    // A second opening during a zoom: the first zoom's end never ends the second.
    model.navigation().openPreviewDay(tomorrow, std::nullopt, true);
    m_scheduler->advance(0.01);
    model.navigation().openPreviewDay(tomorrow, std::nullopt, true);
    m_scheduler->advance(TimelineNavigation::zoomDelay + TimelineNavigation::zoomSettle - 0.02);
    EXPECT_TRUE(model.interactionState().dayZoomActive());
    model.navigation().returnToCurrentDay();
    EXPECT_FALSE(model.interactionState().dayZoomActive());
    // Going back ends a zoom that is still running and leaves the progress at its final value, so
    // that nothing stays half zoomed.
    EXPECT_EQ(model.interactionState().dayZoomProgress(), 1);

    // The up-next day a week ahead opens from a summary made on the spot;
    // with Reduce Motion nothing animates.
    model.windowHooks().reduceMotion = [] { return true; };
    // With the Tuesday meeting gone the next one is six days away, past the four days that the
    // summaries cover.
    model.setEvents({meeting("later", start + 6 * day, 30)});
    // Names the midnight of the meeting's day, not the 09:00 at which it starts; the next line
    // passes it on as the day to open.
    ASSERT_EQ(model.daySchedules().upNextDay(), start + 6 * day - 9 * hour);
    model.navigation().openPreviewDay(*model.daySchedules().upNextDay(), std::nullopt, true);
    EXPECT_EQ(model.previewDay(), model.daySchedules().upNextDay());
    EXPECT_FALSE(model.interactionState().dayZoomActive());
    EXPECT_EQ(model.interactionState().dayZoomProgress(), 1);
}

TEST_F(PresentationModelTest, ADayWithoutMeetingsOpensAtTheWorkStartAndPagesMoveEightyPercentOfTheHorizon)
{
    Settings stored;
    // In minutes, so the window is four hours wide.
    stored.horizon = 240;
    stored.workStart = 8;
    const Instant tomorrow = start + day - 9 * hour;
    // Both events are in the context calendar, so the day has no meetings although it holds events
    // from 07:00 to 19:00.
    AppModel& model = over({meeting("early", tomorrow + 7 * hour, 30, "ctx"), meeting("late", tomorrow + 18 * hour, 60, "ctx")},
        stored, true);
    ASSERT_TRUE(model.daySchedules().upcomingDaySummaries().front().meetings.empty());
    model.navigation().openPreviewDay(tomorrow, std::nullopt, false);
    ASSERT_TRUE(model.browsedViewport());
    // The day opens at the work start of 08:00 and not at the context event at 07:00.
    EXPECT_EQ(model.viewport().start, tomorrow + 8 * hour);
    EXPECT_TRUE(model.navigation().canScrollPreviewLater());

    model.navigation().scrollByPages(1);
    // Eighty percent of 240 minutes is 192 minutes or 11520 seconds, which takes the start from
    // 08:00 to 11:12.
    EXPECT_EQ(model.viewport().start, tomorrow + 8 * hour + 11520);
    model.navigation().scrollByPages(100);
    // A hundred pages would run many days on. The end stops at 19:00, where the late event ends,
    // so the four-hour window starts at 15:00.
    EXPECT_EQ(model.viewport().end, tomorrow + 19 * hour) << "clamped to the day's last event";
    EXPECT_FALSE(model.navigation().canScrollPreviewLater());
}

TEST_F(PresentationModelTest, RotatingAStackBringsTheNextMeetingForward)
{
    // They start at 09:10, 09:15 and 09:20 and last an hour, so all three overlap and end up in
    // one stack.
    AppModel& model = over({meeting("a", start + 600, 60), meeting("b", start + 900, 60), meeting("c", start + 1200, 60)}, {}, true);
    const TimelineMetrics metrics = model.timelineLayout().metrics();
    // Asks for the layout again on each call, because a rotation changes which meeting is in
    // front. The lane count follows the metrics: 1 when compact, otherwise 2.
    const auto stacks = [&] { return model.presentation().stackedLayout(metrics.width, metrics.compact ? 1 : 2).stacks; };
    ASSERT_EQ(stacks().size(), 1u);
    const QString id = stacks().front().id();
    const QString front = stacks().front().foregroundID;

    // A choice for a stack that does not exist, put there to see when such leftovers are dropped.
    model.setStackForegroundIDs({{"vanished-stack", "x"}});
    model.navigation().rotateOverlapStack("no-such-stack");
    EXPECT_EQ(model.stackForegroundIDs().count("vanished-stack"), 1u) << "an unknown id changes nothing";

    model.setMoving(true);
    model.navigation().rotateOverlapStack(id);
    // The choices start without this id, so finding none shows that the call was ignored while
    // moving was set.
    EXPECT_EQ(model.stackForegroundIDs().count(id), 0u) << "not while the widget moves";
    model.setMoving(false);

    model.navigation().rotateOverlapStack(id);
    const QString second = model.stackForegroundIDs().at(id);
    EXPECT_NE(second, front);
    // The clearing happens as part of a rotation that succeeds; the two ignored calls above left
    // the entry alone.
    EXPECT_EQ(model.stackForegroundIDs().count("vanished-stack"), 0u) << "a stack that went away loses its choice";
    EXPECT_EQ(stacks().front().foregroundID, second);
    model.navigation().rotateOverlapStack(id);
    EXPECT_NE(model.stackForegroundIDs().at(id), second);
    // The third choice differs from both earlier ones, so rotating goes through all three meetings
    // and does not switch between two.
    EXPECT_NE(model.stackForegroundIDs().at(id), front);
}

// ---- Morning shortcut --------------------------------------------------------------------------

TEST_F(PresentationModelTest, TheMeetingBoundaryFollowsEachInputItIsFoundFrom)
{
    Event first = meeting("first", start + 1800, 30);                 // 09:30
    const Event tomorrow = meeting("tomorrow", start + day - 900, 30); // 08:45 the next day
    AppModel& model = over({first, meeting("second", start + 2700, 30), tomorrow});
    MorningShortcutModel& shortcut = model.morningShortcut();
    const QTimeZone utc = QTimeZone::utc();
    // The morning time is 10:00 unless told.
    const auto boundary = [&](Instant now, qint64 cutoff = 600) { return shortcut.meetingBoundary(now, utc, cutoff); };

    // The cutoff of 600 minutes is 10:00, so the meeting at 09:30 comes first.
    EXPECT_EQ(boundary(start), start + 1800);
    model.setHidden({"first"});
    EXPECT_EQ(boundary(start + 60), start + 1800) << "the boundary reads the loaded events, hidden or not";
    // A cutoff of 540 minutes is 09:00, the fixture's start itself, and so earlier than the
    // meeting.
    EXPECT_EQ(boundary(start, 540), start) << "a morning time before the first meeting";
    // Both meetings of the day are in this calendar; as a context calendar it no longer supplies a
    // boundary.
    model.modifySettings([](Settings& s) { s.roles["work"] = CalendarRole::context; });
    EXPECT_EQ(boundary(start), start + hour) << "no meeting left: the morning time";
    model.modifySettings([](Settings& s) { s.roles["work"] = CalendarRole::meeting; });
    // Moves the first meeting to 09:40, still before 10:00, and the next call leaves out the one
    // at 09:45.
    first.start = start + 2400;
    first.end = start + 4200;
    model.setEvents({first, tomorrow});
    EXPECT_EQ(boundary(start), start + 2400);
    // The same question asked for the following day has to find that day's 08:45 meeting, not the
    // one at 09:40.
    EXPECT_EQ(boundary(start + day), start + day - 900) << "the next day has its own meetings";
}

// Follows one morning in order: shown before 09:30, hidden by the timer at the first meeting,
// shown again for an unread brief, and silent after stop(). Each part relies on the state left by
// the one before.
TEST_F(PresentationModelTest, TheMorningShortcutShowsUntilTheFirstMeetingAndThenRemembersTheDay)
{
    Settings stored;
    stored.assistantEnabled = true;
    stored.morningBriefEnabled = true;
    stored.morningBriefCutoffMinutes = 600;
    AppModel& model = over({meeting("first", start + 1800, 30)}, stored, true); // 09:30, morning time 10:00
    ASSERT_TRUE(model.morningShortcut().hasVerifiedTodaySchedule());

    model.morningShortcut().update();
    EXPECT_TRUE(model.morningShortcut().visible());
    // The timer is set for 09:30, the earlier of the first meeting and the 10:00 cutoff.
    EXPECT_EQ(model.morningShortcut().timerFireDate(), start + 1800);
    const QString key = model.morningShortcut().evaluationKey();
    // The key joins the inputs of the evaluation, among them the date, the zone, the eligibility
    // revision and the cutoff of 600. As long as it stays the same, update() has nothing to do.
    EXPECT_EQ(key, "false|false|2025-03-10|UTC|" + QString::number(model.calendarState().eligibilityRevision()) + "|600|true|false");

    const std::size_t saves = m_store->saves.size();
    model.morningShortcut().update();
    EXPECT_EQ(m_store->saves.size(), saves) << "an unchanged key touches nothing";

    // The boundary timer: the clock reaches the meeting; the read is fresh.
    m_clock->date = start + 1800;
    // The clock and the time of the last read are set before the scheduler moves, so that the
    // timer's handler already finds the new time when it fires.
    model.calendarState().setLastRead(start + 1800);
    m_scheduler->advance(1800);
    EXPECT_EQ(model.currentDate(), start + 1800);
    EXPECT_FALSE(model.morningShortcut().visible());
    // The day is remembered by its date, so the shortcut stays away for the rest of it.
    EXPECT_TRUE(model.settings().morningBriefHiddenDates.contains("2025-03-10"));
    // The settings in memory change at once, while the store gets them only after a short delay,
    // which this step lets pass.
    m_scheduler->advance(1); // a debounced save
    EXPECT_TRUE(m_store->value().morningBriefHiddenDates.contains("2025-03-10"));
    EXPECT_EQ(model.morningShortcut().nextBoundary(), start + hour);
    // There is a next boundary at 10:00, but no timer is set for it while the shortcut is hidden.
    EXPECT_FALSE(model.morningShortcut().timerFireDate());

    // A brief made ready for today shows it again until the morning time.
    static_cast<MemoryMorningBriefFeature&>(model.morning().feature()).unread = true;
    model.morningShortcut().update();
    EXPECT_TRUE(model.morningShortcut().visible());
    EXPECT_EQ(model.morningShortcut().timerFireDate(), start + hour);

    model.lifecycle().stop();
    EXPECT_FALSE(model.morningShortcut().timerFireDate()) << "no boundary fires into a stopped model";
    m_clock->date = start + hour;
    m_scheduler->advance(hour);
    // The clock and the scheduler have both reached 10:00, yet the model's date is still 09:30:
    // nothing ran in it after stop().
    EXPECT_EQ(model.currentDate(), start + 1800);
}

TEST_F(PresentationModelTest, TheHiddenDatesKeepTheNewest366)
{
    Settings stored;
    stored.assistantEnabled = true;
    stored.morningBriefEnabled = true;
    // Fills the list to its limit, so that one more date has to push one out.
    for (int i = 0; i < 366; ++i)
        stored.morningBriefHiddenDates << QStringLiteral("old-%1").arg(i);
    AppModel& model = over({}, stored, true);
    model.setPresentationDate(start + 2 * hour); // 11:00: past the morning time
    model.morningShortcut().update();
    const QStringList& hidden = model.settings().morningBriefHiddenDates;
    EXPECT_EQ(hidden.size(), 366);
    // "old-0" was dropped from the front and today's date added at the back, which keeps the size
    // at 366.
    EXPECT_EQ(hidden.front(), "old-1");
    EXPECT_EQ(hidden.back(), "2025-03-10");
}

TEST_F(PresentationModelTest, TheShortcutActionOpensThenClosesTheMorningPanel)
{
    Settings stored;
    stored.assistantEnabled = true;
    stored.morningBriefEnabled = true;
    // Built without a read, so opening the brief must not depend on a loaded calendar.
    AppModel& model = over({}, stored);
    int opened = 0;
    model.windowHooks().openPrepPanel = [&] { ++opened; };
    // An unchecked cast: it relies on the fixture supplying this class when a test asks for no
    // other morning feature.
    auto& feature = static_cast<MemoryMorningBriefFeature&>(model.morning().feature());
    model.morningShortcut().openBrief();
    EXPECT_TRUE(model.morning().panelOpen());
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(feature.loads, 1);
    ASSERT_TRUE(model.morning().content());
    // The panel has something to show at once: a placeholder, not an empty content.
    EXPECT_TRUE(model.morning().content()->isPlaceholder);
    model.morningShortcut().openBrief();
    EXPECT_FALSE(model.morning().panelOpen());
    // The same action now closed the panel, and closing does not load again.
    EXPECT_EQ(feature.loads, 1);
}

// ---- Greeting name -----------------------------------------------------------------------------

TEST_F(PresentationModelTest, TheGreetingPrefersTheUsersOwnAttendeeEntryToTheAccountName)
{
    Event mine = meeting("a", start + hour, 30);
    mine.attendees = QList<Attendee>{{.id = "1", .name = "Jane Doe", .email = "jane@example.com", .isCurrentUser = true}};
    Settings stored;
    // Calls make directly instead of over(), because the account's full name has to be given when
    // the model is made.
    AppModel& model = make({.stored = stored, .fullName = QStringLiteral("Account Person")});
    model.modifySettings([](Settings& s) { s.roles = {{"work", CalendarRole::meeting}}; });
    // The first word of "Account Person", used while no attendee entry of the user is known.
    EXPECT_EQ(model.morningShortcut().greetingName(), "Account");
    model.setCalendars(calendarWith({}).calendars);
    model.setEvents({mine});
    // The attendee entry has arrived with the events and takes the place of the account name,
    // again with its first word.
    EXPECT_EQ(model.morningShortcut().greetingName(), "Jane");
    EXPECT_FALSE(model.morningShortcut().googleProfileGreetingName()) << "not the Google source";
}

// Counts the questions put to the synthetic model. After the first answer, neither a second
// attempt nor switching the feature off and on may lead to another.
TEST_F(PresentationModelTest, AnInferredNameIsAskedOncePerOwnerAndThenReadFromTheSavedFact)
{
    const Settings stored = greetingSettings();
    SyntheticIntelligence synthetic;
    synthetic.answerGivenName(QStringLiteral("Jané"));
    AppModel& model = make({.stored = stored, .features = {.intelligence = synthetic.factory()}});
    // A reference into the synthetic model's own list, so that later requests show up in it.
    const std::vector<SyntheticLanguageModel::Request>& questions = synthetic.model->requests;
    Event mine = meeting("a", start + hour, 30);
    mine.attendees = QList<Attendee>{{.id = "1", .email = " Jane.Doe+work@Example.com ", .isCurrentUser = true}};
    model.setCalendars({CalendarInfo{.id = "work", .title = "Work", .account = "Work", .accountID = "acct", .color = "AA0000"}});
    model.setEvents({mine});
    ASSERT_FALSE(model.morningShortcut().attendeeGreetingName());
    ASSERT_TRUE(model.morningShortcut().ownerIdentity());
    // Spaces around the address are removed and capitals lowered, while the "+work" part stays.
    EXPECT_EQ(model.morningShortcut().ownerIdentity()->email, "jane.doe+work@example.com");

    // Asks for an inference and waits until none is running. It also returns true if there was
    // nothing to infer, so the number of questions has to be checked beside it.
    const auto inferred = [&] {
        model.preparationLifecycle().inferMorningNameIfNeeded();
        return settleUntil([&] { return !model.preparationLifecycle().inferringMorningName(); });
    };
    ASSERT_TRUE(inferred());
    EXPECT_EQ(model.morningShortcut().greetingName(), "Jané");
    EXPECT_EQ(questions.size(), 1U);
    ASSERT_TRUE(inferred());
    EXPECT_EQ(questions.size(), 1U) << "once per owner and run";

    // Off and on again: the attempt is forgotten, the saved fact answers.
    model.modifySettings([](Settings& s) { s.localMeetingContextEnabled = false; });
    // The saved fact still exists, but it may not be used for the greeting while local meeting
    // context is off.
    EXPECT_FALSE(model.morningShortcut().greetingName());
    model.modifySettings([](Settings& s) { s.localMeetingContextEnabled = true; });
    ASSERT_TRUE(inferred());
    EXPECT_EQ(model.morningShortcut().greetingName(), "Jané");
    EXPECT_EQ(questions.size(), 1U);
}

TEST_F(PresentationModelTest, ASavedProfileNameGreetsWithoutAskingTheModelOrSavingAFact)
{
    const Settings stored = greetingSettings();
    SyntheticIntelligence synthetic;
    synthetic.answerGivenName(QStringLiteral("Jane"));
    AppModel& model = make({.stored = stored, .features = {.intelligence = synthetic.factory()}});
    const std::vector<SyntheticLanguageModel::Request>& questions = synthetic.model->requests;
    Event mine = meeting("a", start + hour, 30);
    mine.attendees = QList<Attendee>{{.id = "1", .email = "jane.doe@example.com", .isCurrentUser = true}};
    model.setCalendars({CalendarInfo{.id = "work", .title = "Work", .account = "Work", .accountID = "acct", .color = "AA0000"}});
    model.setEvents({mine});
    // The profile must be saved under the owner's own binding, or the model would not find it when
    // it looks for a name.
    const QString binding = model.morningShortcut().ownerIdentity()->binding;
    MeetingContextKnowledge saved;
    saved.profile.name = QStringLiteral("Janet Doe");
    // Written straight to the store before the inference starts, as if it had been saved in an
    // earlier run.
    ASSERT_TRUE(await(model.meetingContext().controller().store().save(saved, binding, std::nullopt, {})).hasValue());

    model.preparationLifecycle().inferMorningNameIfNeeded();
    ASSERT_TRUE(settleUntil([&] { return !model.preparationLifecycle().inferringMorningName(); }));
    // "Janet" comes from the profile, while the synthetic model has "Jane" ready, so the result
    // shows which of the two was used.
    EXPECT_EQ(model.morningShortcut().greetingName(), "Janet");
    EXPECT_TRUE(questions.empty());
    // Reads the account back from the store, because a fact could have been written without a
    // question having been asked.
    const auto after = await(model.meetingContext().controller().store().knowledge(binding, {}));
    ASSERT_TRUE(after.hasValue());
    EXPECT_TRUE(after->facts.empty()) << "no greeting fact is written";
}

TEST_F(PresentationModelTest, WithoutAnOnDeviceModelNothingIsInferredOrSaved)
{
    const Settings stored = greetingSettings();
    // No intelligence factory is passed, so the model falls back to what the fixture provides, and
    // that yields no name.
    AppModel& model = make({.stored = stored});
    Event mine = meeting("a", start + hour, 30);
    mine.attendees = QList<Attendee>{{.id = "1", .email = "jane@example.com", .isCurrentUser = true}};
    model.setCalendars({CalendarInfo{.id = "work", .title = "Work", .account = "Work", .accountID = "acct", .color = "AA0000"}});
    model.setEvents({mine});
    model.preparationLifecycle().inferMorningNameIfNeeded();
    ASSERT_TRUE(settleUntil([&] { return !model.preparationLifecycle().inferringMorningName(); }));
    EXPECT_FALSE(model.preparationLifecycle().inferredMorningName());
    // The counts come from the store for the owner's binding, one number per kind of record, and
    // each has to be 0.
    const auto counts = await(model.meetingContext().controller().store().recordCounts(model.morningShortcut().ownerIdentity()->binding));
    ASSERT_TRUE(counts.hasValue());
    for (const auto& [entity, rows] : *counts)
        EXPECT_EQ(rows, 0) << entity.toStdString() << ": nothing is saved";
    // The attempt is remembered even though it gave no name.
    EXPECT_EQ(model.preparationLifecycle().morningNameAttempts().size(), 1);
}
