#include "TimelineGeometry/DayOverviewGeometry.h"

#include <algorithm>
#include <cmath>

namespace tarnwick {

DayOverviewGeometry::DayOverviewGeometry(double width, double height, double scale, int dayCount)
    : width(width)
    , height(height)
    , scale(scale)
    , dayCount(std::clamp(dayCount, 2, 3))
{
}

double DayOverviewGeometry::statusWidth() const
{
    return 0.4 * width;
}

double DayOverviewGeometry::overviewInset() const
{
    return std::min(0.055 * width, 30 * scale);
}

QRectF DayOverviewGeometry::todayRect() const
{
    const double inset = overviewInset();
    return {inset, 0, std::max(statusWidth() - 2 * inset, 1.0), height};
}

QRectF DayOverviewGeometry::upNextRect() const
{
    const double inset = overviewInset();
    // The 32-point floor is absolute: a low strip still gets a usable area.
    const double areaHeight = std::min(std::max(0.66 * height, 32.0), height);
    return {statusWidth() + inset, (height - areaHeight) / 2, std::max(width - statusWidth() - 2 * inset, 1.0),
        areaHeight};
}

std::vector<QRectF> DayOverviewGeometry::dayRects() const
{
    const double left = statusWidth() + 8 * scale;
    const double slot = std::max((width - left) / dayCount, 1.0);
    std::vector<QRectF> rects;
    rects.reserve(std::size_t(dayCount));
    for (int k = 0; k < dayCount; ++k)
        rects.emplace_back(left + slot * k, 5 * scale, std::max(slot - 8 * scale, 1.0), std::max(height - 10 * scale, 1.0));
    return rects;
}

double DayOverviewGeometry::previewLeadingWidth() const
{
    return std::min(0.34 * width, 136 * scale);
}

double DayOverviewGeometry::previewTrailingWidth() const
{
    return 8 * scale;
}

QRectF DayOverviewGeometry::previewPlotRect() const
{
    const double leading = previewLeadingWidth();
    return {leading, 0, std::max(width - leading - previewTrailingWidth(), 1.0), height};
}

QRectF DayOverviewGeometry::backRect() const
{
    const double side = std::min(0.22 * previewLeadingWidth(), std::min(height - 8 * scale, 26 * scale));
    return {8 * scale, (height - side) / 2, side, side};
}

QRectF DayOverviewGeometry::previewDividerRect() const
{
    return {backRect().right() + 6 * scale, 0.18 * height, std::max(0.6 * scale, 0.5), 0.64 * height};
}

QRectF DayOverviewGeometry::previewContextRect() const
{
    const double left = previewDividerRect().right() + 7 * scale;
    return {left, std::max((height - 40 * scale) / 2, 0.0), std::max(previewLeadingWidth() - left - 6 * scale, 1.0),
        std::min(40 * scale, height)};
}

QRectF DayPreviewZoom::frame(const QRectF& target, const QPointF& origin, const QSizeF& sourceSize, double progress)
{
    if (progress >= 1)
        return target;
    const double p = std::isnan(progress) ? 0.0 : std::clamp(progress, 0.0, 1.0);
    const double startX = origin.x() - sourceSize.width() / 2;
    const double startY = origin.y() - sourceSize.height() / 2;
    return {startX + p * (target.left() - startX), startY + p * (target.top() - startY),
        sourceSize.width() + p * (target.width() - sourceSize.width()),
        sourceSize.height() + p * (target.height() - sourceSize.height())};
}

} // namespace tarnwick
