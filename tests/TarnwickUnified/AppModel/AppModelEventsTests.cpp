/*
 * Checks how the application model turns calendars, events and settings into what the timeline and
 * the preparation panel read. Tests build a model through the fixture's make, hand it calendars
 * and events, and read lists, viewports, texts or bindings back from it. Settings passed to make
 * are in place before the first read. Several tests go on changing one model step by step, so
 * later expectations rest on earlier changes and the order of the steps matters.
 */
#include "TestSupport/RecordingBriefFeature.h"
#include "AppModel/CalendarBindings.h"
#include "AppModel/WidgetGeometry.h"
#include "AppModel/MorningShortcutModel.h"
#include "AppModel/EventActivation.h"
#include "ContextStore/NativeMeetingContextController.h"
#include "MeetingBriefs/MeetingContextClassifier.h"
#include "Briefs/MemoryMorningBriefFeature.h"
#include "Support/LocalTime.h"

#include "AppModelFixture.h"
#include "AppModel/PreparationLifecycle.h"
#include "AppModel/MorningFeatures.h"
#include "AppModel/MeetingContextFeatures.h"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// All events share one time span, so tests tell them apart by id, calendar, title or attendance.
// The colour differs from the one calendar() gives, which shows whose colour ended up in a result.
Event event(QString id, QString calendar, QString title = "Sync", Attendance attendance = Attendance::accepted)
{
    return Event{.id = id, .calendarID = calendar, .title = title, .start = Instant{1000}, .end = Instant{2000},
        .attendance = attendance, .color = "111111", .attachments = std::vector<EventAttachment>{}};
}

// Calendars share the account "acct" unless told otherwise, so two with different ids get the same
// account part in their bindings. Passing nullopt gives a calendar that has no binding at all.
CalendarInfo calendar(QString id, std::optional<QString> account = QStringLiteral("acct"))
{
    return CalendarInfo{.id = id, .title = id + " title", .account = "Work", .accountID = account, .color = "AA0000"};
}

} // namespace

// The events cover the reasons to be kept or dropped: "c" is in a disabled calendar, "d" in one
// without a role, "f" is declined and "g" pending. Each later change of settings builds on the one
// before.
TEST_F(AppModelTest, EligibleEventsNeedARoleAndFollowTheCalendarConfiguration)
{
    Settings stored;
    stored.roles = {{"work", CalendarRole::meeting}, {"ctx", CalendarRole::context}, {"off", CalendarRole::disabled}};
    AppModel& model = make({.stored = stored});
    model.setCalendars({calendar("work"), calendar("ctx")});

    Event listed = event("a", "work", "Review");
    // Only the first attendee has an address to match against the mailing list confirmed below.
    // The second must keep an unset group flag, not get false.
    listed.attendees = QList<Attendee>{{.id = "1", .name = "List", .email = "Team@Example.com"}, {.id = "2", .name = "None"}};
    model.setEvents({listed, event("b", "ctx"), event("c", "off"), event("d", "unknown"), event("e", "work", "Team Lunch"),
        event("f", "work", "Declined", Attendance::declined), event("g", "work", "Pending", Attendance::pending)});
    EXPECT_EQ(ids(model.eligibleEvents()), (QStringList{"a", "b", "e", "g"}));
    // Passing true brings back the declined "f" at its place in the order, but not "c" or "d",
    // because the rule about roles still holds.
    EXPECT_EQ(ids(model.eligibleEvents(true)), (QStringList{"a", "b", "e", "f", "g"}));
    EXPECT_EQ(model.eligibleEvents()[1].category, Category::context);
    EXPECT_EQ(model.eligibleEvents()[0].color, "111111"); // event colours on

    model.modifySettings([](Settings& s) {
        // This differs from the attendee's address in case and in surrounding white space, so both
        // have to be evened out before comparing.
        s.confirmedMailingListEmails = {"  team@example.COM\n"};
        s.useEventColors = false;
        s.colorOverrides = {{"ctx", "00FF00"}, {"work", ""}};
        s.rulesEnabled = true;
        // Rules stand one to a line. The blank second line must not count as a match for every
        // title, or "Review" would turn into context as well.
        s.contextRules = "lunch\n   \n";
        // Drops the pending "g", which takes the list from four events to three.
        s.pending = false;
    });
    const auto eligible = model.eligibleEvents();
    ASSERT_EQ(ids(eligible), (QStringList{"a", "b", "e"}));
    EXPECT_EQ(eligible[0].attendees->at(0).isGroup, true);
    EXPECT_EQ(eligible[0].attendees->at(1).isGroup, std::nullopt);
    EXPECT_EQ(eligible[0].color, "AA0000"); // the calendar's colour; an empty override changes nothing
    EXPECT_EQ(eligible[1].color, "00FF00");
    EXPECT_EQ(eligible[0].category, Category::meeting);
    EXPECT_EQ(eligible[2].category, Category::context); // "Team Lunch"

    // Overrides give way to refined title colours for Google with event colours.
    model.modifySettings([](Settings& s) { s.useEventColors = true; s.calendarSource = "google"; });
    // The override 00FF00 for "ctx" is still stored here; it is only passed over.
    EXPECT_EQ(model.eligibleEvents()[1].color, "111111");

    // Hiding goes by event id and applies on top of the roles. "g" stays out too, because pending
    // events are still switched off.
    model.setHidden({"e"});
    EXPECT_EQ(ids(model.eligibleEvents()), (QStringList{"a", "b"}));
    // With no roles left no calendar contributes, although the events are still loaded.
    model.modifySettings([](Settings& s) { s.roles.clear(); });
    EXPECT_TRUE(model.eligibleEvents().empty());
}

