#pragma once

#include "CalendarSources/Google/OneShot.h"
#include "Platform/BackgroundWork.h"

#include <QCoreApplication>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <memory>
#include <type_traits>

namespace tarnwick {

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
