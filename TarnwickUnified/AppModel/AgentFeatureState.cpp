/*
 * Stores the agent preparation's stage and its running event, each through its own
 * Observable::write, so neither setter updates the other field.
 */
#include "AppModel/AgentFeatureState.h"

#include "Support/ObservableField.h"

namespace tarnwick {

void AgentFeatureState::setAgentStage(QString value)
{
    Observable::write(this, m_agentStage, std::move(value), &AgentFeatureState::agentStageChanged);
}

void AgentFeatureState::setAgentRunEventID(std::optional<QString> value)
{
    Observable::write(this, m_agentRunEventID, std::move(value), &AgentFeatureState::agentRunEventIDChanged);
}

} // namespace tarnwick
