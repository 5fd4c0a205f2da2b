#include "ContextStore/SqliteContextStore.h"

#include "ContextStore/ContextSchema.h"
#include "ContextStore/NativeContextStoreFiles.h"

#include <QCoro/QCoroFuture>
#include <QFileInfo>

#include <sqlite3.h>

namespace tarnwick {

namespace {

constexpr int sqliteStoreBusyTimeoutMs = 5000;

// The files' and the schema's failures, passed on unchanged.
template <class... Cases>
NativeContextStoreError sqliteStoreFailure(const std::variant<Cases...>& error)
{
    return std::visit([](const auto& failure) { return NativeContextStoreError{failure}; }, error);
}

NativeContextStoreError sqliteStoreFailure(const Sqlite::Error& error) { return error; }

// Runs a bound statement once and leaves it ready to bind again.
NativeContextResult<void> runBound(Sqlite::Statement& statement)
{
    auto ran = statement.run();
    statement.reset();
    if (!ran)
        return Failure{sqliteStoreFailure(ran.error())};
    return Success{};
}

} // namespace

// One entity's prepared statements; the table name is one of the eight fixed
// names, never a caller's text.
struct SqliteContextStore::EntityStatements {
    Sqlite::Statement byID;
    Sqlite::Statement byNamespace;
    Sqlite::Statement every;
    Sqlite::Statement upsert;
    Sqlite::Statement remove;
    Sqlite::Statement count;
};

class SqliteContextStore::Session final : public NativeContextSession {
public:
    explicit Session(SqliteContextStore& store) : m_store(store) {}

    NativeContextResult<std::vector<NativeContextRecord>> fetch(const QString& entity,
        const std::optional<QString>& namespaceID, const std::optional<QString>& id, std::optional<int> limit) override
    {
        auto statements = m_store.statementsFor(entity);
        if (!statements)
            return Failure{statements.error()};
        // An id wins over the namespace: that row is found whatever its account.
        Sqlite::Statement& statement = id ? (*statements)->byID : namespaceID ? (*statements)->byNamespace : (*statements)->every;
        statement.reset();
        int parameter = 1;
        if (id || namespaceID) {
            if (auto bound = statement.bind(parameter++, id ? *id : *namespaceID); !bound)
                return Failure{sqliteStoreFailure(bound.error())};
        }
        if (auto bound = statement.bind(parameter, qint64(limit.value_or(-1))); !bound)
            return Failure{sqliteStoreFailure(bound.error())};
        std::vector<NativeContextRecord> rows;
        for (;;) {
            auto stepped = statement.step();
            if (!stepped) {
                statement.reset();
                return Failure{sqliteStoreFailure(stepped.error())};
            }
            if (!*stepped)
                break;
            rows.push_back(ContextSchema::record(statement));
        }
        statement.reset();
        return rows;
    }

    NativeContextResult<void> upsert(const QString& entity, const NativeContextRecord& record) override
    {
        auto statements = m_store.statementsFor(entity);
        if (!statements)
            return Failure{statements.error()};
        if (auto begun = m_store.beginChange(); !begun)
            return begun;
        Sqlite::Statement& statement = (*statements)->upsert;
        statement.reset();
        if (auto bound = ContextSchema::bind(statement, record); !bound)
            return Failure{sqliteStoreFailure(bound.error())};
        return runBound(statement);
    }

    NativeContextResult<void> deleteRow(const QString& entity, const QString& id) override
    {
        auto statements = m_store.statementsFor(entity);
        if (!statements)
            return Failure{statements.error()};
        if (auto begun = m_store.beginChange(); !begun)
            return begun;
        Sqlite::Statement& statement = (*statements)->remove;
        statement.reset();
        if (auto bound = statement.bind(1, id); !bound)
            return Failure{sqliteStoreFailure(bound.error())};
        return runBound(statement);
    }

    NativeContextResult<int> count(const QString& entity, const QString& namespaceID) override
    {
        auto statements = m_store.statementsFor(entity);
        if (!statements)
            return Failure{statements.error()};
        Sqlite::Statement& statement = (*statements)->count;
        statement.reset();
        if (auto bound = statement.bind(1, namespaceID); !bound)
            return Failure{sqliteStoreFailure(bound.error())};
        auto stepped = statement.step();
        const int counted = stepped && *stepped ? int(statement.integer(0)) : 0;
        statement.reset();
        if (!stepped)
            return Failure{sqliteStoreFailure(stepped.error())};
        return counted;
    }

