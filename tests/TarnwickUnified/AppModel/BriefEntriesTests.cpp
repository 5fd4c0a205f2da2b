/*
 * Drives the ways into a meeting's preparation and checks where each one ends: in the brief panel,
 * the prep panel, the settings or a background request. The fixture's open builds a model with two
 * meetings, a RecordingBriefFeature notes what is asked of it, and counters record which windows
 * were opened. Most tests call briefEntries() directly, while others arrive through a click, a
 * reminder answer or the agent's lifecycle. Each test must call open before model() or briefs(),
 * since both reach into the fixture's current model.
 */
#include "AppModel/BriefEntries.h"
#include "Briefs/AgentFeatureState.h"
#include "AppModel/AdaptiveLifecycle.h"
#include "Briefs/AgentLifecycle.h"
#include "AppModel/EventActivation.h"
#include "Briefs/BriefNotificationDelegate.h"
#include "Briefs/MemoryBriefReminderCenter.h"
#include "TestSupport/RecordingBriefFeature.h"

#include "AppModelFixture.h"
#include "AppModel/MorningFeatures.h"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

using EntriesRequest = RecordingBriefFeature::Request;

// The reason a foreground request carries. A background one carries "Background", which is how the
// tests tell them apart.
const QString entriesManual = QStringLiteral("Manual refresh");

// The role is given to the calendar `work`, the one both test events belong to. `preparation` is
// the switch tests turn off to see what an entry falls back to.
Settings entriesSettings(bool preparation = true)
{
    Settings settings;
    settings.assistantEnabled = true;
    settings.meetingPrepEnabled = preparation;
    settings.roles = {{"work", CalendarRole::meeting}};
    return settings;
}

// A model with two meetings on a meeting calendar, its panels observed.
class BriefEntriesTest : public AppModelTest {
protected:
    // May be called several times in one test. Each call builds a new model, so the counters go
    // back to zero and the hooks, which belong to the model, are attached again. Changes a test
    // made to the previous model or its brief feature do not carry over.
    AppModel& open(ModelParts parts = {.stored = entriesSettings()})
    {
        panelsOpened = 0;
        settingsOpened = 0;
        AppModel& model = make(std::move(parts));
        model.setCalendars({CalendarInfo{.id = "work", .title = "Work", .account = "Work", .accountID = QStringLiteral("acct")}});
        model.setEvents({Event{.id = "m1", .calendarID = "work", .title = "Review", .start = Instant{1000}, .end = Instant{2000}},
            Event{.id = "m2", .calendarID = "work", .title = "Plan", .start = Instant{3000}, .end = Instant{4000}}});
        model.windowHooks().openPrepPanel = [this] { ++panelsOpened; };
        model.briefEntries().openMeetingPrepSettings = [this] { ++settingsOpened; };
        return model;
    }
    AppModel& model() { return *m_model; }
    // The cast is to a reference, so a model built with another kind of brief feature throws
    // std::bad_cast here instead of giving a null pointer.
    RecordingBriefFeature& briefs() { return dynamic_cast<RecordingBriefFeature&>(model().briefFeature()); }
    // A copy: the model may rebuild its list while it handles the event.
    Event meeting(int index) { return model().eligibleEvents().at(std::size_t(index)); }
    // A pin, a docked panel and the morning panel open, as before a click.
    void clutter()
    {
        // The pin is on m2, so opening a brief on m1 has to clear a pin that belongs to another
        // meeting.
        model().preparationState().setPinnedPrepIdentity(MeetingPresentationIdentity{.scopeID = "b", .occurrenceID = "m2"});
        model().preparationState().setPresentationDocked(true);
        model().morning().setPanelOpen(true);
    }
    // The brief panel floats open on `event`, unpinned, with the morning panel closed.
    void expectShown(const Event& event)
    {
        EXPECT_EQ(model().preparationState().prepEvent(), event);
        EXPECT_EQ(model().preparationState().pinnedPrepIdentity(), std::nullopt);
        EXPECT_FALSE(model().preparationState().presentation().docked());
        EXPECT_TRUE(model().preparationState().briefPanelVisible());
        EXPECT_FALSE(model().morning().panelOpen());
        // Both counts run from open, so this helper fits the first brief opened on a model. After
        // a second one they may be higher, and a test has to check the state itself.
        EXPECT_EQ(briefs().starts, 1);
        EXPECT_EQ(panelsOpened, 1);
    }

    int panelsOpened = 0;
    int settingsOpened = 0;
};

} // namespace

