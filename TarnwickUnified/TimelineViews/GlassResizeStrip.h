#pragma once

#include "TimelineGeometry/WidgetResize.h"

#include <QColor>
#include <QLineF>
#include <QRectF>

#include <optional>

class QPainter;

namespace tarnwick {

// The thin strip along the one edge of the glass surface that the pointer
// may drag to resize the widget: the region itself, its cursor and the
// accent-coloured cue line that shows which edge will move. The window
// controller offers the edge; the canvas sets its cursor from the region
// under the pointer and paints the cue over everything else.
struct GlassResizeStrip {
    // The edge offered; none while the pointer is away from the border.
    std::optional<WidgetResizeEdge> edge;

    bool operator==(const GlassResizeStrip&) const = default;

    // min(width, height, 6) thick along the edge; none without an edge.
    std::optional<QRectF> rect(const QRectF& bounds) const;
    // The offered edge when the point lies in the strip.
    std::optional<WidgetResizeEdge> regionAt(QPointF point, const QRectF& bounds) const;
    // 2 points in from the edge, centred on it, min(length − 8, 24) long.
    std::optional<QLineF> cue(const QRectF& bounds) const;
    // Line width 2, round caps, in `accent`.
    void paintCue(QPainter& painter, const QRectF& bounds, const QColor& accent) const;
};

// Left and right resize sideways, top and bottom up and down; anywhere else
// the arrow.
Qt::CursorShape resizeCursor(std::optional<WidgetResizeEdge> edge);

} // namespace tarnwick