TEST_F(AppModelTest, EligibleEventsAreCachedUntilInvalidated)
{
    Settings stored;
    stored.roles = {{"work", CalendarRole::meeting}};
    AppModel& model = make({.stored = stored});
    model.setEvents({event("a", "work")});
    model.eligibleEvents();
    model.eligibleEvents();
    // Two reads with nothing changed in between must share one build.
    EXPECT_EQ(model.presentation().eligibleBuildCount(), 1);
    model.modifySettings([](Settings& s) { s.eventCornerRadius = 3; }); // drawing only
    model.eligibleEvents();
    EXPECT_EQ(model.presentation().eligibleBuildCount(), 1);
    // New events make the cached list stale. The two events and the count of 2 together show that
    // it was rebuilt, and only once.
    model.setEvents({event("a", "work"), event("b", "work")});
    EXPECT_EQ(model.eligibleEvents().size(), 2u);
    EXPECT_EQ(model.presentation().eligibleBuildCount(), 2);
}

TEST_F(AppModelTest, SettingEventsDropsCachesAndClearsPreparationWhenEmpty)
{
    AppModel& model = make();
    model.preparationState().setPrepEvent(event("a", "work"));
    model.preparationState().setPrepMessage("Ready");
    const qint64 eligibility = model.calendarState().eligibilityRevision();
    const qint64 render = model.calendarState().renderRevision();

    model.setEvents({event("a", "work")});
    // A list that still has events leaves the preparation alone; only the empty list below clears
    // it.
    EXPECT_TRUE(model.preparationState().prepEvent());
    model.setEvents({});
    model.setEvents({});
    // One call with "a" and two with an empty list make 3. The second empty list changes no
    // content, yet both revisions must still rise.
    EXPECT_EQ(model.calendarState().eligibilityRevision(), eligibility + 3);
    EXPECT_EQ(model.calendarState().renderRevision(), render + 3);
    EXPECT_FALSE(model.preparationState().prepEvent());
    EXPECT_TRUE(model.preparationState().prepMessage().isEmpty());
}

