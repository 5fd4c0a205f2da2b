#pragma once

#include "ContextStore/NativeContextStorage.h"
#include "Platform/Sqlite.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QPromise>
#include <QString>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>

namespace tarnwick {

// The meeting-context store in one SQLite database: one table per entity,
// one connection, and one thread of its own that is the store's serial
// executor. Every operation, session and change of the epochs runs there;
// other threads reach the store only through `perform`. Changes stay in one
// open transaction, visible to every later session, until a session saves or
// rolls back; closing the store rolls back what was not saved.
class SqliteContextStore final : public NativeContextStorage {
    struct Passkey {};

public:
    // The database file under "MeetingContext/" when `location` is given, a
    // private database in memory without one (nothing on disk is touched
    // then). Files are checked, a version-1 store copied aside and migrated,
    // the marker written and the files protected, all under the store
    // folder's lock, so two processes never copy or migrate one store twice.
    // The open runs on the store's thread; `keys` must outlive the store.
    static QCoro::Task<NativeContextResult<std::unique_ptr<SqliteContextStore>>> open(
        std::optional<QString> location, AdaptiveKeys& keys);
    // The same, waiting for the store's thread: for headless runs and tests,
    // never the main thread of the program.
    static NativeContextResult<std::unique_ptr<SqliteContextStore>> openWaiting(
        const std::optional<QString>& location, AdaptiveKeys& keys);

    SqliteContextStore(Passkey, std::optional<QString> location, AdaptiveKeys& keys);
    // Rolls back what was not saved and ends the thread after the work queued
    // before.
    ~SqliteContextStore() override;

    // Runs `work` with the store on its thread, after the work queued before,
    // and gives its result.
    template <class Work>
    auto perform(Work work) -> QFuture<std::invoke_result_t<Work&, NativeContextStorage&>>
    {
        using Value = std::invoke_result_t<Work&, NativeContextStorage&>;
        auto job = std::make_unique<PerformedJob<Value, Work>>(std::move(work));
        auto future = job->promise.future();
        enqueue(std::move(job));
        return future;
    }

    // Discards every change not yet saved and closes the database; work
    // performed afterwards fails with `storage` and writes nothing.
    QFuture<void> close();

    const std::optional<QString>& location() const { return m_location; }

    // Constant; the provider keeps to its own thread.
    AdaptiveKeys& keys() override;
    // On the store's thread only.
    std::map<QUuid, int>& epochs() override;
    NativeContextResult<void> protectStoreFiles() override;

protected:
    void runSession(const std::function<void(NativeContextSession&)>& body) override;

private:
    class Session;
    struct EntityStatements;

    struct Job {
        virtual ~Job() = default;
        virtual void run(SqliteContextStore& store) = 0;
    };
    template <class Value, class Work>
    struct PerformedJob final : Job {
        explicit PerformedJob(Work work) : work(std::move(work)) { promise.start(); }
        void run(SqliteContextStore& store) override
        {
            if constexpr (std::is_void_v<Value>)
                work(static_cast<NativeContextStorage&>(store));
            else
                promise.addResult(work(static_cast<NativeContextStorage&>(store)));
            promise.finish();
        }
        Work work;
        QPromise<Value> promise;
    };

    void enqueue(std::unique_ptr<Job> job);
    void threadMain();
    void checkThread() const;
    NativeContextResult<void> openOnThread();
    NativeContextResult<void> openDatabase();
    NativeContextResult<EntityStatements*> statementsFor(const QString& entity);
    NativeContextResult<void> beginChange();
    NativeContextResult<void> save();
    void rollback();

    const std::optional<QString> m_location;
    AdaptiveKeys& m_keys;
    std::map<QUuid, int> m_epochs;
    std::optional<Sqlite::Connection> m_connection;
    std::map<QString, std::unique_ptr<EntityStatements>> m_statements;
    // The transaction the first change after a save or rollback opened.
    std::optional<Sqlite::Transaction> m_pending;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::unique_ptr<Job>> m_jobs; // guarded by m_mutex
    bool m_stopping = false;                 // guarded by m_mutex
    std::thread m_thread;                    // last, so it starts after every other member
};

} // namespace tarnwick
