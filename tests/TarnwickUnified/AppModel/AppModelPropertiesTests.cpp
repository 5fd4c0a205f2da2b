/*
 * Exercises AppModel from outside: a test changes state through a setter, a settings edit or one
 * of the model's sub-objects, then checks the values, signal counts or revision numbers that
 * should follow. Fixture tests call make(), which hands the collaborators to the model and keeps
 * raw pointers to them, so time moves only when a test moves the clock or the scheduler. Each
 * make() replaces the fixture's model and destroys the previous one, so references and pointers
 * taken from an earlier model must not be used after it. Tests that need other wiring build an
 * AppModel directly.
 */
#include "CalendarSources/Google/GoogleCalendarProvider.h"
#include "AppModel/WidgetGeometry.h"
#include "AppModel/ModelCollaborators.h"
#include "AppModel/TimelineNavigation.h"

#include "AppModelFixture.h"
#include "AppModel/PreparationLifecycle.h"
#include "AppModel/TimelineContextSummaries.h"
#include "AppModel/ModelMessages.h"

using namespace tarnwick;
using namespace tarnwick::testing;

// The second message comes at 5 s and is still there at 12.9 s, long after the first one's eight
// seconds ended. It is gone at 13.1 s, 8.1 s after it was set, so a new message must restart the
// wait and not inherit the old deadline.
TEST_F(AppModelTest, ActionMessagesShowForEightSecondsAfterTheLast)
{
    AppModel& model = make();
    model.messages().setAction("Conference opened");
    EXPECT_EQ(model.messages().feedback(), "Conference opened");
    m_scheduler->advance(5);
    model.messages().setAction("Link copied");
    m_scheduler->advance(7.9);
    EXPECT_EQ(model.messages().feedback(), "Link copied");
    m_scheduler->advance(0.2);
    EXPECT_TRUE(model.messages().feedback().isEmpty());
}

TEST_F(AppModelTest, PublishedWritesSignalChangesEveryTimeAndTheFieldOnRealChange)
{
    AppModel& model = make();
    const auto changes = countSignal(&model, &AppModel::changes);
    const auto focus = countSignal(&model, &AppModel::focusIDChanged);
    // The second, equal write still emits the general signal but not the field's own one, hence
    // the counts 2 and 1.
    model.setFocusID("a");
    model.setFocusID("a");
    EXPECT_EQ(*changes, 2);
    EXPECT_EQ(*focus, 1);
}

TEST_F(AppModelTest, SettersKeepDependentStateRight)
{
    AppModel& model = make();
    // A day is already previewed before the revision is taken, so the step of one below comes from
    // moving between two days.
    model.setPreviewDay(Instant{86400});
    const qint64 render = model.calendarState().renderRevision();
    model.setPreviewDay(Instant{2 * 86400});
    EXPECT_EQ(model.calendarState().renderRevision(), render + 1);

    // Interactions are stamped only while a day is previewed or browsed.
    m_clock->date = start + 60;
    model.setSelected({"a"});
    EXPECT_EQ(model.navigation().lastInteraction(), start + 60);
    // The clock moves on but the selection stays the same, so the stamp keeps start + 60: a
    // repeated value is no interaction.
    m_clock->date = start + 120;
    model.setSelected({"a"});
    EXPECT_EQ(model.navigation().lastInteraction(), start + 60);

    // Both have to be empty for the stamp to be dropped.
    model.setPreviewDay(std::nullopt);
    model.setBrowsedViewport(std::nullopt);
    EXPECT_FALSE(model.navigation().lastInteraction());

    // Scrolling is switched on before the viewport arrives, so the summaries hold the browse as
    // pending. The stamp is start + 120 because the clock has not moved since the last selection.
    model.setTimelineScrollActive(true);
    model.setBrowsedViewport(Viewport{Instant{0}, Instant{60}});
    EXPECT_TRUE(model.timelineContextSummaries().browsePending());
    EXPECT_EQ(model.navigation().lastInteraction(), start + 120);
}