TEST_F(AppModelTest, LiveViewportFollowsNowWithALead)
{
    Settings stored;
    stored.horizon = 240;
    stored.width = 400;
    AppModel& model = make({.stored = stored});
    // The horizon is in minutes, so the span is 14400 seconds, and 20 of 392 points put the start
    // about 735 seconds before now.
    const double span = 240 * 60;

    // Inset min(400 × 0.125, 4) = 4: now lies 20 of 392 points in.
    EXPECT_NEAR(start - model.liveViewport().start, span * 20 / 392, 1e-6);
    EXPECT_EQ(model.liveViewport().end - model.liveViewport().start, span);

    // A lead of 20 points in a plot of 32 would be 0.625 of the span, so the cap of 0.25 applies
    // and the start lies 3600 seconds before now.
    model.widgetGeometry().setAvailableWidth(40); // inset 4, plot 32: capped at a quarter
    EXPECT_NEAR(start - model.liveViewport().start, span * 0.25, 1e-6);

    // Without a background there is no inset, so the plot is the full 400 points. Now lies at 24,
    // the former inset of 4 plus the lead of 20, and keeps its place on the widget: 864 seconds
    // after the start.
    model.modifySettings([](Settings& s) { s.widgetBackground = WidgetBackground::transparent; });
    model.widgetGeometry().setAvailableWidth(std::nullopt);
    EXPECT_NEAR(start - model.liveViewport().start, span * 24 / 400, 1e-6);

    // While the shortcut shows, the lead is a fixed 900 seconds, whatever the width.
    model.morningShortcut().setVisible(true);
    EXPECT_EQ(model.liveViewport().start, start - 900);

    // Equal hours would give an empty viewport, so the end is put one hour after the start: 9 and
    // 9 show 9 to 10. The shortcut is still visible, but day mode decides.
    model.modifySettings([](Settings& s) { s.dayMode = true; s.workStart = 9; s.workEnd = 9; });
    const auto day = model.liveViewport();
    const QDate today = LocalTime::dateOf(start, model.timeZone());
    EXPECT_EQ(day.start, LocalTime::resolve(today, 9, 0, 0, model.timeZone()));
    EXPECT_EQ(day.end, LocalTime::resolve(today, 10, 0, 0, model.timeZone()));
}

TEST_F(AppModelTest, FrozenViewportWinsOverBrowsing)
{
    AppModel& model = make();
    const Viewport browsed{Instant{0}, Instant{3600}};
    const Viewport frozen{Instant{10}, Instant{20}};
    model.setBrowsedViewport(browsed);
    EXPECT_EQ(model.viewport(), browsed);
    // The browsed viewport has not been cleared, so this shows precedence and not just the latest
    // value.
    model.setFrozenViewport(frozen);
    EXPECT_EQ(model.viewport(), frozen);

    model.setEvents({event("a", "x")});
    // This list stands in for the loaded events on the timeline, so "b", loaded afterwards, must
    // not appear.
    model.setInteractionEvents(std::make_shared<const std::vector<Event>>(std::vector{event("frozen", "x")}));
    model.setEvents({event("b", "x")});
    EXPECT_EQ(ids(model.presentation().timelineEvents()), QStringList{"frozen"});
}

TEST_F(AppModelTest, EventListsAreHandedOnSharedAndKeepWhatWasRead)
{
    Settings stored;
    stored.roles = {{"work", CalendarRole::meeting}};
    AppModel& model = make({.stored = stored});
    model.setCalendars({calendar("work")});
    model.setEvents({event("a", "work"), event("b", "work")});

    // With the default settings every stage is the eligible list itself.
    const auto eligible = model.presentation().sharedEligibleEvents();
    EXPECT_EQ(model.presentation().sharedEligibleEvents(), eligible);
    EXPECT_EQ(model.presentation().sharedTimelineEvents(), eligible);
    // Hovering freezes the timeline by holding the list, not a copy of it.
    model.activation().updateHover({"a"});
    EXPECT_EQ(model.interactionEvents(), eligible);
    model.activation().updateHover({});

    // An identical read keeps the loaded list; a new one replaces it while
    // holders keep the list they were given.
    const auto loaded = model.calendarState().sharedEvents();
    // This goes to the calendar state directly, and equal events must leave the pointer as it is.
    model.calendarState().setEvents({event("a", "work"), event("b", "work")});
    EXPECT_EQ(model.calendarState().sharedEvents(), loaded);
    model.setEvents({event("c", "work")});
    // Replacing the events must not edit the old lists in place. Shared ownership keeps them alive
    // for whoever still holds them.
    EXPECT_EQ(ids(*loaded), (QStringList{"a", "b"}));
    EXPECT_EQ(ids(*eligible), (QStringList{"a", "b"}));
    EXPECT_EQ(ids(*model.presentation().sharedEligibleEvents()), QStringList{"c"});
}

