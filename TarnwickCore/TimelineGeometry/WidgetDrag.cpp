#include "TimelineGeometry/WidgetDrag.h"

#include "TimelineGeometry/PlacementEngine.h"

#include <cmath>

namespace tarnwick {

std::optional<Rect> WidgetDrag::update(Point point, const Rect& bounds)
{
    const double dx = point.x - start.x;
    const double dy = point.y - start.y;
    if (!didDrag && !(std::sqrt(dx * dx + dy * dy) >= threshold))
        return std::nullopt;
    didDrag = true;
    return PlacementEngine::clamp(initialFrame.offsetBy(dx, dy), bounds);
}

} // namespace tarnwick
