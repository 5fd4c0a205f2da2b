#include "TimelineGeometry/Geometry.h"

#include <cmath>

namespace tarnwick {

namespace {

bool hasNaNEdge(const Rect& r)
{
    return std::isnan(r.x) || std::isnan(r.y) || std::isnan(r.x + r.width) || std::isnan(r.y + r.height);
}

} // namespace

std::optional<Rect> intersection(const Rect& a, const Rect& b)
{
    if (hasNaNEdge(a) || hasNaNEdge(b))
        return std::nullopt;
    const double left = std::max(a.minX(), b.minX());
    const double right = std::min(a.maxX(), b.maxX());
    const double bottom = std::max(a.minY(), b.minY());
    const double top = std::min(a.maxY(), b.maxY());
    if (left > right || bottom > top)
        return std::nullopt;
    return Rect{.x = left, .y = bottom, .width = right - left, .height = top - bottom};
}

} // namespace tarnwick
