/*
 * Runs delayed work in two ways behind one interface: on Qt's event loop, and on a clock that
 * moves only when advanced. The caller holds the returned task, and dropping it cancels the work.
 * Qt tasks own their timers, whereas the manual scheduler queues entries by due time and shares
 * each with its handle. Pending flags live in shared objects, apart from the task itself.
 */
#include "AppModel/TaskScheduler.h"

#include "Platform/BootTimeTimer.h"

#include <QTimer>

#include <cmath>

namespace tarnwick {

namespace {

Qt::TimerType timerType(TimerTolerance tolerance)
{
    return tolerance == TimerTolerance::coarse ? Qt::CoarseTimer : Qt::PreciseTimer;
}

std::chrono::milliseconds interval(double seconds)
{
    // Rounds to the nearest millisecond and lifts negative delays to zero: 0.25 gives 250 ms, -1
    // gives 0.
    return std::chrono::milliseconds(std::llround(std::max(0.0, seconds) * 1000));
}

// A timer owned by the task: dropping the task stops it, also from inside the
// work itself, which a timer deleted during its own timeout would not survive.
class TimerTask final : public ScheduledTask {
public:
    TimerTask(double seconds, TimerTolerance tolerance, bool repeating, std::function<void()> work)
        : m_context(std::make_unique<QObject>()), m_pending(std::make_shared<bool>(true))
    {
        if (!repeating) {
            // The context ties the shot to this task: once it is destroyed, the work is not
            // called. The lambda shares the flag and clears it first, so the work sees its task as
            // no longer pending and may drop it.
            QTimer::singleShot(interval(seconds), timerType(tolerance), m_context.get(),
                [pending = m_pending, work = std::move(work)] {
                    *pending = false;
                    work();
                });
            return;
        }
        auto* timer = new QTimer(m_context.get()); // owned by the context
        timer->setTimerType(timerType(tolerance));
        timer->setInterval(interval(seconds));
        QObject::connect(timer, &QTimer::timeout, m_context.get(), std::move(work));
        timer->start();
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

std::unique_ptr<ScheduledTask> QtTaskScheduler::schedule(double seconds, TimerTolerance tolerance, std::function<void()> work)
{
    return std::make_unique<TimerTask>(seconds, tolerance, false, std::move(work));
}

std::unique_ptr<ScheduledTask> QtTaskScheduler::scheduleRepeating(double seconds, TimerTolerance tolerance, std::function<void()> work)
{
    return std::make_unique<TimerTask>(seconds, tolerance, true, std::move(work));
}

namespace {

// A boot-time timer owned by the task, with the same pending rule. The work
// may drop the task; a timer dropped inside its own notification is deleted
// from the event loop instead.
class SleepCountingTask final : public ScheduledTask {
public:
    SleepCountingTask(double seconds, std::function<void()> work)
    {
        m_timer = std::make_unique<BootTimeTimer>([state = m_state, work = std::move(work)] {
            state->pending = false;
            state->firing = true;
            work();
            // The task may be gone by now, so this writes through the callback's own reference to
            // the shared state.
            state->firing = false;
        });
        m_timer->start(interval(seconds));
    }
    ~SleepCountingTask() override
    {
        m_timer->stop();
        // While firing, the timer's callback is still on the stack, so the timer is handed to the
        // event loop and not deleted here.
        if (m_state->firing)
            m_timer.release()->deleteLater();
    }
    SleepCountingTask(const SleepCountingTask&) = delete;
    SleepCountingTask& operator=(const SleepCountingTask&) = delete;

    void cancel() override
    {
        m_state->pending = false;
        m_timer->stop();
    }
    bool isPending() const override { return m_state->pending; }

private:
    struct State {
        bool pending = true;
        bool firing = false;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
    std::unique_ptr<BootTimeTimer> m_timer;
};

} // namespace

std::unique_ptr<ScheduledTask> QtTaskScheduler::scheduleThroughSleep(double seconds, std::function<void()> work)
{
    return std::make_unique<SleepCountingTask>(seconds, std::move(work));
}

struct ManualTaskScheduler::Entry {
    std::function<void()> work;
    double interval = 0;
    TimerTolerance tolerance = TimerTolerance::precise;
    bool repeating = false;
    bool cancelled = false;
    bool ran = false;
};

class ManualTaskScheduler::Handle final : public ScheduledTask {
public:
    explicit Handle(std::shared_ptr<Entry> entry) : m_entry(std::move(entry)) {}
    ~Handle() override { cancel(); }

    // Only marks the entry; it stays in the queue until advance reaches and discards it.
    void cancel() override { m_entry->cancelled = true; }
    bool isPending() const override { return !m_entry->cancelled && !m_entry->ran; }

private:
    std::shared_ptr<Entry> m_entry;
};

std::unique_ptr<ScheduledTask> ManualTaskScheduler::schedule(double seconds, TimerTolerance tolerance, std::function<void()> work)
{
    auto entry = std::make_shared<Entry>(Entry{.work = std::move(work), .interval = seconds, .tolerance = tolerance});
    // The sequence number breaks ties, so tasks due at the same time run in the order they were
    // queued. A zero delay still waits for advance.
    m_queue.emplace(std::pair(m_now + std::max(0.0, seconds), m_sequence++), entry);
    return std::make_unique<Handle>(entry);
}

std::unique_ptr<ScheduledTask> ManualTaskScheduler::scheduleThroughSleep(double seconds, std::function<void()> work)
{
    return schedule(seconds, TimerTolerance::precise, std::move(work));
}

std::unique_ptr<ScheduledTask> ManualTaskScheduler::scheduleRepeating(double seconds, TimerTolerance tolerance, std::function<void()> work)
{
    auto entry = std::make_shared<Entry>(
        Entry{.work = std::move(work), .interval = seconds, .tolerance = tolerance, .repeating = true});
    // The floor keeps advance finite: a zero interval would be queued again at the same time
    // forever.
    m_queue.emplace(std::pair(m_now + std::max(0.001, seconds), m_sequence++), entry);
    return std::make_unique<Handle>(entry);
}

// Each pass takes the earliest entry afresh, so work queued by other work runs in the same call if
// it falls due by the target. With a 10 s repeat, advance(25) from 0 runs it at 10 and 20, leaves
// the clock at 25 and the next run at 30.
void ManualTaskScheduler::advance(double seconds)
{
    const double target = m_now + seconds;
    while (!m_queue.empty() && m_queue.begin()->first.first <= target) {
        auto node = m_queue.extract(m_queue.begin());
        // Set before the work runs, so delays it schedules count from its own due time, not from
        // the target.
        m_now = node.key().first;
        auto entry = node.mapped();
        if (entry->cancelled)
            continue;
        // Queued again before the work runs, so the work can still cancel the next run through the
        // shared flag.
        if (entry->repeating)
            m_queue.emplace(std::pair(m_now + std::max(0.001, entry->interval), m_sequence++), entry);
        else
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

// Gives the interval as requested, not the time left: after schedule(10) and advance(4) it is
// still 10.
std::optional<std::pair<double, TimerTolerance>> ManualTaskScheduler::nextPending() const
{
    for (const auto& [when, entry] : m_queue) {
        if (!entry->cancelled)
            return std::pair(entry->interval, entry->tolerance);
    }
    return std::nullopt;
}

} // namespace tarnwick
