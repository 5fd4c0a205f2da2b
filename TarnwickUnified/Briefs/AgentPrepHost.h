#pragma once

#include "PreparationContract/PrepArtifactV2.h"

#include <optional>

namespace tarnwick {

// What the agent lifecycle uses of the app model, so that it is handed
// narrow services rather than the model.
class AgentPrepHost {
public:
    virtual ~AgentPrepHost() = default;

    // Adaptive preparation runs through the agent: cancelling an agent run
    // retires the adaptive work of older generations too.
    virtual void raiseAdaptiveGeneration() = 0;
    virtual const std::optional<PrepArtifactV2>& adaptiveArtifact() const = 0;
};

} // namespace tarnwick
