#pragma once

#include "AssistantRuntimes/GuardedOnDeviceResponse.h"
#include "PreparationContract/AssistantCallBlock.h"
#include "Support/Enum.h"
#include "Support/Result.h"

#include <QString>

#include <variant>

namespace tarnwick {

// The on-device operations' own failures; each carries the user's sentence.
enum class IntelligenceFailure { unavailable, invalidOutput };

template <>
struct EnumTraits<IntelligenceFailure> {
    static constexpr std::array entries{
        EnumEntry<IntelligenceFailure>{IntelligenceFailure::unavailable, "unavailable",
                                       "On-device AI is unavailable. The topic library is still available."},
        EnumEntry<IntelligenceFailure>{IntelligenceFailure::invalidOutput, "invalidOutput",
                                       "The model could not produce a usable draft. The topic library is shown instead."},
    };
};

// Why an on-device operation gave no value: its own failure, the call
// guard's refusal, the caller's stop, or the model's error passed on as it
// came.
using IntelligenceError = std::variant<IntelligenceFailure, AssistantCallBlock, GuardedCallCancelled, LanguageModelError>;

template <class T>
using IntelligenceResult = Result<T, IntelligenceError>;

// The one sentence shown for the error.
QString describe(const IntelligenceError& error);

// Whether the error is the caller's own stop (of the guard or of the model).
bool isCancellation(const IntelligenceError& error);

// The guarded call's error as the operations report it.
IntelligenceError intelligenceError(GuardedCallError<LanguageModelError> error);

} // namespace tarnwick
