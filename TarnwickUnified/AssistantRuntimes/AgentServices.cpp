/*
 * Makes a separate runner on each call, all of them sharing one set of process groups.
 */
#include "AssistantRuntimes/AgentServices.h"

#include "AssistantRuntimes/NativeAgentProcessRunner.h"

namespace tarnwick {

std::shared_ptr<AgentRunning> AgentServices::runner() const
{
    if (!groups)
        return nullptr;
    return std::make_shared<NativeAgentProcessRunner>(*groups);
}

} // namespace tarnwick
