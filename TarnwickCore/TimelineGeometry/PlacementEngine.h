#pragma once

#include "DomainModel/AppearanceOptions.h"
#include "TimelineGeometry/Geometry.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace tarnwick::PlacementEngine {

// Where the floating widget goes on a screen. `screen` is a display's whole
// frame, `visible` its available frame (less the top bar and the bottom
// panel); callers read both from the window system. The "dock" of the names
// is that bottom panel.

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

// The widget's frame on a screen: at the bottom right corner (16 points from
// the right, 8 above the bottom) without a placement; at the saved right and
// bottom offsets on the display it was saved on (`matchingDisplay`); at the
// saved fractions of the free width and height on another display. The frame
// is no larger than the screen and lies inside it, however far off the saved
// offsets point.
Rect frame(const Rect& screen, Size size, const std::optional<Placement>& placement, bool matchingDisplay);

// Moves the rectangle inside the bounds, shrinking it to them when larger.
Rect clamp(const Rect& rect, const Rect& bounds);

struct WidgetFrameRequest {
    Rect screen;
    Rect visible;
    // The display's identifier, compared with the placement's `screenID`.
    QString screenID;
    Size preferredSize;
    std::optional<Placement> placement;
    // The widget's height follows the bottom panel's strip.
    bool fitDockHeight = false;
    // Stands in for the measured strip in diagnostics.
    std::optional<double> simulatedStripHeight;
};

struct WidgetFrame {
    Rect frame;
    // The saved placement, or the one created for a widget fitted to the strip
    // without one.
    std::optional<Placement> placement;

    bool operator==(const WidgetFrame&) const = default;
};

// The widget's frame on one display, as the window controller applies it:
// fitted into the bottom panel's strip when asked and there is room, placed
// from the saved placement, and kept within the usable bounds (or within the
// visible width when a panel stands on a side).
WidgetFrame widgetFrame(const WidgetFrameRequest& request);

} // namespace tarnwick::PlacementEngine
