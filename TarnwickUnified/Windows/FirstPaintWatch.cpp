#include "Windows/FirstPaintWatch.h"

#include <QEvent>

#include <utility>

namespace tarnwick {

FirstPaintWatch::FirstPaintWatch(QWidget& window, int fallbackMs, std::function<void()> ready)
    : m_window(&window)
    , m_ready(std::move(ready))
{
    window.installEventFilter(this);
    m_fallback.setSingleShot(true);
    connect(&m_fallback, &QTimer::timeout, this, &FirstPaintWatch::run);
    m_fallback.start(fallbackMs);
}

FirstPaintWatch::~FirstPaintWatch()
{
    if (m_window)
        m_window->removeEventFilter(this);
}

bool FirstPaintWatch::eventFilter(QObject* watched, QEvent* event)
{
    // The buffer is flushed after the paint returns: run in the next turn,
    // so the painted frame reaches the display server first.
    if (watched == m_window && event->type() == QEvent::Paint && m_ready && m_fallback.isActive()) {
        m_fallback.stop();
        QMetaObject::invokeMethod(this, &FirstPaintWatch::run, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

void FirstPaintWatch::run()
{
    m_fallback.stop();
    if (m_window)
        m_window->removeEventFilter(this);
    if (const auto ready = std::exchange(m_ready, nullptr))
        ready();
}

} // namespace tarnwick
