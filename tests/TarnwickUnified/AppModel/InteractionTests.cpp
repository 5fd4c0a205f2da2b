/*
 * Drives a whole model through what a user does: the camera poll, joining, clicking, hovering,
 * scrolling and previewing another day. The fixture's fakes stand in for clock, scheduler, camera,
 * launcher and clipboard, so time moves only when a test moves it and an opened link can be read
 * back. Most tests start from loaded(), act through the model's parts, then check the selection,
 * the viewport, the message shown and what was opened. The clock and the scheduler are separate,
 * and code that depends on both needs them moved together, as run() does.
 */
#include "AppModel/CameraPoll.h"
#include "AppModel/LaunchAtLogin.h"
#include "AppModel/MeetingJoining.h"
#include "AppModel/TimelineNavigation.h"
#include "AppModel/EventActivation.h"
#include "MeetingJoin/LinkResolver.h"

#include "AppModelFixture.h"
#include "TestSupport/AwaitTask.h"
#include "AppModel/ModelLifecycle.h"
#include "AppModel/ModelMessages.h"

#include <QCoreApplication>

using namespace tarnwick;
using namespace tarnwick::testing;

// Its own namespace: its helpers share names, not bodies, with those of other
// files of this folder, which may be compiled in one batch with it.
namespace interaction {

namespace {

// The parse result is dereferenced unchecked, so `text` must be a valid web link.
WebLink link(const QString& text) { return *WebLink::parse(text); }

const QString meet = QStringLiteral("https://meet.google.com/abc-defg-hij");
const QString zoom = QStringLiteral("https://example.zoom.us/j/123456789");

// `minutes` becomes seconds for the end time: 30 gives start + 1800. The calendar ID has to match
// the one loaded() gives the meeting role.
Event meeting(QString id, Instant start, double minutes, std::vector<WebLink> links = {})
{
    return Event{.id = std::move(id), .calendarID = "work", .title = "Meeting", .start = start,
        .end = start + minutes * 60, .links = std::move(links), .attachments = std::vector<EventAttachment>{}};
}

} // namespace

class InteractionTest : public AppModelTest {
protected:
    // A started model that has read `events` from a meeting calendar.
    AppModel& loaded(std::vector<Event> events, ModelParts parts = {})
    {
        // Replaces any roles the caller put in `parts`; its other settings are kept.
        parts.stored.roles = {{"work", CalendarRole::meeting}};
        AppModel& model = make(std::move(parts));
        // Permission and events are put in place before start(), because starting the model
        // performs the read.
        m_source->permissionState = CalendarPermission::fullAccess;
        m_source->result = calendarWith(std::move(events));
        model.lifecycle().start();
        return model;
    }

    // Counts calls to the window hooks, so a test can tell details opened by the user from those
    // opened passively.
    struct Hooks {
        int openDetails = 0;
        int openPassiveDetails = 0;
        int dismissDetails = 0;
    };
    // The hooks count into m_hooks, a fixture member, so the returned reference goes on showing
    // later calls. Calls made before hook() are not counted.
    Hooks& hook(AppModel& model)
    {
        model.windowHooks().openDetails = [this] { ++m_hooks.openDetails; };
        model.windowHooks().openPassiveDetails = [this] { ++m_hooks.openPassiveDetails; };
        model.windowHooks().dismissDetails = [this] { ++m_hooks.dismissDetails; };
        return m_hooks;
    }
    Hooks m_hooks;