    NativeContextResult<void> save() override { return m_store.save(); }
    void rollback() override { m_store.rollback(); }

private:
    SqliteContextStore& m_store;
};

SqliteContextStore::SqliteContextStore(Passkey, std::optional<QString> location, AdaptiveKeys& keys)
    : m_location(std::move(location))
    , m_keys(keys)
    , m_thread([this] { threadMain(); })
{
}

SqliteContextStore::~SqliteContextStore()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

QCoro::Task<NativeContextResult<std::unique_ptr<SqliteContextStore>>> SqliteContextStore::open(
    std::optional<QString> location, AdaptiveKeys& keys)
{
    auto store = std::make_unique<SqliteContextStore>(Passkey{}, std::move(location), keys);
    auto opening = store->perform([](NativeContextStorage& storage) { return static_cast<SqliteContextStore&>(storage).openOnThread(); });
    const NativeContextResult<void> opened = co_await opening;
    if (!opened)
        co_return Failure{opened.error()};
    co_return std::move(store);
}

NativeContextResult<std::unique_ptr<SqliteContextStore>> SqliteContextStore::openWaiting(
    const std::optional<QString>& location, AdaptiveKeys& keys)
{
    auto store = std::make_unique<SqliteContextStore>(Passkey{}, location, keys);
    auto opening = store->perform([](NativeContextStorage& storage) { return static_cast<SqliteContextStore&>(storage).openOnThread(); });
    const NativeContextResult<void> opened = opening.result();
    if (!opened)
        return Failure{opened.error()};
    return store;
}

QFuture<void> SqliteContextStore::close()
{
    return perform([](NativeContextStorage& storage) {
        auto& store = static_cast<SqliteContextStore&>(storage);
        store.rollback();
        // An operation still holding this store (one waiting for its key)
        // must fail, not write into files that were moved aside or into an
        // account another store has cleared since.
        store.m_statements.clear();
        store.m_connection.reset();
    });
}

AdaptiveKeys& SqliteContextStore::keys() { return m_keys; }

std::map<QUuid, int>& SqliteContextStore::epochs()
{
    checkThread();
    return m_epochs;
}

void SqliteContextStore::runSession(const std::function<void(NativeContextSession&)>& body)
{
    checkThread();
    Session session(*this);
    body(session);
}

void SqliteContextStore::enqueue(std::unique_ptr<Job> job)
{
    {
        const std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void SqliteContextStore::threadMain()
{
    for (;;) {
        std::unique_ptr<Job> job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            // Work queued before the end still runs, so every future is answered.
            if (m_jobs.empty())
                break;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job->run(*this);
    }
    // What was not saved is discarded, and every handle is closed on the
    // thread that used it.
    rollback();
    m_statements.clear();
    m_connection.reset();
}

void SqliteContextStore::checkThread() const
{
    Q_ASSERT_X(std::this_thread::get_id() == m_thread.get_id(), "SqliteContextStore", "used outside the store's thread");
}

NativeContextResult<SqliteContextStore::EntityStatements*> SqliteContextStore::statementsFor(const QString& entity)
{
    checkThread();
    // Only the eight fixed names ever reach the text of a statement.
    const auto known = ContextSchema::entityNamed(entity);
    if (!known || !m_connection)
        return Failure{NativeContextStoreError{MeetingContextError::storage}};
    if (const auto found = m_statements.find(entity); found != m_statements.end())
        return found->second.get();
    const std::string table = ContextSchema::table(*known);
    const std::string columns = ContextSchema::columns;
    const auto prepare = [&](const std::string& sql) { return m_connection->prepare(sql); };
    auto byID = prepare("SELECT " + columns + " FROM " + table + " WHERE \"id\" = ?1 LIMIT ?2");
    auto byNamespace = prepare("SELECT " + columns + " FROM " + table + " WHERE \"namespace\" = ?1 LIMIT ?2");
    auto every = prepare("SELECT " + columns + " FROM " + table + " LIMIT ?1");
    auto upsert = prepare("INSERT INTO " + table + " (" + columns
        + ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) ON CONFLICT (\"id\") DO UPDATE SET \"namespace\" = excluded.\"namespace\", "
          "\"payload\" = excluded.\"payload\", \"expiresAt\" = excluded.\"expiresAt\", \"occurrenceID\" = excluded.\"occurrenceID\", "
          "\"seriesID\" = excluded.\"seriesID\", \"peopleIDs\" = excluded.\"peopleIDs\", \"snapshotID\" = excluded.\"snapshotID\"");
    auto remove = prepare("DELETE FROM " + table + " WHERE \"id\" = ?1");
    auto count = prepare("SELECT count(*) FROM " + table + " WHERE \"namespace\" = ?1");
    for (const auto* prepared : {&byID, &byNamespace, &every, &upsert, &remove, &count}) {
        if (!*prepared)
            return Failure{sqliteStoreFailure(prepared->error())};
    }
    auto statements = std::make_unique<EntityStatements>(EntityStatements{
        .byID = std::move(*byID),
        .byNamespace = std::move(*byNamespace),
        .every = std::move(*every),
        .upsert = std::move(*upsert),
        .remove = std::move(*remove),
        .count = std::move(*count),
    });
    EntityStatements* kept = statements.get();
    m_statements.emplace(entity, std::move(statements));
    return kept;
}

NativeContextResult<void> SqliteContextStore::beginChange()
{
    if (m_pending) {
        // SQLite ends a transaction by itself after some failures (a full
        // disk, an I/O error); a change now would be saved on its own.
        if (!m_connection->inTransaction())
            return Failure{sqliteStoreFailure(Sqlite::Error{SQLITE_ABORT, QStringLiteral("the unsaved changes were lost")})};
        return Success{};
    }
    // Immediate: the write lock is taken before the first change, so a busy
    // store fails here, after the time-out, and not halfway through.
    auto begun = Sqlite::Transaction::begin(*m_connection, Sqlite::Transaction::Kind::immediate);
    if (!begun)
        return Failure{sqliteStoreFailure(begun.error())};
    m_pending.emplace(std::move(*begun));
    return Success{};
}

NativeContextResult<void> SqliteContextStore::save()
{
    checkThread();
    if (!m_pending)
        return Success{};
    auto committed = m_pending->commit();
    m_pending.reset();
    if (!committed)
        return Failure{sqliteStoreFailure(committed.error())};
    return Success{};
}

void SqliteContextStore::rollback()
{
    if (!m_pending)
        return;
    m_pending->rollback();
    m_pending.reset();
}

NativeContextResult<void> SqliteContextStore::protectStoreFiles()
{
    checkThread();
    if (auto protectedFiles = NativeContextStoreFiles::protect(m_location); !protectedFiles)
        return Failure{sqliteStoreFailure(protectedFiles.error())};
    return Success{};
}

NativeContextResult<void> SqliteContextStore::openOnThread()
{
    checkThread();
    // 1. Files checked, under the folder's lock for the whole open, so another
    // process's open (or a headless command beside the program) never sees a
    // half-made store and never copies or migrates it a second time.
    auto lock = NativeContextStoreFiles::validate(m_location);
    if (!lock)
        return Failure{sqliteStoreFailure(lock.error())};
    // 2. A version-1 store copied aside before SQLite migrates it.
    if (auto copied = NativeContextStoreFiles::preserveRecoveryCopy(m_location); !copied)
        return Failure{sqliteStoreFailure(copied.error())};
    // A new store's marker comes first: a store file without a marker is
    // refused for good, and an open that failed or died between creating the
    // file and writing the marker would leave just that. No store beside a
    // version-2 marker is a state every open accepts.
    if (m_location && !QFileInfo::exists(*m_location) && !QFileInfo::exists(NativeContextStoreFiles::markerPath(*m_location))) {
        if (auto marked = NativeContextStoreFiles::writeSchemaMarker(m_location, *lock); !marked)
            return Failure{sqliteStoreFailure(marked.error())};
    }
    // 3. to 5. The database opened and brought to the current layout.
    if (auto opened = openDatabase(); !opened)
        return opened;
    // 6. The marker, only once the database is current.
    if (auto marked = NativeContextStoreFiles::writeSchemaMarker(m_location, *lock); !marked)
        return Failure{sqliteStoreFailure(marked.error())};
    // 7. Private modes on every store file.
    if (auto protectedFiles = NativeContextStoreFiles::protect(m_location); !protectedFiles)
        return Failure{sqliteStoreFailure(protectedFiles.error())};
    return Success{};
}

NativeContextResult<void> SqliteContextStore::openDatabase()
{
    // Named by its real path: SQLite's nofollow open refuses the system's own
    // links on the way too (a linked "/home"), which the folder's walk allowed.
    std::optional<QString> file;
    if (m_location) {
        auto secured = PrivateFiles::securedRealPath(*m_location, false);
        if (!secured)
            return Failure{NativeContextStoreError{secured.error()}};
        file = std::move(*secured);
    }
    auto connection = file ? Sqlite::Connection::open(*file, Sqlite::Connection::Mode::create)
                           : Sqlite::Connection::openInMemory();
    if (!connection)
        return Failure{sqliteStoreFailure(connection.error())};
    m_connection.emplace(std::move(*connection));
    // Another process's write waits up to five seconds; a commit reaches the
    // disk before it returns.
    if (auto waited = m_connection->setBusyTimeout(sqliteStoreBusyTimeoutMs); !waited)
        return Failure{sqliteStoreFailure(waited.error())};
    if (auto synced = m_connection->execute("PRAGMA synchronous = FULL"); !synced)
        return Failure{sqliteStoreFailure(synced.error())};
    // The migration reads the version again under the write lock.
    if (auto prepared = ContextSchema::prepare(*m_connection); !prepared)
        return Failure{sqliteStoreFailure(prepared.error())};
    // The log mode is written into the file: only a store of our own layout
    // gets it, so a refused one is left as it was.
    if (auto logged = m_connection->execute("PRAGMA journal_mode = WAL"); !logged)
        return Failure{sqliteStoreFailure(logged.error())};
    return Success{};
}

} // namespace tarnwick
