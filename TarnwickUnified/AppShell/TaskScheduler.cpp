#include "AppShell/TaskScheduler.h"

#include <QTimer>

#include <cmath>

namespace tarnwick {

namespace {

// A single-shot timer bound to a context object: dropping the context cancels
// it, also from inside the work itself, which a timer deleted during its own
// timeout would not survive.
class TimerTask final : public ScheduledTask {
public:
    TimerTask(double seconds, std::function<void()> work)
        : m_context(std::make_unique<QObject>()), m_pending(std::make_shared<bool>(true))
    {
        const auto delay = std::chrono::milliseconds(std::llround(std::max(0.0, seconds) * 1000));
        QTimer::singleShot(delay, Qt::PreciseTimer, m_context.get(), [pending = m_pending, work = std::move(work)] {
            *pending = false;
            work();
        });
    }

    void cancel() override
    {
        *m_pending = false;
        m_context.reset();
    }
    bool isPending() const override { return *m_pending; }

private:
    std::unique_ptr<QObject> m_context;
    std::shared_ptr<bool> m_pending;
};

} // namespace

std::unique_ptr<ScheduledTask> QtTaskScheduler::schedule(double seconds, std::function<void()> work)
{
    return std::make_unique<TimerTask>(seconds, std::move(work));
}

struct ManualTaskScheduler::Entry {
    std::function<void()> work;
    bool cancelled = false;
    bool ran = false;
};

class ManualTaskScheduler::Handle final : public ScheduledTask {
public:
    explicit Handle(std::shared_ptr<Entry> entry) : m_entry(std::move(entry)) {}
    ~Handle() override { cancel(); }

    void cancel() override { m_entry->cancelled = true; }
    bool isPending() const override { return !m_entry->cancelled && !m_entry->ran; }

private:
    std::shared_ptr<Entry> m_entry;
};

std::unique_ptr<ScheduledTask> ManualTaskScheduler::schedule(double seconds, std::function<void()> work)
{
    auto entry = std::make_shared<Entry>(Entry{.work = std::move(work)});
    m_queue.emplace(std::pair(m_now + std::max(0.0, seconds), m_sequence++), entry);
    return std::make_unique<Handle>(entry);
}

void ManualTaskScheduler::advance(double seconds)
{
    const double target = m_now + seconds;
    while (!m_queue.empty() && m_queue.begin()->first.first <= target) {
        auto node = m_queue.extract(m_queue.begin());
        m_now = node.key().first;
        auto& entry = node.mapped();
        if (entry->cancelled)
            continue;
        entry->ran = true;
        entry->work();
    }
    m_now = target;
}

int ManualTaskScheduler::pendingCount() const
{
    int count = 0;
    for (const auto& [when, entry] : m_queue)
        count += entry->cancelled ? 0 : 1;
    return count;
}

} // namespace tarnwick
