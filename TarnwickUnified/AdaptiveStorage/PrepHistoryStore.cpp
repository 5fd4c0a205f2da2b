#include "AdaptiveStorage/PrepHistoryStore.h"

#include "AdaptiveStorage/HistoryDatabase.h"

#include "Platform/SealedBox.h"
#include "PreparationContract/LegacyPrepEnvelope.h"
#include "Support/JsonUuid.h"

#include <QScopeGuard>

#include <QCoro/QCoroFuture>

#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <utility>
#include <functional>

namespace tarnwick {

namespace {
using KeyHandle = std::shared_ptr<const SecretKey>;
// Legacy briefs written per transaction: one sync for many records.
constexpr std::size_t importBatchSize = 500;
} // namespace

// Not anonymous: a coroutine's frame holds it, and a frame's field must have
// linkage as the frame has.
inline namespace PrepHistoryStoreParts {

// The records of one workspace waiting for the import's next save.
struct ImportBatch {
    AdaptiveWorkspace target;
    std::vector<HistoryRecord> records;
};

} // namespace PrepHistoryStoreParts

PrepHistoryStore::PrepHistoryStore(std::optional<QString> path, std::shared_ptr<AdaptiveKeys> keys, QObject* parent)
    : QObject(parent), m_database(std::make_shared<HistoryDatabase>(std::move(path))), m_keys(std::move(keys))
{
}

// The worker finishes what it was given first; the connection goes with the
// last step that holds the database.
PrepHistoryStore::~PrepHistoryStore()
{
    *m_alive = false;
    m_alive.reset();
    // Waiting lookups resume, find the store gone and end.
    for (const auto& waiting : std::exchange(m_lookupsWaiting, {}))
        waiting->finish();
    m_worker.drain();
}

template <class Value>
QCoro::Task<Value> PrepHistoryStore::onDatabaseStep(std::function<Value(HistoryDatabase&)> step)
{
    const std::weak_ptr<bool> alive = m_alive;
    // Every operation opens the store first; a failed open is retried whole next time.
    auto done = m_worker.run([database = m_database, step = std::move(step)]() mutable -> Value {
        if (auto opened = database->open(); !opened)
            return Failure{opened.error()};
        return step(*database);
    });
    Value value = co_await done;
    if (alive.expired())
        co_return historyFailure(AdaptiveError::storage);
    co_return value;
}

QCoro::Task<HistoryStoreResult<std::shared_ptr<const SecretKey>>> PrepHistoryStore::key(QUuid workspaceID, bool create)
{
    const std::weak_ptr<bool> alive = m_alive;
    const std::shared_ptr<AdaptiveKeys> keys = m_keys;
    auto asking = keys->key(workspaceID, create, {});
    auto key = co_await std::move(asking);
    if (alive.expired())
        co_return historyFailure(AdaptiveError::storage);
    // Whatever kept the key from us, the store cannot open the workspace: locked.
    if (!key)
        co_return historyFailure(AdaptiveError::locked);
    co_return std::make_shared<const SecretKey>(std::move(key).value());
}

template <class Started, class Value>
QCoro::Task<Value> PrepHistoryStore::withKeySteps(QUuid workspaceID, std::function<Started(HistoryDatabase&)> first,
    std::function<Value(HistoryDatabase&, const SecretKey&)> then)
{
    auto starting = onDatabase(std::move(first));
    auto started = co_await std::move(starting);
    if (!started)
        co_return Failure{started.error()};
    auto asking = key(workspaceID, false);
    auto workspaceKey = co_await std::move(asking);
    if (!workspaceKey)
        co_return Failure{workspaceKey.error()};
    auto finishing = onDatabase([then = std::move(then), workspaceKey = *workspaceKey](HistoryDatabase& database) mutable {
        return then(database, *workspaceKey);
    });
    co_return co_await std::move(finishing);
}

QCoro::Task<HistoryStoreResult<AdaptiveWorkspace>> PrepHistoryStore::workspace(QString calendarBinding)
{
    const std::weak_ptr<bool> alive = m_alive;
    if (m_lookupRunning) {
        auto turn = std::make_shared<QPromise<void>>();
        turn->start();
        QFuture<void> given = turn->future();
        m_lookupsWaiting.push_back(std::move(turn));
        co_await given;
        if (alive.expired())
            co_return historyFailure(AdaptiveError::storage);
    }
    m_lookupRunning = true;
    auto looking = findOrCreate(std::move(calendarBinding));
    auto found = co_await std::move(looking);
    if (alive.expired())
        co_return found;
    // The turn passes to the next waiter, or the lookups are idle again.
    if (m_lookupsWaiting.empty()) {
        m_lookupRunning = false;
    } else {
        const auto next = m_lookupsWaiting.front();
        m_lookupsWaiting.pop_front();
        next->finish();
    }
    co_return found;
}

QCoro::Task<HistoryStoreResult<AdaptiveWorkspace>> PrepHistoryStore::findOrCreate(QString calendarBinding)
{
    const QString wanted = calendarBinding.normalized(QString::NormalizationForm_C);
    const std::weak_ptr<bool> alive = m_alive; // the store may go while this waits
    // 1. Another program on the same file looks up or creates under the same
    // lock, so a new binding gets one workspace, not one per program.
    // Let go on the worker, in order, however the lookup ends.
    auto locking = onDatabase([](HistoryDatabase& database) { return database.lockLookups(); });
    auto locked = co_await std::move(locking);
    const QScopeGuard<std::function<void()>> release([this, alive] {
        if (!alive.expired())
            m_worker.run([database = m_database] { database->unlockLookups(); });
    });
    if (!locked)
        co_return Failure{locked.error()};
    // 2. Rows a page at a time, each opened under its own key, until one has the
    // binding. A row that does not open fails the lookup: a locked keyring
    // must never lead to a second workspace for a binding.
    qint64 after = 0;
    for (;;) {
        auto reading = onDatabase([after](HistoryDatabase& database) { return database.workspacePage(after); });
        auto page = co_await std::move(reading);
        if (!page)
            co_return Failure{page.error()};
        for (const HistoryDatabase::WorkspaceRow& row : *page) {
            auto asking = key(row.id, false);
            auto rowKey = co_await std::move(asking);
            if (!rowKey)
                co_return Failure{rowKey.error()};
            auto opening = onDatabase([row, rowKey = *rowKey](HistoryDatabase&) { return HistoryDatabase::openWorkspace(row, *rowKey); });
            auto stored = co_await std::move(opening);
            if (!stored)
                co_return Failure{stored.error()};
            if (stored->calendarBinding.normalized(QString::NormalizationForm_C) == wanted)
                co_return std::move(stored).value();
        }
        if (page->size() < std::size_t(HistoryDatabase::lookupPage))
            break;
        after = page->back().rowid;
    }

    // 4. None has it: a new workspace, saved before it is handed out.
    AdaptiveWorkspace created(calendarBinding);
    auto saving = save(created, std::nullopt);
    auto saved = co_await std::move(saving);
    if (!saved)
        co_return Failure{saved.error()};
    co_return created;
}

QCoro::Task<HistoryStoreResult<AdaptiveWorkspace>> PrepHistoryStore::workspace(QUuid id)
{
    auto reading = onDatabase([id](HistoryDatabase& database) { return database.workspaceRow(id); });
    auto row = co_await std::move(reading);
    if (!row)
        co_return Failure{row.error()};
    if (!*row)
        co_return historyFailure(AdaptiveError::scope);
    auto asking = key(id, false);
    auto rowKey = co_await std::move(asking);
    if (!rowKey)
        co_return Failure{rowKey.error()};
    auto opening = onDatabase([row = **row, rowKey = *rowKey](HistoryDatabase&) { return HistoryDatabase::openWorkspace(row, *rowKey); });
    co_return co_await std::move(opening);
}

QCoro::Task<HistoryStoreResult<void>> PrepHistoryStore::save(AdaptiveWorkspace workspace,
    std::optional<AdaptiveWorkspace> expected, std::vector<HistoryRecord> records, std::vector<SyncEnvelope> outbox)
{
    // 2. Whether the workspace is stored already.
    const QUuid id = workspace.id;
    auto checking = onDatabase([id](HistoryDatabase& database) { return database.workspaceExists(id); });
    auto exists = co_await std::move(checking);
    if (!exists)
        co_return Failure{exists.error()};

    // 3. Its key, made only by the first save.
    auto asking = key(id, !*exists);
    auto workspaceKey = co_await std::move(asking);
    if (!workspaceKey)
        co_return Failure{workspaceKey.error()};

    // 4.–11. Sealed and written in one transaction.
    auto writing = onDatabase([workspace = std::move(workspace), expected = std::move(expected), records = std::move(records),
                                  outbox = std::move(outbox), workspaceKey = *workspaceKey](HistoryDatabase& database) {
        return database.save(workspace, expected, records, outbox, *workspaceKey);
    });
    co_return co_await std::move(writing);
}

QCoro::Task<HistoryStoreResult<std::vector<HistoryRecord>>> PrepHistoryStore::records(QUuid workspaceID, Instant now)
{
    // Expired records go first, in every workspace; then the rows, opened, newest first.
    return withKey(
        workspaceID, [now](HistoryDatabase& database) { return database.purgeExpired(now); },
        [workspaceID](HistoryDatabase& database, const SecretKey& key) { return database.records(workspaceID, key); });
}

QCoro::Task<HistoryStoreResult<void>> PrepHistoryStore::deleteRecords(QUuid workspaceID, std::set<QUuid> ids, Instant at,
    QString epoch)
{
    auto deleting = onDatabase([workspaceID, ids = std::move(ids), at, epoch = std::move(epoch)](HistoryDatabase& database) {
        return database.deleteRecords(workspaceID, ids, at, epoch);
    });
    co_return co_await std::move(deleting);
}

QCoro::Task<HistoryStoreResult<void>> PrepHistoryStore::deleteSelected(QUuid workspaceID,
    std::optional<Instant> expiringCreatedBefore, Instant at)
{
    // Selected and deleted in one step, so a save cannot slip between them.
    auto deleting = onDatabase([workspaceID, expiringCreatedBefore, at](HistoryDatabase& database) -> HistoryStoreResult<void> {
        auto ids = database.recordIDs(workspaceID, expiringCreatedBefore);
        if (!ids)
            return Failure{ids.error()};
        if (ids->empty())
            return Success{};
        return database.deleteRecords(workspaceID, std::move(ids).value(), at, QLatin1String(localEpoch));
    });
    co_return co_await std::move(deleting);
}

QCoro::Task<HistoryStoreResult<void>> PrepHistoryStore::deleteAllRecords(QUuid workspaceID, Instant at)
{
    return deleteSelected(workspaceID, std::nullopt, at);
}

QCoro::Task<HistoryStoreResult<void>> PrepHistoryStore::deleteExpiringRecordsCreatedBefore(QUuid workspaceID,
    Instant cutoff, Instant at)
{
    return deleteSelected(workspaceID, cutoff, at);
}

QCoro::Task<HistoryStoreResult<void>> PrepHistoryStore::purgeExpired(Instant now)
{
    auto purging = onDatabase([now](HistoryDatabase& database) { return database.purgeExpired(now); });
    co_return co_await std::move(purging);
}

QCoro::Task<HistoryStoreResult<void>> PrepHistoryStore::importLegacy(std::vector<ValidatedBrief> briefs,
    std::map<QString, AdaptiveScope> scopes, Instant now)
{
    // 1. The quarantine workspace, made even when there is nothing to import.
    auto finding = workspace(QString::fromLatin1(legacyQuarantineBinding));
    auto quarantine = co_await std::move(finding);
    if (!quarantine)
        co_return Failure{quarantine.error()};

    // Each target's stored ids, read once per import (all of them, not only
    // the newest 500 a history read gives) and grown with what is written.
    std::map<QUuid, std::set<QUuid>> storedIDs;
    // The records made for each target and not saved yet. They are saved a
    // batch at a time, one transaction each rather than one per brief, and
    // always before the import ends, so a failure keeps every record made
    // before it.
    std::map<QUuid, ImportBatch> batches;
    const std::function<QCoro::Task<HistoryStoreResult<void>>(ImportBatch&)> flush
        = [this](ImportBatch& batch) -> QCoro::Task<HistoryStoreResult<void>> {
        if (batch.records.empty())
            co_return Success{};
        auto saving = save(batch.target, std::nullopt, std::exchange(batch.records, {}));
        co_return co_await std::move(saving);
    };
    const std::function<QCoro::Task<HistoryStoreResult<void>>()> flushAll = [&]() -> QCoro::Task<HistoryStoreResult<void>> {
        for (auto& [id, batch] : batches) {
            auto flushing = flush(batch);
            if (auto flushed = co_await std::move(flushing); !flushed)
                co_return flushed;
        }
        co_return Success{};
    };
    // A failure of the import, after what came before it is saved.
    const std::function<QCoro::Task<HistoryStoreResult<void>>(HistoryStoreError)> failWith = [&](HistoryStoreError error) -> QCoro::Task<HistoryStoreResult<void>> {
        auto flushing = flushAll();
        if (auto flushed = co_await std::move(flushing); !flushed)
            co_return flushed;
        co_return Failure{std::move(error)};
    };

    // 2. The unexpired briefs in order.
    for (const ValidatedBrief& brief : briefs) {
        if (!(brief.expiresAt > now))
            continue;

        // 2.1 and 2.2. The scope of its key, and with it the target workspace.
        std::optional<AdaptiveScope> scope;
        if (const auto scoped = scopes.find(brief.cacheKey); scoped != scopes.end())
            scope = scoped->second;
        // Looked up for a scope only; the quarantine is not copied per brief.
        std::optional<AdaptiveWorkspace> scoped;
        if (scope) {
            auto looking = workspace(scope->workspaceID);
            auto found = co_await std::move(looking);
            if (!found) {
                auto failing = failWith(found.error());
                co_return co_await std::move(failing);
            }
            scoped = std::move(found).value();
        }
        const AdaptiveWorkspace& target = scoped ? *scoped : *quarantine;

        // 2.3 The record id, the same for the same cache key every time.
        const auto id = legacyRecordID(brief.cacheKey);
        if (!id) {
            auto failing = failWith(HistoryStoreError(id.error()));
            co_return co_await std::move(failing);
        }

        // 2.4 Already imported into the target: next brief. Expired records
        //     go first, as they would before a history read.
        auto known = storedIDs.find(target.id);
        if (known == storedIDs.end()) {
            auto reading = onDatabase([workspaceID = target.id, now](HistoryDatabase& database) -> HistoryStoreResult<std::set<QUuid>> {
                if (auto purged = database.purgeExpired(now); !purged)
                    return Failure{purged.error()};
                return database.recordIDs(workspaceID, std::nullopt);
            });
            auto ids = co_await std::move(reading);
            if (!ids) {
                auto failing = failWith(ids.error());
                co_return co_await std::move(failing);
            }
            known = storedIDs.emplace(target.id, std::move(ids).value()).first;
        }
        if (known->second.contains(*id))
            continue;

        // 2.5 The envelope, quarantined exactly when no scope claimed it.
        const LegacyPrepEnvelope envelope{.brief = brief, .scope = scope, .quarantined = !scope};

        // 2.6 The record, saved with its workspace.
        auto made = HistoryRecord::make(*id, target.id, HistoryKind::legacy, envelope, brief.expiresAt, brief.generatedAt);
        if (!made) {
            auto failing = failWith(std::visit([](const auto& error) { return HistoryStoreError(error); }, made.error()));
            co_return co_await std::move(failing);
        }
        auto waiting = batches.find(target.id);
        if (waiting == batches.end())
            waiting = batches.emplace(target.id, ImportBatch{target, {}}).first;
        ImportBatch& batch = waiting->second;
        batch.records.push_back(std::move(made).value());
        known->second.insert(*id);
        if (batch.records.size() >= importBatchSize) {
            auto flushing = flush(batch);
            if (auto flushed = co_await std::move(flushing); !flushed)
                co_return flushed;
        }
    }

    // 3. Every brief handled.
    auto flushing = flushAll();
    co_return co_await std::move(flushing);
}

QCoro::Task<HistoryStoreResult<std::vector<SyncEnvelope>>> PrepHistoryStore::outbox(QString accountNamespace, QUuid workspaceID)
{
    return withKey(
        workspaceID, [](HistoryDatabase&) -> HistoryStoreResult<void> { return Success{}; },
        [accountNamespace = std::move(accountNamespace), workspaceID](HistoryDatabase& database, const SecretKey& key) {
            return database.outbox(accountNamespace, workspaceID, key);
        });
}

QCoro::Task<HistoryStoreResult<void>> PrepHistoryStore::deleteOutbox(std::vector<QUuid> ids)
{
    auto deleting = onDatabase([ids = std::move(ids)](HistoryDatabase& database) { return database.deleteOutbox(ids); });
    co_return co_await std::move(deleting);
}

QCoro::Task<HistoryStoreResult<void>> PrepHistoryStore::saveSyncState(QString accountNamespace, QUuid workspaceID,
    QByteArray payload)
{
    return withKey(
        workspaceID, [](HistoryDatabase&) -> HistoryStoreResult<void> { return Success{}; },
        [accountNamespace = std::move(accountNamespace), payload = std::move(payload)](HistoryDatabase& database,
            const SecretKey& key) { return database.saveSyncState(accountNamespace, payload, key); });
}

QCoro::Task<HistoryStoreResult<std::optional<QByteArray>>> PrepHistoryStore::syncState(QString accountNamespace,
    QUuid workspaceID)
{
    // 2. No row: none, without asking for a key.
    auto reading = onDatabase([accountNamespace](HistoryDatabase& database) { return database.syncStatePayload(accountNamespace); });
    auto sealed = co_await std::move(reading);
    if (!sealed)
        co_return Failure{sealed.error()};
    if (!*sealed)
        co_return std::optional<QByteArray>();

    // 3. Opened under the caller's workspace key.
    auto asking = key(workspaceID, false);
    auto workspaceKey = co_await std::move(asking);
    if (!workspaceKey)
        co_return Failure{workspaceKey.error()};
    auto opening = onDatabase([box = **sealed, accountNamespace, workspaceKey = *workspaceKey](
                                  HistoryDatabase&) -> HistoryStoreResult<std::optional<QByteArray>> {
        auto plaintext = unseal(box, *workspaceKey, accountNamespace);
        if (!plaintext)
            return historyFailure(plaintext.error());
        return std::optional(std::move(plaintext).value());
    });
    co_return co_await std::move(opening);
}

QCoro::Task<HistoryStoreResult<void>> PrepHistoryStore::backup(QString destination)
{
    auto copying = onDatabase([destination = std::move(destination)](HistoryDatabase& database) { return database.backup(destination); });
    co_return co_await std::move(copying);
}

QCoro::Task<void> PrepHistoryStore::close()
{
    auto closed = m_worker.run([database = m_database] { database->close(); });
    co_await closed;
}

QString PrepHistoryStore::sqliteVersion() { return QString::fromLatin1(sqlite3_libversion()); }

Result<QByteArray, AdaptiveError> PrepHistoryStore::seal(QByteArrayView plaintext, const SecretKey& key, const QString& context)
{
    if (key.size() != SecretKey::aes256Size)
        return Failure{AdaptiveError::locked};
    auto box = SealedBox::seal(plaintext, key.view(), context.toUtf8());
    if (!box)
        return Failure{AdaptiveError::locked};
    return std::move(*box);
}

Result<QByteArray, AdaptiveError> PrepHistoryStore::unseal(QByteArrayView box, const SecretKey& key, const QString& context)
{
    if (key.size() != SecretKey::aes256Size)
        return Failure{AdaptiveError::corrupt};
    auto plaintext = SealedBox::open(box, key.view(), context.toUtf8());
    if (!plaintext)
        return Failure{AdaptiveError::corrupt};
    return std::move(*plaintext);
}

QString PrepHistoryStore::sealContext(const QUuid& a, const QUuid& b, const QUuid& c)
{
    return QString::fromLatin1(sealContextBytes(a, b, c));
}

QByteArray PrepHistoryStore::sealContextBytes(const QUuid& a, const QUuid& b, const QUuid& c)
{
    QByteArray context(3 * 36 + 4, Qt::Uninitialized);
    char* at = writeUuidText(a, context.data());
    *at++ = ':';
    at = writeUuidText(b, at);
    at = std::copy_n(":2:", 3, at);
    writeUuidText(c, at);
    return context;
}

} // namespace tarnwick
