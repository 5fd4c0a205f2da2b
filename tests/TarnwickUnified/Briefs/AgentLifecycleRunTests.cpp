/*
 * Exercises AgentLifecycle from request to stored brief, with a scripted agent, scripted answers
 * to its questions and a fake host around it. A room struct ties these together: a test changes
 * the host, the agent or the queued answers, calls the lifecycle, lets the event loop run until it
 * is idle, then reads the outcome from the shared AgentFeatureState. Foreground cases cover
 * admission, consent, replacement, staleness, planned runs, failures and cancellation; background
 * cases cover which meetings a batch picks, when it stops and how its switch behaves. Many tests
 * first run a consented preparation, so their counts and stored briefs start from that state
 * rather than from nothing.
 */
#include "Briefs/AgentLifecycle.h"

#include "Briefs/AgentFeatureState.h"
#include "TarnwickUnified/Briefs/AgentPrepHostFake.h"
#include "PreparationContract/PrepContract.h"
#include "PreparationContract/PromptCompiler.h"
#include "TestSupport/Coroutines.h"
#include "TestSupport/PreparationFixtures.h"
#include "TestSupport/SyntheticPreparation.h"

#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <deque>

using namespace tarnwick;
using namespace std::chrono_literals;
using tarnwick::testing::AgentPrepHostFake;

namespace {

// An agent whose answer, pace and refusal the test sets.
class RunScriptedAgent final : public AgentPreparing {
public:
    // Read when prepare() returns, not when it starts, so a test may still change it while the
    // agent is held.
    QByteArray answer = tarnwick::testing::syntheticEventOnlyAnswer("Confirm the prior follow-up.");
    // While true, prepare() stays suspended until the test clears this or the run is stopped,
    // which keeps a run in progress for as long as the test needs.
    bool hold = false;
    std::optional<AssistantCallBlock> refusal;
    // Counts calls to prepare(), including the one made by consentOnce(), so a later run that
    // never reaches the agent leaves it at 1.
    int started = 0;

    // Reports progress, waits out the hold by polling every 2 ms, then picks one outcome. The hold
    // loop also ends on a stop request, otherwise a cancelled run would stay suspended while hold
    // is true.
    QCoro::Task<Outcome> prepare(PrepRequest, ContextProfile, AgentEnvironmentMap, AgentStreamCollector::Progress progress,
                                 std::stop_token stop) override
    {
        ++started;
        co_await progress("Agent working");
        while (hold && !stop.stop_requested())
            co_await QCoro::sleepFor(2ms);
        // Checked before the stop request, so with both present the refusal is what the lifecycle
        // receives.
        if (refusal)
            co_return Failure{GuardedCallError<AgentAdapterError>(*refusal)};
        if (stop.stop_requested())
            co_return Failure{GuardedCallError<AgentAdapterError>(GuardedCallCancelled{})};
        co_return AgentParsedResult{answer, QStringLiteral("session-1"), {}};
    }
};

// Questions answered in the order the test queued the answers; each one asked is kept.
class ScriptedAlerts final : public AgentPrepAlerts {
public:
    std::vector<AgentPrepAlert> asked;
    std::deque<bool> answers;
    // A test calls an entry here itself to deliver an answer late, after the conditions behind the
    // question have changed.
    std::vector<std::function<void(bool)>> open; // answered later when no answer is queued

    // With an answer queued, the callback runs inside this call, so whatever it starts is already
    // under way when the lifecycle call returns. Tests rely on that when they check the running
    // meeting straight after the request.
    void ask(const AgentPrepAlert& alert, std::function<void(bool)> answered) override
    {
        asked.push_back(alert);
        if (answers.empty()) {
            open.push_back(std::move(answered));
            return;
        }
        const bool answer = answers.front();
        // Removed before the callback runs, so a further question raised from inside it takes the
        // next answer and not this one again.
        answers.pop_front();
        answered(answer);
    }
    // Answers at once that no file was chosen.
    void chooseSaveFile(const QString&, std::function<void(std::optional<QString>)> chosen) override { chosen(std::nullopt); }
};

// The wired-up fixture for a single test. Members are built in declaration order and destroyed in
// reverse, so state and host must stay above lifecycle, which is constructed from them.
struct AgentRunRoom {
    AgentFeatureState state;
    AgentPrepHostFake host;
    std::shared_ptr<RunScriptedAgent> agent = std::make_shared<RunScriptedAgent>();
    std::shared_ptr<ScriptedAlerts> alerts = std::make_shared<ScriptedAlerts>();
    AgentLifecycle lifecycle{state, host};
    Event meeting = tarnwick::testing::syntheticMeeting();
    // Needs its own id, because briefs and run keys are looked up by meeting id; with the shared
    // id a run for it could not be told from a run for the first meeting.
    Event other = [] {
        Event event = tarnwick::testing::syntheticMeeting(tarnwick::testing::syntheticMeetingStart + 3600);
        event.id = "second-meeting";
        return event;
    }();
    // Carries a checked time, since a profile without one is sent to the settings instead of being
    // run.
    ContextProfile profile = [] {
        ContextProfile made = tarnwick::testing::syntheticContextProfile(PrepAssistant::claude);
        made.checkedAt = Instant::fromUnixSeconds(1773300000);
        return made;
    }();

