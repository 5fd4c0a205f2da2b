/*
 * Ends agent runs by raising the generation counters; a calendar change also forgets the run keys
 * and background attempts.
 */
#include "AppModel/AgentLifecycle.h"

#include "AppModel/AdaptiveLifecycle.h"
#include "AppModel/AgentFeatureState.h"

namespace tarnwick {

void AgentLifecycle::cancelPreparation()
{
    m_thread.check();
    // Both counters move before the event is cleared, so a listener woken by that write sees the
    // new generations.
    m_adaptive.raiseGeneration();
    ++m_generation;
    m_state.setAgentRunEventID(std::nullopt);
}

void AgentLifecycle::resetForCalendarChange()
{
    cancelPreparation();
    m_runKeys.clear();
    m_backgroundAttempts.clear();
}

} // namespace tarnwick
