#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <vector>

namespace tarnwick {

// The rectangles of the two layouts the widget shows in place of its live
// strip: the day overview (today on the leading side, then an up-next area
// or two or three preview day columns) and a previewed day's plot with its
// back button, divider and label area. Coordinates are the overview's own:
// x from the leading edge, y from the top. Lengths in points; the fixed
// lengths follow the timeline's size factor `scale`.
struct DayOverviewGeometry {
    double width = 0;
    double height = 0;
    double scale = 1;
    int dayCount = 2; // preview columns, always 2 or 3

    DayOverviewGeometry() = default;
    DayOverviewGeometry(double width, double height, double scale, int dayCount);

    bool operator==(const DayOverviewGeometry&) const = default;

    double statusWidth() const;
    double overviewInset() const;
    QRectF todayRect() const;
    QRectF upNextRect() const;
    std::vector<QRectF> dayRects() const;

    double previewLeadingWidth() const;
    double previewTrailingWidth() const;
    QRectF previewPlotRect() const;
    QRectF backRect() const;
    QRectF previewDividerRect() const;
    QRectF previewContextRect() const;
};

namespace DayPreviewZoom {

// The zoom from a source-size rectangle centred on `origin` (progress 0)
// into `target` (progress 1), linear in between. Progress below 0 or not a
// number counts as 0; 1 and above give `target` exactly.
QRectF frame(const QRectF& target, const QPointF& origin, const QSizeF& sourceSize, double progress);

} // namespace DayPreviewZoom

} // namespace tarnwick
