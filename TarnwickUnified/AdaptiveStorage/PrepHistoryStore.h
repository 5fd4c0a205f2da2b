#pragma once

#include "AdaptiveStorage/AdaptiveKeys.h"
#include "AdaptiveStorage/HistoryStoreError.h"
#include "AdaptiveStorage/SecretKey.h"

#include "AdaptivePrep/AdaptiveScope.h"
#include "AdaptivePrep/AdaptiveWorkspace.h"
#include "AdaptivePrep/HistoryRecord.h"
#include "AdaptivePrep/SyncEnvelope.h"
#include "Platform/SerialWorker.h"
#include "PreparationContract/ValidatedBrief.h"

#include <QObject>
#include <QPromise>
#include <QString>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace tarnwick {

class HistoryDatabase;

// The one owner of the encrypted adaptive history: workspaces, their history
// records with dependency edges and tombstones, the sync outbox and sync
// state, in one SQLite file whose every payload is sealed with AES-256-GCM
// under its workspace's key and bound to its row.
//
// Lives on the main thread and is reached by awaiting its operations. The
// connection lives on a worker thread of its own, where each step runs
// whole and one at a time; an operation suspends only to fetch a key, so
// another operation may run meanwhile, and whatever must not change under a
// write is checked again inside its transaction. Operations still waiting
// when the store goes end with `storage`.
class PrepHistoryStore final : public QObject {
    Q_OBJECT

public:
    static constexpr auto fileName = "AdaptivePrep/adaptive-prep.sqlite";
    static constexpr auto localEpoch = "local-v2";
    // The binding of the workspace that holds the legacy briefs no open meeting claimed.
    static constexpr auto legacyQuarantineBinding = "legacy-quarantine-v2";

    // The file at `path` (folders made as needed), or with none a private
    // database in memory that touches no folder or file. Nothing is opened
    // before the first operation.
    PrepHistoryStore(std::optional<QString> path, std::shared_ptr<AdaptiveKeys> keys, QObject* parent = nullptr);
    ~PrepHistoryStore() override;

    // The workspace of a calendar binding (canonically equivalent texts are
    // one binding), created and saved when none has it.
    QCoro::Task<HistoryStoreResult<AdaptiveWorkspace>> workspace(QString calendarBinding);
    // The stored workspace; `scope` when there is none.
    QCoro::Task<HistoryStoreResult<AdaptiveWorkspace>> workspace(QUuid id);
    // Stores the workspace with new history records and queued envelopes at
    // once. With `expected`, refuses (`stale`) unless the stored workspace
    // still equals it. Records of a tombstoned id are left out; the rest land.
    QCoro::Task<HistoryStoreResult<void>> save(AdaptiveWorkspace workspace, std::optional<AdaptiveWorkspace> expected,
        std::vector<HistoryRecord> records = {}, std::vector<SyncEnvelope> outbox = {});

    // The workspace's history, newest first: at most 500 records, and only as
    // many of the newest as fit in 16 MiB of stored payload. Records expired
    // by `now`, in every workspace, are deleted first.
    QCoro::Task<HistoryStoreResult<std::vector<HistoryRecord>>> records(QUuid workspaceID, Instant now);
    // Deletes the records and, through their dependents, everything that
    // depends on them; each id keeps a tombstone so it is never written again.
    QCoro::Task<HistoryStoreResult<void>> deleteRecords(QUuid workspaceID, std::set<QUuid> ids, Instant at,
        QString epoch = QLatin1String(localEpoch));
    // Every record of the workspace, however many.
    QCoro::Task<HistoryStoreResult<void>> deleteAllRecords(QUuid workspaceID, Instant at);
    // The workspace's records that have an expiry and were created before
    // `cutoff`, with what depends on them.
    QCoro::Task<HistoryStoreResult<void>> deleteExpiringRecordsCreatedBefore(QUuid workspaceID, Instant cutoff, Instant at);
    QCoro::Task<HistoryStoreResult<void>> purgeExpired(Instant now);

    // Files agent briefs from before adaptive preparation as `legacy`
    // records: a brief whose cache key has a scope goes to that scope's
    // workspace, any other to the quarantine workspace, which is made even
    // when there are no briefs. Expired briefs, and ids the target holds or
    // has deleted, are skipped, so importing again writes nothing new. The
    // records saved before a failure stay.
    QCoro::Task<HistoryStoreResult<void>> importLegacy(std::vector<ValidatedBrief> briefs,
        std::map<QString, AdaptiveScope> scopes, Instant now);

