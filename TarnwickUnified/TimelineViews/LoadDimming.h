#pragma once

#include <QRectF>

#include <functional>

class QPainter;

namespace tarnwick {

// While a reload runs on last-known data the timeline's layers are drawn
// grey (saturation 0) and at 0.45 opacity, as one group.
struct LoadDimming {
    bool loadPending = false;

    double saturation() const { return loadPending ? 0 : 1; }
    double opacity() const { return loadPending ? 0.45 : 1; }

    // Paints `layers` (which draw within `rect`) with the dimming applied.
    void paint(QPainter& painter, const QRectF& rect, const std::function<void(QPainter&)>& layers) const;
};

} // namespace tarnwick
