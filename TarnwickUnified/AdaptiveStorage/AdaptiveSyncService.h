#pragma once

#include "AdaptiveStorage/AdaptiveSyncError.h"
#include "AdaptiveStorage/PrepHistoryStore.h"
#include "AdaptiveStorage/PrepSyncEngine.h"

#include "AdaptivePrep/SyncConflictState.h"
#include "AdaptivePrep/SyncEnvelope.h"
#include "Platform/SerialTurns.h"
#include "Support/Instant.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

namespace tarnwick {

class AdaptiveSyncMerge;

// Keeps one workspace's recipes, rules and chosen history in step with the
// user's other computers: the store's outbox goes out as records of one
// zone (the workspace's partition) through the engine, and what the engine
// fetches is merged into the workspace and history. The partition's epoch
// lives with its zone, so computers of one partition never disagree on it.
//
// Every call, engine event and merge runs whole, one after another; the
// service never awaits the engine's sends or fetches in its own turn, since
// those call back into it. A failure while handling an event only changes
// the status. Main thread only.
class AdaptiveSyncService final : public QObject {
    Q_OBJECT
public:
    inline static const QString statusOff = QStringLiteral("Off");
    inline static const QString statusSetupRequired = QStringLiteral("Setup required");
    inline static const QString statusSignedOut = QStringLiteral("Paused · sync account signed out");
    inline static const QString statusAccountChangedReview = QStringLiteral("Account changed · review required");
    inline static const QString statusReady = QStringLiteral("Ready · awaiting synchronization");
    inline static const QString statusStorageUnavailable = QStringLiteral("Paused · local storage unavailable");
    inline static const QString statusAccountChangedPaused = QStringLiteral("Account changed · synchronization paused");
    inline static const QString statusZoneUnavailable = QStringLiteral("Setup required · private zone unavailable");
    inline static const QString statusZoneMissing = QStringLiteral("Paused · private zone missing on the server");
    inline static const QString statusRecordsFailed = QStringLiteral("Paused · cloud records require retry/review");
    inline static const QString statusLastSyncedPrefix = QStringLiteral("Last synced · ");
    inline static const QString statusDeletionObserved =
        QStringLiteral("Cloud deletion observed · review synchronization scope");
    inline static const QString statusValidationFailure = QStringLiteral("Paused · validation/storage failure");
    inline static const QString statusUnsupportedKind = QStringLiteral("Conflict · review remote revision");
    inline static const QString statusConflicts = QStringLiteral("Conflicting revisions · review required");
    // The same account's password was refused: changed or revoked on the server.
    inline static const QString statusPasswordRefused =
        QStringLiteral("Paused · app password refused · enter it again in Set up sync…");
    // A send or fetch failed; the engine tries again after its back-off.
    inline static const QString statusUnreachable = QStringLiteral("Paused · sync folder unreachable");
    inline static const QString statusServerUnavailable =
        QStringLiteral("Paused · sync server unavailable · trying again later");
    inline static const QString statusUnexpectedAnswer =
        QStringLiteral("Paused · sync folder answered unexpectedly · trying again later");
    // A PUT answered 507, and one answered 413.
    inline static const QString statusServerFull = QStringLiteral("Paused · sync server is full · trying again later");
    inline static const QString statusRecordTooLarge =
        QStringLiteral("Paused · sync server refused a record's size · trying again later");
    // The workspace's folder was removed and made again by another computer,
    // under a key this computer does not keep.
    inline static const QString statusFolderMadeAgain =
        QStringLiteral("Paused · the workspace folder was made again: set up sync on this computer again");
    // Records in the folder that did not open; the others were merged.
    static QString unreadableStatus(std::size_t count);

    // How a start treats a zone that already holds another epoch: a setup
    // joins the partition and takes its epoch; a resumed start pauses.
    enum class StartMode { setUp, resume };

    // No container: this build has no sync engine.
    AdaptiveSyncService(QPointer<PrepHistoryStore> store, QUuid workspaceID, std::shared_ptr<PrepSyncContainer> container,
        std::function<Instant()> now = &Instant::now, QObject* parent = nullptr);
    ~AdaptiveSyncService() override;

    const QString& currentStatus() const { return m_status; }
    const QUuid& workspaceID() const { return m_workspaceID; }
    const std::optional<PrepSyncPolicy>& policy() const { return m_policy; }
    bool isRunning() const { return m_engine != nullptr; }
    // The zone of every record: the partition's UUID text.
    QString zoneName() const;

