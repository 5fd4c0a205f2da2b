#pragma once

#include <QCoreApplication>
#include <QThreadPool>

namespace tarnwick {

// Once the event loop has ended: waits for the shared pool, then hands out
// the results still queued, so that a coroutine awaiting one resumes and ends
// instead of staying suspended, its frame never freed. Main thread only.
inline void settlePendingWork()
{
    QThreadPool::globalInstance()->waitForDone();
    // A coroutine that resumes may queue more: a few rounds see it through.
    for (int round = 0; round < 4; ++round) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace tarnwick
