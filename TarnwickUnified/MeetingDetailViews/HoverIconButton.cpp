/*
 * Draws a round icon button whose look follows the pointer. Each paint asks circleOpacity() and
 * symbolOpacity() afresh, and these read underMouse(), so no hover state is stored that could go
 * stale.
 */
#include "MeetingDetailViews/HoverIconButton.h"

#include "MeetingDetailViews/MeetingDetailStyle.h"
#include "MeetingDetailViews/PanelFocusRing.h"
#include "TimelineViews/PlainText.h"

#include <QPainter>

namespace tarnwick {

HoverIconButton::HoverIconButton(const QString& symbol, const QString& label, QWidget* parent)
    : QAbstractButton(parent), m_symbol(symbol)
{
    PlainText::setToolTip(*this, label);
    setAccessibleName(label);
    // Makes Qt repaint the button when the pointer enters or leaves; without it the old opacities
    // could stay on screen.
    setAttribute(Qt::WA_Hover);
    setFixedSize(side, side);
    setCursor(Qt::PointingHandCursor);
}

void HoverIconButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor circle = MeetingDetailPalette::primary();
    circle.setAlphaF(float(circleOpacity()));
    painter.setPen(Qt::NoPen);
    painter.setBrush(circle);
    painter.drawEllipse(QRectF(rect()));
    QColor ink = MeetingDetailPalette::primary();
    ink.setAlphaF(float(symbolOpacity()));
    // The symbol at 11 points, centred.
    MeetingDetailSymbols::paint(painter, m_symbol, QRectF(side / 2.0 - 6, side / 2.0 - 6, 12, 12), ink);
    // Painted last, so nothing drawn above can cover the ring.
    PanelFocusRing::paintIfShown(painter, *this, side / 2.0);
}

} // namespace tarnwick
