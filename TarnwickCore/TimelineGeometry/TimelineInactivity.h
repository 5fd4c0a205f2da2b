#pragma once

#include "Support/Instant.h"

#include <optional>

namespace tarnwick::TimelineInactivity {

// Seconds without interaction after which a browsed or previewed day
// returns to today.
inline constexpr double timeout = 20;

// True once `timeout` has passed (exactly 20 s counts) since the last
// interaction; never while busy or before any interaction was recorded.
bool expired(std::optional<Instant> lastInteraction, Instant now, bool busy);

} // namespace tarnwick::TimelineInactivity