    AgentRunRoom()
    {
        host.agent = agent;
        host.currentSettings.prepAssistant = PrepAssistant::claude;
        host.currentSettings.meetingPrepEnabled = true;
        host.currentSettings.assistantEnabled = true;
        // Admission compares a request with this list, so a test makes a request outdated either
        // by altering the event it passes or by replacing the list.
        host.eligible = {meeting, other};
        state.setAgentProfiles({profile});
        lifecycle.setAlerts(alerts);
    }

    // Lets the event loop turn in 1 ms sleeps until the run ends. After 2000 rounds it gives up
    // without failing, so a run that hangs shows up in the expectations that follow.
    void finish()
    {
        for (int i = 0; i < 2000 && lifecycle.isRunning(); ++i)
            tarnwick::testing::runTask(QCoro::sleepFor(1ms));
    }
    // Gives consent for the room's profile by running one full preparation. Afterwards the first
    // meeting has a stored brief, the agent has been started once, and the list of asked questions
    // is empty, so tests count new questions from zero. Set failures, refusals and holds after
    // this call, or they would hit this run instead.
    void consentOnce()
    {
        alerts->answers.push_back(true);
        lifecycle.prepareWithAgent(meeting, false, false);
        finish();
        alerts->asked.clear();
    }
};

} // namespace

TEST(AgentLifecycleRun, AdmissionRefusesAChangedMeetingAndSendsAnUncheckedProfileToTheSettings)
{
    AgentRunRoom room;
    Event moved = room.meeting;
    // The host still lists the original start, so the same id with a start 600 later no longer
    // matches and is refused as stale.
    moved.start = moved.start + 600;
    room.lifecycle.prepareWithAgent(moved, false, false);
    EXPECT_EQ(room.state.agentFailure(), AgentPrepFailure::stale);
    EXPECT_EQ(room.host.panelShown, 0);
    EXPECT_EQ(room.host.settingsOpened, 0);

    // An unchecked profile opens the settings for a foreground and a background request alike, and
    // it is not recorded as a failure.
    for (const bool background : {false, true}) {
        AgentRunRoom unchecked;
        ContextProfile fresh = unchecked.profile;
        fresh.checkedAt.reset();
        unchecked.state.setAgentProfiles({fresh});
        unchecked.lifecycle.prepareWithAgent(unchecked.meeting, false, background);
        EXPECT_EQ(unchecked.host.settingsOpened, 1) << background;
        EXPECT_EQ(unchecked.state.agentFailure(), std::nullopt);
        EXPECT_EQ(unchecked.agent->started, 0);
    }
}

