#include "AppModel/ModelAgentPrepHost.h"

#include "AppModel/AdaptiveLifecycle.h"

namespace tarnwick {

void ModelAgentPrepHost::raiseAdaptiveGeneration() { m_adaptive.raiseGeneration(); }

const std::optional<PrepArtifactV2>& ModelAgentPrepHost::adaptiveArtifact() const { return m_adaptive.adaptiveArtifact(); }

} // namespace tarnwick
