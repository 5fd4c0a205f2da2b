#pragma once

#include <optional>

namespace tarnwick {

// Turns the widget's scroll events into the distance, in points, by which the
// timeline moves. A trackpad gesture is locked to the axis of its first
// point of travel until `reset()` (called when the gesture ends); mouse-wheel
// lines move 24 points each and are never locked.
class TimelineScrollTranslation {
public:
    enum class Axis { horizontal, vertical };

    void reset();
    // `precise` marks trackpad deltas rather than wheel lines. 0 when the
    // timeline must not move.
    double points(double x, double y, bool precise);

private:
    std::optional<Axis> axis_;
    double pendingX_ = 0;
    double pendingY_ = 0;
};

} // namespace tarnwick