TEST_F(AppModelTest, OnlyARealDayZoomChangeRedrawsTheTimeline)
{
    AppModel& model = make();
    TimelineInteractionState& interaction = model.interactionState();
    EXPECT_EQ(interaction.dayZoomProgress(), 1.0);
    const qint64 render = model.calendarState().renderRevision();

    // Hover and zoom progress must leave the render revision alone; only switching the zoom on or
    // off raises it, and repeating the same state does not.
    interaction.setHoverIDs({"a"});
    interaction.setHoveredDay(Instant{86400});
    interaction.setDayZoomProgress(0.5);
    EXPECT_EQ(model.calendarState().renderRevision(), render);

    interaction.setDayZoomActive(true);
    interaction.setDayZoomActive(true);
    EXPECT_EQ(model.calendarState().renderRevision(), render + 1);
    interaction.setDayZoomActive(false);
    EXPECT_EQ(model.calendarState().renderRevision(), render + 2);
}

TEST_F(AppModelTest, HidingTheWidgetIsSavedInTheSettings)
{
    AppModel& model = make();
    int visibilityCalls = 0;
    model.windowHooks().visibilityChanged = [&] { ++visibilityCalls; };
    model.setVisible(false);
    EXPECT_EQ(visibilityCalls, 1);
    // Stops the test here if nothing was saved, since back() on an empty list is undefined.
    ASSERT_FALSE(m_store->saves.empty());
    EXPECT_FALSE(m_store->saves.back().widgetVisible);
}

TEST_F(AppModelTest, PresentationDateMovesOnlyToANewInstant)
{
    AppModel& model = make();
    const auto clockChanges = countSignal(&model.presentationClock(), &PresentationClock::changes);
    // The fixture's clock stands at start, so the model already presents this instant and the
    // write changes nothing.
    model.setPresentationDate(start);
    EXPECT_EQ(*clockChanges, 0);
    EXPECT_EQ(model.presentationClock().revision(), 0);
    model.setPresentationDate(start + 30);
    EXPECT_EQ(*clockChanges, 1);
    EXPECT_EQ(model.currentDate(), start + 30);
}

TEST_F(AppModelTest, WidgetMetrics)
{
    Settings stored;
    stored.width = 420;
    AppModel& model = make({.stored = stored});
    EXPECT_EQ(model.widgetGeometry().widgetWidth(), 420);
    // The available width wins over the stored 420.
    model.widgetGeometry().setAvailableWidth(500);
    EXPECT_EQ(model.widgetGeometry().widgetWidth(), 500);

    // Compact, no footer, block 34, scale 1: natural height 51.
    const double natural = model.widgetGeometry().timelineContentSize();
    EXPECT_EQ(natural, 51);
    EXPECT_EQ(model.widgetGeometry().timelineScale().first, 1.0);
    // 51 * 0.8 is 40.8, yet the scale stops at its floor of 0.85 while the height still follows
    // the space given. At 0.9 the scale is above the floor and tracks the space; at twice the
    // natural height the widget stays at 51.
    model.widgetGeometry().setAvailableHeight(natural * 0.8);
    EXPECT_EQ(model.widgetGeometry().timelineScale().first, 0.85);
    EXPECT_EQ(model.widgetGeometry().widgetHeight(), natural * 0.8);
    model.widgetGeometry().setAvailableHeight(natural * 0.9);
    EXPECT_NEAR(model.widgetGeometry().timelineScale().first, 0.9, 1e-12);
    model.widgetGeometry().setAvailableHeight(natural * 2);
    EXPECT_EQ(model.widgetGeometry().widgetHeight(), natural);
}

TEST_F(AppModelTest, TheSourceIsGoogleOnlyWhenNamedExactly)
{
    Settings stored;
    // The capital letter matters: this value leaves the desktop source in use.
    stored.calendarSource = "Google";
    AppModel& model = make({.stored = stored});
    EXPECT_EQ(&model.calendarProvider(), &model.appleProvider());
    model.modifySettings([](Settings& s) { s.calendarSource = "google"; });
    EXPECT_EQ(&model.calendarProvider(), &model.google());
    EXPECT_EQ(model.calendarProvider().permission(), CalendarPermission::notDetermined);
}