TEST_F(AppModelTest, TileTitlesAndTimeTexts)
{
    Settings stored;
    stored.showCalendarNames = true;
    AppModel& model = make({.stored = stored, .checkRun = true}); // keeps calendar names
    model.setCalendars({calendar("work")});
    // The title comes from the listed calendar. "other" is not listed, so the next event falls
    // back to its own title.
    EXPECT_EQ(model.tileTitle(event("a", "work", "Sync")), "work title");
    EXPECT_EQ(model.tileTitle(event("a", "other", "Sync")), "Sync");

    const auto zone = model.timeZone();
    // Built from 07:05 in the model's own zone, so the expected text does not depend on where the
    // test runs.
    const Instant instant = LocalTime::resolve(QDate(2025, 3, 10), 7, 5, 0, zone);
    EXPECT_EQ(model.timeText(instant, false), "07:05");
    // Only the ending is checked, which leaves open what stands before the time.
    EXPECT_TRUE(model.timeText(instant, true).endsWith("07:05"));
}

TEST_F(AppModelTest, CalendarBindingsNameAccountAndDomain)
{
    AppModel& model = make({.classifier = [](const CalendarInfo& c, const QString&, const QString&, const Settings&) {
        return MeetingContextClassification{.domain = c.id == "work" ? MeetingContextDomain::work : MeetingContextDomain::unassigned,
            .automatic = true, .reason = "test"};
    }});
    // Two calendars have the id "work" under different accounts. An event names its calendar by id
    // alone, and the expectation for it below takes the account of the first one listed.
    model.setCalendars({calendar("work"), calendar("home"), calendar("anon", std::nullopt), calendar("work", "other")});
    // Taken from "home" yet expected for "work" too, because the binding follows the shared
    // account and not the calendar id.
    const QString account = *calendar("home").contextBinding("apple");

    EXPECT_EQ(model.bindings().calendarBinding(calendar("home")), account);
    EXPECT_EQ(model.bindings().calendarBinding(calendar("work")), "context-domain-v1:work:" + account);
    EXPECT_EQ(model.bindings().assignedCalendarBinding(event("e", "work")), "context-domain-v1:work:" + account);
    // An unassigned domain gives no assigned binding, while calendarBinding still returns the bare
    // account, without a domain prefix.
    EXPECT_EQ(model.bindings().assignedCalendarBinding(event("e", "home")), std::nullopt);
    EXPECT_EQ(model.bindings().calendarBinding(event("e", "home")), account);

    EXPECT_EQ(model.bindings().contextBinding(calendar("anon", std::nullopt)), std::nullopt);
    // The reason is not "test", so without an account the classifier passed to make does not
    // decide the result.
    EXPECT_EQ(model.bindings().contextClassification(calendar("anon", std::nullopt)),
        (MeetingContextClassification{MeetingContextDomain::unassigned, true, "Verified account identity unavailable"}));
    EXPECT_EQ(model.bindings().calendarBinding(calendar("anon", std::nullopt)), std::nullopt);

    // No calendar has this id, so the binding is put together from the session, the source
    // revision, here 0, and the calendar id.
    const QString unverified = model.bindings().preparationBinding(event("e", "missing"));
    EXPECT_EQ(unverified, "unverified:" + model.bindings().unverifiedSession() + ":0:missing");
    // Raising the revision turns ":0:" into ":1:", so an unverified binding taken earlier no
    // longer matches. The binding of "work" holds no revision and stays the same.
    model.raiseSourceRevision();
    EXPECT_NE(model.bindings().preparationBinding(event("e", "missing")), unverified);
    EXPECT_TRUE(model.bindings().preparationBinding(event("e", "missing")).endsWith(":1:missing"));
    EXPECT_EQ(model.bindings().preparationBinding(event("e", "work")), "context-domain-v1:work:" + account);
}