TEST_F(BriefEntriesTest, OpeningABriefShowsALoadedOneAsItIsAndAsksOtherwise)
{
    // A loaded brief is shown without a request unless a refresh is wanted. Without one a request
    // goes out, and a named writer must reach it unchanged.
    struct Case {
        const char* name;
        bool loaded;
        bool refresh;
        std::optional<BriefWriter> writer;
        bool asks;
    } cases[] = {
        {"loaded", true, false, std::nullopt, false},
        {"loaded, refreshed", true, true, std::nullopt, true},
        {"none loaded", false, false, std::nullopt, true},
        {"a named writer", false, false, BriefWriter::codex, true},
    };
    for (const Case& c : cases) {
        open();
        briefs().isEnabled = true;
        if (c.loaded)
            briefs().documents["m1"] = BriefDocument{};
        // Sets up the pin, the docked panel and the morning panel that openBrief has to undo, so
        // expectShown cannot pass on a new model's initial state.
        clutter();
        model().briefEntries().openBrief(meeting(0), c.refresh, c.writer);
        expectShown(meeting(0));
        // The whole list is compared, so a duplicate request or a wrong reason fails as well as a
        // missing one.
        const std::vector<EntriesRequest> expected =
            c.asks ? std::vector<EntriesRequest>{{meeting(0), entriesManual, c.writer}} : std::vector<EntriesRequest>{};
        EXPECT_EQ(briefs().requests, expected) << c.name;
    }
}

TEST_F(BriefEntriesTest, AnEditedCopyOrPreparationOffOpensNothingButClosesTheMorningPanel)
{
    // Each pass has one reason to refuse. With preparation on, the event is an edited copy; with
    // it off, the event is the calendar's own.
    for (const bool preparation : {true, false}) {
        open({.stored = entriesSettings(preparation)});
        briefs().isEnabled = true;
        model().morning().setPanelOpen(true);
        Event edited = meeting(0);
        // The id stays m1 and just the title differs, so matching by id is not enough: the whole
        // event must equal the one the model holds.
        edited.title = QStringLiteral("Review, moved");
        model().briefEntries().openBrief(preparation ? edited : meeting(0), false);
        EXPECT_FALSE(model().morning().panelOpen());
        EXPECT_FALSE(model().preparationState().briefPanelVisible());
        EXPECT_EQ(model().preparationState().prepEvent(), std::nullopt);
        EXPECT_EQ(panelsOpened, 0);
        EXPECT_TRUE(briefs().requests.empty());
    }
}

TEST_F(BriefEntriesTest, TheStatusMenuOpensTheBriefsTheNextMeetingsPreparationOrTheSettings)
{
    // Briefs on: the feature picks the meeting from a cleared selection.
    open();
    briefs().isEnabled = true;
    clutter();
    // m2 is selected and pinned beforehand, so the empty selection and pin below show that the
    // call cleared them.
    model().preparationState().setPrepEvent(meeting(1));
    model().briefEntries().openMeetingBriefs();
    EXPECT_EQ(briefs().selectionSyncs, 1);
    EXPECT_EQ(model().preparationState().prepEvent(), std::nullopt);
    EXPECT_EQ(model().preparationState().pinnedPrepIdentity(), std::nullopt);
    EXPECT_TRUE(model().preparationState().briefPanelVisible());
    EXPECT_FALSE(model().preparationState().presentation().docked() || model().morning().panelOpen());
    EXPECT_EQ(briefs().starts, 1);
    EXPECT_EQ(panelsOpened, 1);

    // Briefs off in their configuration: the next meeting in the prep panel.
    open();
    // The next meeting comes from the feature's candidates. m2 is offered although m1 starts
    // earlier, so taking the first event of the calendar would fail here.
    briefs().candidates = {meeting(1)};
    model().briefEntries().openMeetingBriefs();
    EXPECT_EQ(model().preparationState().prepEvent(), meeting(1));
    EXPECT_FALSE(model().preparationState().briefPanelVisible());
    EXPECT_EQ(panelsOpened, 1);
    EXPECT_TRUE(briefs().requests.empty());

    // Preparation off: its settings.
    open({.stored = entriesSettings(false)});
    // Briefs are on here, so it is the preparation switch that leads to the settings, and it is
    // checked before the briefs' own configuration.
    briefs().isEnabled = true;
    model().briefEntries().openMeetingBriefs();
    EXPECT_EQ(settingsOpened, 1);
    EXPECT_EQ(panelsOpened, 0);
    EXPECT_EQ(briefs().starts, 0);
}

