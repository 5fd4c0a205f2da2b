#pragma once

#include <limits>

namespace tarnwick::testing {

// What every numeric setting must refuse.
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

} // namespace tarnwick::testing
