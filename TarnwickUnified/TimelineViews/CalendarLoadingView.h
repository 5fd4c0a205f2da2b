#pragma once

#include "DomainModel/AppearanceOptions.h"

#include <QColor>
#include <QRectF>

class QPainter;

namespace tarnwick {

// The widget's content while the first calendar read is pending: a small
// busy indicator and "Loading your meetings…" (or what the read is doing),
// centred. It takes no clicks.
struct CalendarLoadingView {
    QRectF rect; // the widget's content
    double scale = 1;
    Appearance appearance = Appearance::lightText;
    QString message; // none: text()

    static QString text();
    // What a screen reader says for it, without the ellipsis.
    static QString accessibleLabel();
    static QString accessibleLabel(const QString& message);

    void paint(QPainter& painter) const;
    // A still three-quarter ring: nothing changes while it waits, so nothing
    // repaints.
    static void paintBusyIndicator(QPainter& painter, const QRectF& rect, const QColor& color);
};

} // namespace tarnwick
