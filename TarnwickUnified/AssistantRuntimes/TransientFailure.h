#pragma once

#include "AssistantRuntimes/BriefResearchFailure.h"
#include "PreparationContract/AgentPrepFailure.h"
#include "PreparationContract/AssistantCallBlock.h"

#include <variant>

namespace tarnwick {

// Whether an assistant error should pass by itself, so that a retry later
// may succeed without the user changing anything: the call guard's rate
// limit, a busy guard or a failure pause with a known end; an agent that
// went quiet or ran out of time; and the coded research failures of those
// same kinds ("CLI_DEADLINE", "CLI_QUIET", "PREFLIGHT_TRANSIENT",
// "MORNING_INTERRUPTED", compared exactly). Every other error is lasting.
// Errors travel as the variants their steps return, which are looked into.
bool isTransientFailure(const AssistantCallBlock& block);
bool isTransientFailure(AgentPrepFailure failure);
bool isTransientFailure(const BriefResearchFailure& failure);

template <class Error>
bool isTransientFailure(const Error&)
{
    return false;
}

template <class... Errors>
bool isTransientFailure(const std::variant<Errors...>& error)
{
    return std::visit([](const auto& alternative) { return isTransientFailure(alternative); }, error);
}

} // namespace tarnwick
