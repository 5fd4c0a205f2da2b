#include "TimelineViews/OverlapBarrelRoll.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tarnwick {

QTransform OverlapBarrelRoll::transform(QSizeF size) const
{
    if (amount == 0)
        return {};
    const QPointF centre(size.width() / 2, size.height() / 2);
    const double theta = angleDegrees() * std::numbers::pi / 180;
    const double distance = std::max({size.width(), size.height(), 1.0}) / 0.35;
    // A point (x, y) about the centre turns to (x, y cos θ, y sin θ) and is
    // projected by the eye's distance: w = 1 − z / distance.
    const QTransform rotation(1, 0, 0, 0, std::cos(theta), -std::sin(theta) / distance, 0, 0, 1);
    return QTransform::fromTranslate(-centre.x(), -centre.y()) * QTransform::fromScale(1, verticalScale()) * rotation
        * QTransform::fromTranslate(centre.x(), centre.y() + offsetY());
}

} // namespace tarnwick
