#pragma once

#include "AdaptiveStorage/HistoryStoreError.h"

#include "AdaptivePrep/HistoryRecord.h"
#include "AdaptivePrep/MeetingRecipe.h"
#include "PreparationContract/AgentPrepFailure.h"
#include "PreparationContract/PrepContract.h"
#include "PreparationContract/PromptCompiler.h"

#include <variant>

namespace tarnwick {

// The task was cancelled; told apart from `stale`, though both end a run
// as a changed context.
struct AdaptiveCancelled {
    bool operator==(const AdaptiveCancelled&) const = default;
};
// The meeting's saved context changed while its participation was read.
struct AdaptiveContextChanged {
    bool operator==(const AdaptiveContextChanged&) const = default;
};

// Why an adaptive operation of the model failed: cancelled, a changed
// context, an adaptive case (`stale` when the calendar, a setting, the
// model or the workspace moved on meanwhile), or a failure of the store,
// the compiler, the built-in resources or the agent brief cache, passed on
// as they gave it.
using AdaptivePrepError = std::variant<AdaptiveCancelled, AdaptiveContextChanged, AdaptiveError, PrivateFiles::FileError,
    json::DecodeError, json::EncodeError, RecipeResourceError, PrepContract::ResourceError, AgentPrepFailure>;

template <class T>
using AdaptivePrepResult = Result<T, AdaptivePrepError>;

inline Failure<AdaptivePrepError> adaptiveFailure(AdaptivePrepError error) { return Failure<AdaptivePrepError>{std::move(error)}; }

// Any narrower failure, as the case it carries.
template <class... Cases>
AdaptivePrepError adaptiveError(const std::variant<Cases...>& error)
{
    return std::visit([](const auto& inner) { return AdaptivePrepError{inner}; }, error);
}

// Cancelled, stale or a changed context: the operation no longer applies,
// rather than the data being unusable.
inline bool isContextChange(const AdaptivePrepError& error)
{
    if (std::holds_alternative<AdaptiveCancelled>(error) || std::holds_alternative<AdaptiveContextChanged>(error))
        return true;
    const auto* adaptive = std::get_if<AdaptiveError>(&error);
    return adaptive && *adaptive == AdaptiveError::stale;
}

} // namespace tarnwick
