/*
 * Describes the resize zone along one edge of a rectangle: where it lies, whether a point hits it,
 * and the short line and cursor that mark it. All of it follows from the optional edge and the
 * bounds passed in; without an edge there is no strip, no hit and no cue. The cue is worked out
 * from the bounds directly, so changing the strip's depth does not move it.
 */
#include "TimelineViews/GlassResizeStrip.h"

#include <QPainter>

#include <algorithm>

namespace tarnwick {

std::optional<QRectF> GlassResizeStrip::rect(const QRectF& bounds) const
{
    if (!edge)
        return std::nullopt;
    // The strip is 6 deep but not deeper than the bounds: at 100 by 4 it is 4, so it does not
    // reach outside.
    const double s = std::min({bounds.width(), bounds.height(), 6.0});
    switch (*edge) {
    case WidgetResizeEdge::left: return QRectF(bounds.left(), bounds.top(), s, bounds.height());
    case WidgetResizeEdge::right: return QRectF(bounds.right() - s, bounds.top(), s, bounds.height());
    case WidgetResizeEdge::top: return QRectF(bounds.left(), bounds.top(), bounds.width(), s);
    case WidgetResizeEdge::bottom: return QRectF(bounds.left(), bounds.bottom() - s, bounds.width(), s);
    }
    return std::nullopt;
}

std::optional<WidgetResizeEdge> GlassResizeStrip::regionAt(QPointF point, const QRectF& bounds) const
{
    const auto strip = rect(bounds);
    if (strip && strip->contains(point))
        return edge;
    return std::nullopt;
}

std::optional<QLineF> GlassResizeStrip::cue(const QRectF& bounds) const
{
    if (!edge)
        return std::nullopt;
    // Left and right edges run vertically, so their length is the height.
    const double length = horizontal(*edge) ? bounds.height() : bounds.width();
    // Half the cue's length, which is at most 24 and leaves 4 free at each end of a short edge. An
    // edge of 20 gives a cue of 12, so h is 6; at 8 or less the cue shrinks to a point.
    const double h = std::max(0.0, std::min(length - 8, 24.0) / 2);
    const QPointF c = bounds.center();
    switch (*edge) {
    case WidgetResizeEdge::left: return QLineF(bounds.left() + 2, c.y() - h, bounds.left() + 2, c.y() + h);
    case WidgetResizeEdge::right: return QLineF(bounds.right() - 2, c.y() - h, bounds.right() - 2, c.y() + h);
    case WidgetResizeEdge::top: return QLineF(c.x() - h, bounds.top() + 2, c.x() + h, bounds.top() + 2);
    case WidgetResizeEdge::bottom: return QLineF(c.x() - h, bounds.bottom() - 2, c.x() + h, bounds.bottom() - 2);
    }
    return std::nullopt;
}

void GlassResizeStrip::paintCue(QPainter& painter, const QRectF& bounds, const QColor& accent) const
{
    const auto line = cue(bounds);
    if (!line)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Centred 2 inside the edge and 2 wide, the line covers the band from 1 to 3; the round caps
    // add 1 at each end.
    painter.setPen(QPen(accent, 2, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(*line);
    painter.restore();
}

// Accepts what regionAt() returns, so a point off the strip gives the plain arrow.
Qt::CursorShape resizeCursor(std::optional<WidgetResizeEdge> edge)
{
    if (!edge)
        return Qt::ArrowCursor;
    return horizontal(*edge) ? Qt::SizeHorCursor : Qt::SizeVerCursor;
}

} // namespace tarnwick
