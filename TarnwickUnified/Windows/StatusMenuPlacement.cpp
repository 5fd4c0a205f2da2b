#include "Windows/StatusMenuPlacement.h"

#include <algorithm>
#include <limits>

namespace tarnwick {

namespace {

// The squared distance from a point to a rectangle; 0 inside it.
long long squaredDistanceToRect(QPoint at, const QRect& rect)
{
    const long long dx = std::max({rect.left() - at.x(), 0, at.x() - rect.right()});
    const long long dy = std::max({rect.top() - at.y(), 0, at.y() - rect.bottom()});
    return dx * dx + dy * dy;
}

// One axis: after the point where it fits, else before it, then inside the area.
int menuOriginOnAxis(int at, int length, int start, int end)
{
    int origin = at + length <= end ? at : at - length;
    origin = std::min(origin, end - length);
    return std::max(origin, start);
}

} // namespace

QPoint statusMenuOrigin(QPoint at, QSize size, const std::vector<DisplayArea>& displays)
{
    const DisplayArea* display = nullptr;
    long long nearest = std::numeric_limits<long long>::max();
    for (const DisplayArea& candidate : displays) {
        const long long d = squaredDistanceToRect(at, candidate.geometry);
        if (d < nearest) {
            nearest = d;
            display = &candidate;
        }
    }
    if (!display)
        return at;
    const QRect area = display->available.isValid() ? display->available : display->geometry;
    return {menuOriginOnAxis(at.x(), size.width(), area.left(), area.left() + area.width()),
        menuOriginOnAxis(at.y(), size.height(), area.top(), area.top() + area.height())};
}

} // namespace tarnwick
