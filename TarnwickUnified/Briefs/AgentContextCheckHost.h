#pragma once

#include "AssistantRuntimes/AgentServices.h"

namespace tarnwick {

// What the settings' checks of an assistant use of the app model beside the
// agent lifecycle's own host.
class AgentContextCheckHost {
public:
    virtual ~AgentContextCheckHost() = default;

    // Whether locally installed assistants may run at all.
    virtual bool localAgentsAllowed() const = 0;
    // The runner, call guard and usage store every agent run shares.
    virtual const AgentServices& agentServices() const = 0;
};

} // namespace tarnwick
