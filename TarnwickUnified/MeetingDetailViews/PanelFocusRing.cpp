/*
 * Strokes a focus line for controls that paint themselves. paintIfShown and paintOnViewport ask
 * shown first, then pass their rectangle to paint, which restores the caller's painter state
 * afterwards.
 */
#include "MeetingDetailViews/PanelFocusRing.h"

#include "MeetingDetailViews/MeetingDetailStyle.h"

#include <QAbstractScrollArea>
#include <QPainter>
#include <QWidget>

#include <algorithm>

namespace tarnwick::PanelFocusRing {

QColor color() { return MeetingDetailPalette::link(); }

bool shown(const QWidget& widget)
{
    return widget.hasFocus() && widget.window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

void paint(QPainter& painter, const QRectF& bounds, double radius)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(1);
    painter.setPen(QPen(color(), lineWidth));
    painter.setBrush(Qt::NoBrush);
    // A pen stroke is centred on its path, so the path moves in by half the line width to stay
    // within the bounds: with width 2 and radius 8, inset 1 and corner 7.
    const double inset = lineWidth / 2;
    const QRectF ring = bounds.adjusted(inset, inset, -inset, -inset);
    const double corner = std::clamp(radius - inset, 0.0, std::min(ring.width(), ring.height()) / 2);
    painter.drawRoundedRect(ring, corner, corner);
    painter.restore();
}

void paintIfShown(QPainter& painter, const QWidget& widget, double radius)
{
    if (shown(widget))
        paint(painter, QRectF(widget.rect()), radius);
}

void paintOnViewport(QAbstractScrollArea& area, double radius)
{
    if (!shown(area))
        return;
    QPainter painter(area.viewport());
    paint(painter, QRectF(area.viewport()->rect()), radius);
}

} // namespace tarnwick::PanelFocusRing