TEST(AgentLifecycleRun, ConsentIsAskedOncePerFingerprintAndAConsentedRunStoresItsBrief)
{
    AgentRunRoom room;
    // Declined: nothing runs.
    room.alerts->answers.push_back(false);
    // The two flags are refresh and background, in that order.
    room.lifecycle.prepareWithAgent(room.meeting, false, false);
    ASSERT_EQ(room.alerts->asked.size(), 1u);
    EXPECT_EQ(room.alerts->asked[0].message, "Prepare with " + enumTitle(PrepAssistant::claude) + "?");
    EXPECT_TRUE(room.alerts->asked[0].informativeText.startsWith(
        "Share this selected meeting’s title, dates, minimized description and up to 30 participant names/emails with your "
        "configured provider. Approved sources: work-notes.\n\n"));
    EXPECT_TRUE(room.alerts->asked[0].informativeText.contains("leave this computer"));
    EXPECT_TRUE(room.alerts->asked[0].informativeText.contains("\n\nPreview: Synthetic planning sync · "));
    EXPECT_EQ(room.state.agentStage(), "Cancelled");
    EXPECT_EQ(room.agent->started, 0);

    // A background request never asks.
    room.lifecycle.prepareWithAgent(room.meeting, false, true);
    // No answer is queued here, but asking would still have added an entry, so an unchanged count
    // proves that no question was raised.
    EXPECT_EQ(room.alerts->asked.size(), 1u);

    // Accepted: the run stores its brief under the meeting and shows it.
    room.alerts->answers.push_back(true);
    room.lifecycle.prepareWithAgent(room.meeting, false, false);
    room.finish();
    EXPECT_EQ(room.state.agentStage(), "Limited context · review the draft");
    ASSERT_TRUE(room.state.agentBriefs().contains(room.meeting.id));
    EXPECT_EQ(room.state.agentBrief(), room.state.agentBriefs().at(room.meeting.id));
    EXPECT_EQ(room.lifecycle.runKeys().count(room.meeting.id), 1u);
    EXPECT_EQ(room.state.agentRunEventID(), std::nullopt);

    // The same fingerprint is not asked again; a changed one is.
    room.lifecycle.prepareWithAgent(room.meeting, true, false);
    room.finish();
    // Two questions so far: the declined one and the accepted one. The refresh just before added
    // none because the accepted fingerprint still applies.
    EXPECT_EQ(room.alerts->asked.size(), 2u);
    ContextProfile changed = room.profile;
    // Consent belongs to the fingerprint, so changing it alone brings the question back. The
    // queued refusal then keeps a new run from starting.
    changed.fingerprint = "synthetic-policy-v2";
    room.state.setAgentProfiles({changed});
    room.alerts->answers.push_back(false);
    room.lifecycle.prepareWithAgent(room.meeting, false, false);
    EXPECT_EQ(room.alerts->asked.size(), 3u);
}

TEST(AgentLifecycleRun, OneRunAtATimeAskedBeforeItIsReplaced)
{
    AgentRunRoom room;
    room.consentOnce();
    // Set only after consentOnce(), whose own run would otherwise never finish and would use up
    // the whole wait.
    room.agent->hold = true;
    room.lifecycle.prepareWithAgent(room.meeting, true, false);
    ASSERT_TRUE(room.lifecycle.isRunning());
    // Taken after the run has started, so the next check measures just the repeated request.
    const int shown = room.host.panelShown;

    // The running meeting asked again shows its panel; from the background, nothing.
    room.lifecycle.prepareWithAgent(room.meeting, false, false);
    EXPECT_EQ(room.host.panelShown, shown + 1);
    room.lifecycle.prepareWithAgent(room.other, false, true);
    EXPECT_TRUE(room.alerts->asked.empty());

    // "Keep current" leaves the run; "Replace" cancels it and starts the other meeting.
    room.alerts->answers.push_back(false);
    room.lifecycle.prepareWithAgent(room.other, false, false);
    ASSERT_EQ(room.alerts->asked.size(), 1u);
    EXPECT_EQ(room.alerts->asked[0].message, "Replace the current preparation?");
    EXPECT_EQ(room.alerts->asked[0].informativeText, "Only one assistant run executes at a time.");
    EXPECT_EQ(room.alerts->asked[0].cancelTitle, "Keep current");
    EXPECT_EQ(room.state.agentRunEventID(), room.meeting.id);

    // One answer is enough: both meetings use the profile that already has consent. If consent
    // were asked again, that question would find the queue empty, stay open, and the other meeting
    // would not start.
    room.alerts->answers.push_back(true);
    room.lifecycle.prepareWithAgent(room.other, false, false);
    EXPECT_EQ(room.state.agentRunEventID(), room.other.id);
    room.agent->hold = false;
    room.finish();
    EXPECT_TRUE(room.state.agentBriefs().contains(room.other.id));
    // The replaced run was cancelled, and its end must not leave a failure on the run that took
    // its place.
    EXPECT_EQ(room.state.agentFailure(), std::nullopt);
}

