#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace tarnwick {

// A pending piece of delayed work. Dropping the handle cancels it.
class ScheduledTask {
public:
    virtual ~ScheduledTask() = default;
    virtual void cancel() = 0;
    virtual bool isPending() const = 0;
};

// How exactly a task must fire. Coarse lets the system batch wake-ups
// (within about 5 % of the interval); precise is for short, user-visible pauses.
enum class TimerTolerance { precise, coarse };

// Runs work later on the main thread, once or repeatedly. The app model's
// debounces, expiring messages and refresh timer go through this, so they can
// be tested without waiting.
class TaskScheduler {
public:
    virtual ~TaskScheduler() = default;
    virtual std::unique_ptr<ScheduledTask> schedule(double seconds, TimerTolerance tolerance, std::function<void()> work) = 0;
    // Every `seconds` until cancelled; the first run after one interval.
    virtual std::unique_ptr<ScheduledTask> scheduleRepeating(double seconds, TimerTolerance tolerance, std::function<void()> work) = 0;
    // Once, on a clock that keeps counting while the machine sleeps: a wait
    // that started before a suspend ends on time after it.
    virtual std::unique_ptr<ScheduledTask> scheduleThroughSleep(double seconds, std::function<void()> work) = 0;

    std::unique_ptr<ScheduledTask> schedule(double seconds, std::function<void()> work)
    {
        return schedule(seconds, TimerTolerance::precise, std::move(work));
    }
};

// Over the Qt event loop.
class QtTaskScheduler final : public TaskScheduler {
public:
    using TaskScheduler::schedule;
    std::unique_ptr<ScheduledTask> schedule(double seconds, TimerTolerance tolerance, std::function<void()> work) override;
    std::unique_ptr<ScheduledTask> scheduleRepeating(double seconds, TimerTolerance tolerance, std::function<void()> work) override;
    std::unique_ptr<ScheduledTask> scheduleThroughSleep(double seconds, std::function<void()> work) override;
};

// Runs work only when told that time has passed; for tests.
class ManualTaskScheduler final : public TaskScheduler {
public:
    using TaskScheduler::schedule;
    std::unique_ptr<ScheduledTask> schedule(double seconds, TimerTolerance tolerance, std::function<void()> work) override;
    std::unique_ptr<ScheduledTask> scheduleRepeating(double seconds, TimerTolerance tolerance, std::function<void()> work) override;
    // The manual clock has no sleep: the same as a precise `schedule`.
    std::unique_ptr<ScheduledTask> scheduleThroughSleep(double seconds, std::function<void()> work) override;

    // Moves time forward, running every task that falls due, in order.
    void advance(double seconds);
    double now() const { return m_now; }
    int pendingCount() const;
    // The interval and tolerance of the next pending task, if any.
    std::optional<std::pair<double, TimerTolerance>> nextPending() const;

private:
    struct Entry;
    class Handle;

    double m_now = 0;
    std::uint64_t m_sequence = 0;
    std::map<std::pair<double, std::uint64_t>, std::shared_ptr<Entry>> m_queue;
};

} // namespace tarnwick
