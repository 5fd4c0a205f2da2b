/*
 * Runs calendar store work on one thread with its own GLib main context. Submitted jobs wait in a
 * mutex-guarded queue, and an idle source on that context drains them one after another, so jobs
 * and the store's callbacks share a thread. The store is created, used and destroyed there.
 * Shutdown sets the stop flag, cancels, wakes the loop and joins, and jobs still queued are
 * answered as they are destroyed.
 */
#include "CalendarSources/Desktop/EventKitSnapshotReader_p.h"

#include "CalendarSources/Desktop/EdsCalendarStore.h"
#include "CalendarSources/Desktop/EdsLibraryStore.h"

#include <QLoggingCategory>

namespace tarnwick {

Q_DECLARE_LOGGING_CATEGORY(calendarStoreLog)

namespace {

// Over the D-Bus services the reader speaks, or through the store's client
// library when the installed store serves only other versions of them. The
// library is loaded only then, and keeps to its own time-outs.
std::unique_ptr<CalendarStore> makeStore(const QStringList& serviceFolders, GCancellable* lifetime,
    std::function<void()> onChanged, std::chrono::milliseconds callLimit)
{
    const QStringList served = StoreServiceFiles::storeNames(serviceFolders);
    if (!StoreServiceFiles::needsClientLibrary(served))
        return std::make_unique<EdsCalendarStore>(lifetime, std::move(onChanged), callLimit);
    qCInfo(calendarStoreLog, "The calendar store serves %s; it is read through its client library",
        qPrintable(served.join(QLatin1String(", "))));
    return std::make_unique<EdsLibraryStore>(lifetime, std::move(onChanged));
}

} // namespace

// The thread starts last, as `m_thread` is declared after every member that `threadMain` uses.
EventKitSnapshotReader::EventKitSnapshotReader(
    std::function<void()> onStoreChanged, QStringList serviceFolders, std::chrono::milliseconds storeCallLimit)
    : m_onStoreChanged(std::move(onStoreChanged))
    , m_serviceFolders(std::move(serviceFolders))
    , m_storeCallLimit(storeCallLimit)
    , m_context(g_main_context_new())
    , m_lifetime(g_cancellable_new())
    , m_thread([this] { threadMain(); })
{
}

EventKitSnapshotReader::~EventKitSnapshotReader()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        if (m_running)
            g_cancellable_cancel(m_running);
    }
    g_cancellable_cancel(m_lifetime);
    // The wake-up is remembered even when the thread is not yet waiting.
    g_main_context_wakeup(m_context);
    // Both objects stay in use on the reader's thread until it ends, so they are released only
    // after the join.
    m_thread.join();
    g_object_unref(m_lifetime);
    g_main_context_unref(m_context);
}

void EventKitSnapshotReader::enqueue(std::unique_ptr<Job> job)
{
    std::unique_lock lock(m_mutex);
    if (m_stopping)
        return; // the job answers with its dropped value as it goes
    m_jobs.push_back(std::move(job));
    // One idle source serves the whole queue: three jobs submitted before `drain` runs attach one
    // source, and `drain` takes all three.
    if (std::exchange(m_drainScheduled, true))
        return;
    GSource* idle = g_idle_source_new();
    g_source_set_callback(idle, &EventKitSnapshotReader::drain, this, nullptr);
    g_source_attach(idle, m_context);
    g_source_unref(idle);
}

void EventKitSnapshotReader::threadMain()
{
    g_main_context_push_thread_default(m_context);
    {
        const std::unique_ptr<CalendarStore> store
            = makeStore(m_serviceFolders, m_lifetime, m_onStoreChanged, m_storeCallLimit);
        m_store = store.get();
        for (;;) {
            {
                std::lock_guard lock(m_mutex);
                if (m_stopping)
                    break;
            }
            g_main_context_iteration(m_context, TRUE);
        }
        m_store = nullptr;
        // Declared after `store`, so the waiting jobs give their dropped answers before the store
        // goes, and with the mutex released.
        std::deque<std::unique_ptr<Job>> unanswered;
        {
            std::lock_guard lock(m_mutex);
            unanswered.swap(m_jobs);
        }
    }
    // Let the store's released objects finish their pending callbacks here,
    // on their own context.
    for (int turn = 0; turn < 100 && g_main_context_pending(m_context); ++turn)
        g_main_context_iteration(m_context, FALSE);
    g_main_context_pop_thread_default(m_context);
}

gboolean EventKitSnapshotReader::drain(gpointer self)
{
    auto* reader = static_cast<EventKitSnapshotReader*>(self);
    for (;;) {
        std::unique_ptr<Job> job;
        GCancellable* cancellable = nullptr;
        {
            std::lock_guard lock(reader->m_mutex);
            if (reader->m_jobs.empty() || reader->m_stopping || !reader->m_store) {
                // Cleared under the same lock that found the queue empty: a job added later sees
                // false and attaches a new source, so none is stranded.
                reader->m_drainScheduled = false;
                return G_SOURCE_REMOVE;
            }
            job = std::move(reader->m_jobs.front());
            reader->m_jobs.pop_front();
            // A fresh one for each job, since a cancelled GCancellable stays cancelled.
            cancellable = g_cancellable_new();
            reader->m_running = cancellable;
        }
        {
            // A stop requested while the job was queued cancels at once, and the work still runs,
            // with a cancelled GCancellable. Leaving the scope waits for a callback under way on
            // another thread, so the later unref cannot overtake it.
            std::stop_callback onStop(job->stop, [cancellable] { g_cancellable_cancel(cancellable); });
            job->run(*reader->m_store, cancellable);
        }
        {
            std::lock_guard lock(reader->m_mutex);
            // Cleared before the unref, so the destructor cannot cancel a freed object.
            reader->m_running = nullptr;
        }
        g_object_unref(cancellable);
    }
}

} // namespace tarnwick
