/*
 * Drives an AppModel from the fixture through the steps of getting a calendar: what setup still
 * asks for, the first read, and connecting, cancelling, switching and disconnecting. A test sets
 * the permission, failure or result on the fake source, calls the connection or the refresh
 * pipeline, then reads the outcome from the model's calendar state. The plain m_source answers
 * inside the call. m_asyncSource keeps permission requests and reads in one queue, held, until
 * completeNext() ends the oldest, so a test can act while one is waiting. What the fake is to
 * answer must be set before that call.
 */
#include "AppModel/CalendarConnection.h"
#include "Platform/ApplicationLinks.h"

#include "AppModelFixture.h"
#include "AppModel/ModelLifecycle.h"

using namespace tarnwick;
using namespace tarnwick::testing;

// Its own namespace: its helpers share names, not bodies, with those of other
// files of this folder, which may be compiled in one batch with it.
namespace calendar_connection {

namespace {

// The id doubles as the title and all events cover the same span from 1000 to 2000, so only the id
// and the calendar tell them apart.
Event event(QString id, QString calendar)
{
    return Event{.id = id, .calendarID = calendar, .title = id, .start = Instant{1000}, .end = Instant{2000},
        .attachments = std::vector<EventAttachment>{}};
}

CalendarInfo calendar(QString id, bool primary = false)
{
    return CalendarInfo{.id = id, .title = id, .account = "Work", .accountID = QStringLiteral("acct"), .isPrimary = primary};
}

// An empty setup state means that no step is left. It is written "none", which is no raw value of
// the enum, so it cannot be mistaken for a state.
QString setup(AppModel& model)
{
    const auto state = model.calendarConnection().setupState();
    return state ? rawText(*state) : QStringLiteral("none");
}

} // namespace

TEST(CalendarSetupStateTexts, EveryCaseHasItsTitleAndRawValue)
{
    // Each state is checked three ways: to its raw value, to its title, and from the raw value
    // back to the state, so a raw value shared by two states would fail here.
    const std::vector<std::tuple<CalendarSetupState, const char*, const char*>> expected{
        {CalendarSetupState::connect, "connect", "See meetings beside your panel"},
        {CalendarSetupState::permissionUnavailable, "permissionUnavailable", "Calendar access is unavailable"},
        {CalendarSetupState::unread, "unread", "Your calendar has not been read yet"},
        {CalendarSetupState::loading, "loading", "Loading your calendars…"},
        {CalendarSetupState::readFailed, "readFailed", "Calendar read failed · retry"},
        {CalendarSetupState::noCalendars, "noCalendars", "No calendars found in this source"},
        {CalendarSetupState::chooseCalendars, "chooseCalendars", "Select a calendar for meetings"},
    };
    for (const auto& [state, raw, title] : expected) {
        EXPECT_EQ(rawText(state), raw);
        EXPECT_EQ(enumTitle(state), QString::fromUtf8(title));
        EXPECT_EQ(enumFromRaw<CalendarSetupState>(QString(raw)), state);
    }
    // The lookup respects case: "connect" is known, while "Connect" gives no state instead of a
    // near match.
    EXPECT_EQ(enumFromRaw<CalendarSetupState>(QStringLiteral("Connect")), std::nullopt);
}

TEST_F(AppModelTest, SetupStateWalksFromConnectToReady)
{
    AppModel& model = make();
    int menus = 0, settingsPages = 0;
    model.windowHooks().showCalendarConnectionMenu = [&] { ++menus; };
    model.windowHooks().openCalendarSettings = [&] { ++settingsPages; };

    // No permission has been asked for yet, so resolving the step opens the connection menu.
    // Nothing counts as pending, since no read can come before access.
    EXPECT_EQ(setup(model), "connect");
    EXPECT_FALSE(model.calendarConnection().loadPending());
    model.calendarConnection().resolveSetup();
    EXPECT_EQ(menus, 1);
    m_source->permissionState = CalendarPermission::denied;
    EXPECT_EQ(setup(model), "permissionUnavailable");

    m_source->permissionState = CalendarPermission::fullAccess;
    EXPECT_EQ(setup(model), "unread");
    // With access given but no read done, the load is pending although nothing is running yet.
    EXPECT_TRUE(model.calendarConnection().loadPending());
    // The failure must be in place before resolveSetup(), because this source reads and fails
    // inside that call.
    m_source->failure = CalendarSourceError{};
    model.calendarConnection().resolveSetup(); // reads, and fails
    EXPECT_EQ(m_source->reads, 1);
    EXPECT_EQ(setup(model), "readFailed");
    EXPECT_FALSE(model.calendarConnection().loadPending());

    m_source->failure.reset();
    // The fake's result is still empty here, so the read succeeds and finds no calendars.
    // Resolving that step opens the settings page, and the count of 1 also shows that no earlier
    // step opened it.
    model.calendarConnection().refreshNow();
    EXPECT_EQ(setup(model), "noCalendars");
    model.calendarConnection().resolveSetup();
    EXPECT_EQ(settingsPages, 1);

    m_source->result = {{calendar("ctx")}, {event("a", "ctx")}};
    // "absent" has the meeting role but is not among the calendars read. Its role is enough for
    // hasMeetingCalendar(), while the setup state still asks for a choice, so the two answers
    // differ on purpose in the checks below.
    model.modifySettings([](Settings& s) { s.roles = {{"ctx", CalendarRole::context}, {"absent", CalendarRole::meeting}}; });
    model.calendarConnection().refreshNow();
    EXPECT_EQ(setup(model), "chooseCalendars") << "a context calendar is not a meeting calendar";
    EXPECT_TRUE(model.calendarConnection().hasMeetingCalendar());

    // The role alone completes the setup: the state is worked out from the current settings, with
    // no refresh in between.
    model.modifySettings([](Settings& s) { s.roles["ctx"] = CalendarRole::meeting; });
    EXPECT_EQ(setup(model), "none");
    m_source->failure = CalendarSourceError{};
    model.calendarConnection().refreshNow();
    EXPECT_EQ(setup(model), "none") << "a failure with events loaded is no setup step";
}

TEST_F(AppModelTest, SetupStateIsLoadingDuringTheFirstRead)
{
    AppModel& model = make({.asynchronousSource = true});
    // The read stays held until completeNext(), which keeps the model in its first load for the
    // two checks that follow.
    model.refreshPipeline().refresh();
    EXPECT_EQ(setup(model), "loading");
    EXPECT_TRUE(model.calendarConnection().loadPending());
    m_asyncSource->result = {{calendar("a")}, {}};
    m_asyncSource->completeNext();
    EXPECT_FALSE(model.calendarConnection().loadPending());
    model.refreshPipeline().refresh();
    EXPECT_FALSE(model.calendarConnection().loadPending()) << "a later read is not a load";
    m_asyncSource->completeNext();
}

// At start the desktop store is still being reached: its permission reads
// "notDetermined", yet there is nothing to connect, and the strip says it loads.
TEST_F(AppModelTest, ASourceStillBeingReachedIsLoadingNotConnect)
{
    AppModel& model = make();
    m_source->reaching = true;
    model.refreshPipeline().refresh();
    EXPECT_EQ(setup(model), "loading");
    EXPECT_TRUE(model.calendarConnection().loadPending());
    EXPECT_EQ(model.calendarState().readState(), "Loading your meetings…");
    // No read is tried while the source is being reached. The refresh is kept waiting instead of
    // being answered from the permission.
    EXPECT_EQ(m_source->reads, 0);

    // The attempt ended without the store.
    m_source->reaching = false;
    // The permission is the same as before. Only the end of the reach turns "loading" into
    // "connect".
    model.refreshPipeline().refresh();
    EXPECT_EQ(setup(model), "connect");
    EXPECT_FALSE(model.calendarConnection().loadPending());
    EXPECT_EQ(model.calendarState().readState(), "Calendar not connected");

    m_source->permissionState = CalendarPermission::fullAccess;
    model.refreshPipeline().refresh();
    EXPECT_EQ(m_source->reads, 1);
    EXPECT_EQ(setup(model), "noCalendars");
}

// The read follows the reach at once: the pause that gathers the store's
// change notices would hold the meetings back at every start.
TEST_F(AppModelTest, TheFirstReadStartsAsSoonAsTheSourceIsReached)
{
    AppModel& model = make();
    m_source->reaching = true;
    model.refreshPipeline().refresh();
    model.refreshPipeline().refresh();
    EXPECT_EQ(m_source->reads, 0);

    // The store's notice that it was reached, as it comes with the reach.
    model.refreshPipeline().scheduleDeferredRefresh();
    // Access must be set before settle(), since the waiting refreshes look at the permission as
    // soon as the reach ends. Left at notDetermined, they would end without a read, as in the next
    // test.
    m_source->permissionState = CalendarPermission::fullAccess;
    m_source->settle();
    EXPECT_EQ(m_source->reads, 1) << "one read, however many refreshes waited";
    EXPECT_EQ(model.calendarState().readState(), "Calendar ready");
    // Deferred refreshes wait 0.35, so advancing by 1 goes well past the moment the notice would
    // have fired. A notice left armed would show as a second read.
    m_scheduler->advance(1);
    EXPECT_EQ(m_source->reads, 1) << "the read that started covers the notice";
}

TEST_F(AppModelTest, AReachThatEndsWithoutTheStoreSaysSoAtOnce)
{
    AppModel& model = make();
    m_source->reaching = true;
    model.refreshPipeline().refresh();
    // Ending the reach runs the waiting refresh by itself: the status changes with no further call
    // to refresh().
    m_source->settle();
    EXPECT_EQ(m_source->reads, 0);
    EXPECT_EQ(model.calendarState().readState(), "Calendar not connected");
}

TEST_F(AppModelTest, SwitchingSourcesDropsTheOldSourcesRead)
{
    // The stored role makes "a" a meeting calendar from the start, so the first read asks for it
    // and the model has an event that the switch can lose.
    AppModel& model = make({.stored = [] {
        Settings s;
        s.roles = {{"a", CalendarRole::meeting}};
        return s;
    }(), .asynchronousSource = true});
    m_asyncSource->result = {{calendar("a")}, {event("e", "a")}};
    model.refreshPipeline().refresh();
    m_asyncSource->completeNext();
    ASSERT_EQ(model.calendarState().events().size(), 1u);
    model.refreshPipeline().refresh(); // in flight during the switch
    model.setSelected({"e"});

    const qint64 revision = model.sourceRevision();
    // "apple" is the source already in use, and "Google" is not a known name because the names
    // respect case. Neither may raise the revision, which would throw away the read in flight.
    model.calendarConnection().setSource("apple");
    model.calendarConnection().setSource("Google");
    EXPECT_EQ(model.sourceRevision(), revision) << "the current source, or an unknown name, changes nothing";
    EXPECT_EQ(model.existingGoogle(), nullptr) << "nothing has asked for the Google source yet";

    model.calendarConnection().setSource("google");
    // The revision goes up once for a real switch, and the choice is both in the model's settings
    // and in the store. What belonged to the old source, events, selection and time of the last
    // read, goes in the same step.
    EXPECT_EQ(model.sourceRevision(), revision + 1);
    EXPECT_EQ(model.settings().calendarSource, "google");
    EXPECT_EQ(m_store->value().calendarSource, "google");
    EXPECT_TRUE(model.calendarState().events().empty());
    EXPECT_TRUE(model.selected().isEmpty());
    EXPECT_EQ(model.calendarState().lastRead(), std::nullopt);
    // The Google account is not connected: its read stops at the permission.
    EXPECT_EQ(model.calendarState().readState(), CalendarConnection::accessMessage(CalendarPermission::notDetermined));
    EXPECT_EQ(setup(model), "connect");

    // The old read ends only now, with a good result. It must neither bring its event back, nor
    // leave the refreshing mark set, nor count as a failure.
    m_asyncSource->completeNext(); // the old source's read
    EXPECT_TRUE(model.calendarState().events().empty());
    EXPECT_FALSE(model.calendarState().isRefreshing());
    EXPECT_EQ(model.refreshPipeline().refreshFailures(), 0);
}

TEST_F(AppModelTest, AConnectionGrantedStartsTheFirstRead)
{
    AppModel& model = make({.asynchronousSource = true});
    m_asyncSource->permissionState = CalendarPermission::notDetermined;
    // The permission request goes into the same held queue as the reads, so three completeNext()
    // calls follow in this order: the grant, the read that picks the roles, and the read made with
    // those roles.
    model.calendarConnection().connect(true);
    EXPECT_TRUE(model.calendarState().connecting());
    EXPECT_EQ(model.calendarState().readState(), "Waiting for calendar permission…");
    model.calendarConnection().connect(true);
    EXPECT_EQ(m_asyncSource->held.size(), 1u) << "a second connection while one waits does nothing";

    // The calendar is primary, and the check after the first read expects it to have become a
    // meeting calendar without the user choosing it.
    CalendarInfo primary = calendar("a", true);
    m_asyncSource->result = {{primary}, {event("e", "a")}};
    m_asyncSource->completeNext(); // access granted
    EXPECT_FALSE(model.calendarState().connecting());
    ASSERT_EQ(m_asyncSource->held.size(), 1u) << "the first read runs";
    m_asyncSource->completeNext();
    EXPECT_EQ(model.settings().roles.at("a"), CalendarRole::meeting) << "the first read chose the roles";
    ASSERT_EQ(m_asyncSource->held.size(), 1u) << "and reads again for them";
    m_asyncSource->completeNext();
    EXPECT_EQ(model.calendarState().events().size(), 1u);
    EXPECT_EQ(setup(model), "none");
}

TEST_F(AppModelTest, ARefusedConnectionShowsThePermissionSentence)
{
    AppModel& model = make({.asynchronousSource = true});
    m_asyncSource->permissionState = CalendarPermission::notDetermined;
    // refuseWith is the permission the request ends with. The status then shows the sentence for
    // denied, and the empty queue proves that no read was tried.
    m_asyncSource->refuseWith = CalendarPermission::denied;
    model.calendarConnection().connect(true);
    m_asyncSource->completeNext();
    EXPECT_FALSE(model.calendarState().connecting());
    EXPECT_EQ(model.calendarState().readState(), CalendarConnection::accessMessage(CalendarPermission::denied));
    EXPECT_TRUE(m_asyncSource->held.empty());
}

TEST_F(AppModelTest, ACancelledConnectionChangesNothingWhenItEnds)
{
    AppModel& model = make({.asynchronousSource = true});
    m_asyncSource->permissionState = CalendarPermission::notDetermined;
    model.calendarConnection().connect(true);
    // Cancelling ends the waiting only on the model's side. The request stays in the queue and can
    // still be granted, which is why the late grant is tested below.
    model.calendarConnection().cancel();
    EXPECT_FALSE(model.calendarState().connecting());
    EXPECT_EQ(model.calendarState().readState(), "Connection cancelled");
    // With this mark cleared, a later read does not take itself for the first one after a
    // connection and choose roles.
    EXPECT_FALSE(model.refreshPipeline().initializeConnectedCalendars());

    m_asyncSource->completeNext(); // access granted after all
    EXPECT_TRUE(m_asyncSource->held.empty()) << "no read starts";
    EXPECT_EQ(model.calendarState().readState(), "Connection cancelled");
}

TEST_F(AppModelTest, ASourceSwitchLeavesAWaitingConnectionBehind)
{
    AppModel& model = make({.asynchronousSource = true});
    m_asyncSource->permissionState = CalendarPermission::notDetermined;
    model.calendarConnection().connect(true);
    model.calendarConnection().setSource("google");
    // This second connection comes before the old grant ends, so the grant meets a model that has
    // moved on to another source and another attempt. It must not be taken for the newer one's.
    model.calendarConnection().connect(false); // the Google sign-in, which has no browser here
    m_asyncSource->completeNext();
    EXPECT_TRUE(m_asyncSource->held.empty()) << "the old source's grant starts no read";
}

TEST_F(AppModelTest, DisconnectingGoogleForgetsTheAccount)
{
    Settings stored;
    stored.calendarSource = "google";
    AppModel& model = make({.stored = stored, .googleSignIn = googleCredentials()});
    // apply() hands the model a finished read directly, so there are events to forget without
    // asking the Google account for any.
    model.refreshPipeline().apply({calendar("google:a")}, {event("e", "google:a")});
    model.setHidden({"e"});
    const qint64 revision = model.sourceRevision();
    ASSERT_EQ(model.google().permission(), CalendarPermission::fullAccess);

    // Disconnecting raises the revision as a switch does, yet Google stays the chosen source. Only
    // its permission falls back to notDetermined, so it can be connected again.
    model.calendarConnection().disconnectGoogle();
    EXPECT_EQ(model.sourceRevision(), revision + 1);
    EXPECT_EQ(model.settings().calendarSource, "google");
    EXPECT_TRUE(model.calendarState().events().empty());
    EXPECT_TRUE(model.calendarState().calendars().empty());
    EXPECT_TRUE(model.hidden().isEmpty());
    EXPECT_EQ(model.calendarState().lastRead(), std::nullopt);
    EXPECT_EQ(model.calendarState().readState(), "Google disconnected");
    EXPECT_EQ(model.google().permission(), CalendarPermission::notDetermined);
}

TEST_F(AppModelTest, OnlyTheCalendarSettingsLinkOpensTheSettings)
{
    AppModel& model = make();
    int opened = 0;
    model.windowHooks().openCalendarSettings = [&] { ++opened; };
    // The return value tells the caller whether the link was taken. A foreign address gives false
    // and leaves the hook alone, and after stop() even the right link is refused.
    EXPECT_FALSE(model.calendarConnection().handleCalendarSettingsLink(QUrl("https://example.com/")));
    EXPECT_TRUE(model.calendarConnection().handleCalendarSettingsLink(calendarSettingsDeepLink()));
    EXPECT_EQ(opened, 1);
    model.lifecycle().stop();
    EXPECT_FALSE(model.calendarConnection().handleCalendarSettingsLink(calendarSettingsDeepLink()));
    EXPECT_EQ(opened, 1);
}

} // namespace calendar_connection
