#pragma once

#include "Support/Json.h"
#include "TimelineGeometry/Geometry.h"

#include <optional>

namespace tarnwick::PrepPanelGeometry {

// Sizes and places the meeting prep panel in its three looks: expanded (the
// reading panel), the rail (a thin edge line at the right screen edge just
// above the widget) and the hover bar (the rail widened while the pointer
// rests on it); the morning brief uses a larger, resizable expanded panel.
// Bottom-left coordinates, as `Geometry.h` describes.

inline constexpr double maximumWidth = 520;
inline constexpr double widthInset = 24;   // kept free beside the panel
inline constexpr double heightInset = 48;  // kept free above and below
inline constexpr double heightLimit = 760; // a panel fitted to its brief
inline constexpr double unfittedHeight = 680;
inline constexpr double smallestFittedHeight = 160;
inline constexpr Size rail{.width = 8, .height = 32};
inline constexpr double railBarHeight = 52;
inline constexpr double railBarPadding = 88; // beside the longer of the bar's two lines
inline constexpr double bottomMargin = 8;    // inside the visible frame
inline constexpr double widgetGap = 2;       // above the widget panel
inline constexpr double dragThreshold = 4;   // travel before a rail press drags
inline constexpr Size morningDefault{.width = 840, .height = 620};
inline constexpr Size morningMinimum{.width = 760, .height = 560};
inline constexpr double morningInset = 32; // the morning panel's room to the visible frame's edges
// Where a panel goes when there is no screen at all.
inline constexpr Rect fallbackVisible{.x = 0, .y = 0, .width = 1440, .height = 900};

// min(max(visible width − 24, 1), 520).
double expandedWidth(const Rect& visible);
// min(max(visible height − 48, 1), 760).
double expandedHeightLimit(const Rect& visible);
// The expanded panel: 680 high without a fitted content height, else the
// content height rounded up and at least 160; never above the limit.
Size expandedSize(std::optional<double> contentHeight, const Rect& visible);
// The expanded panel fitted to what its content needs: the reader's fitting
// height plus the rest of the content around the reader. None for the reader
// (or a reader not laid out yet) gives the unfitted 680.
Size fittedSize(std::optional<double> readerFittingHeight, double contentHeight, double readerHeight, const Rect& visible);

// The hover bar for its two lines' widths: the longer one rounded up plus
// 88, at most `maximumBarWidth`; 52 high.
Size railBarSize(double titleWidth, double detailWidth, double maximumBarWidth);

// The bottom the panel stands on: 8 above the visible bottom, or 2 above the
// widget panel when that is higher.
double anchorBottom(const Rect& visible, std::optional<double> widgetTop);
// The panel of `size` against the visible frame's right edge on the anchor
// bottom, kept inside the visible frame.
Rect openedFrame(Size size, const Rect& visible, std::optional<double> widgetTop);
// The rail (or hover bar) of `size`: its right edge at the dragged rail's
// right edge or the screen edge, its bottom at the dragged rail's or the
// anchor bottom, so a hover bar grows leftwards and upwards from the rail's
// bottom-right corner. Kept inside the visible frame.
Rect railFrame(Size size, const Rect& visible, std::optional<double> widgetTop, std::optional<Point> railOrigin);
// What a rail dragged to `origin` while `width` wide records: the origin the
// 8-point edge line has with the same right edge.
Point railOriginAfterDrag(Point origin, double width);
// The panel grown out of a detail card: around the card's horizontal centre
// and upward from its bottom edge, kept inside the visible frame.
Rect morphTarget(const Rect& source, Size size, const Rect& visible);

// The morning panel's content size: the remembered size (else 840 × 620), at
// least 760 × 560, at most the visible frame less 32 each way.
Size morningContentSize(std::optional<Size> remembered, const Rect& visible);
// The least content size of the resizable morning panel.
Size morningMinimumSize(const Rect& visible);
// The stored "PellmoorMorningContentSize": accepted only as an array of
// exactly two finite numbers greater than 0.
std::optional<Size> morningPreference(const json::Value& stored);
json::Value morningPreferenceValue(Size size);

} // namespace tarnwick::PrepPanelGeometry
