#pragma once

#include "DomainModel/Event.h"
#include "DomainModel/TimelineLayoutRecords.h"

#include <QColor>
#include <QRectF>
#include <QSizeF>

#include <functional>

class QPainter;

namespace tarnwick {

// An event without duration drawn as a pin: a stem with a round head, amber
// ahead of time and grey once passed. Decorative.
struct TimelineReminderPin {
    double scale = 1;
    bool past = false;
    bool hovered = false;
    bool highContrast = false;
    // The desktop asks for increased contrast.
    bool increasedContrast = false;

    bool operator==(const TimelineReminderPin&) const = default;

    QColor color() const;
    bool emphasised() const { return highContrast || increasedContrast; }
    double stemWidth() const { return (emphasised() || hovered) ? scale * 1.5 : scale; }
    double headDiameter(QSizeF size) const;

    // Draws in the rect (0, 0, size).
    void paint(QPainter& painter, QSizeF size) const;
};

// Greys the elapsed part of a meeting face and traces that part of its
// outline in the meeting's colour.
struct ElapsedMeetingPaint {
    QSizeF size;
    double elapsedWidth = 0;
    double radius = 0;
    double scale = 1;
    // The trace's colour (the meeting's title colour, hexadecimal).
    QString traceColor;
    // 1.5 × scale for the layered face; for the native tile 1.25 × scale under
    // high contrast, else 0.6 × scale.
    double traceWidth = 1.5;

    // What the model contributes: the part of the block already over.
    // Current meetings measure up to now; ended ones (not all-day, cancelled
    // or declined, with an end after the start) are over entirely.
    static double elapsedWidthFor(const Event& event, Instant now, const Viewport& viewport, double plotWidth,
                                  QSizeF size, bool current, bool past);

    static double traceWidthFor(bool nativeTile, bool highContrast, double scale);

    // Paints the face with the treatment, then the outline trace.
    void paint(QPainter& painter, const std::function<void(QPainter&)>& face) const;
    void paintElapsedEdge(QPainter& painter) const;
};

} // namespace tarnwick
