#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <coroutine>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

#include <QCoro/QCoroTask>

class QObject;

namespace tarnwick {

// Waits up to `budget` for `ready` without sleeping: waking a sleeping
// thread on another processor takes tens of microseconds, longer than most
// pieces of work run. Each turn gives the processor up, so that a thread
// waited for on the same processor still runs.
template <class Ready>
bool readyWithin(std::chrono::microseconds budget, Ready ready)
{
    const auto until = std::chrono::steady_clock::now() + budget;
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// What a piece of work given to another thread reports once, with the
// waiting side's state: the coroutine parked on it and the object that
// resumes it on its own thread. Shared by the worker and the waiter.
class WorkerResultState {
public:
    WorkerResultState() = default;
    WorkerResultState(const WorkerResultState&) = delete;
    WorkerResultState& operator=(const WorkerResultState&) = delete;

    // The worker's side: the value is set under `hold()`, then handed here.
    std::unique_lock<std::mutex> hold() { return std::unique_lock(m_mutex); }
    void finish(std::unique_lock<std::mutex> held);

    // The waiter's side.
    bool finished() const { return m_told.load(std::memory_order_acquire); }
    void wait() const;
    // Parks `waiter` until the work is done, to be resumed on this thread by
    // one posted event; false when it is done already or within a short
    // wait (nothing was parked: the waiter goes on at once).
    bool park(std::coroutine_handle<> waiter, std::unique_ptr<QObject>& resumer);
    // The resumer goes with its waiter: a result that comes later posts nothing.
    void forget(const QObject* resumer);

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_done;
    bool m_finished = false;
    std::atomic<bool> m_told = false; // m_finished, readable without the lock
    QObject* m_resumer = nullptr; // on the waiter's thread; owned by the waiter
};

template <class T>
struct WorkerValueState : WorkerResultState {
    std::optional<T> value;
};

template <>
struct WorkerValueState<void> : WorkerResultState {};

// The result of work run on a `SerialWorker`: awaited once from a coroutine,
// which resumes on the thread that awaited it (at once when the work is
// already done), or waited for by blocking. Dropping it leaves the work to
// run all the same.
template <class T>
class WorkerResult {
public:
    explicit WorkerResult(std::shared_ptr<WorkerValueState<T>> state) : m_state(std::move(state)) {}
    WorkerResult(WorkerResult&&) noexcept = default;
    WorkerResult& operator=(WorkerResult&&) noexcept = default;
    WorkerResult(const WorkerResult&) = delete;
    WorkerResult& operator=(const WorkerResult&) = delete;
    ~WorkerResult() = default;

    bool isFinished() const { return m_state->finished(); }
    void waitForFinished() const { m_state->wait(); }
    // After `waitForFinished`.
    template <class U = T>
        requires(!std::is_void_v<U>)
    const U& result() const
    {
        return *m_state->value;
    }

    // What a `co_await` of the result makes, for the time the coroutine is
    // parked on it: the awaiting thread's resumer is its own.
    class Awaiter {
    public:
        explicit Awaiter(const WorkerResult& result) : m_state(result.m_state) {}
        Awaiter(const Awaiter&) = delete;
        Awaiter& operator=(const Awaiter&) = delete;
        ~Awaiter()
        {
            if (m_resumer)
                m_state->forget(m_resumer.get());
        }

        bool await_ready() const { return m_state->finished(); }
        bool await_suspend(std::coroutine_handle<> waiter) { return m_state->park(waiter, m_resumer); }
        T await_resume()
        {
            if constexpr (!std::is_void_v<T>)
                return std::move(*m_state->value);
        }

    private:
        std::shared_ptr<WorkerValueState<T>> m_state;
        std::unique_ptr<QObject> m_resumer;
    };

private:
    std::shared_ptr<WorkerValueState<T>> m_state;
};

} // namespace tarnwick

// A task awaits the result through its awaiter, made afresh for each await
// as the coroutine library makes those of its own types.
namespace QCoro::detail {
template <class T>
struct awaiter_type<tarnwick::WorkerResult<T>> {
    using type = typename tarnwick::WorkerResult<T>::Awaiter;
};
} // namespace QCoro::detail
