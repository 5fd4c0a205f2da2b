#include "TimelineGeometry/TimelineScrollTranslation.h"

#include <algorithm>
#include <cmath>

namespace tarnwick {

void TimelineScrollTranslation::reset()
{
    axis_.reset();
    pendingX_ = 0;
    pendingY_ = 0;
}

double TimelineScrollTranslation::points(double x, double y, bool precise)
{
    if (!std::isfinite(x) || !std::isfinite(y))
        return 0;
    if (precise && axis_)
        return *axis_ == Axis::horizontal ? -x : -y;

    if (precise) {
        pendingX_ += x;
        pendingY_ += y;
    } else {
        axis_.reset();
        pendingX_ = x;
        pendingY_ = y;
    }

    const double largest = std::max(std::fabs(pendingX_), std::fabs(pendingY_));
    // Small trackpad deltas collect until the gesture shows its direction.
    if (largest < (precise ? 1.0 : 0.01))
        return 0;

    axis_ = std::fabs(pendingY_) > std::fabs(pendingX_) ? Axis::vertical : Axis::horizontal;
    const double delta = *axis_ == Axis::horizontal ? pendingX_ : pendingY_;
    pendingX_ = 0;
    pendingY_ = 0;
    return -(delta * (precise ? 1.0 : 24.0));
}

} // namespace tarnwick
