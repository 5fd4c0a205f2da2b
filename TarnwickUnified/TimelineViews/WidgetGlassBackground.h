#pragma once

#include "DomainModel/AppearanceOptions.h"

#include <QRectF>

class QPainter;

namespace tarnwick {

// The widget's backdrop: a tint in a rounded shape with a hairline rim. X11
// blends a translucent window with what lies below only while a compositing
// manager runs, and has no blur to offer; so the tint is opaque when
// transparency is reduced or nothing composites, and otherwise a translucent
// wash standing in for the blurred glass.
struct WidgetGlassBackground {
    WidgetBackground style = WidgetBackground::clearGlass;
    Appearance appearance = Appearance::lightText;
    double scale = 1;
    // Reduce transparency asked for, or no compositing manager.
    bool reduced = false;
    bool contrast = false;

    bool operator==(const WidgetGlassBackground&) const = default;

    // min(0.3 × height, 24 × scale).
    double cornerRadius(double height) const;
    // White 0.94 under dark text, else 0.13; alpha 1 when reduced.
    QColor tint() const;
    QColor rim() const;
    double rimWidth() const { return contrast ? 1.5 : 0.7; }

    void paint(QPainter& painter, const QRectF& rect) const;
};

} // namespace tarnwick