    // The queued envelopes of one namespace and workspace, in table order.
    QCoro::Task<HistoryStoreResult<std::vector<SyncEnvelope>>> outbox(QString accountNamespace, QUuid workspaceID);
    // All in one transaction; removing an id that is not queued succeeds.
    QCoro::Task<HistoryStoreResult<void>> deleteOutbox(std::vector<QUuid> ids);
    // The namespace's opaque state, sealed under the given workspace's key,
    // replacing any earlier state.
    QCoro::Task<HistoryStoreResult<void>> saveSyncState(QString accountNamespace, QUuid workspaceID, QByteArray payload);
    // None when nothing is stored (no key is asked for then).
    QCoro::Task<HistoryStoreResult<std::optional<QByteArray>>> syncState(QString accountNamespace, QUuid workspaceID);

    // A complete copy of the database, mode 0600.
    QCoro::Task<HistoryStoreResult<void>> backup(QString destination);
    // Closes the connection; the next operation opens it again.
    QCoro::Task<void> close();

    static QString sqliteVersion();

    // AES-256-GCM in the combined form (nonce ‖ ciphertext ‖ tag) with the
    // context as additional data. Sealing with a key that is not 32 bytes is
    // `locked`; any failure to open is `corrupt`.
    static Result<QByteArray, AdaptiveError> seal(QByteArrayView plaintext, const SecretKey& key, const QString& context);
    static Result<QByteArray, AdaptiveError> unseal(QByteArrayView box, const SecretKey& key, const QString& context);
    // "A:B:2:C" in upper-case UUID text: binds a workspace (id, id, revision)
    // or a record (id, workspace, revision) to its row.
    static QString sealContext(const QUuid& a, const QUuid& b, const QUuid& c);
    // The same as the additional data's bytes, made without a text between.
    static QByteArray sealContextBytes(const QUuid& a, const QUuid& b, const QUuid& c);

private:
    using Database = std::shared_ptr<HistoryDatabase>;

    // Runs `step` with the database on the worker and gives its result; the
    // store ends meanwhile: `storage`.
    template <class Step>
    auto onDatabase(Step step) -> QCoro::Task<decltype(step(std::declval<HistoryDatabase&>()))>
    {
        using Value = decltype(step(std::declval<HistoryDatabase&>()));
        return onDatabaseStep<Value>(std::function<Value(HistoryDatabase&)>(std::move(step)));
    }
    // The coroutine behind `onDatabase`: its frame holds the step as a
    // function object, which has linkage as the frame has.
    template <class Value>
    QCoro::Task<Value> onDatabaseStep(std::function<Value(HistoryDatabase&)> step);
    QCoro::Task<HistoryStoreResult<std::shared_ptr<const SecretKey>>> key(QUuid workspaceID, bool create);
    QCoro::Task<HistoryStoreResult<AdaptiveWorkspace>> findOrCreate(QString calendarBinding);
    // Opens the store and runs `first`, then fetches the workspace's key
    // (never made), then runs `then` with it: every keyed read and write but
    // the save.
    template <class First, class Then>
    auto withKey(QUuid workspaceID, First first, Then then)
        -> QCoro::Task<decltype(then(std::declval<HistoryDatabase&>(), std::declval<const SecretKey&>()))>
    {
        using Started = decltype(first(std::declval<HistoryDatabase&>()));
        using Value = decltype(then(std::declval<HistoryDatabase&>(), std::declval<const SecretKey&>()));
        return withKeySteps<Started, Value>(workspaceID, std::function<Started(HistoryDatabase&)>(std::move(first)),
            std::function<Value(HistoryDatabase&, const SecretKey&)>(std::move(then)));
    }
    template <class Started, class Value>
    QCoro::Task<Value> withKeySteps(QUuid workspaceID, std::function<Started(HistoryDatabase&)> first,
        std::function<Value(HistoryDatabase&, const SecretKey&)> then);
    QCoro::Task<HistoryStoreResult<void>> deleteSelected(QUuid workspaceID, std::optional<Instant> expiringCreatedBefore,
        Instant at);

    Database m_database;
    std::shared_ptr<AdaptiveKeys> m_keys;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    // Binding lookups run one at a time, so two lookups of a new binding
    // never both create its workspace. Each waiter is handed the turn in order.
    bool m_lookupRunning = false;
    std::deque<std::shared_ptr<QPromise<void>>> m_lookupsWaiting;
    SerialWorker m_worker; // last: drained before anything else goes
};

} // namespace tarnwick
