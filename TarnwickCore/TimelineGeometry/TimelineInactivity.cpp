#include "TimelineGeometry/TimelineInactivity.h"

namespace tarnwick::TimelineInactivity {

bool expired(std::optional<Instant> lastInteraction, Instant now, bool busy)
{
    if (busy || !lastInteraction)
        return false;
    return now - *lastInteraction >= timeout;
}

} // namespace tarnwick::TimelineInactivity
