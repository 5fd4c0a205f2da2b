#pragma once

#include "TimelineGeometry/Geometry.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace tarnwick::PlacementEngine {

// Where the floating widget goes on a screen. `screen` is a display's whole
// frame, `visible` its available frame (less the top bar and the bottom panel
// that stands in for the Dock); callers read both from the window system.

// The screen sharing the largest area with the frame; ties keep the earlier
// screen, none when no screen meets the frame.
std::optional<std::size_t> targetScreenIndex(const Rect& frame, const std::vector<Rect>& screens);

// The screen's full width from its bottom edge (over the bottom panel) up to
// the top of the visible frame; at least 1 point tall.
Rect usableBounds(const Rect& screen, const Rect& visible);

// The height of the bottom panel's strip: what the screen has below its
// visible frame. None when that strip is under 38 points, half the screen or
// more, or the visible frame is inset 8 points or more on either side (a
// panel on the side, or none at all).
std::optional<double> bottomDockHeight(const Rect& screen, const Rect& visible);

struct DockFit {
    double height = 0;
    double bottom = 0;

    bool operator==(const DockFit&) const = default;
};

// The widget's height and bottom offset inside a strip of the given height,
// keeping at least 3 points from the screen's bottom edge and from the top of
// the strip.
DockFit dockFit(double preferredHeight, double strip, double bottom);

// Moves the rectangle inside the bounds, shrinking it to them when larger.
Rect clamp(const Rect& rect, const Rect& bounds);

} // namespace tarnwick::PlacementEngine
