/*
 * Turns any row-store error into text by dispatching on the variant's held type.
 */
#include "ContextStore/NativeContextSession.h"

namespace tarnwick {

QString describe(const NativeContextStoreError& error)
{
    return std::visit(
        [](const auto& failure) -> QString {
            using Failure = std::decay_t<decltype(failure)>;
            // Resolved at compile time, so a new alternative not listed here must offer
            // `description()`.
            if constexpr (std::is_same_v<Failure, MeetingContextError> || std::is_same_v<Failure, BriefError>)
                return errorDescription(failure);
            else
                return failure.description();
        },
        error);
}

} // namespace tarnwick