TEST_F(AppModelTest, SavedContextChoicesDecideTheBindings)
{
    const QString account = *calendar("work").contextBinding("apple");
    const QString otherAccount = *calendar("home", "other").contextBinding("apple");
    Settings stored;
    // This choice is keyed by calendar and account together, so it must not reach "plain", which
    // shares the account "acct".
    stored.meetingCalendarContextChoices = {
        {MeetingContextClassifier::calendarKey(calendar("work"), account), MeetingContextSelection::work}};
    // This one is keyed by the account alone. It must win over detection, since "home" also has
    // the account name "Work" but is expected to be personal.
    stored.meetingContextDomains = {{otherAccount, MeetingContextDomain::personal}};
    AppModel& model = make({.stored = stored});
    model.setCalendars({calendar("work"), calendar("home", "other"), calendar("plain")});

    EXPECT_EQ(model.bindings().contextClassification(calendar("work")),
        (MeetingContextClassification{MeetingContextDomain::work, false, "Saved calendar choice"}));
    EXPECT_EQ(model.bindings().calendarBinding(calendar("work")), "context-domain-v1:work:" + account);
    EXPECT_EQ(model.bindings().assignedCalendarBinding(event("e", "work")), "context-domain-v1:work:" + account);
    EXPECT_EQ(model.bindings().calendarBinding(calendar("home", "other")), "context-domain-v1:personal:" + otherAccount);
    // Nothing saved for this one, so detection reads its account name "Work".
    EXPECT_EQ(model.bindings().contextClassification(calendar("plain")),
        (MeetingContextClassification{MeetingContextDomain::work, true, "Detected from account name"}));
    // Same text as for the saved choice: the binding holds the domain and the account, not how the
    // domain was found.
    EXPECT_EQ(model.bindings().assignedCalendarBinding(event("e", "plain")), "context-domain-v1:work:" + account);
}

TEST_F(AppModelTest, PreparationResetClearsEveryPath)
{
    AppModel& model = make();
    // A cast to a reference throws when the type does not fit, so these three lines rely on the
    // feature factories the fixture fills in by default.
    auto& brief = dynamic_cast<RecordingBriefFeature&>(model.briefFeature());
    auto& morning = dynamic_cast<MemoryMorningBriefFeature&>(model.morning().feature());
    auto& context = dynamic_cast<NativeMeetingContextController&>(model.meetingContext().controller());
    model.preparationState().setPinnedPrepIdentity(MeetingPresentationIdentity{"scope", "e"});
    model.preparationState().setPrepEvent(event("e", "work"));
    model.preparationState().setPrepBusy(true);
    model.assistantState().setAgentRunEventID("e");
    model.preparationLifecycle().setInferredMorningName(std::pair<QString, QString>{"k", "Ada"});

    model.preparationLifecycle().resetForCalendarChange();
    // The second reset finds nothing left to clear but must still count, so the revisions and the
    // counters of the features all reach 2.
    model.preparationLifecycle().resetForCalendarChange();
    EXPECT_EQ(model.preparationLifecycle().calendarRevision(), 2);
    EXPECT_EQ(model.preparationLifecycle().revision(), 2);
    EXPECT_EQ(brief.calendarResets, 2);
    EXPECT_EQ(morning.resets, 2);
    EXPECT_EQ(context.message(), "Calendar account or context changed. Saved data was preserved.");
    EXPECT_EQ(context.loadRevision(), 2) << "each reset starts a new generation of the context";
    EXPECT_FALSE(model.preparationState().pinnedPrepIdentity());
    EXPECT_FALSE(model.preparationState().prepEvent());
    EXPECT_FALSE(model.preparationState().prepBusy());
    EXPECT_FALSE(model.assistantState().agentRunEventID());
    EXPECT_FALSE(model.preparationLifecycle().inferredMorningName());

    // Changing the work-or-personal choices resets as well.
    model.modifySettings([](Settings& s) { s.meetingContextDomains = {{"acct", MeetingContextDomain::work}}; });
    // No reset was called by hand this time; the change of settings alone takes the count from 2
    // to 3.
    EXPECT_EQ(model.preparationLifecycle().calendarRevision(), 3);
}
