#pragma once

#include <QColor>
#include <QRectF>
#include <QSizeF>

class QPainter;

namespace tarnwick {

// A small line drawing for a free day: a beach umbrella (weekend) or a desk
// with a laptop (workday). Drawn on a 200 x 100 grid stretched to the frame,
// strokes included. Decorative.
struct EmptyDayIllustration {
    bool weekend = false;
    QColor ink;

    bool operator==(const EmptyDayIllustration&) const = default;

    void paint(QPainter& painter, QSizeF size) const;
};

// A hairline between two columns that fades out at both ends.
struct FadingDayDivider {
    QColor ink;

    void paint(QPainter& painter, const QRectF& rect) const;
};

} // namespace tarnwick
