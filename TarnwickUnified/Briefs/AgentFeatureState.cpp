/*
 * Holds the setters of the panel's state, each a single call to `Observable::write` with the
 * field, the new value and that field's signal, so the rule for notifying lives in one place.
 */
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
    // The map is replaced whole: a caller that drops one brief copies the map, edits the copy and
    // sets it.
    Observable::write(this, m_agentBriefs, std::move(value), &AgentFeatureState::agentBriefsChanged);
}

void AgentFeatureState::setAgentParticipationStale(QSet<QString> value)
{
    Observable::write(this, m_agentParticipationStale, std::move(value), &AgentFeatureState::agentParticipationStaleChanged);
}

void AgentFeatureState::setAgentBrief(std::optional<ValidatedBrief> value)
{
    Observable::write(this, m_agentBrief, std::move(value), &AgentFeatureState::agentBriefChanged);
}

void AgentFeatureState::setAgentFailure(std::optional<AgentPrepFailure> value)
{
    Observable::write(this, m_agentFailure, std::move(value), &AgentFeatureState::agentFailureChanged);
}

void AgentFeatureState::setAgentProfiles(std::vector<ContextProfile> value)
{
    // Neither saves the list nor checks it for a second profile of one assistant;
    // `AgentLifecycle::saveProfile` does both.
    Observable::write(this, m_agentProfiles, std::move(value), &AgentFeatureState::agentProfilesChanged);
}

} // namespace tarnwick
