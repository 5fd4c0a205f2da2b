#include "Briefs/MeetingPrepError.h"

#include "Support/Overloaded.h"

namespace tarnwick {

namespace {

AgentPrepFailure agentRunFailure(const GuardedCallError<AgentAdapterError>& error)
{
    return std::visit(Overloaded{
                          [](const AssistantCallBlock&) { return AgentPrepFailure::safetyPaused; },
                          [](const GuardedCallCancelled&) { return AgentPrepFailure::cancelled; },
                          [](const AgentAdapterError& adapter) { return adapter.failure().value_or(AgentPrepFailure::malformed); },
                      },
                      error);
}

AgentPrepFailure prepCacheFailure(const PrepCacheError& error)
{
    switch (error.kind) {
    case PrepCacheError::Kind::cacheUnavailable:
    case PrepCacheError::Kind::file:
        return AgentPrepFailure::cacheUnavailable;
    case PrepCacheError::Kind::undecodable:
        return AgentPrepFailure::malformed;
    case PrepCacheError::Kind::cancelled:
        return AgentPrepFailure::cancelled;
    }
    return AgentPrepFailure::cacheUnavailable;
}

} // namespace

AgentPrepFailure MeetingPrepError::failure() const
{
    return std::visit(Overloaded{
                          [](AgentPrepFailure failure) { return failure; },
                          [](const GuardedCallError<AgentAdapterError>& run) { return agentRunFailure(run); },
                          [](const BriefValidationError& validation) {
                              const auto* failure = std::get_if<AgentPrepFailure>(&validation.error);
                              return failure ? *failure : AgentPrepFailure::malformed;
                          },
                          [](const json::EncodeError&) { return AgentPrepFailure::malformed; },
                          [](const PrepCacheError& cache) { return prepCacheFailure(cache); },
                      },
                      error);
}

} // namespace tarnwick
