#pragma once

#include "Briefs/TimelineContextCaching.h"

namespace tarnwick {

// Keeps the summaries for this launch only.
class MemoryTimelineContextCache final : public TimelineContextCaching {};

} // namespace tarnwick
