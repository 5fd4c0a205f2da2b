#include "TimelineGeometry/PanelMotion.h"

#include <algorithm>
#include <cmath>

namespace tarnwick::PanelMotion {

Rect frame(const Rect& from, const Rect& to, double progress)
{
    const double t = std::isnan(progress) ? 0.0 : std::clamp(progress, 0.0, 1.0);
    const Rect a = from.standardized();
    const Rect b = to.standardized();
    return {
        .x = a.x + t * (b.x - a.x),
        .y = a.y + t * (b.y - a.y),
        .width = a.width + t * (b.width - a.width),
        .height = a.height + t * (b.height - a.height),
    };
}

std::optional<Rect> contraction(const std::optional<Rect>& anchor, const std::optional<Rect>& widget, const Rect& current,
    const Rect& visible, const Rect& display)
{
    const Rect& target = widget ? *widget : display;
    const Rect& source = anchor && intersects(*anchor, target) ? *anchor : current;
    if (!std::isfinite(source.width) || !std::isfinite(source.height))
        return std::nullopt;
    if (!intersects(source, target) || !intersects(visible, display))
        return std::nullopt;

    double x = std::max(source.midX(), display.minX() + 12);
    x = std::min(x, display.maxX() - 12);
    double y = std::max(source.midY(), display.minY() + 6);
    y = std::min(y, display.maxY() - 6);
    return Rect{.x = x - 12, .y = y - 6, .width = 24, .height = 12};
}

} // namespace tarnwick::PanelMotion