TEST(AppModelGoogle, TheGoogleSourceAsksTheModelForConfirmedLists)
{
    // Built without the fixture because make() installs its own Google factory, whose provider is
    // given no link to the model's settings.
    AppModel model(std::make_unique<FakeCalendarSource>(),
        ModelCollaborators{.store = std::make_unique<MemorySettingsStore>(),
            .scheduler = std::make_unique<ManualTaskScheduler>(), .checkRun = false});
    auto* google = dynamic_cast<GoogleCalendarProvider*>(&model.google());
    ASSERT_NE(google, nullptr);
    EXPECT_TRUE(google->confirmedGroups().empty());
    // The same provider object sees the edit, so the list is looked up when asked and not copied
    // at creation.
    model.modifySettings([](Settings& s) { s.confirmedMailingListEmails = {"team@example.com"}; });
    EXPECT_EQ(google->confirmedGroups(), std::vector<QString>{"team@example.com"});
}

TEST_F(AppModelTest, FeatureObjectsAreMadeOnceOnFirstUse)
{
    AppModel& model = make();
    EXPECT_EQ(&model.briefFeature(), &model.briefFeature());
    EXPECT_EQ(&model.google(), &model.google());
}

TEST(AppModelStatic, LocalAgentsNeedTheAssistantAndAnOptIn)
{
    const BuildIdentity development{.edition = "unified"};
    const BuildIdentity packaged{.edition = "unified", .identifier = "app.Vantorelmip.standard"};
    const BuildIdentity optedIn{.edition = "unified", .identifier = "app.Vantorelmip.standard", .localAgents = true};
    const QStringList flag{"pellmoor-calendar", "--local-agent-development"};
    // Without the assistant nothing helps, not even opt-in and flag together. With it, an opted-in
    // build needs no flag, a build with an identifier but no opt-in is refused despite the flag,
    // and one without an identifier needs the flag.
    EXPECT_FALSE(AppModel::localAgentsAllowed(false, optedIn, flag));
    EXPECT_TRUE(AppModel::localAgentsAllowed(true, optedIn, {}));
    EXPECT_FALSE(AppModel::localAgentsAllowed(true, packaged, flag));
    EXPECT_TRUE(AppModel::localAgentsAllowed(true, development, flag));
    EXPECT_FALSE(AppModel::localAgentsAllowed(true, development, {"pellmoor-calendar"}));
}

// The welcome shows its sharing choice; until it is answered nothing goes to
// an assistant by itself. The first roles given meanwhile do not end the wait.
TEST_F(AppModelTest, TheWelcomeDueAtStartHoldsAutomaticPreparationUntilItIsAnswered)
{
    AppModel& fresh = make({.hasSaved = true});
    // Works because make() installs a RecordingBriefFeature when no other factory is given; with
    // another type the cast would throw.
    auto& briefs = dynamic_cast<RecordingBriefFeature&>(fresh.briefFeature());
    briefs.isEnabled = true;
    fresh.modifySettings([](Settings& s) { s.assistantEnabled = s.meetingPrepEnabled = true; });
    EXPECT_TRUE(fresh.welcomePending());
    fresh.modifySettings([](Settings& s) { s.roles = {{"work", CalendarRole::meeting}}; });
    EXPECT_FALSE(fresh.needsCalendarSetup());
    EXPECT_TRUE(fresh.welcomePending());
    // Earlier settings edits may have counted too, so only the difference is checked.
    const int before = briefs.reconciles;
    fresh.modifySettings([](Settings& s) { s.onboardingSeen = true; });
    EXPECT_FALSE(fresh.welcomePending());
    EXPECT_EQ(briefs.reconciles, before + 1) << "the held-back preparation looks at the meetings at once";

    // A user past the set-up never waits.
    Settings roles;
    // Roles present at the start mean no welcome, unlike the roles given later above.
    roles.roles = {{"work", CalendarRole::meeting}};
    EXPECT_FALSE(make({.stored = roles}).welcomePending());
}

