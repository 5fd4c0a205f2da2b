#pragma once

#include "Windows/DisplayArea.h"

#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QStringList>

#include <cstddef>
#include <optional>
#include <vector>

namespace tarnwick {

struct TimelineScene;

// Where on the timeline the selected meetings are drawn, in the canvas's
// own coordinates: the first meeting block holding a selected id, else any
// other region holding one (an overlap badge, an overflow marker), else the
// all-day banner holding one, else the trailing corner of the footer, so the
// details always have something to stand next to.
namespace PopoverAnchor {

QRectF rect(const TimelineScene& scene, const QStringList& selected);

} // namespace PopoverAnchor

// The frame of the meeting details next to the timeline widget, in Qt's
// global coordinates (y down). Pure, so every rule is testable without a
// window.
namespace DetailPlacement {

inline constexpr int screenMargin = 8;
// The panel stays this much smaller than the work area in each direction.
inline constexpr int sizeMargin = 16;
// Between the panel and the widget's edge.
inline constexpr int gap = 2;
inline constexpr int minimumWidth = 420;
inline constexpr int maximumWidth = 720;
// The shortest the details get, however little they hold.
inline constexpr int minimumHeight = 180;

// The display showing the larger part of the anchor (the earlier one on a
// tie); off every display, the one holding most of the widget, then
// `fallback`. None without displays.
std::optional<std::size_t> displayFor(
    const QRect& anchor, const QRect& widget, const std::vector<DisplayArea>& displays, std::size_t fallback);

// The settings' width kept within 420...720 and within the work area.
int width(const QRect& visible, double preferredWidth);

// The content's own height kept at 180 or more and within the work area.
int fittingHeight(const QRect& visible, int contentHeight);

// While the widget stays where it was, the panel keeps its bottom-left
// corner, so content that grows pushes the panel upward.
struct StableOrigin {
    QPoint bottomLeft; // x and the exclusive bottom edge
    QRect widget;

    bool operator==(const StableOrigin&) const = default;
};

// Centred over the anchor's horizontal extent, 2 above the widget, or 2
// below it when the work area has no room above; 8 inside the work area,
// the left and the bottom margin winning when it is too small. With a
// stable origin for the same widget frame, that corner is kept instead and
// the panel only moved inside the work area.
QRect frame(const QRect& anchor, const QRect& widget, const QRect& visible, int width, int fittingHeight,
    const std::optional<StableOrigin>& stable);

} // namespace DetailPlacement

} // namespace tarnwick
