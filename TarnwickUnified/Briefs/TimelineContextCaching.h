#pragma once

namespace tarnwick {

// Where timeline summaries are cached.
class TimelineContextCaching {
public:
    virtual ~TimelineContextCaching() = default;
};

} // namespace tarnwick
