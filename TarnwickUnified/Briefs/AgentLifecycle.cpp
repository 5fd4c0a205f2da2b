#include "Briefs/AgentLifecycle.h"

#include "Briefs/AgentFeatureState.h"
#include "Briefs/AgentPrepHost.h"

namespace tarnwick {

void AgentLifecycle::cancelPreparation()
{
    m_thread.check();
    m_host.raiseAdaptiveGeneration();
    ++m_generation;
    m_state.setAgentRunEventID(std::nullopt);
}

void AgentLifecycle::resetForCalendarChange()
{
    cancelPreparation();
    m_runKeys.clear();
    m_backgroundAttempts.clear();
}

void AgentLifecycle::applyParticipation(const QString& eventID, Participation participation)
{
    m_thread.check();
    bool due = false;
    if (const auto brief = m_state.agentBriefs().find(eventID); brief != m_state.agentBriefs().end())
        due = brief->second.participation.value_or(Participation::unknown) != participation;
    if (const auto& artifact = m_host.adaptiveArtifact(); artifact && artifact->plan.scope.occurrenceID == eventID)
        due = due || artifact->plan.participation.value_or(Participation::unknown) != participation;
    auto stale = m_state.agentParticipationStale();
    if (due)
        stale.insert(eventID);
    else
        stale.remove(eventID);
    m_state.setAgentParticipationStale(std::move(stale));
}

void AgentLifecycle::markParticipationStale(const QString& eventID)
{
    m_thread.check();
    auto stale = m_state.agentParticipationStale();
    stale.insert(eventID);
    m_state.setAgentParticipationStale(std::move(stale));
}

} // namespace tarnwick
