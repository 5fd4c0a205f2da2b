#pragma once

#include "TimelineGeometry/Geometry.h"

#include <optional>

namespace tarnwick::HoverPreviewPlacement {

// Places a meeting's hover bubble next to its tile. The bubble window carries
// a transparent margin (the effect inset) around the visible bubble, so the
// window may overlap the tile and the safe bounds by that much.

inline constexpr double gap = 2; // between the tile (or ruler) and the bubble
inline constexpr double pointerHeight = 10; // a bubble must be taller than this
inline constexpr double edgeInset = 12; // least distance to the safe bounds' edges

// The visible frame's horizontal extent, from the screen's bottom edge up to
// the top bar; a zero-size rectangle at the screen's origin when the two do
// not share an area.
Rect safeBounds(const Rect& screen, const Rect& visible);

// The bubble window above the tile (and above the time ruler); none when the
// bubble is too small or there is no room above.
std::optional<Rect> frame(const Rect& anchor, double rulerTop, Size size, const Rect& bounds, double effectInset);

// The bubble window below the tile; none when too small or there is no room.
std::optional<Rect> belowFrame(const Rect& anchor, Size size, const Rect& bounds, double effectInset);

// The x of the bubble's pointer within its window: under the tile's centre,
// but 28.6 points clear of the bubble's rounded corners.
double pointerX(const Rect& anchor, const Rect& window, double effectInset);

// Whether the mouse is inside the funnel from the tile to the bubble's
// pointer, so that travelling from tile to bubble keeps the preview open.
bool transferCorridorContains(Point mouse, const Rect& anchor, const Rect& window, double effectInset);

} // namespace tarnwick::HoverPreviewPlacement