TEST_F(BriefEntriesTest, BriefsAreOfferedOnlyWithPreparationAndTheirConfigurationOnOutsideCheckRuns)
{
    // Each row after the first changes one of the three conditions, so each is shown to be enough
    // to withhold the offer.
    struct Case {
        const char* name;
        bool preparation;
        bool configured;
        bool checkRun;
        bool offered;
    } cases[] = {
        {"all on", true, true, false, true},
        {"preparation off", false, true, false, false},
        {"briefs off", true, false, false, false},
        {"a check run", true, true, true, false},
    };
    for (const Case& c : cases) {
        open({.stored = entriesSettings(c.preparation), .checkRun = c.checkRun});
        briefs().isEnabled = c.configured;
        EXPECT_EQ(model().briefEntries().meetingBriefsEnabled(), c.offered) << c.name;
    }
}

TEST_F(BriefEntriesTest, PreparingQueuesInTheBackgroundOpensTheBriefInFrontOrFallsBackToThePrepPanel)
{
    struct Case {
        const char* name;
        bool configured;
        bool background;
        bool preparingForUpdate;
        std::vector<QString> reasons;
        bool briefPanel; // shown, or left as it was
        bool selected;
    } cases[] = {
        {"background", true, true, false, {"Background"}, true, false},
        {"foreground", true, false, false, {entriesManual}, true, true},
        {"briefs off, foreground", false, false, false, {}, false, true},
        // A background adaptive run leaves the panel alone.
        {"briefs off, background", false, true, false, {}, false, false},
        {"an update is prepared", true, false, true, {}, true, false},
    };
    // Only the foreground rows without an update select the meeting. With briefs on, that also
    // asks for the brief; with briefs off, the brief panel gives way to the prep panel. A pending
    // update stops the request even in the foreground.
    for (const Case& c : cases) {
        open();
        briefs().isEnabled = c.configured;
        model().morning().setPanelOpen(true);
        // Shown before the call, so a panel that must be left alone stays true and one that must
        // be hidden turns false. Starting from false, the two could not be told apart.
        model().preparationState().setBriefPanelVisible(true);
        model().setIsPreparingForUpdate(c.preparingForUpdate);
        // The third argument is the background flag of the row. The meeting is m2, so a selection
        // cannot be mistaken for the first event.
        model().briefEntries().prepare(meeting(1), false, c.background, false);
        std::vector<QString> reasons;
        for (const EntriesRequest& request : briefs().requests)
            reasons.push_back(request.reason);
        EXPECT_EQ(reasons, c.reasons) << c.name;
        EXPECT_EQ(model().preparationState().briefPanelVisible(), c.briefPanel) << c.name;
        EXPECT_EQ(model().preparationState().prepEvent() == meeting(1), c.selected) << c.name;
        model().setIsPreparingForUpdate(false);
    }
}

TEST_F(BriefEntriesTest, ARepeatedClickOrTheMeetingsPrepareActionOpensItsBrief)
{
    Settings settings = entriesSettings();
    settings.repeatClickOpensMeetingPrep = true;
    open({.stored = settings});
    briefs().isEnabled = true;
    const Event first = meeting(0);
    // Selecting m1 stands for the first click, which makes the activation below the repeated one.
    // The setting turned on above decides that it opens the preparation.
    model().activation().select({"m1"});
    (void)model().activation().activate(first);
    expectShown(first);
    ASSERT_EQ(briefs().requests.size(), 1u);

    // A second meeting replaces the one already shown and adds its own request, so an open panel
    // does not block the action.
    model().openPrep(meeting(1));
    EXPECT_EQ(model().preparationState().prepEvent(), meeting(1));
    ASSERT_EQ(briefs().requests.size(), 2u);
    EXPECT_EQ(briefs().requests.back(), (EntriesRequest{meeting(1), entriesManual, std::nullopt}));
}

