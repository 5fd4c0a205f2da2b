/*
 * Waits for a window's paint event or a timeout, then calls a callback once. `start` installs the
 * event filter and arms the timer; a paint queues `run` for a later turn, while the timeout calls
 * it directly. `run` ends the watch before it calls back.
 */
#include "Windows/FirstPaintWatch.h"

#include <QEvent>

#include <utility>

namespace tarnwick {

FirstPaintWatch::FirstPaintWatch(QWidget& window)
    : m_window(&window)
{
    m_fallback.setSingleShot(true);
    connect(&m_fallback, &QTimer::timeout, this, &FirstPaintWatch::run);
}

FirstPaintWatch::FirstPaintWatch(QWidget& window, int fallbackMs, std::function<void()> ready)
    : FirstPaintWatch(window)
{
    start(fallbackMs, std::move(ready));
}

FirstPaintWatch::~FirstPaintWatch() { stop(); }

void FirstPaintWatch::start(int fallbackMs, std::function<void()> ready)
{
    stop();
    if (!m_window)
        return;
    m_ready = std::move(ready);
    m_window->installEventFilter(this);
    m_fallback.start(fallbackMs);
}

void FirstPaintWatch::stop()
{
    ++m_round;
    m_fallback.stop();
    m_ready = nullptr;
    if (m_window)
        m_window->removeEventFilter(this);
}

bool FirstPaintWatch::eventFilter(QObject* watched, QEvent* event)
{
    // The buffer is flushed after the paint returns: run in the next turn,
    // so the painted frame reaches the display server first.
    if (watched == m_window && event->type() == QEvent::Paint && m_ready && m_fallback.isActive()) {
        // The stopped timer also marks the paint as seen, so further paints before the queued run
        // do not queue another.
        m_fallback.stop();
        QMetaObject::invokeMethod(
            this,
            [this, round = m_round] {
                if (round == m_round)
                    run();
            },
            Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

void FirstPaintWatch::run()
{
    // Taken out first because `stop` clears the member. The call comes last, so a watch that
    // `ready` starts anew is not ended here.
    const auto ready = std::exchange(m_ready, nullptr);
    stop();
    if (ready)
        ready();
}

} // namespace tarnwick
