/*
 * Sizes and places the "+N" badge inside a card's block and tells the title how much width to give
 * up for it.
 */
#include "TimelinePresentation/OverlapBadgeGeometry.h"

#include <algorithm>

namespace tarnwick {

QString OverlapBadgeGeometry::text(int additionalCount)
{
    return QLatin1Char('+') + QString::number(additionalCount);
}

double OverlapBadgeGeometry::titleReserve(double scale) const
{
    // A missing badge takes no room, and a stacked one sits at the bottom edge.
    if (!rect || stacked)
        return 0;
    return width + scale * (cardWidth < 64 * scale ? 2 : 6);
}

OverlapBadgeGeometry OverlapBadgeGeometry::make(int additionalCount, const QRectF& block, double scale,
    const Measure& measure)
{
    const double s = scale;
    OverlapBadgeGeometry geometry;
    geometry.cardWidth = block.width();
    const double textWidth = measure(text(additionalCount), 10 * s);
    geometry.width = textWidth + s * (block.width() < 64 * s ? 4 : 8);
    // At scale 1 with a 20 wide badge, blocks narrower than 66 stack if at least 30 high.
    geometry.stacked = block.width() - geometry.width - 18 * s < 28 * s && block.height() >= 30 * s;
    // Too narrow for the badge plus 4 on each side: `rect` stays unset.
    if (block.width() < 8 * s + geometry.width)
        return geometry;

    const double unit = geometry.stacked ? 14 : 21;
    const double h = std::min(block.height(), unit * s);
    const double x = block.right() - geometry.width - 4 * s;
    const double y = geometry.stacked ? block.bottom() - h - s : block.center().y() - h / 2;
    geometry.rect = QRectF(x, y, geometry.width, h);
    return geometry;
}

} // namespace tarnwick
