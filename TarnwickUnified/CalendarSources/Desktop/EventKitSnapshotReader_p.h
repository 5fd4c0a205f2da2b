#pragma once

#include "CalendarSources/Desktop/CalendarStore.h"
#include "CalendarSources/Desktop/StoreServiceFiles.h"

#include <QFuture>
#include <QPromise>
#include <QStringList>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

namespace tarnwick {

// The serial worker behind EventKitProvider: one thread that owns the
// calendar store and iterates a GLib main context of its own, so that
// the store's blocking calls never run on the Qt main thread and its
// registry and view signals have a loop to arrive on.
//
// The store is read over its D-Bus services, or through its client library
// when its service files, found in `serviceFolders`, name versions of them
// that the D-Bus reader does not speak (StoreServiceFiles).
//
// Work runs one piece at a time, in the order submitted. Destroying the
// reader cancels the running piece, answers every waiting one with its
// `dropped` value and joins the thread.
class EventKitSnapshotReader {
public:
    using Work = std::function<void(CalendarStore&, GCancellable*)>;

    // `onStoreChanged` runs on the reader's thread; the store's calls wait at
    // most `storeCallLimit` for an answer.
    explicit EventKitSnapshotReader(std::function<void()> onStoreChanged,
        QStringList serviceFolders = StoreServiceFiles::sessionFolders(),
        std::chrono::milliseconds storeCallLimit = eds::callLimit);
    ~EventKitSnapshotReader();
    EventKitSnapshotReader(const EventKitSnapshotReader&) = delete;
    EventKitSnapshotReader& operator=(const EventKitSnapshotReader&) = delete;

    // Runs `work` on the reader; its GCancellable is cancelled when `stop` is
    // requested or the reader shuts down. The future always gets a value:
    // `dropped` when the work never ran.
    template <class T>
    QFuture<T> submit(std::function<T(CalendarStore&, GCancellable*)> work, T dropped, std::stop_token stop = {})
    {
        auto job = std::make_unique<AnsweringJob<T>>(std::move(work), std::move(dropped), std::move(stop));
        QFuture<T> future = job->promise.future();
        enqueue(std::move(job));
        return future;
    }

private:
    struct Job {
        virtual ~Job() = default;
        virtual void run(CalendarStore& store, GCancellable* cancellable) = 0;
        std::stop_token stop;
    };

    template <class T>
    struct AnsweringJob final : Job {
        AnsweringJob(std::function<T(CalendarStore&, GCancellable*)> work, T dropped, std::stop_token token)
            : work(std::move(work))
            , dropped(std::move(dropped))
        {
            stop = std::move(token);
            promise.start();
        }
        ~AnsweringJob() override
        {
            if (answered)
                return;
            promise.addResult(std::move(dropped));
            promise.finish();
        }
        void run(CalendarStore& store, GCancellable* cancellable) override
        {
            promise.addResult(work(store, cancellable));
            promise.finish();
            answered = true;
        }

        std::function<T(CalendarStore&, GCancellable*)> work;
        T dropped;
        QPromise<T> promise;
        bool answered = false;
    };

    void enqueue(std::unique_ptr<Job> job);
    void threadMain();
    static gboolean drain(gpointer self);

    std::function<void()> m_onStoreChanged;
    QStringList m_serviceFolders;
    std::chrono::milliseconds m_storeCallLimit;
    GMainContext* m_context;
    GCancellable* m_lifetime;
    CalendarStore* m_store = nullptr; // the reader thread's; null outside its loop

    std::mutex m_mutex;
    std::deque<std::unique_ptr<Job>> m_jobs; // guarded by m_mutex
    GCancellable* m_running = nullptr;       // guarded by m_mutex
    bool m_drainScheduled = false;           // guarded by m_mutex
    bool m_stopping = false;                 // guarded by m_mutex

    std::thread m_thread;
};

} // namespace tarnwick
