#pragma once

#include "TimelineGeometry/Geometry.h"

#include <optional>

namespace tarnwick {

// One drag of the floating widget. Mouse points and frames are in screen
// coordinates (y up).
struct WidgetDrag {
    // Movement below this many points is a click, not a drag.
    static constexpr double threshold = 5;

    Point start;
    Rect initialFrame;
    bool didDrag = false;

    bool operator==(const WidgetDrag&) const = default;

    // The widget's new frame, kept inside `bounds` (the usable bounds of its
    // screen); none until the mouse has first moved 5 points.
    std::optional<Rect> update(Point point, const Rect& bounds);
};

} // namespace tarnwick
