/*
 * Drives the agent, adaptive and preparation lifecycles, mostly over fakes, to pin down how they
 * hand work to each other and what they drop when something newer takes over. The preparation
 * lifecycle writes to the panel state and passes a calendar reset on to the agent lifecycle, which
 * reaches the adaptive one through its host. Two tests use a whole model instead, to see that
 * writes and saved roles arrive in its state. The greeting tests follow one inference from its
 * pending fact through the model's answer to the saved name, and interrupt it while it waits for a
 * key or for the model.
 */
#include "AppModel/AdaptiveLifecycle.h"
#include "Briefs/AgentFeatureState.h"
#include "TarnwickUnified/Briefs/AgentPrepHostFake.h"
#include "Briefs/AgentLifecycle.h"
#include "AppModel/ModelBriefHost.h"
#include "AdaptiveStorage/MemoryAdaptiveWorkspaces.h"
#include "MeetingBriefs/PreferenceStore.h"
#include "AppModel/PreparationFeatureState.h"
#include "AppModel/PreparationHost.h"
#include "AppModel/PreparationLifecycle.h"
#include "TestSupport/RecordingBriefFeature.h"
#include "ContextStore/MeetingContextController.h"
#include "ContextStore/NativeMeetingContextStore.h"
#include "Briefs/MemoryMorningBriefFeature.h"
#include "AppModelFixture.h"
#include "PreparationHostFake.h"
#include "SyntheticIntelligence.h"
#include "TarnwickUnified/ContextStore/HoldingContextKeys.h"
#include "TestSupport/AwaitTask.h"


#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::testing;


// Together the two calls bring the agent's generation to 2, and the adaptive generation keeps step
// because the agent forwards to it through AdaptiveAgentHost. The test makes no call on the
// adaptive lifecycle itself, so a lost forward would show as a lower count. The run ID is set
// beforehand so that its removal can be seen.
TEST(AgentLifecycle, CancelSupersedesAgentAndAdaptiveRunsWithoutAModel)
{
    AgentFeatureState state;
    AdaptiveLifecycle adaptive;
    AdaptiveAgentHost agentHost{adaptive};
    AgentLifecycle agent(state, agentHost);
    state.setAgentRunEventID(QStringLiteral("e1"));

    agent.cancelPreparation();
    agent.resetForCalendarChange();
    EXPECT_EQ(agent.generation(), 2);
    EXPECT_EQ(adaptive.generation(), 2) << "adaptive runs go through the agent";
    EXPECT_FALSE(state.agentRunEventID());
}


// The steps build on one another: docking needs a prepared meeting, restoring needs the pin that
// docking set, and the reset at the end needs something to clear. Moving one step changes what the
// later counts mean.
TEST(PreparationLifecycle, PinsRestoresAndResetsThroughItsHostWithoutAModel)
{
    FakePreparationHost host;
    PreparationFeatureState panel;
    AgentFeatureState agentState;
    AdaptiveLifecycle adaptive;
    AdaptiveAgentHost agentHost{adaptive};
    AgentLifecycle agents(agentState, agentHost);
    PreparationLifecycle lifecycle(host, panel, agents);
    const Event standup{.id = "e1", .calendarID = "work", .title = "Standup"};
    host.events = {standup};
    host.briefs.isEnabled = true;

    lifecycle.dockPanel();
    EXPECT_FALSE(panel.presentation().docked()) << "without a meeting there is nothing to dock";

    lifecycle.prepare(standup);
    EXPECT_FALSE(host.morningOpen) << "the morning brief gives way to the meeting";
    // Set by hand so that the next call has a hover state to end; a docked panel must not also
    // count as hovered.
    panel.setPresentationHovered(true);
    lifecycle.dockPanel();
    EXPECT_TRUE(panel.presentation().docked());
    EXPECT_FALSE(panel.presentation().hovered());
    // The pin holds a scope and an occurrence, not a copy of the event: calendar "work" becomes
    // "scope:work" and the event ID becomes the occurrence. Restoring therefore has to find the
    // event in the host's list again, which is why emptying that list below matters.
    EXPECT_EQ(panel.pinnedPrepIdentity(), (MeetingPresentationIdentity{.scopeID = "scope:work", .occurrenceID = "e1"}));
    lifecycle.restorePanel();
    ASSERT_TRUE(panel.pinnedPrepIdentity());
    EXPECT_EQ(panel.pinnedPrepIdentity()->scopeID, "scope:work");
    // One open came from prepare and one from restorePanel; docking in between opened nothing.
    EXPECT_EQ(host.opens, 2);

    host.events.clear();
    lifecycle.restorePanel();
    EXPECT_EQ(host.opens, 2) << "a pinned meeting that is gone is not reopened";
    EXPECT_EQ(panel.prepMessage(), "This meeting is no longer available. Open another meeting to prepare it.");
    EXPECT_TRUE(host.messages.isEmpty()) << "the panel reports it, not the action message";

    // A calendar change reaches past the panel into the morning state, the brief feature, the
    // saved context and the agent runs. The counts of exactly 1 also show that no part is reset
    // twice.
    lifecycle.resetForCalendarChange();
    EXPECT_FALSE(panel.pinnedPrepIdentity());
    EXPECT_FALSE(panel.prepEvent());
    EXPECT_EQ(host.morning.resets, 1);
    EXPECT_EQ(host.briefs.calendarResets, 1);
    EXPECT_EQ(host.context.contextResets, 1);
    EXPECT_EQ(agents.generation(), 1);
}

