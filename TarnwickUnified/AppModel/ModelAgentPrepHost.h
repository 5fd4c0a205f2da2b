#pragma once

#include "Briefs/AgentPrepHost.h"

namespace tarnwick {

class AdaptiveLifecycle;

// The agent lifecycle's view of the app model.
class ModelAgentPrepHost final : public AgentPrepHost {
public:
    explicit ModelAgentPrepHost(AdaptiveLifecycle& adaptive) : m_adaptive(adaptive) {}
    ModelAgentPrepHost(const ModelAgentPrepHost&) = delete;
    ModelAgentPrepHost& operator=(const ModelAgentPrepHost&) = delete;

    void raiseAdaptiveGeneration() override;
    const std::optional<PrepArtifactV2>& adaptiveArtifact() const override;

private:
    AdaptiveLifecycle& m_adaptive;
};

} // namespace tarnwick
