#pragma once

#include <QObject>

#include <functional>

namespace tarnwick {

// Runs a view's refresh once on a later turn of the event loop, however
// often it was asked for before then; a refresh made directly in between
// cancels the pending one. Bound to its owner: nothing runs after the owner
// has gone.
class CoalescedRefresh {
public:
    CoalescedRefresh(QObject& owner, std::function<void()> refresh)
        : m_owner(owner)
        , m_refresh(std::move(refresh))
    {
    }

    void schedule()
    {
        if (m_pending)
            return;
        m_pending = true;
        QMetaObject::invokeMethod(&m_owner, [this] {
            if (m_pending)
                m_refresh();
        }, Qt::QueuedConnection);
    }
    // The refresh is running now; a pending one is no longer needed.
    void ran() { m_pending = false; }
    bool pending() const { return m_pending; }

private:
    QObject& m_owner;
    std::function<void()> m_refresh;
    bool m_pending = false;
};

} // namespace tarnwick
