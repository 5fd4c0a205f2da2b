#pragma once

#include "TimelineGeometry/Geometry.h"

#include <vector>

namespace tarnwick::WindowTransitionMotion {

// The curves and the squeeze of the window-to-window transitions (the prep
// panel's minimise into its rail, its restore, hand-overs and fades).

// Pictures larger than this many device pixels are not taken: the transition
// then finishes at once.
inline constexpr double snapshotPixelLimit = 4'000'000;
// The minimise squeeze cuts the picture into at most this many strips.
inline constexpr int maximumStrips = 384;
// Half-way through the squeeze the rightmost strip keeps 12 % of its height.
inline constexpr double squeezeDepth = 0.88;

// Each clamps its argument to 0...1 (NaN reads as 0).
double smoothstep(double x);   // x² (3 − 2x): windows showing
double smootherstep(double x); // x³ (6x² − 15x + 10): overlays
double easeIn(double x);       // x²: windows hiding

// Whether a view of `size` points at `scale` device pixels per point may be
// photographed: not empty, and within the pixel limit.
bool snapshotAllowed(Size size, double scale);

// One slice of the source picture: pixel columns [start, end), and the same
// as fractions of the picture width.
struct Strip {
    int start = 0;
    int end = 0;
    double x = 0;
    double width = 0;

    bool operator==(const Strip&) const = default;
};

// min(W, 384) strips covering the W pixel columns without gaps, each from
// i·W/n to (i+1)·W/n in integer division; none for W ≤ 0.
std::vector<Strip> deformationStrips(int pixelWidth);

// Where a strip stands in a surface of `bounds` at eased `progress`: strips
// further right squeeze more, most at half-way, vertically centred; the extra
// half point closes the seams between neighbours.
Rect stripFrame(const Strip& strip, double progress, Size bounds);

// The restore shows the destination picture only in the last 35 % of the
// eased progress.
double restorePictureAlpha(double progress);

// When one window's content gives way to another's while the window grows:
// the outgoing content fades from 1 to 0 between `outgoingStart` and
// `outgoingEnd` (equal: it is swapped out at that point) and the incoming
// one from 0 to 1 between `incomingStart` and `incomingEnd`. Progress is
// the animation's linear one, clamped to 0...1 (NaN reads as 0).
struct Crossfade {
    double outgoingStart = 0;
    double outgoingEnd = 0;
    double incomingStart = 0;
    double incomingEnd = 1;

    double outgoingAlpha(double progress) const;
    double incomingAlpha(double progress) const;
};

// The morph out of the meeting details: the details are gone at 35 % of the
// time, the preparation fades in from 35 % to 85 %, and the corners go from
// 18 to 16.
inline constexpr Crossfade prepMorph{.outgoingStart = 0, .outgoingEnd = 0.35, .incomingStart = 0.35, .incomingEnd = 0.85};
double morphOutgoingAlpha(double progress);
double morphIncomingAlpha(double progress);
double morphCornerRadius(double progress);

// The meeting details growing out of the hover bubble: the bubble's content
// stays until 80 % of the time and the details fade in over the last 20 %.
inline constexpr Crossfade detailGrowth{.outgoingStart = 0.8, .outgoingEnd = 0.8, .incomingStart = 0.8, .incomingEnd = 1};

} // namespace tarnwick::WindowTransitionMotion