TEST(AgentLifecycleRun, AnAnswerToAnOutdatedQuestionStartsNothing)
{
    AgentRunRoom room;
    room.lifecycle.prepareWithAgent(room.meeting, false, false); // the consent stays open
    ASSERT_EQ(room.alerts->open.size(), 1u);
    Event moved = room.meeting;
    moved.start = moved.start + 600;
    // The meeting moves while the question is open, so the request that the question was about no
    // longer matches the calendar. The yes that follows must be checked against the list as it is
    // now.
    room.host.eligible = {moved};
    room.alerts->open[0](true);
    EXPECT_EQ(room.agent->started, 0);
    EXPECT_FALSE(room.lifecycle.isRunning());
}

TEST(AgentLifecycleRun, WhatChangesUnderARunMakesItStaleAndKeepsTheEarlierBrief)
{
    // Each change lands as the saved context is read for the given time:
    // the first read is before the agent runs, the second after it.
    const struct Case {
        const char* name;
        int read;
        std::function<void(AgentRunRoom&)> meanwhile;
    } cases[] = {
        {"participation edited", 2, [](AgentRunRoom& r) { r.host.participation = Participation::owner; }},
        {"local context switched", 2, [](AgentRunRoom& r) { r.host.currentSettings.localMeetingContextEnabled = true; }},
        {"assistant changed while the agent worked", 1,
         [](AgentRunRoom& r) { r.host.currentSettings.prepAssistant = PrepAssistant::codex; }},
        {"calendar revision", 2, [](AgentRunRoom& r) { ++r.host.revision; }},
    };
    for (const auto& c : cases) {
        AgentRunRoom room;
        room.consentOnce();
        // A copy, so it still holds the first brief if the refresh were to overwrite the stored
        // one.
        const auto earlier = room.state.agentBriefs().at(room.meeting.id);
        // Gives the refresh a different text, so that a wrongly stored result would differ from
        // the earlier brief and fail the comparison.
        room.agent->answer = tarnwick::testing::syntheticEventOnlyAnswer("A newer summary.");
        int reads = 0;
        // Installed after consentOnce(), so reads are counted from the refresh alone. With read
        // set to 2, the first read passes untouched and the change lands on the second, once the
        // agent has answered.
        room.host.onContextRead = [&] {
            if (++reads == c.read)
                c.meanwhile(room);
        };
        room.lifecycle.prepareWithAgent(room.meeting, true, false);
        room.finish();
        EXPECT_EQ(room.state.agentFailure(), AgentPrepFailure::stale) << c.name;
        EXPECT_EQ(room.state.agentStage(), message(AgentPrepFailure::stale)) << c.name;
        EXPECT_EQ(room.state.agentBriefs().at(room.meeting.id), earlier) << c.name;
    }
}

TEST(AgentLifecycleRun, APlannedRunResearchesUnderThePlanAndIsAdoptedBeforeItIsStored)
{
    CompiledPrepPlan plan = tarnwick::testing::compiledPlan();
    plan.participation = Participation::unknown;
    const struct Case {
        const char* name;
        // The role written into the plan; empty stands for a plan that carries none.
        std::optional<Participation> planned;
        // What the host reports when asked to adopt the result; empty means that it accepts.
        std::optional<AgentPrepFailure> adoption;
        // The failure the run must end with; empty means that the brief must be stored.
        std::optional<AgentPrepFailure> failure;
    } cases[] = {
        {"adopted", Participation::unknown, std::nullopt, std::nullopt},
        {"a plan of an older decoder counts as unknown", std::nullopt, std::nullopt, std::nullopt},
        {"compiled for another role", Participation::owner, std::nullopt, AgentPrepFailure::stale},
        {"adoption refused", Participation::unknown, AgentPrepFailure::cacheUnavailable, AgentPrepFailure::cacheUnavailable},
    };
    for (const auto& c : cases) {
        AgentRunRoom room;
        room.consentOnce();
        // Removes the brief left by consentOnce(), so finding one afterwards proves that the
        // planned run stored it.
        room.state.setAgentBriefs({});
        // Noted after the consent run, so only a change made by the planned run would be seen.
        const int cleared = room.host.adaptiveCleared;
        room.host.adoptionFailure = c.adoption;
        CompiledPrepPlan made = plan;
        made.participation = c.planned;
        room.lifecycle.prepareWithAgent(room.meeting, false, false, made);
        room.finish();
        EXPECT_EQ(room.host.adaptiveCleared, cleared) << c.name << ": the panel keeps its adaptive content";
        EXPECT_EQ(room.state.agentFailure(), c.failure) << c.name;
        // Stored exactly when no failure is expected. In the refused case the agent's answer was
        // fine, yet nothing is kept, which shows that adoption comes before storing.
        EXPECT_EQ(room.state.agentBriefs().contains(room.meeting.id), !c.failure) << c.name;
        if (c.failure)
            continue;
        ASSERT_EQ(room.host.adopted.size(), 1u) << c.name;
        // The host receives the plan unchanged, including an empty role: treating it as unknown
        // does not rewrite the plan.
        EXPECT_EQ(room.host.adopted[0].second, made) << c.name;
        const auto& brief = room.state.agentBriefs().at(room.meeting.id);
        EXPECT_EQ(room.host.adopted[0].first, brief) << c.name;
        // The key of the same meeting without a plan. The brief carries a key derived from this
        // one and the plan, while runKeys() keeps the plain one, so the two must not be swapped.
        const auto plain = PrepContract::key(room.meeting, room.host.preparationBinding(room.meeting), room.profile, Participation::unknown);
        EXPECT_EQ(brief.cacheKey, PromptCompiler::cacheKey(*plain, made)) << c.name << ": kept under the plan's key";
        EXPECT_EQ(room.lifecycle.runKeys().at(room.meeting.id), *plain) << c.name;
    }
}