TEST_F(BriefEntriesTest, AnsweredRemindersReachTheModelThroughItsBriefHostUntilItEnds)
{
    const auto center = std::make_shared<MemoryBriefReminderCenter>();
    ModelParts parts{.stored = entriesSettings()};
    // The model and the delegate get the same centre, so a snooze made by the model can be read
    // back from the one the test answers through.
    parts.reminders = center;
    open(std::move(parts));
    briefs().isEnabled = true;
    // With a brief loaded for m1, an open answer can show it as it is, which is why no request is
    // expected after it.
    briefs().documents["m1"] = BriefDocument{.eventUID = "m1"};
    BriefNotificationDelegate delegate;
    delegate.setModel(model().briefHost());
    delegate.install(*center);
    // Handles the events an answer may have posted before the checks run. Without this step a
    // check could look at the state too early.
    const auto answer = [&center](BriefReminderAction action) {
        center->respond(BriefReminderResponse{.eventID = "m1", .action = action});
        QCoreApplication::processEvents();
    };

    // Open: the loaded brief as it is, in the raised panel.
    clutter();
    answer(BriefReminderAction::open);
    expectShown(meeting(0));
    EXPECT_TRUE(briefs().requests.empty());

    // Skip and snooze reach the model's feature and its centre.
    answer(BriefReminderAction::skip);
    EXPECT_EQ(briefs().skippedNotifications, (std::set<QString>{"m1"}));
    answer(BriefReminderAction::snooze);
    ASSERT_EQ(center->snoozes.size(), 1u);
    EXPECT_EQ(center->snoozes.front().first.id, QStringLiteral("m1"));

    // Once the model has ended, answers are dropped.
    const std::weak_ptr<BriefFeatureHost> host = model().briefHost();
    // From here on model() and briefs() must not be used, as both dereference the model that is
    // gone. The centre and the delegate outlive it on purpose.
    m_model.reset();
    EXPECT_TRUE(host.expired());
    answer(BriefReminderAction::snooze);
    // Still the one snooze from before the reset: the delegate accepted the answer but had no host
    // left to pass it to.
    EXPECT_EQ(center->snoozes.size(), 1u);
}

// Without adaptive preparation the entry hands the meeting to the agent,
// which first wants a profile checked since launch; the menu's entry is
// titled by the agent's state.
TEST_F(BriefEntriesTest, WithoutAdaptivePreparationTheAgentPreparesAndTitlesTheMenuEntry)
{
    Settings settings = entriesSettings();
    settings.adaptivePrepEnabled = false;
    open({.stored = settings});
    briefs().isEnabled = false;
    EXPECT_EQ(model().prepMenuTitle(meeting(0)), QStringLiteral("Prepare for Meeting…"));
    // The event is the calendar's own, so it is not refused as stale. The request ends in the
    // settings and selects nothing.
    model().briefEntries().prepare(meeting(0), false, false, false);
    EXPECT_EQ(settingsOpened, 1) << "no profile was checked since launch";
    EXPECT_EQ(model().preparationState().prepEvent(), std::nullopt) << "the panel is left as it was";

    Event moved = meeting(0);
    // A start moved by 60 makes the copy differ from the calendar's event while the id stays the
    // same, and the agent reports that as stale.
    moved.start = moved.start + 60;
    model().briefEntries().prepare(moved, false, false, false);
    EXPECT_EQ(model().assistantState().agentFailure(), AgentPrepFailure::stale);

    Settings off = settings;
    off.meetingPrepEnabled = false;
    // The running model takes the new settings at once: the same meeting loses its menu title
    // without a new model.
    model().setSettings(off);
    EXPECT_EQ(model().prepMenuTitle(meeting(0)), std::nullopt);
}

namespace {

// Records each question and answers it as the test says.
class EntriesAlerts final : public AgentPrepAlerts {
public:
    std::vector<AgentPrepAlert> asked;
    // False stands for "Keep current" and true for "Replace". The test changes it between calls.
    bool answer = false;

    // The question is recorded before it is answered, and the answer is given before ask returns.
    // The effects of a choice can therefore be checked right after the call that raised the
    // question.
    void ask(const AgentPrepAlert& alert, std::function<void(bool)> answered) override
    {
        asked.push_back(alert);
        answered(answer);
    }
    // Reports that no file was chosen, so nothing is written.
    void chooseSaveFile(const QString&, std::function<void(std::optional<QString>)> chosen) override { chosen(std::nullopt); }
};

} // namespace

