#pragma once

#include "AssistantRuntimes/AgentAdapter.h"
#include "Briefs/PrepCacheError.h"
#include "PreparationContract/AgentPrepFailure.h"
#include "PreparationContract/BriefValidator.h"
#include "Support/Json.h"

#include <variant>

namespace tarnwick {

// Why one agent preparation of a meeting gave no brief, as its source made
// it: the coordinator's own checks, the agent run (guard, stop or adapter),
// the validator, the cache key's encoding, or the cache.
struct MeetingPrepError {
    std::variant<AgentPrepFailure, GuardedCallError<AgentAdapterError>, BriefValidationError, json::EncodeError, PrepCacheError> error;

    // The failure the prep panel shows for it.
    AgentPrepFailure failure() const;
    // A stop by the caller, by a cancellation or by the guard's own stop.
    bool isCancellation() const { return failure() == AgentPrepFailure::cancelled; }

    bool operator==(const MeetingPrepError&) const = default;
};

} // namespace tarnwick
