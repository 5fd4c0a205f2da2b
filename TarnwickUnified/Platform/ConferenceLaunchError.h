#pragma once

#include "Support/Enum.h"

#include <array>

namespace tarnwick {

// Why the launcher did not open a conference link; the title is what the
// user reads.
enum class ConferenceLaunchError { invalidLink, openFailed };

template <>
struct EnumTraits<ConferenceLaunchError> {
    static constexpr std::array entries{
        EnumEntry<ConferenceLaunchError>{ConferenceLaunchError::invalidLink, "invalidLink", "Choose a valid conference link."},
        EnumEntry<ConferenceLaunchError>{ConferenceLaunchError::openFailed, "openFailed",
            "The conference link could not open in your default browser. Try again."},
    };
};

} // namespace tarnwick