TEST_F(AppModelTest, CalendarSetupState)
{
    const AppModel& fresh = make({.hasSaved = false});
    EXPECT_TRUE(fresh.needsCalendarSetup());
    Settings seen;
    seen.onboardingSeen = true;
    EXPECT_FALSE(make({.stored = seen, .hasSaved = false}).needsCalendarSetup());
    // Having saved settings does not end the set-up; it takes roles or a seen onboarding.
    EXPECT_TRUE(make({.hasSaved = true}).needsCalendarSetup());

    Settings roles;
    roles.roles = {{"work", CalendarRole::meeting}};
    AppModel& model = make({.stored = roles});
    EXPECT_FALSE(model.needsCalendarSetup());
    // Completion is built up one condition at a time: a known calendar with a meeting role, then
    // access, then a first read. Turning the only role into context undoes it.
    model.setCalendars({CalendarInfo{.id = "work"}});
    EXPECT_FALSE(model.calendarSetupComplete());
    m_source->permissionState = CalendarPermission::fullAccess;
    EXPECT_FALSE(model.calendarSetupComplete()); // no read yet
    model.calendarState().setLastRead(start);
    EXPECT_TRUE(model.calendarSetupComplete());
    model.modifySettings([](Settings& s) { s.roles = {{"work", CalendarRole::context}}; });
    EXPECT_FALSE(model.calendarSetupComplete());
}

TEST(AppModelStatic, CalendarAccessMessages)
{
    // Only the beginning of each message is compared. Matching is case-sensitive, so "Denied" and
    // an empty string get the general text, as does "fullAccess".
    struct Case {
        QString permission;
        QString startsWith;
    } cases[] = {
        {"notDetermined", "Calendar not connected"},
        {"denied", "Calendar access is denied. Allow Pellmoor Calendar to read the calendar in the desktop's online "
                   "accounts or in the calendar program that holds it, and make sure the desktop calendar service is "
                   "running, then Check access."},
        {"restricted", "Calendar access is restricted by this computer's policy."},
        {"writeOnly", "Calendar access is write-only. Full access is required to read events;"},
        {"fullAccess", "Calendar access is unavailable. Check access again; no calendar data is being shown."},
        {"Denied", "Calendar access is unavailable."},
        {"", "Calendar access is unavailable."},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(CalendarConnection::accessMessage(c.permission).startsWith(c.startsWith)) << c.permission.toStdString();
}

TEST(AppModelAgents, ProfilesAreReadUncheckedAndAgainWhileNoneAreHeld)
{
    ContextProfile reviewed;
    // Both fields differ from their defaults so that the test can see them reset on reading.
    reviewed.checkedAt = Instant{1'800'000'000};
    reviewed.readiness = ContextReadiness::contextReady;
    std::vector<ContextProfile> saved;
    int reads = 0;
    AppModel model(std::make_unique<FakeCalendarSource>(),
        ModelCollaborators{.store = std::make_unique<MemorySettingsStore>(),
            .scheduler = std::make_unique<ManualTaskScheduler>(),
            .checkRun = false,
            .agents = AgentServices{.profiles = [&] {
                ++reads;
                return saved;
            }}});

    // An empty answer is not kept, so the next call reads again. Once a profile is held, clearing
    // the saved list has no effect and the reads stay at two.
    EXPECT_TRUE(model.agentProfiles().empty());
    saved = {reviewed};
    ASSERT_EQ(model.agentProfiles().size(), 1u);
    EXPECT_EQ(model.agentProfiles().front().checkedAt, std::nullopt);
    EXPECT_EQ(model.agentProfiles().front().readiness, ContextReadiness::notConfigured);
    saved.clear();
    EXPECT_EQ(model.agentProfiles().size(), 1u);
    EXPECT_EQ(reads, 2);
}
