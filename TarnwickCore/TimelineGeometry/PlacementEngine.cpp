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

Rect frame(const Rect& screen, Size size, const std::optional<Placement>& placement, bool matchingDisplay)
{
    const Rect s = screen.standardized();
    const double width = std::min(s.width, size.width);
    const double height = std::min(s.height, size.height);

    double x = 0;
    double y = 0;
    if (!placement) {
        x = s.maxX() - width - 16;
        y = s.y + 8;
    } else if (matchingDisplay) {
        x = s.maxX() - placement->right - width;
        y = s.y + placement->bottom;
    } else {
        x = s.x + placement->normalizedX * std::max(s.width - width, 0.0);
        y = s.y + placement->normalizedY * std::max(s.height - height, 0.0);
    }

    x = std::min(std::max(x, s.x), s.maxX() - width);
    y = std::min(std::max(y, s.y), s.maxY() - height);
    return {.x = x, .y = y, .width = width, .height = height};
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

WidgetFrame widgetFrame(const WidgetFrameRequest& request)
{
    const Rect screen = request.screen.standardized();
    const Rect visible = request.visible.standardized();
    std::optional<Placement> placement = request.placement;
    bool matchingDisplay = placement && placement->screenID == request.screenID;
    Size size = request.preferredSize;

    // 1. The bottom panel's strip.
    const auto strip = request.simulatedStripHeight ? request.simulatedStripHeight : bottomDockHeight(screen, visible);

    // 2. Fit the widget into the strip when it is taller than the widget's
    //    bottom offset.
    std::optional<double> fittedBottom;
    const double bottom = matchingDisplay ? placement->bottom : 8;
    if (request.fitDockHeight && strip && *strip > bottom) {
        const auto fit = dockFit(size.height, *strip, bottom);
        size.height = fit.height;
        fittedBottom = fit.bottom;
        if (!placement) {
            placement = Placement{.screenID = request.screenID, .right = 16, .bottom = fit.bottom, .normalizedX = 1, .normalizedY = 0};
            matchingDisplay = true;
        }
    }

    // 3. Place it.
    Rect result = frame(screen, size, placement, matchingDisplay);
    if (fittedBottom)
        result.y = screen.y + *fittedBottom;

    // 4. Keep it within reach; a panel on a side narrows the bounds.
    Rect bounds = usableBounds(screen, visible);
    if (visible.x - screen.x >= 8 || screen.maxX() - visible.maxX() >= 8) {
        bounds.x = visible.x;
        bounds.width = visible.width;
    }
    return {.frame = clamp(result, bounds), .placement = placement};
}

} // namespace tarnwick::PlacementEngine