TEST(AgentLifecycleRun, FailuresCancellationAndTheDowngradeGuard)
{
    {   // A cancel mid-run leaves no failure and ignores the late result.
        AgentRunRoom room;
        room.consentOnce();
        room.agent->hold = true;
        room.agent->answer = tarnwick::testing::syntheticEventOnlyAnswer("Late.");
        room.lifecycle.prepareWithAgent(room.meeting, true, false);
        room.lifecycle.cancelPreparation();
        room.agent->hold = false;
        // Waits a fixed 20 rounds because finish() returns as soon as no run is active. The agent
        // polls every 2 ms, so its late answer has time to arrive and be ignored.
        for (int i = 0; i < 20; ++i)
            tarnwick::testing::runTask(QCoro::sleepFor(1ms));
        EXPECT_EQ(room.state.agentStage(), "Preparation cancelled");
        EXPECT_EQ(room.state.agentFailure(), std::nullopt);
        EXPECT_NE(room.state.agentBriefs().at(room.meeting.id).candidate.summary.text, "Late.");
    }
    {   // The shared guard's refusal is a safety pause in its own words.
        AgentRunRoom room;
        room.consentOnce();
        room.agent->refusal = AssistantCallBlock{AssistantCallBlock::Reason::manual, AssistantCallPool::external, std::nullopt};
        room.lifecycle.prepareWithAgent(room.meeting, true, false);
        room.finish();
        EXPECT_EQ(room.state.agentFailure(), AgentPrepFailure::safetyPaused);
        // The stage shows the description of the block itself, not the general message for the
        // failure.
        EXPECT_EQ(room.state.agentStage(), room.agent->refusal->errorDescription());
    }
    {   // A changed installation fails before the agent starts.
        AgentRunRoom room;
        room.consentOnce();
        room.host.runtimeFailure = AgentPrepFailure::bindingChanged;
        room.lifecycle.prepareWithAgent(room.meeting, true, false);
        room.finish();
        EXPECT_EQ(room.state.agentFailure(), AgentPrepFailure::bindingChanged);
        // The one start is the consent run; the refresh failed before reaching the agent.
        EXPECT_EQ(room.agent->started, 1);
    }
    {   // A refresh never trades a sourced brief for a thinner one.
        AgentRunRoom room;
        room.consentOnce();
        auto sourced = room.state.agentBriefs().at(room.meeting.id);
        // Marks the stored brief as backed by context, while the agent's scripted answer is still
        // event-only. The refresh therefore brings less than what is stored.
        sourced.coverage = "context_backed";
        room.state.setAgentBriefs({{room.meeting.id, sourced}});
        room.lifecycle.prepareWithAgent(room.meeting, true, false);
        room.finish();
        EXPECT_EQ(room.state.agentStage(), "Refresh returned less context; previous sourced prep preserved");
        EXPECT_EQ(room.state.agentBriefs().at(room.meeting.id), sourced);
        // Keeping the older brief is a normal outcome, reported through the stage alone.
        EXPECT_EQ(room.state.agentFailure(), std::nullopt);
    }
}

