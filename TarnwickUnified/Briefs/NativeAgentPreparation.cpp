#include "Briefs/NativeAgentPreparation.h"

#include "AssistantRuntimes/AgentServices.h"

#include <utility>

namespace tarnwick {

NativeAgentPreparation::NativeAgentPreparation(std::shared_ptr<AgentRunning> runner, bool trackUsage,
                                               std::shared_ptr<LiveAssistantCallGuard> callGuard, std::shared_ptr<AssistantUsageStore> usage)
    : m_runner(std::move(runner)), m_trackUsage(trackUsage), m_callGuard(std::move(callGuard)),
      // The adapter always wants a store; one without preferences records nothing.
      m_usage(usage ? std::move(usage) : std::make_shared<AssistantUsageStore>(nullptr))
{
}

NativeAgentPreparation::NativeAgentPreparation(const AgentServices& services, bool trackUsage)
    : NativeAgentPreparation(services.runner(), trackUsage, services.callGuard, services.usage)
{
}

QCoro::Task<AgentPreparing::Outcome> NativeAgentPreparation::prepare(PrepRequest request, ContextProfile profile,
                                                                     AgentEnvironmentMap environment,
                                                                     AgentStreamCollector::Progress progress, std::stop_token stop)
{
    // Owners in this frame before the first suspension: `this` may be gone
    // by the time the adapter resumes.
    const std::shared_ptr<AgentRunning> runner = m_runner;
    const std::shared_ptr<LiveAssistantCallGuard> callGuard = m_callGuard;
    const std::shared_ptr<AssistantUsageStore> usage = m_usage;
    const bool trackUsage = m_trackUsage;

    if (!callGuard)
        co_return Failure{GuardedCallError<AgentAdapterError>(AssistantCallBlock{.reason = AssistantCallBlock::Reason::storage})};
    if (!runner)
        co_return Failure{GuardedCallError<AgentAdapterError>(std::in_place_index<2>, AgentAdapterError{AgentPrepFailure::startup})};

    const AgentAdapter adapter(profile.provider, *runner, trackUsage, *callGuard, *usage);
    co_return co_await adapter.prepare(std::move(request), std::move(profile), std::move(environment), std::move(progress),
                                       std::move(stop));
}

} // namespace tarnwick
