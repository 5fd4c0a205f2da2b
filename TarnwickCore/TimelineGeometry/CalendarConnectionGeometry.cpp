#include "TimelineGeometry/CalendarConnectionGeometry.h"

#include <algorithm>

namespace tarnwick {

QRectF CalendarConnectionGeometry::menuAnchor() const
{
    const double height = std::min(row.height(), 28 * scale);
    const double width = 76 * scale;
    return {row.right() - 8 * scale - width, row.center().y() - height / 2, width, height};
}

} // namespace tarnwick
