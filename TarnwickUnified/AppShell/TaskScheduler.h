#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace tarnwick {

// A pending piece of delayed work. Dropping the handle cancels it.
class ScheduledTask {
public:
    virtual ~ScheduledTask() = default;
    virtual void cancel() = 0;
    virtual bool isPending() const = 0;
};

// Runs work once, later, on the main thread. The app model's debounces and
// expiring messages go through this, so they can be tested without waiting.
class TaskScheduler {
public:
    virtual ~TaskScheduler() = default;
    virtual std::unique_ptr<ScheduledTask> schedule(double seconds, std::function<void()> work) = 0;
};

// Over the Qt event loop.
class QtTaskScheduler final : public TaskScheduler {
public:
    std::unique_ptr<ScheduledTask> schedule(double seconds, std::function<void()> work) override;
};

// Runs work only when told that time has passed; for tests.
class ManualTaskScheduler final : public TaskScheduler {
public:
    std::unique_ptr<ScheduledTask> schedule(double seconds, std::function<void()> work) override;

    // Moves time forward, running every task that falls due, in order.
    void advance(double seconds);
    double now() const { return m_now; }
    int pendingCount() const;

private:
    struct Entry;
    class Handle;

    double m_now = 0;
    std::uint64_t m_sequence = 0;
    std::map<std::pair<double, std::uint64_t>, std::shared_ptr<Entry>> m_queue;
};

} // namespace tarnwick