TEST_F(AppModelTest, LifecycleWritesReachTheModelsChanges)
{
    AppModel& model = make();
    const auto changes = countSignal(&model, &AppModel::changes);
    // The lifecycle's own signal is counted apart from the model's general one, because writing an
    // equal value must not announce a new status. The text written below equals the starting
    // value.
    const auto status = countSignal(&model.preparationLifecycle(), &PreparationLifecycle::privateCacheStatusChanged);

    model.preparationLifecycle().setPrivateCacheStatus(QStringLiteral("Temporary summaries"));
    model.adaptiveLifecycle().setMessage(QStringLiteral("Saved"));
    EXPECT_EQ(*changes, 2);
    EXPECT_EQ(*status, 0) << "the status was already that";
    EXPECT_EQ(model.adaptiveLifecycle().syncStatus(), "Off");
}

// A running preparation was started for the earlier role, so a saved role raises the revision, by
// which a late result is known to be outdated, and ends the busy state. The chosen role is then
// compared with the one in the shown preparation: listener against owner marks "e1", and owner
// against owner takes the mark away again.
TEST(PreparationLifecycle, ASavedParticipationDropsThePanelsRunAndMarksItsPreparationByItsRole)
{
    FakePreparationHost host;
    PreparationFeatureState panel;
    AgentFeatureState agentState;
    AdaptiveLifecycle adaptive;
    AdaptiveAgentHost agentHost{adaptive};
    AgentLifecycle agents(agentState, agentHost);
    PreparationLifecycle lifecycle(host, panel, agents);
    const Event review{.id = "e1", .calendarID = "work", .title = "Review"};
    MeetingPrep prep{.eventID = "e1", .participation = Participation::owner};

    // Another meeting's panel is left alone.
    lifecycle.applyParticipation(review, Participation::listener);
    EXPECT_TRUE(panel.prepParticipationStale().isEmpty());

    panel.setPrepEvent(review);
    panel.setPrep(prep);
    panel.setPrepBusy(true);
    const auto revision = lifecycle.revision();
    lifecycle.applyParticipation(review, Participation::listener);
    EXPECT_EQ(lifecycle.revision(), revision + 1);
    EXPECT_FALSE(panel.prepBusy());
    EXPECT_TRUE(panel.prepParticipationStale().contains("e1"));
    EXPECT_EQ(panel.prepMessage(), "Participation changed. Refresh preparation to use your current choice.");

    // Emptied by hand, so the last check shows that a matching role writes no message. It does not
    // show that the lifecycle removes an earlier one.
    panel.setPrepMessage({});
    lifecycle.applyParticipation(review, Participation::owner);
    EXPECT_FALSE(panel.prepParticipationStale().contains("e1"));
    EXPECT_TRUE(panel.prepMessage().isEmpty());
}

