/*
 * Turns mouse events into one drag at a time, with m_dragging deciding which events count: a left
 * press raises it, and the left release or hiding the widget clears it. Other buttons are ignored
 * and passed on to the parent.
 */
#include "PrepViews/PanelDragRegion.h"

#include <QCursor>
#include <QMouseEvent>

namespace tarnwick {

PanelDragRegion::PanelDragRegion(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("panelDragRegion"));
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    setFocusPolicy(Qt::NoFocus);
}

void PanelDragRegion::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_dragging = true;
    event->accept();
    Q_EMIT dragStarted(event->globalPosition().toPoint());
}

void PanelDragRegion::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragging) {
        event->ignore();
        return;
    }
    event->accept();
    Q_EMIT dragMoved(event->globalPosition().toPoint());
}

void PanelDragRegion::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_dragging || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // Cleared before the signal, so a slot that hides the panel does not make hideEvent finish the
    // same drag twice.
    m_dragging = false;
    event->accept();
    Q_EMIT dragFinished(event->globalPosition().toPoint());
}

void PanelDragRegion::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A release that will never come (the panel docked mid-drag) still ends
    // the drag, so the panel is clamped where it was left.
    if (!m_dragging)
        return;
    m_dragging = false;
    // A hide event carries no position, so the cursor's current one stands in.
    Q_EMIT dragFinished(QCursor::pos());
}

} // namespace tarnwick