// With briefs off, adaptive preparation takes the request: one run at a time,
// the newest one publishing, and an assistant run of another meeting given
// up only when the user says so.
TEST_F(BriefEntriesTest, AdaptiveRequestsStartOneRunAtATimeAndAskBeforeReplacingTheAssistant)
{
    open();
    briefs().isEnabled = false;
    // Shared with the lifecycle, so the test can read the questions and change the answer while
    // the model uses the same object.
    auto alerts = std::make_shared<EntriesAlerts>();
    model().agentLifecycle().setAlerts(alerts);
    AdaptiveLifecycle& adaptive = model().adaptiveLifecycle();
    // Goes up by one for each run that starts. The test compares it to tell a started run from a
    // refused one.
    const auto generation = [&] { return adaptive.generation(); };

    // A meeting no longer as the calendar has it starts nothing.
    Event moved = meeting(0);
    moved.start = moved.start + 60;
    const qint64 before = generation();
    model().briefEntries().prepareAdaptively(moved, false, false, false);
    EXPECT_EQ(model().assistantState().agentFailure(), AgentPrepFailure::stale);
    EXPECT_EQ(generation(), before);

    // Two quick requests: only the second one's preparation is shown. A run
    // may end before its request returns, so the stages are watched, not
    // read once: the requests open at "Resolving meeting type", and the
    // second run ends at the local checklist with the slot free.
    std::vector<QString> stages;
    QObject::connect(&model().assistantState(), &AgentFeatureState::agentStageChanged, &model(),
        [&] { stages.push_back(model().assistantState().agentStage()); });
    model().briefEntries().prepareAdaptively(meeting(0), false, false, false);
    model().briefEntries().prepareAdaptively(meeting(1), false, false, false);
    // Both requests started a run, though just the newer one gets to publish.
    EXPECT_EQ(generation(), before + 2);
    EXPECT_EQ(model().preparationState().prepEvent(), meeting(1));
    // Both conditions are needed: the artifact shows that a preparation was published, and the
    // free slot that no run is still going which could add to the stages or the history.
    ASSERT_TRUE(settleUntil([&] { return adaptive.adaptiveArtifact().has_value() && !model().agentLifecycle().isRunning(); }));
    // Both requests open at the same stage, yet it is listed once because the signal reports
    // changes. A third entry would mean that the run for m1 had published too.
    EXPECT_EQ(stages, (std::vector<QString>{QStringLiteral("Resolving meeting type"),
                          QStringLiteral("Local checklist · no external updates checked")}));
    EXPECT_EQ(adaptive.adaptiveArtifact()->plan.scope.occurrenceID, "m2");
    ASSERT_TRUE(adaptive.adaptiveWorkspace());
    EXPECT_EQ(adaptive.adaptiveHistory().size(), 1u) << "the second run's checklist only";
    EXPECT_TRUE(adaptive.message().isEmpty());

    // The assistant prepares m2: its own meeting only shows the panel.
    model().assistantState().setAgentRunEventID(QStringLiteral("m2"));
    const qint64 running = generation();
    // Cleared so that the next check proves the call selected m2 again, and not that it was still
    // selected from before.
    model().preparationState().setPrepEvent(std::nullopt);
    model().briefEntries().prepareAdaptively(meeting(1), false, false, false);
    EXPECT_EQ(model().preparationState().prepEvent(), meeting(1));
    EXPECT_TRUE(alerts->asked.empty());
    // A background request for another meeting waits; a foreground one asks.
    model().briefEntries().prepareAdaptively(meeting(0), false, true, false);
    EXPECT_TRUE(alerts->asked.empty());
    model().briefEntries().prepareAdaptively(meeting(0), false, false, false);
    ASSERT_EQ(alerts->asked.size(), 1u);
    EXPECT_EQ(alerts->asked.front(), (AgentPrepAlert{"Replace the current preparation?", "Only one assistant run executes at a time.",
                                          "Replace", "Keep current"}));
    EXPECT_EQ(model().assistantState().agentRunEventID(), QStringLiteral("m2")) << "Keep current";
    // None of the three calls since `running` was taken started a run: not the one for the same
    // meeting, not the background one and not the one the user declined.
    EXPECT_EQ(generation(), running);
    EXPECT_EQ(model().preparationState().prepEvent(), meeting(1));

    alerts->answer = true;
    model().briefEntries().prepareAdaptively(meeting(0), false, false, false);
    // Checked right after the call, which works because the alert answers at once.
    EXPECT_EQ(model().assistantState().agentRunEventID(), std::nullopt) << "Replace cancels the assistant";
    EXPECT_EQ(model().preparationState().prepEvent(), meeting(0));
    // The artifact for m2 may still be in place, so waiting for any artifact could end too early.
    // The occurrence must be m1.
    ASSERT_TRUE(settleUntil([&] {
        return adaptive.adaptiveArtifact() && adaptive.adaptiveArtifact()->plan.scope.occurrenceID == "m1";
    }));
}
