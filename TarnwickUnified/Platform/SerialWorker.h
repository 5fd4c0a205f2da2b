#pragma once

#include "Platform/BackgroundWork.h"

#include <QFuture>
#include <QThreadPool>

namespace tarnwick {

// One thread that runs its work one piece at a time, in the order given: the
// serial context of objects whose calls block (files, the keyring) and that
// the main thread reaches through awaited futures. The thread lives as long as
// the worker, so an object's state is only ever touched from it. Destroying
// the worker waits for the work already given, so its last owner must not be
// let go by a piece of work: an owner that work may hold drains it first.
class SerialWorker {
public:
    SerialWorker()
    {
        m_pool.setMaxThreadCount(1);
        m_pool.setExpiryTimeout(-1);
    }
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;
    ~SerialWorker() { m_pool.waitForDone(); }

    // `work` must capture by value (or by shared owner) all it touches.
    // Await the future from a named variable (see `inBackground`).
    template <class Work>
    auto run(Work work) -> QFuture<decltype(work())>
    {
        return inBackground(m_pool, [work = std::move(work)]() mutable {
            const ThreadStateRelease release;
            return work();
        });
    }

    // Waits until the work given so far has run and let go of what it held.
    void drain() { m_pool.waitForDone(); }

private:
    // Frees what the crypto library keeps per thread (its random generators)
    // once a piece of work has run: the pool's thread may still be alive
    // when the process ends, and the state would then never be freed.
    struct ThreadStateRelease {
        ThreadStateRelease() = default;
        ThreadStateRelease(const ThreadStateRelease&) = delete;
        ThreadStateRelease& operator=(const ThreadStateRelease&) = delete;
        ~ThreadStateRelease();
    };

    QThreadPool m_pool;
};

} // namespace tarnwick
