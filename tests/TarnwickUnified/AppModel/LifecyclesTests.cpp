#include "AppModel/AdaptiveLifecycle.h"
#include "AppModel/AgentFeatureState.h"
#include "AppModel/AgentLifecycle.h"
#include "AppModel/PreparationFeatureState.h"
#include "AppModel/PreparationHost.h"
#include "AppModel/PreparationLifecycle.h"
#include "Briefs/MemoryBriefFeature.h"
#include "ContextStore/MemoryMeetingContextController.h"
#include "Morning/MemoryMorningBriefFeature.h"
#include "OnDevice/SyntheticMeetingIntelligence.h"

#include "AppModelFixture.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::testing;

TEST(AgentLifecycle, CancelSupersedesAgentAndAdaptiveRunsWithoutAModel)
{
    AgentFeatureState state;
    AdaptiveLifecycle adaptive;
    AgentLifecycle agent(state, adaptive);
    state.setAgentRunEventID(QStringLiteral("e1"));

    agent.cancelPreparation();
    agent.resetForCalendarChange();
    EXPECT_EQ(agent.generation(), 2);
    EXPECT_EQ(adaptive.generation(), 2) << "adaptive runs go through the agent";
    EXPECT_FALSE(state.agentRunEventID());
}

namespace {

// The preparation lifecycle's whole view of a model: a few meetings, the
// panel's window calls and the in-memory features.
struct FakePreparationHost final : PreparationHost {
    std::vector<Event> events;
    bool morningOpen = true;
    QStringList messages;
    int opens = 0;
    int dismissals = 0;
    MemoryBriefFeature briefs;
    MemoryMorningBriefFeature morning;
    MemoryMeetingContextController context{std::nullopt};
    SyntheticMeetingIntelligence model;

    const std::vector<Event>& eligibleEvents() override { return events; }
    QString preparationBinding(const Event& event) const override { return "scope:" + event.calendarID; }
    bool morningBriefOpen() const override { return morningOpen; }
    void setMorningBriefOpen(bool open) override { morningOpen = open; }
    void showActionMessage(QString message) override { messages.append(message); }
    void openPrepPanel() override { ++opens; }
    void dismissPrep() override { ++dismissals; }
    bool animatePrepDock(bool) override { return false; }
    BriefFeature& briefFeature() override { return briefs; }
    MorningBriefFeature& morningFeature() override { return morning; }
    MeetingContextController& meetingContext() override { return context; }
    MeetingIntelligence& intelligence() override { return model; }
    GreetingName::InferenceGate greetingGate() override { return {}; }
    std::optional<GreetingName::OwnerIdentity> morningOwnerIdentity() const override { return std::nullopt; }
};

} // namespace

TEST(PreparationLifecycle, PinsRestoresAndResetsThroughItsHostWithoutAModel)
{
    FakePreparationHost host;
    PreparationFeatureState panel;
    AgentFeatureState agentState;
    AdaptiveLifecycle adaptive;
    AgentLifecycle agents(agentState, adaptive);
    PreparationLifecycle lifecycle(host, panel, agents);
    const Event standup{.id = "e1", .calendarID = "work", .title = "Standup"};
    host.events = {standup};
    host.briefs.isEnabled = true;

    lifecycle.open(standup);
    EXPECT_FALSE(host.morningOpen) << "the morning brief gives way to the meeting";
    lifecycle.restorePanel();
    ASSERT_TRUE(panel.pinnedPrepIdentity());
    EXPECT_EQ(panel.pinnedPrepIdentity()->scopeID, "scope:work");
    EXPECT_EQ(host.opens, 2);

    host.events.clear();
    lifecycle.restorePanel();
    EXPECT_EQ(host.opens, 2) << "a pinned meeting that is gone is not reopened";
    EXPECT_EQ(host.messages, QStringList{"This meeting is no longer available. Open another meeting to prepare it."});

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
    const auto status = countSignal(&model.preparationLifecycle(), &PreparationLifecycle::privateCacheStatusChanged);

    model.preparationLifecycle().setPrivateCacheStatus(QStringLiteral("Temporary summaries"));
    model.adaptiveLifecycle().setMessage(QStringLiteral("Saved"));
    EXPECT_EQ(*changes, 2);
    EXPECT_EQ(*status, 0) << "the status was already that";
    EXPECT_EQ(model.adaptiveLifecycle().syncStatus(), "Off");
}
