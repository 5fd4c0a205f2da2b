#include "Windows/HiddenWindowRelease.h"

#include <QEvent>
#include <QWidget>

#include <malloc.h>

namespace tarnwick {

namespace {

// QWidget::destroy() is the one call that also drops the backing store
// (QWindow::destroy() leaves it); it is protected, so it is named through
// a subclass.
struct NativeWindowDrop : QWidget {
    static void drop(QWidget& window) { (window.*&NativeWindowDrop::destroy)(true, true); }
};

} // namespace

void HiddenWindowRelease::install(QWidget& window)
{
    if (window.findChild<HiddenWindowRelease*>(QString(), Qt::FindDirectChildrenOnly))
        return;
    new HiddenWindowRelease(window); // a child of the window
}

HiddenWindowRelease::HiddenWindowRelease(QWidget& window)
    : QObject(&window)
    , m_window(window)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(delay);
    connect(&m_timer, &QTimer::timeout, this, &HiddenWindowRelease::release);
    window.installEventFilter(this);
}

bool HiddenWindowRelease::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &m_window) {
        if (event->type() == QEvent::Hide)
            m_timer.start();
        else if (event->type() == QEvent::Show)
            m_timer.stop();
    }
    return QObject::eventFilter(watched, event);
}

void HiddenWindowRelease::release()
{
    if (m_window.isVisible() || !m_window.isWindow() || !m_window.testAttribute(Qt::WA_WState_Created))
        return;
    NativeWindowDrop::drop(m_window);
    // What the window's content and pictures held is free now; glibc keeps
    // freed heap pages resident until asked.
    malloc_trim(0);
}

} // namespace tarnwick
