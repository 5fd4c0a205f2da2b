#pragma once

namespace tarnwick::EventTypography {

// Sizes, in points, of a meeting tile's title so that its lines fit the tile's
// height less the vertical inset at top and bottom. A line is 1.25 times the
// font size tall.

// The single-line title size: never above `requested`, and never pushed below
// 8 points by a short tile.
double titleFont(double requested, double height, double verticalInset);

// Whether a title line of `font` and a secondary line (three quarters of it,
// at least `secondaryMinimum`) fit one above the other.
bool fitsTwoLines(double font, double height, double secondaryMinimum, double verticalInset, double lineSpacing);

// The title size when a secondary line is shown: the single-line size, lowered
// in half-point steps until both lines fit, never below 10 × scale. When even
// that floor does not fit, the single-line size (the caller shows one line).
double twoLineTitleFont(double requested, double height, double scale, double verticalInset);

} // namespace tarnwick::EventTypography
