/*
 * Paints the indicator centred in its width and height, as one dot when narrow, otherwise as three
 * dots with a dashed segment on each side if there is room.
 */
#include "TimelineViews/OverlapIndicator.h"

#include "TimelineViews/TimelineEffects.h"

#include <QPainter>

#include <algorithm>

namespace tarnwick {

double OverlapIndicator::dotDiameter() const
{
    // In a 10 by 2 area at scale 2 the height wins over 3, giving a dot of 2.
    return std::min({width, height, 1.5 * scale});
}

double OverlapIndicator::lineWidth() const
{
    return std::min(0.65 * scale, height);
}

void OverlapIndicator::paint(QPainter& painter) const
{
    // For a positive scale this also keeps the line width above zero, which the dash lengths are
    // divided by.
    if (width <= 0 || height <= 0)
        return;
    const double k = scale;
    const double d = dotDiameter();
    const double r = d / 2;
    const double cx = width / 2;
    const double cy = height / 2;
    const QColor dot = TimelineEffects::withOpacity(ink, highContrast ? 1.0 : 0.9);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isWide()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(dot);
        painter.drawEllipse(QRectF(cx - r, cy - r, d, d));
        painter.restore();
        return;
    }
    // At exactly 8 × scale the three dots appear without a line.
    if (drawsLine()) {
        const double w = lineWidth();
        QPen pen(TimelineEffects::withOpacity(ink, highContrast ? 1.0 : 0.65), w, Qt::CustomDashLine, Qt::RoundCap,
                 Qt::MiterJoin);
        pen.setMiterLimit(10);
        // Qt measures dashes in pen widths.
        pen.setDashPattern({2 * k / w, 2 * k / w});
        pen.setDashOffset(0);
        painter.setPen(pen);
        // The outer dots reach at most 3.25 k from the centre (2.5 k plus a radius of 0.75 k), so
        // stopping at 4 k leaves a gap.
        painter.drawLine(QPointF(0, cy), QPointF(cx - 4 * k, cy));
        painter.drawLine(QPointF(cx + 4 * k, cy), QPointF(width, cy));
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(dot);
    for (const double offset : {-2.5 * k, 0.0, 2.5 * k})
        painter.drawEllipse(QRectF(cx + offset - r, cy - r, d, d));
    painter.restore();
}

} // namespace tarnwick
