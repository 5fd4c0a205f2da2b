#include "AppModel/AdaptiveLifecycle.h"
#include "AppModel/AgentFeatureState.h"
#include "AppModel/AgentLifecycle.h"
#include "AppModel/PreparationLifecycle.h"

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