    // Starts with `policy` and gives the policy to keep: its namespace filled
    // in, and its epoch the partition's.
    QCoro::Task<Result<PrepSyncPolicy, AdaptiveSyncError>> start(PrepSyncPolicy policy, StartMode mode);
    // Never fails; the status is "Off" afterwards.
    QCoro::Task<void> stop();
    // Queues the outbox, then sends and fetches at once.
    QCoro::Task<Result<void, AdaptiveSyncError>> syncNow();
    // Offers the outbox rows of the policy's epoch to the engine.
    QCoro::Task<Result<void, AdaptiveSyncError>> enqueuePendingChanges();
    // Every eligible outbox row as records; none when there is nothing to send.
    QCoro::Task<std::optional<SyncRecordBatch>> nextChangeBatch();
    // Reacts to one engine event; for fetched changes, how many were merged.
    QCoro::Task<std::size_t> handle(SyncEngineEvent event);
    // Merges one received envelope.
    QCoro::Task<Result<void, AdaptiveSyncError>> receive(SyncEnvelope envelope);

    // The sync-state keys: the account's namespace and this workspace, so
    // two synced workspaces of one account keep their states apart.
    QString engineStateKey() const;
    QString mergeStateKey() const;

    // The status a failed send or fetch shows.
    static const QString& failedOperationStatus(SyncEngineError error);

Q_SIGNALS:
    void statusChanged(const QString& status);
    // A merge wrote this workspace.
    void workspaceMerged(const AdaptiveWorkspace& workspace);

private:
    class Delegate;
    using Turn = SerialTurns::Turn;

    QString zoneOf(const PrepSyncPolicy& policy) const;
    QString engineStateKey(const QString& accountNamespace) const;
    // What a start under the identity an earlier version gave the account
    // kept under `earlier`, carried over to `current`: the engine's and the
    // merge state where the new identity has none yet, and the outbox,
    // queued again under the new identity.
    QCoro::Task<Result<void, AdaptiveSyncError>> carryOver(QString earlier, QString current);
    // Reacts to a failed (or recovered) send or fetch.
    void operationOutcome(const std::optional<SyncEngineError>& error);
    // The folder lacked records this computer knew: this computer's own
    // recipe and rule revisions (those not received) are queued again and
    // offered. One the folder still holds comes twice; receivers know it.
    QCoro::Task<Result<void, AdaptiveSyncError>> requeueOwnRevisions();
    QCoro::Task<Result<void, AdaptiveSyncError>> requeueOwnRevisionsOnce();
    void setStatus(QString status);
    QString lastSyncedStatus() const;
    // Whether the status shows a failed send or fetch.
    bool showsFailedOperation() const;
    void setFailure(const AdaptiveSyncError& error);
    QCoro::Task<Result<PrepSyncPolicy, AdaptiveSyncError>> startInTurn(PrepSyncPolicy policy, StartMode mode);
    QCoro::Task<void> dropEngine();
    QCoro::Task<Result<void, AdaptiveSyncError>> enqueueInTurn();
    QCoro::Task<std::optional<SyncRecordBatch>> batchInTurn();
    QCoro::Task<std::size_t> handleInTurn(SyncEngineEvent event);
    // Merges one envelope and writes the merge state.
    QCoro::Task<Result<void, AdaptiveSyncError>> mergeInTurn(SyncEnvelope envelope);
    // Takes on what a merge stored, its merge state moved out; how many envelopes that was.
    std::size_t adoptMerge(AdaptiveSyncMerge&& merge);
    QCoro::Task<Result<void, AdaptiveSyncError>> writeMergeState();
    // The engine's events while it is still this service's engine.
    QCoro::Task<std::size_t> handleFrom(std::uint64_t engine, SyncEngineEvent event);
    QCoro::Task<std::optional<SyncRecordBatch>> batchFor(std::uint64_t engine);

    QPointer<PrepHistoryStore> m_store;
    QUuid m_workspaceID;
    std::shared_ptr<PrepSyncContainer> m_container;
    std::function<Instant()> m_now;
    std::shared_ptr<PrepSyncEngine> m_engine;
    std::shared_ptr<Delegate> m_delegate;
    std::uint64_t m_engineGeneration = 0;
    std::optional<PrepSyncPolicy> m_policy;
    QString m_status = statusOff;
    std::optional<SyncConflictState> m_conflict;
    // The namespace an earlier version gave this account: records it sent are this account's too.
    std::optional<QString> m_earlierNamespace;
    // What the status said before a send or fetch failed, said again once one goes well.
    std::optional<QString> m_beforeFailure;
    SerialTurns m_turns; // last: waiters resume after everything above is gone
};

} // namespace tarnwick