namespace {

// A room whose calendar holds upcoming meetings, consent given, and whose
// entry hands each request to the agent as the model's does.
struct BackgroundRoom : AgentRunRoom {
    BackgroundRoom()
    {
        // Puts the clock 7200 before the first meeting, so an event is upcoming when its offset
        // from that meeting is above -7200.
        host.now = tarnwick::testing::syntheticMeetingStart - 7200;
        // The lambda holds the address of this room, so a room must not be copied or moved.
        host.entry = [this](const Event& event, bool refresh, bool background) {
            lifecycle.prepareWithAgent(event, refresh, background);
        };
        consentOnce();
        // Starts the record empty, so that tests see just the meetings requested by the batch.
        host.prepared.clear();
        Settings on = host.currentSettings;
        // Set directly on the settings, because setBackgroundPreparation() would raise its
        // question and could start a batch.
        on.prepBackgroundNextTwo = true;
        host.currentSettings = on;
    }
    // The offset counts from the first meeting's start, not from the host's clock: 600 means 600
    // after that meeting, or 7800 after now.
    static Event upcoming(const QString& id, double offset)
    {
        Event event = tarnwick::testing::syntheticMeeting(tarnwick::testing::syntheticMeetingStart + offset);
        event.id = id;
        return event;
    }
    // Watches the batch as well as the run, since a batch can still have a meeting to go when no
    // run is active. Like finish(), it stops waiting after 2000 rounds without reporting it.
    void finishBatch()
    {
        for (int i = 0; i < 2000 && (lifecycle.isBackgroundRunning() || lifecycle.isRunning()); ++i)
            tarnwick::testing::runTask(QCoro::sleepFor(1ms));
    }
};

} // namespace

TEST(AgentLifecycleBackground, OnlyTheNextTwoUpcomingMeetingsThatNeedItArePreparedOneAtATime)
{
    BackgroundRoom room;
    // An offset of -8000 lies 800 before the host's clock, so this meeting has begun. The all-day
    // and context events at 100 would come second if they counted.
    Event started = BackgroundRoom::upcoming("started", -8000);
    Event allDay = BackgroundRoom::upcoming("all-day", 100);
    allDay.allDay = true;
    Event context = BackgroundRoom::upcoming("context", 100);
    context.category = Category::context;
    room.host.eligible = {room.meeting, started, allDay, context, BackgroundRoom::upcoming("b-second", 600),
                          BackgroundRoom::upcoming("a-second", 600), BackgroundRoom::upcoming("third", 1200)};
    // The first upcoming meeting already has a brief under its current key.
    room.lifecycle.scheduleBackgroundPreparation();
    room.finishBatch();
    // The next two are the first meeting at offset 0 and a-second at 600. It shares its start with
    // b-second, and the id decides, not the list order. The first meeting takes one of the two
    // places although it needs no run, so neither b-second nor third moves up.
    EXPECT_EQ(room.host.prepared, (std::vector<QString>{"a-second"}));
    EXPECT_TRUE(room.state.agentBriefs().contains("a-second"));
    EXPECT_TRUE(room.alerts->asked.empty());

    // A role edited after its brief prepares it again, once.
    room.host.prepared.clear();
    room.state.setAgentParticipationStale({room.meeting.id});
    room.lifecycle.scheduleBackgroundPreparation();
    room.finishBatch();
    EXPECT_EQ(room.host.prepared, (std::vector<QString>{room.meeting.id}));
    room.host.prepared.clear();
    // The same mark is set again, yet the key has not changed since the last attempt. Without that
    // memory, a mark that stays set would start a new run on every schedule.
    room.state.setAgentParticipationStale({room.meeting.id});
    room.lifecycle.scheduleBackgroundPreparation();
    room.finishBatch();
    EXPECT_TRUE(room.host.prepared.empty()) << "already attempted under this key";
}

