#include "Platform/WorkerResult.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

namespace tarnwick {

namespace {

// Longer than a round trip to a worker that is awake, far shorter than
// anything the event loop would notice.
constexpr std::chrono::microseconds shortWait{100};

QEvent::Type resumeEvent()
{
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

// Lives on the waiter's thread, so the worker reaches that thread with one
// posted event and no other object in between.
class Resumer final : public QObject {
public:
    explicit Resumer(std::coroutine_handle<> waiter) : m_waiter(waiter) {}

    bool event(QEvent* event) override
    {
        if (event->type() != resumeEvent())
            return QObject::event(event);
        // The waiter's end takes this object with it, as a deferred delete
        // would: nothing of it is touched after the resume.
        const std::coroutine_handle<> waiter = m_waiter;
        waiter.resume();
        return true;
    }

private:
    std::coroutine_handle<> m_waiter;
};

} // namespace

void WorkerResultState::finish(std::unique_lock<std::mutex> held)
{
    m_finished = true;
    m_told.store(true, std::memory_order_release);
    // Posted under the lock: the waiter cannot let go of its resumer between.
    if (QObject* resumer = std::exchange(m_resumer, nullptr))
        QCoreApplication::postEvent(resumer, new QEvent(resumeEvent()));
    held.unlock();
    m_done.notify_all();
}

void WorkerResultState::wait() const
{
    std::unique_lock lock(m_mutex);
    m_done.wait(lock, [this] { return m_finished; });
}

bool WorkerResultState::park(std::coroutine_handle<> waiter, std::unique_ptr<QObject>& resumer)
{
    // Short work is waited for here rather than through the event loop.
    if (readyWithin(shortWait, [this] { return finished(); }))
        return false;
    auto made = std::make_unique<Resumer>(waiter);
    const std::lock_guard lock(m_mutex);
    if (m_finished)
        return false;
    m_resumer = made.get();
    resumer = std::move(made);
    return true;
}

void WorkerResultState::forget(const QObject* resumer)
{
    const std::lock_guard lock(m_mutex);
    if (m_resumer == resumer)
        m_resumer = nullptr;
}

} // namespace tarnwick
