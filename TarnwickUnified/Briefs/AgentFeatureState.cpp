#include "Briefs/AgentFeatureState.h"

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

void AgentFeatureState::setAgentBriefs(std::map<QString, ValidatedBrief> value)
{
    Observable::write(this, m_agentBriefs, std::move(value), &AgentFeatureState::agentBriefsChanged);
}

void AgentFeatureState::setAgentParticipationStale(QSet<QString> value)
{
    Observable::write(this, m_agentParticipationStale, std::move(value), &AgentFeatureState::agentParticipationStaleChanged);
}

} // namespace tarnwick
