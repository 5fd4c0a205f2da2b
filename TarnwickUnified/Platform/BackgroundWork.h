#pragma once

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <memory>
#include <type_traits>

namespace tarnwick {

// Runs `work` on a thread of `pool` and hands its result back as a future a
// coroutine can await (it resumes on its own thread). Everything `work`
// needs must be captured by value. A pool of one thread runs the work of
// its owner one piece at a time, in the order given.
//
// Await the returned future from a named variable: GCC 12 destroys the
// temporaries of a co_await expression twice when they hold non-trivial
// values.
template <class Work>
auto inBackground(QThreadPool& pool, Work work) -> QFuture<decltype(work())>
{
    using Value = decltype(work());
    auto promise = std::make_shared<QPromise<Value>>();
    auto future = promise->future();
    promise->start();
    pool.start([promise, work = std::move(work)]() mutable {
        {
            // What the work holds goes before its result is told, so an
            // owner the waiter drops next is never the last one left on
            // this thread (a pool cannot be destroyed from its own thread).
            auto job = std::move(work);
            if constexpr (std::is_void_v<Value>)
                job();
            else
                promise->addResult(job());
        }
        promise->finish();
    });
    return future;
}

} // namespace tarnwick
