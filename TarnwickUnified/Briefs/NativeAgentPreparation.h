#pragma once

#include "Briefs/AgentPreparing.h"

#include <memory>

namespace tarnwick {

struct AgentServices;

// The real preparation: the profile's command-line agent run by a fresh
// adapter over the shared runner, call guard and usage store. It keeps its
// own owners of the three, and each call copies them into its frame, so a
// run outlives this service if the caller drops it mid-call.
class NativeAgentPreparation final : public AgentPreparing {
public:
    // No guard: every call is refused with the storage block. No runner: no
    // agent can start. No usage store: nothing is counted.
    NativeAgentPreparation(std::shared_ptr<AgentRunning> runner, bool trackUsage, std::shared_ptr<LiveAssistantCallGuard> callGuard,
                           std::shared_ptr<AssistantUsageStore> usage);
    // Over a new runner of the program's process groups.
    NativeAgentPreparation(const AgentServices& services, bool trackUsage);

    QCoro::Task<Outcome> prepare(PrepRequest request, ContextProfile profile, AgentEnvironmentMap environment,
                                 AgentStreamCollector::Progress progress, std::stop_token stop) override;

private:
    std::shared_ptr<AgentRunning> m_runner;
    bool m_trackUsage;
    std::shared_ptr<LiveAssistantCallGuard> m_callGuard;
    std::shared_ptr<AssistantUsageStore> m_usage;
};

} // namespace tarnwick
