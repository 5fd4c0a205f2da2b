#pragma once

#include <QObject>

#include <functional>
#include <vector>

namespace tarnwick {

// Merges many change signals into at most one run of `perform` per turn of
// the event loop, so a burst of model changes costs one window update. Main
// thread only; the queued run is bound to this object, so destroying it
// drops the run.
class CoalescedWindowUpdate final : public QObject {
    Q_OBJECT

public:
    explicit CoalescedWindowUpdate(std::function<void()> perform, QObject* parent = nullptr);

    // Every emission of the signal schedules a run.
    template <class Sender, class Signal>
    void listen(const Sender* sender, Signal signal)
    {
        m_connections.push_back(connect(sender, signal, this, &CoalescedWindowUpdate::schedule));
    }

    // Queues one run unless one is queued already or the update stopped.
    void schedule();
    // No run happens afterwards, not even one queued already.
    void stop();

    bool pending() const { return m_pending; }
    bool stopped() const { return m_stopped; }

private:
    std::function<void()> m_perform;
    bool m_pending = false;
    bool m_stopped = false;
    std::vector<QMetaObject::Connection> m_connections;
};

} // namespace tarnwick