    // Lets `seconds` pass on the clock and the timers together.
    void run(int seconds)
    {
        // Goes second by second, with the clock first, so a timer that fires sees the date it
        // fires at. One big jump would show each camera sample the same final date.
        for (int i = 0; i < seconds; ++i) {
            m_clock->date = m_clock->date + 1;
            m_scheduler->advance(1);
        }
    }
};

// ---- Camera ---------------------------------------------------------------------------

TEST_F(InteractionTest, TheCameraPollRunsOnlyWhileStartedAndSwitchedOn)
{
    Settings off;
    off.cameraPopover = false;
    AppModel& model = make({.stored = off});
    // Neither condition holds yet: the model is not started and the setting is off. After
    // lifecycle().start() only the setting is missing, and the timer still stays unarmed.
    model.cameraPoll().start();
    EXPECT_FALSE(model.cameraPoll().timerArmed());
    model.lifecycle().start();
    EXPECT_FALSE(model.cameraPoll().timerArmed());
    EXPECT_EQ(model.cameraPoll().activity(), CameraActivity::unavailable);

    model.modifySettings([](Settings& s) { s.cameraPopover = true; });
    model.cameraPoll().start();
    model.cameraPoll().start();
    EXPECT_TRUE(model.cameraPoll().timerArmed());
    // The baseline is taken after the restarts, which may ask the camera themselves. The next 2 s
    // then bring one question; a leftover timer would add a second.
    const int asked = m_camera.askedCount();
    m_scheduler->advance(2);
    EXPECT_EQ(m_camera.askedCount(), asked + 1) << "two restarts leave one timer";

    model.lifecycle().stop();
    // Ten seconds would be time for several polls, so an unchanged count shows that stop()
    // disarmed the timer.
    m_scheduler->advance(10);
    EXPECT_EQ(m_camera.askedCount(), asked + 1);
}

TEST_F(InteractionTest, AMeetingStartingWhileTheCameraIsOnIsSurfacedAndTheNoticeExpires)
{
    Settings on;
    on.cameraPopover = true;
    // The camera is already on for "now" when "next" begins.
    AppModel& model = loaded({meeting("now", start - 600, 60, {link(meet)}), meeting("next", start + 10, 30, {link(meet)})},
        {.stored = on});
    Hooks& hooks = hook(model);
    m_camera.set(CameraActivity::active);
    // Eight seconds in, "next" has not begun; it starts at 10 s. Only "now", which began ten
    // minutes earlier, is running.
    run(8);
    EXPECT_TRUE(model.selected().isEmpty()) << "the meeting the camera is on for is not surfaced";
    run(6);
    EXPECT_EQ(model.selected(), QStringList{"next"});
    EXPECT_TRUE(model.cameraPoll().notice());
    EXPECT_TRUE(model.frozenViewport().has_value());
    // The passive hook is used because the camera opened the details, not a click.
    EXPECT_EQ(hooks.openPassiveDetails, 1);

    // Surfaced at the sample 12 s in: 120 s of continuous use end the
    // notice, 118 s do not.
    run(116);
    EXPECT_TRUE(model.cameraPoll().notice());
    // The clock has run 8 + 6 + 116 = 130 s, which is 118 s after the sample at 12 s. Four more
    // seconds take it past 132 s, where the 120 s are complete.
    run(4);
    EXPECT_FALSE(model.cameraPoll().notice());
    EXPECT_TRUE(model.selected().isEmpty());
    EXPECT_FALSE(model.frozenViewport().has_value());
}

TEST_F(InteractionTest, AnotherMeetMeetingIsRefusedWhileTheCameraIsBusy)
{
    // Both meetings start at the same moment and differ only in the service of their link, so the
    // camera rule alone decides between them.
    AppModel& model = loaded({meeting("next", start + 120, 30, {link(meet)}), meeting("zoom", start + 120, 30, {link(zoom)})});
    m_camera.set(CameraActivity::active);
    // A refusal returns no task. The reason is left in the action message, and the launcher is not
    // called.
    EXPECT_FALSE(model.joining().join("next", std::nullopt, std::nullopt, false).has_value());
    EXPECT_EQ(model.messages().action(), "Camera is in use. Another Google Meet was not opened.");
    EXPECT_TRUE(m_launcher.opened().empty());
    // Another service opens regardless.
    auto task = model.joining().join("zoom", std::nullopt, std::nullopt, false);
    ASSERT_TRUE(task.has_value());
    settle();
    EXPECT_EQ(model.messages().action(), "Conference opened");
    ASSERT_EQ(m_launcher.opened().size(), 1u);
    EXPECT_EQ(m_launcher.opened().front().host(), "example.zoom.us");
}

TEST_F(InteractionTest, ACheckRunDoesNotProbeAPlatformCamera)
{
    AppModel& model = make({.checkRun = true});
    // Counted after make(), so only the cameraInUse() call is measured. The fake camera is set
    // active to make a probe visible: asking it would have given true.
    const int asked = m_camera.askedCount();
    m_camera.set(CameraActivity::active);
    EXPECT_FALSE(model.cameraPoll().cameraInUse()) << "the stored value stands in a check run";
    EXPECT_EQ(m_camera.askedCount(), asked);
}

// ---- Joining ---------------------------------------------------------------------------

TEST_F(InteractionTest, JoiningChoosesAndRevalidatesTheLink)
{
    const Event two = meeting("two", start + 120, 30, {link(zoom), link(meet)});
    AppModel& model = loaded({two, meeting("moved", start + 120, 30, {link(zoom)})});

    // Two links and no choice: select and ask.
    EXPECT_FALSE(model.joining().join("two", std::nullopt, std::nullopt, false).has_value());
    EXPECT_EQ(model.messages().action(), "Choose a conference link");
    EXPECT_EQ(model.selected(), QStringList{"two"});
    settle();
    // The passed link answers the question. It is the second of the two, so opening
    // meet.google.com shows that the choice is followed rather than the first link taken.
    auto chosen = model.joining().join("two", link(meet), std::nullopt, false);
    ASSERT_TRUE(chosen.has_value());
    settle();
    ASSERT_EQ(m_launcher.opened().size(), 1u);
    EXPECT_EQ(m_launcher.opened().front().host(), "meet.google.com");

    // The event the user saw moved in the calendar since.
    Event seen = meeting("moved", start + 60, 30, {link(zoom)});
    // The third argument is the event as the user saw it. It starts at start + 60 while the model
    // holds start + 120, so the join is refused and the launcher count stays at 1 from the join
    // before.
    EXPECT_FALSE(model.joining().join("moved", std::nullopt, seen, false).has_value());
    EXPECT_EQ(model.messages().action(), "Event changed or is no longer available. Review its updated details.");
    EXPECT_EQ(m_launcher.opened().size(), 1u);
}

TEST_F(InteractionTest, JoinNextMeetingSelectsWhenThereIsNoSingleTarget)
{
    // Both began a minute ago and have one link each, so neither is preferred and both are
    // selected for the user to decide.
    AppModel& model = loaded({meeting("a", start - 60, 30, {link(zoom)}), meeting("b", start - 60, 30, {link(meet)})});
    model.joining().joinNextMeeting();
    EXPECT_EQ(model.selected(), (QStringList{"a", "b"}));
    EXPECT_TRUE(m_launcher.opened().empty());
    // Without this the two events would still be selected, and the check below could not show that
    // an empty list selects nothing.
    model.activation().clearSelection();
    model.joining().joinNextMeeting(std::vector<Event>{});
    EXPECT_TRUE(model.selected().isEmpty());
}

TEST_F(InteractionTest, AClickJoinsAMeetingAboutToStartAndSelectsOtherwise)
{
    const Event soon = meeting("soon", start + 240, 30, {link(zoom)});
    const Event later = meeting("later", start + 3600, 30, {link(zoom)});
    AppModel& model = loaded({soon, later});
    Hooks& hooks = hook(model);
    // "soon" is 240 s away and is joined, leaving nothing selected. "later" is 3600 s away, so the
    // same click returns no task, selects it and opens its details.
    auto task = model.activation().activateEvent({"soon"});
    ASSERT_TRUE(task.has_value());
    settle();
    EXPECT_EQ(m_launcher.opened().size(), 1u);
    EXPECT_TRUE(model.selected().isEmpty());

    EXPECT_FALSE(model.activation().activateEvent({"later"}).has_value());
    EXPECT_EQ(model.selected(), QStringList{"later"});
    EXPECT_EQ(hooks.openDetails, 1);

    // While another day is previewed no click joins.
    model.activation().clearSelection();
    model.setPreviewDay(start + 86400);
    // `soon` is still 240 s ahead and was joinable a moment ago, so the previewed day alone makes
    // the answer false.
    EXPECT_FALSE(model.activation().canJoinNow(soon));
}

// ---- Selection, hover and navigation -------------------------------------------------------

TEST_F(InteractionTest, TheFreezeLastsUntilBothHoverAndSelectionAreGone)
{
    AppModel& model = loaded({meeting("a", start + 600, 30), meeting("b", start + 3600, 30)});
    model.activation().updateHover({"a"});
    ASSERT_TRUE(model.frozenViewport().has_value());
    model.activation().select({"a"});
    model.activation().updateHover({});
    // One second is well past the 0.2 s delay after which an ended hover releases the freeze, so
    // only the selection can be holding it now.
    m_scheduler->advance(1);
    EXPECT_TRUE(model.frozenViewport().has_value()) << "the selection keeps the freeze";
    // With no hover left, clearing the selection releases the freeze at once, without a timer.
    model.activation().clearSelection();
    EXPECT_FALSE(model.frozenViewport().has_value());

    // A hover that leaves and comes back within 0.2 s keeps the freeze.
    model.activation().updateHover({"b"});
    const qint64 revision = model.calendarState().renderRevision();
    model.activation().updateHover({});
    m_scheduler->advance(0.1);
    model.activation().updateHover({"b"});
    // Passes the moment at which the first leave would have released the freeze, showing that the
    // return cancelled it. The equal render revision shows that the short gap caused no redraw.
    m_scheduler->advance(1);
    EXPECT_TRUE(model.frozenViewport().has_value());
    EXPECT_EQ(model.calendarState().renderRevision(), revision);
}

TEST_F(InteractionTest, ScrollingMovesTheWindowAndReleasesTheSelection)
{
    AppModel& model = loaded({meeting("a", start + 600, 30), meeting("evening", start + 8 * 3600, 30)});
    Hooks& hooks = hook(model);
    model.activation().select({"a"});
    const Viewport before = model.viewport();
    // A real scroll drops the selection, so the selection that survives shows that zero and NaN
    // are ignored. A NaN let through would spread into the viewport's times.
    model.navigation().scrollByPoints(0);
    model.navigation().scrollByPoints(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(model.selected(), QStringList{"a"});

    model.navigation().scrollByPoints(100);
    EXPECT_TRUE(model.selected().isEmpty());
    EXPECT_EQ(hooks.dismissDetails, 1);
    ASSERT_TRUE(model.browsedViewport().has_value());
    EXPECT_GT(model.viewport().start, before.start);

    // The horizon is clamped to 30 through 1440 rather than refused: 10 is stored as 30 and 2000
    // as 1440.
    model.navigation().setHorizon(10);
    EXPECT_EQ(model.settings().horizon, 30);
    model.navigation().setHorizon(2000);
    EXPECT_EQ(model.settings().horizon, 1440);

    // Counted just before the call, so the reads of the start and of the steps above do not
    // matter.
    const int reads = m_source->reads;
    model.navigation().returnToToday();
    EXPECT_FALSE(model.browsedViewport().has_value());
    EXPECT_EQ(m_source->reads, reads + 1) << "returning to today always reads";
}

TEST_F(InteractionTest, AnotherDayReturnsToTodayAfterTwentyIdleSeconds)
{
    AppModel& model = loaded({meeting("a", start + 600, 30)});
    model.setPreviewDay(start + 86400);
    model.setBrowsedViewport(Viewport{start + 86400, start + 90000});
    model.setTimelinePointerActive(true);
    // Sixty seconds is three times the idle limit, so only the pointer keeps the preview open.
    m_clock->date = start + 60;
    model.lifecycle().tick();
    EXPECT_TRUE(model.previewDay().has_value()) << "busy while the pointer is over it";
    model.setTimelinePointerActive(false);
    // The idle time runs from start + 60, when the pointer was last over the timeline, not from
    // the start of the preview. At 79 it is 19 s and the day stays; at 80 it is 20 s, and the
    // preview and the browsed viewport go together.
    m_clock->date = start + 79;
    model.lifecycle().tick();
    EXPECT_TRUE(model.previewDay().has_value());
    m_clock->date = start + 80;
    model.lifecycle().tick();
    EXPECT_FALSE(model.previewDay().has_value());
    EXPECT_FALSE(model.browsedViewport().has_value());
}

TEST_F(InteractionTest, CopyingALinkAndLaunchAtLogin)
{
    AppModel& model = make();
    // An address that is not a recognised meeting link leaves both the clipboard and the message
    // untouched, so the user is not told of a copy that did not happen.
    model.copyMeetingLink(QUrl("https://example.com/not-a-meeting"));
    EXPECT_TRUE(m_clipboard.empty());
    EXPECT_TRUE(model.messages().action().isEmpty());
    model.copyMeetingLink(QUrl(zoom));
    ASSERT_EQ(m_clipboard.size(), 1u);
    EXPECT_EQ(m_clipboard.front(), zoom);
    EXPECT_EQ(model.messages().action(), "Meeting link copied");

    // Switched both ways, because the message must follow the latest change and not keep the first
    // one.
    model.launchAtLogin().setEnabled(true);
    EXPECT_EQ(model.launchAtLogin().message(), "Launch at login enabled");
    model.launchAtLogin().setEnabled(false);
    EXPECT_EQ(model.launchAtLogin().message(), "Launch at login disabled");
}

} // namespace interaction
