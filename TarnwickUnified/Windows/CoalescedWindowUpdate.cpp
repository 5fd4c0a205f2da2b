/*
 * Turns calls of `schedule` into queued runs of one callback: one flag holds back duplicates,
 * another ends the runs for good.
 */
#include "Windows/CoalescedWindowUpdate.h"

#include <QMetaObject>

namespace tarnwick {

CoalescedWindowUpdate::CoalescedWindowUpdate(std::function<void()> perform, QObject* parent)
    : QObject(parent)
    , m_perform(std::move(perform))
{
}

void CoalescedWindowUpdate::schedule()
{
    if (m_pending || m_stopped)
        return;
    m_pending = true;
    QMetaObject::invokeMethod(this, [this] {
        if (m_stopped)
            return;
        // Cleared first, so a signal raised by `perform` queues one more run.
        m_pending = false;
        m_perform();
    }, Qt::QueuedConnection);
}

void CoalescedWindowUpdate::stop()
{
    // A call already queued is not withdrawn by disconnecting; it reads this flag when its turn
    // comes.
    m_stopped = true;
    for (const QMetaObject::Connection& connection : m_connections)
        disconnect(connection);
    m_connections.clear();
}

} // namespace tarnwick
