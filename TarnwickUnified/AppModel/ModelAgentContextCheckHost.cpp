/*
 * Answers the settings checks by forwarding both questions to the app model, with nothing cached.
 */
#include "AppModel/ModelAgentContextCheckHost.h"

#include "AppModel/AppModel.h"

namespace tarnwick {

bool ModelAgentContextCheckHost::localAgentsAllowed() const { return m_model.localAgentsAllowed(); }

const AgentServices& ModelAgentContextCheckHost::agentServices() const { return m_model.agentServices(); }

} // namespace tarnwick
