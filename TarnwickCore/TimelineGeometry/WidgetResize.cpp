#include "TimelineGeometry/WidgetResize.h"

#include <algorithm>
#include <cmath>

namespace tarnwick {

namespace {

constexpr double edgeBand = 6;

// The wanted extent within its limits, but never more than the room; with less
// room than the least extent, exactly the room.
double limited(double wanted, double least, double greatest, double room)
{
    return std::min(std::max(wanted, std::min(least, room)), std::min(greatest, room));
}

} // namespace

std::optional<WidgetResizeEdge> hitResizeEdge(Point point, Size size)
{
    const bool inside = point.x >= 0 && point.y >= 0 && point.x < size.width && point.y < size.height;
    if (!inside)
        return std::nullopt;
    if (point.x < edgeBand)
        return WidgetResizeEdge::left;
    if (point.x >= size.width - edgeBand)
        return WidgetResizeEdge::right;
    if (point.y < edgeBand)
        return WidgetResizeEdge::top;
    if (point.y >= size.height - edgeBand)
        return WidgetResizeEdge::bottom;
    return std::nullopt;
}

std::optional<WidgetResizeEdge> WidgetResizeHover::update(std::optional<WidgetResizeEdge> hovered, double now, bool immediate)
{
    // A clock that went back restarts the wait.
    if (hovered != edge || now < enteredAt) {
        edge = hovered;
        enteredAt = now;
    }
    if (hovered && !immediate && now - enteredAt < dwell(*hovered))
        return std::nullopt;
    return hovered;
}

std::optional<Rect> WidgetResize::update(Point point, const Rect& bounds, double minHeight, double maxHeight)
{
    const double d = horizontal(edge) ? point.x - start.x : point.y - start.y;
    if (!didResize && !(std::fabs(d) >= threshold))
        return std::nullopt;

    const Rect f = initialFrame.standardized();
    Rect next = f;
    switch (edge) {
    case WidgetResizeEdge::right:
        next.width = limited(f.width + d, minWidth, maxWidth, bounds.maxX() - f.minX());
        break;
    case WidgetResizeEdge::left:
        next.width = limited(f.width - d, minWidth, maxWidth, f.maxX() - bounds.minX());
        // An unchanged width keeps x exactly, free of rounding in maxX − width.
        if (next.width != f.width)
            next.x = f.maxX() - next.width;
        break;
    case WidgetResizeEdge::top:
        next.height = limited(f.height + d, minHeight, maxHeight, bounds.maxY() - f.minY());
        break;
    case WidgetResizeEdge::bottom:
        next.height = limited(f.height - d, minHeight, maxHeight, f.maxY() - bounds.minY());
        if (next.height != f.height)
            next.y = f.maxY() - next.height;
        break;
    }

    if (next == f && !didResize)
        return std::nullopt;
    didResize = true;
    return next;
}

} // namespace tarnwick
