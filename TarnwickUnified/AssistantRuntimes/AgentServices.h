#pragma once

#include "AssistantRuntimes/OnDeviceLanguageModel.h"
#include "PreparationContract/ContextProfile.h"

#include <functional>
#include <memory>
#include <vector>

namespace tarnwick {

class AgentProcessGroups;
class AgentRunning;
class AssistantUsageStore;
class LiveAssistantCallGuard;

// What every agent run of the program shares: the one call guard, the usage
// accounting, the process groups that quitting stops, the reviewed profiles
// and the on-device model. The shell makes them once and hands them to the
// model.
struct AgentServices {
    std::shared_ptr<LiveAssistantCallGuard> callGuard; // none: every agent call is refused
    std::shared_ptr<AssistantUsageStore> usage;        // none: no call is counted
    AgentProcessGroups* groups = nullptr;              // outlives the model; none: no agent starts
    std::function<std::vector<ContextProfile>()> profiles; // reads the saved list; none: no profile was reviewed
    std::function<bool(const std::vector<ContextProfile>&)> saveProfiles; // none: nothing is kept
    // The one model every on-device request asks; this system ships none.
    std::shared_ptr<OnDeviceLanguageModel> onDeviceModel = std::make_shared<UnavailableLanguageModel>();

    // A new native runner over `groups`; none without them.
    std::shared_ptr<AgentRunning> runner() const;
};

} // namespace tarnwick
