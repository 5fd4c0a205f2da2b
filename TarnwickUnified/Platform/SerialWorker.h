#pragma once

#include "Platform/WorkerResult.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <type_traits>

class QThread;

namespace tarnwick {

// One thread that runs its work one piece at a time, in the order given: the
// serial context of objects whose calls block (files, the keyring) and that
// the main thread reaches through awaited results. The thread lives as long
// as the worker, so an object's state is only ever touched from it.
// Destroying the worker waits for the work already given, so its last owner
// must not be let go by a piece of work: an owner that work may hold drains
// it first.
class SerialWorker {
public:
    SerialWorker();
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;
    ~SerialWorker();

    // `work` must capture by value (or by shared owner) all it touches.
    // Await the result from a named variable: GCC 12 destroys the
    // temporaries of a co_await expression twice when they hold
    // non-trivial values.
    template <class Work>
    auto run(Work work) -> WorkerResult<decltype(work())>
    {
        using Value = decltype(work());
        auto state = std::make_shared<WorkerValueState<Value>>();
        give(std::make_unique<Job<Work, Value>>(std::move(work), state));
        return WorkerResult<Value>(std::move(state));
    }

    // Waits until the work given so far has run and let go of what it held.
    void drain();

private:
    struct Piece {
        virtual ~Piece() = default;
        virtual void run() = 0;
    };

    template <class Work, class Value>
    struct Job final : Piece {
        Job(Work work, std::shared_ptr<WorkerValueState<Value>> state) : work(std::move(work)), state(std::move(state)) {}

        void run() override
        {
            // What the work holds goes before its result is told, so an
            // owner the waiter drops next is never the last one left on
            // this thread (a worker cannot be destroyed from its own).
            if constexpr (std::is_void_v<Value>) {
                take()();
                state->finish(state->hold());
            } else {
                Value value = take()();
                auto held = state->hold();
                state->value.emplace(std::move(value));
                state->finish(std::move(held));
            }
        }

        // The work itself, no longer held here.
        Work take()
        {
            Work taken = std::move(*work);
            work.reset();
            return taken;
        }

        std::optional<Work> work;
        std::shared_ptr<WorkerValueState<Value>> state;
    };

    void give(std::unique_ptr<Piece> piece);
    void serve();

    std::mutex m_mutex;
    std::condition_variable m_given;
    std::condition_variable m_idle;
    std::deque<std::unique_ptr<Piece>> m_queue;
    bool m_busy = false;
    bool m_stopping = false;
    std::atomic<bool> m_waiting = false; // the queue holds work; set and cleared under the lock
    std::unique_ptr<QThread> m_thread; // last: started once the rest is there
};

} // namespace tarnwick
