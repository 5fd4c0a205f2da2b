#pragma once

#include "Platform/SingleInstance.h"

#include <cstdio>
#include <memory>
#include <optional>

namespace tarnwick::InstanceHandOff {

inline constexpr auto refusedMessage =
    "Pellmoor Calendar is already running; it opens only its calendar settings link.";
inline constexpr auto unansweredMessage = "Pellmoor Calendar is already running but did not answer.";

struct Outcome {
    // This process is the one instance; the application connects its signals
    // and keeps it for its whole life. None when the instance folder could not
    // be used: the program then runs unguarded, as it says on standard error.
    std::unique_ptr<SingleInstance> instance;
    // Another instance runs and was handed the link: end with this status,
    // 0 when it took the link (or heard of a launch without one).
    std::optional<int> exitCode;
};

// Decides at application launch whether this process is the one instance of
// its user. Needs the application object; `link` is the link the program was
// opened with. Sentences go to `errors`.
Outcome claim(const std::optional<QString>& link, const std::optional<InstanceLocation>& location = std::nullopt,
    std::FILE* errors = stderr);

} // namespace tarnwick::InstanceHandOff
