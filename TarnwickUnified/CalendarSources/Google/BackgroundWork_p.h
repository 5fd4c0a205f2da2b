#pragma once

#include "CalendarSources/Google/OneShot.h"

#include <QCoreApplication>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <memory>
#include <type_traits>

namespace tarnwick {

// Runs `work` on a thread of `pool` and hands its result back as a future a
// coroutine can await (it resumes on its own thread). Everything `work`
// needs must be captured by value.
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
        if constexpr (std::is_void_v<Value>)
            work();
        else
            promise->addResult(work());
        promise->finish();
    });
    return future;
}

// Runs `work` on a thread of `pool` and hands its result to a OneShot whose
// waiter resumes on the thread of `context`, which must be the main thread;
// once `context` is gone the waiter is not resumed. For work that may block
// for long (an unlock prompt waits on the user), so the main thread goes on.
// `work` must capture by value everything it needs.
template <class Work>
auto awaitableInBackground(QThreadPool& pool, QObject* context, Work work) -> OneShot<decltype(work())>
{
    using Value = decltype(work());
    const OneShot<Value> done(context);
    pool.start([done, work = std::move(work)]() mutable {
        Value value = work();
        // Completed on the main thread: a OneShot is not shared between threads.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [done, value = std::move(value)]() mutable { done.complete(std::move(value)); },
            Qt::QueuedConnection);
    });
    return done;
}

} // namespace tarnwick
