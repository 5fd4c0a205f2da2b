/*
 * Keeps a window's mask in step with its outline and with whether windows are being blended. Every
 * trigger ends in update(), which alone sets or clears the mask: construction, setCompositing(),
 * widget events for size and show, and native X events for a change of compositing manager.
 */
#include "Windows/RoundedWindowShape.h"

#include "Platform/X11Desktop.h"

#include <QCoreApplication>
#include <QEvent>
#include <QRegion>
#include <QWidget>

namespace tarnwick {

RoundedWindowShape::RoundedWindowShape(QWidget& window, Outline outline, QWidget* surface)
    : QObject(&window)
    , m_window(window)
    , m_outline(std::move(outline))
{
    window.installEventFilter(this);
    if (surface && surface != &window)
        surface->installEventFilter(this);
    if (X11Desktop::watchCompositingManager()) {
        // Reported from now on: the answer is kept between reports.
        m_serverCompositing = X11Desktop::compositingManagerRunning();
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    // Runs the outline function at once, so whatever it captures must be usable before this object
    // is constructed.
    update();
}

void RoundedWindowShape::setCompositing(std::optional<bool> compositing)
{
    m_compositing = compositing;
    update();
}

// The first answer wins: the value set by setCompositing(), then the kept server answer, then a
// fresh query, where no answer counts as blending and so leaves the window uncut.
bool RoundedWindowShape::compositing() const
{
    if (m_compositing)
        return *m_compositing;
    if (m_serverCompositing)
        return *m_serverCompositing;
    return X11Desktop::compositingManagerRunning().value_or(true);
}

void RoundedWindowShape::update()
{
    if (compositing()) {
        // Only a cut of this object's own goes: a sheet may have set another.
        if (m_cut)
            m_window.clearMask();
        m_cut = false;
        return;
    }
    const QPainterPath outline = m_outline ? m_outline() : QPainterPath();
    if (outline.isEmpty()) {
        if (m_cut)
            m_window.clearMask();
        m_cut = false;
        return;
    }
    // A mask has whole pixels only, so the curve is flattened and its points rounded to integers.
    m_window.setMask(QRegion(outline.toFillPolygon().toPolygon()));
    m_cut = true;
}

bool RoundedWindowShape::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &m_window && event->type() == QEvent::Show && m_window.windowHandle()) {
        X11Desktop::suppressCompositorShadow(*m_window.windowHandle());
        X11Desktop::clearUnpaintedToTransparent(*m_window.windowHandle());
    }
    // The surface's own resize counts too, since a layout can size it after the window's resize
    // event.
    if (event->type() == QEvent::Resize || (watched == &m_window && event->type() == QEvent::Show))
        update();
    return QObject::eventFilter(watched, event);
}

// Returns false on every path, so Qt and other filters still receive the event.
bool RoundedWindowShape::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    // A new frame of the window manager needs the shadow hint again.
    if (m_window.windowHandle() && X11Desktop::isReparentOf(*m_window.windowHandle(), message)) {
        X11Desktop::suppressCompositorShadow(*m_window.windowHandle());
        return false;
    }
    if (!X11Desktop::isCompositingManagerChange(message))
        return false;
    m_serverCompositing = X11Desktop::compositingManagerRunning();
    update();
    return false;
}

} // namespace tarnwick
