#pragma once

#include "TimelineGeometry/Geometry.h"

#include <optional>

namespace tarnwick::PanelMotion {

// Animation durations shared by the panels and views, in seconds.
inline constexpr double hoverIn = 0.16;
inline constexpr double feedback = 0.16;
inline constexpr double hoverOut = 0.12;
inline constexpr double expand = 0.3;
inline constexpr double contract = 0.22;
inline constexpr double prepMinimize = 0.22;
inline constexpr double swap = 0.2;
inline constexpr double prepRestore = 0.26;
inline constexpr double content = 0.18;
inline constexpr double hoverGrace = 0.1;

// Linear interpolation between two frames; the animator applies its timing
// curve to the progress beforehand. Progress is clamped to 0...1 (NaN reads
// as 0), and both frames are read standardized.
Rect frame(const Rect& from, const Rect& to, double progress);

// The 24 × 12 point rectangle into which a panel shrinks when minimized:
// centred on the anchor (when it lies in the widget, or in the display when
// there is no widget), else on the panel's current frame, and kept inside the
// display. None when that source lies outside the target area, the visible
// frame misses the display, or the source's size is not finite.
std::optional<Rect> contraction(const std::optional<Rect>& anchor, const std::optional<Rect>& widget, const Rect& current,
    const Rect& visible, const Rect& display);

} // namespace tarnwick::PanelMotion
