#include "TimelineGeometry/PlacementEngine.h"

#include <algorithm>

namespace tarnwick::PlacementEngine {

std::optional<std::size_t> targetScreenIndex(const Rect& frame, const std::vector<Rect>& screens)
{
    std::optional<std::size_t> best;
    double bestArea = 0;
    for (std::size_t index = 0; index < screens.size(); ++index) {
        const auto common = intersection(frame, screens[index]);
        if (!common)
            continue;
        const double area = common->width * common->height;
        if (!best || area > bestArea) {
            best = index;
            bestArea = area;
        }
    }
    return best;
}

Rect usableBounds(const Rect& screen, const Rect& visible)
{
    const Rect s = screen.standardized();
    const double top = std::min(visible.maxY(), s.maxY());
    return {.x = s.x, .y = s.y, .width = s.width, .height = std::max(top - s.y, 1.0)};
}

std::optional<double> bottomDockHeight(const Rect& screen, const Rect& visible)
{
    const Rect s = screen.standardized();
    const double strip = visible.minY() - s.minY();
    const bool bottomStrip = strip >= 38 && strip < s.height / 2;
    const bool fullWidth = visible.minX() < s.minX() + 8 && s.maxX() < visible.maxX() + 8;
    if (!bottomStrip || !fullWidth)
        return std::nullopt;
    return strip;
}

DockFit dockFit(double preferredHeight, double strip, double bottom)
{
    const double height = std::min(strip - 6, preferredHeight);
    return {.height = height, .bottom = std::min(std::max(strip - height - 3, 3.0), std::max(bottom, 3.0))};
}

Rect clamp(const Rect& rect, const Rect& bounds)
{
    const Rect r = rect.standardized();
    const Rect b = bounds.standardized();
    const double width = std::min(r.width, b.width);
    const double height = std::min(r.height, b.height);
    const double x = std::min(std::max(r.x, b.x), b.maxX() - width);
    const double y = std::min(std::max(r.y, b.y), b.maxY() - height);
    return {.x = x, .y = y, .width = width, .height = height};
}

} // namespace tarnwick::PlacementEngine