// A brief without a role is compared as if made for unknown: choosing unknown matches and leaves
// no mark, choosing owner differs and marks "e1". With an adaptive artifact for the same
// occurrence its plan's role decides, so listener against unknown is marked although the brief
// alone would match.
TEST_F(AppModelTest, ASavedParticipationMarksAgentPreparationMadeForAnotherRoleWithNoneCountingAsUnknown)
{
    AppModel& model = make();
    InMemoryPreferenceStore preferences;
    MemoryAdaptiveWorkspaces workspaces;
    ModelBriefHost host(model, {.preferences = preferences, .workspaces = workspaces, .revealFile = {}});
    const Event review{.id = "e1", .calendarID = "work", .title = "Review"};
    model.assistantState().setAgentBriefs({{"e1", ValidatedBrief{}}});

    struct Case {
        const char* name;
        Participation chosen;
        std::optional<Participation> adaptive;
        bool expected;
    } const cases[] = {
        {"agent brief without a role, unknown chosen", Participation::unknown, std::nullopt, false},
        {"agent brief without a role, owner chosen", Participation::owner, std::nullopt, true},
        {"adaptive plan for another role", Participation::unknown, Participation::listener, true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        std::optional<PrepArtifactV2> artifact;
        if (test.adaptive) {
            artifact.emplace();
            artifact->plan.scope.occurrenceID = "e1";
            artifact->plan.participation = test.adaptive;
        }
        // Runs for an empty artifact too, because the cases share one model and none may depend on
        // what the case before it left behind.
        model.adaptiveLifecycle().setAdaptiveArtifact(artifact);
        host.participationSaved(review, test.chosen);
        EXPECT_EQ(model.assistantState().agentParticipationStale().contains("e1"), test.expected);
    }
    // Marking by ID needs neither a known event nor a role to compare, and it must reach the
    // agent's set as well as the panel's.
    host.markParticipationStale("e2");
    EXPECT_TRUE(model.assistantState().agentParticipationStale().contains("e2"));
    EXPECT_TRUE(model.preparationState().prepParticipationStale().contains("e2"));
}

// ---- Greeting inference over the saved context --------------------------------------------------

namespace {

// The key is the binding and the address joined by a bar. The binding selects the account whose
// facts are read, and the key is what the greeting fact's ID is made from.
const GreetingName::OwnerIdentity greetingOwner{
    .email = "jane.doe@example.com", .binding = "context-domain-v1:work:jane", .key = "context-domain-v1:work:jane|jane.doe@example.com"};

// A lifecycle whose host may infer for `greetingOwner`, over a store in memory.
struct GreetingInferenceParts : PreparationRig {

    GreetingInferenceParts()
    {
        host.gate = {.morningPreparationEnabled = true, .localMeetingContextEnabled = true, .owner = greetingOwner};
    }
    MeetingContextRepository& store() { return host.context.repository; }
    // Reads the original owner's account whatever owner the gate currently holds, so a test can
    // switch owners and still inspect the first one's facts. A failed read is reported and gives
    // an empty list, which the callers' size assertions catch before they index into it.
    std::vector<MeetingContextFact> savedFacts()
    {
        auto saved = await(store().knowledge(greetingOwner.binding, {}));
        EXPECT_TRUE(saved.hasValue());
        return saved ? saved->facts : std::vector<MeetingContextFact>{};
    }
};

} // namespace

// The inference first saves a pending fact, then asks the model, then saves the accepted name,
// which explains the two key requests for a single question.
TEST(GreetingInference, SavesThePendingFactThenTheAcceptedNameAndShowsIt)
{
    GreetingInferenceParts parts;
    parts.host.synthetic.answerGivenName(QStringLiteral("Jane"));
    parts.lifecycle.inferMorningNameIfNeeded();
    ASSERT_TRUE(settleUntil([&] { return !parts.lifecycle.inferringMorningName(); }));

    ASSERT_EQ(parts.host.synthetic.model->requests.size(), 1U);
    EXPECT_TRUE(parts.host.synthetic.model->requests[0].prompt.contains("jane.doe"));
    EXPECT_FALSE(parts.host.synthetic.model->requests[0].prompt.contains("example.com")) << "the domain is never sent";
    EXPECT_EQ(parts.lifecycle.inferredMorningName(), std::pair(greetingOwner.key, QStringLiteral("Jane")));
    ASSERT_EQ(parts.host.context.keys.requests.size(), 2U) << "one key request per save; the empty account was read without one";
    EXPECT_TRUE(parts.host.context.keys.requests[0].create) << "the first write into an empty account makes its key";
    const std::vector<MeetingContextFact> facts = parts.savedFacts();
    // Both saves use the ID made from the owner's key, so the name replaces the pending fact
    // instead of adding a second one. It stays uncertain at confidence 0.9, since an inferred name
    // is not recorded as an active fact.
    ASSERT_EQ(facts.size(), 1U);
    EXPECT_EQ(facts[0].id, GreetingName::factID(greetingOwner.key));
    EXPECT_EQ(facts[0].value, "Jane");
    EXPECT_EQ(facts[0].status, MeetingContextFactStatus::uncertain);
    EXPECT_EQ(facts[0].confidence, 0.9);
}

TEST(GreetingInference, AFactChangedWhileTheModelAnswersIsNotOverwritten)
{
    GreetingInferenceParts parts;
    // The delay of 400 ms keeps the model busy long enough for the other write to land between the
    // question and the answer.
    parts.host.synthetic.answerGivenName(QStringLiteral("Jane"), std::chrono::milliseconds(400));
    parts.lifecycle.inferMorningNameIfNeeded();
    ASSERT_TRUE(settleUntil([&] { return parts.host.synthetic.model->running == 1; }));

    // Another writer replaces the pending fact while the model is asked.
    const std::vector<MeetingContextFact> pending = parts.savedFacts();
    ASSERT_EQ(pending.size(), 1U);
    MeetingContextFact theirs = pending.at(0);
    theirs.value = QStringLiteral("Janet");
    theirs.status = MeetingContextFactStatus::active;
    theirs.revision = QUuid::createUuid();
    // The save names the revision it expects to replace and stores a new one. The inference still
    // expects the pending revision when its answer arrives, so its own save no longer matches and
    // is turned down.
    ASSERT_TRUE(await(parts.store().saveGreetingFact(theirs, greetingOwner.binding, pending.at(0).revision, {})).valueOr(false));
    ASSERT_TRUE(settleUntil([&] { return !parts.lifecycle.inferringMorningName(); }));

    const std::vector<MeetingContextFact> facts = parts.savedFacts();
    ASSERT_EQ(facts.size(), 1U);
    EXPECT_EQ(facts[0].value, "Janet") << "the other writer's version stays";
    EXPECT_FALSE(parts.lifecycle.inferredMorningName()) << "a name that was not saved is not shown";
}

// The pending fact is already stored when the interruption comes, so one fact remains in both
// cases. What must not happen is that the late answer replaces its text.
TEST(GreetingInference, AnInferenceOvertakenWhileTheModelAnswersWritesNoName)
{
    struct Case {
        const char* label;
        bool forget; // else the owner changes
    } cases[] = {
        {"forgotten", true},
        {"another owner", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        GreetingInferenceParts parts;
        parts.host.synthetic.answerGivenName(QStringLiteral("Jane"), std::chrono::milliseconds(400));
        parts.lifecycle.inferMorningNameIfNeeded();
        ASSERT_TRUE(settleUntil([&] { return parts.host.synthetic.model->running == 1; }));

        if (c.forget)
            parts.lifecycle.forgetMorningName();
        else
            parts.host.gate.owner = GreetingName::OwnerIdentity{.email = "ada@example.com", .binding = "b2", .key = "b2|ada@example.com"};
        // Waiting for the model as well matters because the lifecycle may stop reporting an
        // inference before the model has finished; checking then would miss a name written by the
        // late answer.
        ASSERT_TRUE(settleUntil([&] { return !parts.lifecycle.inferringMorningName() && parts.host.synthetic.model->running == 0; }));

        EXPECT_FALSE(parts.lifecycle.inferredMorningName());
        const std::vector<MeetingContextFact> facts = parts.savedFacts();
        ASSERT_EQ(facts.size(), 1U);
        EXPECT_EQ(facts[0].value, "No name resolved") << "the overtaken task wrote its name";
    }
}

TEST(GreetingInference, AnInferenceOvertakenWhileItsPendingFactWaitsEndsWithoutAQuestion)
{
    struct Case {
        const char* label;
        bool forget; // else the owner changes
        std::size_t factsAfter;
    } cases[] = {
        {"forgotten: the stopped save writes nothing", true, 0},
        {"another owner: the pending fact is kept, nothing else happens", false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        GreetingInferenceParts parts;
        // Reading an empty account asks for no key, so the first request held here belongs to the
        // save of the pending fact. That stops the inference before the model is asked.
        parts.host.context.keys.holding = true;
        parts.lifecycle.inferMorningNameIfNeeded();
        ASSERT_TRUE(settleUntil([&] { return parts.host.context.keys.waiting == 1; }));

        // Forgetting stops the held save itself, so no fact appears. A changed owner lets the save
        // finish, and the inference ends afterwards, when it finds that the owner is no longer the
        // one it began with.
        if (c.forget) {
            parts.lifecycle.forgetMorningName();
        } else {
            parts.host.gate.owner = GreetingName::OwnerIdentity{.email = "ada@example.com", .binding = "b2", .key = "b2|ada@example.com"};
        }
        parts.host.context.keys.holding = false;
        ASSERT_TRUE(settleUntil([&] { return !parts.lifecycle.inferringMorningName(); }));

        EXPECT_TRUE(parts.host.synthetic.model->requests.empty());
        EXPECT_FALSE(parts.lifecycle.inferredMorningName());
        const std::vector<MeetingContextFact> facts = parts.savedFacts();
        ASSERT_EQ(facts.size(), c.factsAfter);
        if (!facts.empty()) {
            EXPECT_EQ(facts[0].value, "No name resolved");
        }
    }
}

// Reconciling with briefs on also starts the feature, so a calendar read after start-up needs no
// separate start. Clearing stops the feature except in the start-up check, where it is left alone.
TEST(PreparationLifecycle, StartsReconcilesAndStopsTheBriefFeatureAsItsGatesAllow)
{
    struct Case {
        const char* name;
        bool allowed;
        bool briefsEnabled;
        bool check;
        // A member pointer lets one loop run different steps; a step must take no arguments and
        // return nothing to fit the table.
        void (PreparationLifecycle::*step)();
        int starts, reconciles, stops;
    };
    const Case cases[] = {
        {"start while allowed", true, true, false, &PreparationLifecycle::start, 1, 0, 0},
        {"start while switched off", false, true, false, &PreparationLifecycle::start, 0, 0, 0},
        {"a read with briefs on", true, true, false, &PreparationLifecycle::reconcileWithCalendar, 1, 1, 0},
        {"a read with briefs off", true, false, false, &PreparationLifecycle::reconcileWithCalendar, 0, 0, 0},
        {"suspend", true, true, false, &PreparationLifecycle::suspend, 0, 0, 1},
        {"clear", true, true, false, &PreparationLifecycle::clear, 0, 0, 1},
        {"clear in the start-up check", true, true, true, &PreparationLifecycle::clear, 0, 0, 0},
    };
    for (const Case& c : cases) {
        FakePreparationHost host;
        host.preparationAllowed = c.allowed;
        host.briefsEnabled = c.briefsEnabled;
        host.check = c.check;
        PreparationFeatureState panel;
        AgentFeatureState agentState;
        AdaptiveLifecycle adaptive;
        AdaptiveAgentHost agentHost{adaptive};
    AgentLifecycle agents(agentState, agentHost);
        PreparationLifecycle lifecycle(host, panel, agents);
        (lifecycle.*c.step)();
        EXPECT_EQ(host.briefs.starts, c.starts) << c.name;
        EXPECT_EQ(host.briefs.reconciles, c.reconciles) << c.name;
        EXPECT_EQ(host.briefs.stops, c.stops) << c.name;
    }
}