TEST(AgentLifecycleBackground, AFailureStopsTheBatchAndBriefsOrNoConsentStartNone)
{
    {
        BackgroundRoom room;
        room.host.eligible = {BackgroundRoom::upcoming("one", 600), BackgroundRoom::upcoming("two", 1200)};
        room.host.runtimeFailure = AgentPrepFailure::bindingChanged;
        room.lifecycle.scheduleBackgroundPreparation();
        room.finishBatch();
        // The host records a meeting when it is requested, so the failed one is listed; the
        // absence of two shows that the batch ended there.
        EXPECT_EQ(room.host.prepared, (std::vector<QString>{"one"}));
        EXPECT_EQ(room.state.agentFailure(), AgentPrepFailure::bindingChanged);
    }
    // Each round blocks the batch for one reason: first meeting briefs are on while consent holds,
    // then briefs are off but the changed fingerprint has no consent.
    for (const bool briefs : {true, false}) {
        BackgroundRoom room;
        room.host.eligible = {BackgroundRoom::upcoming("one", 600)};
        room.host.briefsOn = briefs;
        if (!briefs) {
            ContextProfile changed = room.profile;
            changed.fingerprint = "synthetic-policy-v2";
            room.state.setAgentProfiles({changed});
        }
        room.lifecycle.scheduleBackgroundPreparation();
        room.finishBatch();
        EXPECT_TRUE(room.host.prepared.empty()) << (briefs ? "meeting briefs on" : "no consent for this profile");
    }
}

TEST(AgentLifecycleBackground, TheSwitchAsksBeforeItTurnsOnAndOffCancelsOnlyABackgroundRun)
{
    {   // Without consent in this launch it stays off.
        AgentRunRoom room;
        room.lifecycle.setBackgroundPreparation(true);
        EXPECT_EQ(room.state.agentStage(), AgentLifecycle::backgroundRefusedStage);
        EXPECT_FALSE(room.host.currentSettings.prepBackgroundNextTwo);
    }
    BackgroundRoom room;
    // The room starts with the setting on, so it is turned off here to let the switch be tested
    // from the off position.
    room.host.currentSettings.prepBackgroundNextTwo = false;
    room.host.eligible = {room.meeting, BackgroundRoom::upcoming("one", 600)}; // the first is prepared already
    room.alerts->answers.push_back(false);
    room.lifecycle.setBackgroundPreparation(true);
    ASSERT_EQ(room.alerts->asked.size(), 1u);
    EXPECT_EQ(room.alerts->asked[0].message, "Prepare the next two meetings automatically?");
    EXPECT_FALSE(room.host.currentSettings.prepBackgroundNextTwo);

    // Holds the agent before the switch is accepted, because accepting starts the batch inside the
    // call and the run must still be active for the checks below.
    room.agent->hold = true;
    room.alerts->answers.push_back(true);
    room.lifecycle.setBackgroundPreparation(true);
    EXPECT_TRUE(room.host.currentSettings.prepBackgroundNextTwo);
    ASSERT_EQ(room.state.agentRunEventID(), "one");
    EXPECT_TRUE(room.lifecycle.runIsBackground());
    ASSERT_TRUE(room.lifecycle.runTask());
    // Keeps a handle on the cancelled run after the lifecycle has let go of it, so the test can
    // still see it stopped and finished.
    const FeatureTask background = *room.lifecycle.runTask();

    // Off during the background run cancels it.
    room.lifecycle.setBackgroundPreparation(false);
    EXPECT_TRUE(background.cancelled());
    EXPECT_FALSE(room.host.currentSettings.prepBackgroundNextTwo);
    EXPECT_EQ(room.state.agentRunEventID(), std::nullopt);
    EXPECT_EQ(room.state.agentStage(), "Preparation cancelled");
    EXPECT_FALSE(room.lifecycle.isBackgroundRunning());

    // After a foreground admission the switch leaves the run alone.
    room.lifecycle.prepareWithAgent(room.meeting, true, false);
    ASSERT_EQ(room.state.agentRunEventID(), room.meeting.id);
    room.lifecycle.setBackgroundPreparation(false);
    EXPECT_EQ(room.state.agentRunEventID(), room.meeting.id);
    room.agent->hold = false;
    room.finish();
    // The cancelled run is let go, not awaited: it ends on its own, and the
    // batch that waited on it resumes from the event loop after that.
    for (int i = 0; i < 2000 && !background.finished(); ++i)
        tarnwick::testing::runTask(QCoro::sleepFor(1ms));
    EXPECT_TRUE(background.finished());
    // One more turn of the event loop lets the waiting batch resume while the room it belongs to
    // still exists.
    tarnwick::testing::runTask(QCoro::sleepFor(1ms));
}
