#pragma once

#include "AdaptivePrep/SyncRecord.h"
#include "Support/Result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace tarnwick {

// Why the sync account or its engine could not answer.
enum class SyncEngineError {
    offline,     // no connection to the sync server
    signedOut,   // the server refused the account
    server,      // the server answered with something it should not have
    unavailable, // the server cannot serve now (a 5xx or 429, maintenance say); tried again later
    cancelled,   // the engine's operations were cancelled meanwhile
    full,        // the server has no room for what was sent (507)
    tooLarge,    // the server refused a record for its size (413)
    remade,      // the zone's folder was made again, under a key this computer does not keep; set up anew
};

// `refused`: the server refused the stored password of an account that
// was set up here; `signedOut`: there is no account to ask with.
enum class SyncAccountStatus { available, signedOut, refused, unavailable };

// The records one send saves, all in the engine's one zone.
struct SyncRecordBatch {
    std::vector<SyncRecord> saves;
};

// What the engine reports to its delegate.
namespace SyncEngineEvents {
// The engine's opaque state moved on; the delegate keeps these bytes.
struct StateUpdate {
    QByteArray state;
};
// The signed-in account is another one, or none.
struct AccountChange {};
// The server refused the password of the account that worked before: the
// same account, whose password was changed or revoked.
struct AccountRefused {};
// A send or fetch failed (`error`), and the engine tries again after its
// back-off; none: the next one after such a failure went well.
struct OperationFailed {
    std::optional<SyncEngineError> error;
};
// The folder taken as it is now (see `treatFolderAsNew`) lacked these
// records that the engine knew: not deletions, and forgotten once the
// delegate answers that it queued this computer's own again.
struct FolderRebased {
    QStringList lacking;
};
// Records changed on the server since the state, in server order, and the
// names of records gone since. `unreadable`: how many listed records did not
// open; they are read again once the listing shows them changed.
struct FetchedChanges {
    std::vector<SyncRecord> modifications;
    QStringList deletions;
    std::size_t unreadable = 0;
};
// A send's zone saves; a zone that failed (another epoch, or refused) got no records.
struct SentZones {
    QStringList failed;
};
// A send's record saves, by name; `failure`: why the failed ones failed,
// when the server said (none: refused one by one, a name taken say).
struct SentRecords {
    QStringList saved;
    QStringList failed;
    std::optional<SyncEngineError> failure;
};
// The zone, seen on the server before, is missing there now (or, once
// missing, there again). The engine keeps its state and backs off meanwhile.
struct ZoneMissing {
    bool missing = true;
};
} // namespace SyncEngineEvents

using SyncEngineEvent = std::variant<SyncEngineEvents::StateUpdate, SyncEngineEvents::AccountChange,
    SyncEngineEvents::FetchedChanges, SyncEngineEvents::SentZones, SyncEngineEvents::SentRecords,
    SyncEngineEvents::ZoneMissing, SyncEngineEvents::AccountRefused, SyncEngineEvents::OperationFailed,
    SyncEngineEvents::FolderRebased>;

// The side of the sync service the engine calls. The engine awaits each call
// before its next one.
class PrepSyncEngineDelegate {
public:
    virtual ~PrepSyncEngineDelegate() = default;
    // Reacts to one event. For fetched changes the answer is how many of the
    // modifications, from the first, were taken: the engine's state moves
    // past those only, so the rest come again with the next fetch. For a
    // rebased folder it is 1 once this computer's records it lacks are
    // queued again: the engine forgets the lacking names only then. Other
    // events ignore the answer.
    virtual QCoro::Task<std::size_t> handle(SyncEngineEvent event) = 0;
    // Every record to send now; none: nothing to send.
    virtual QCoro::Task<std::optional<SyncRecordBatch>> nextBatch() = 0;
};

// The delegate's answer to one event; none when the delegate went, or when
// `current` says, before or after the call, that the operation was cancelled.
QCoro::Task<std::optional<std::size_t>> reportSyncEvent(std::weak_ptr<PrepSyncEngineDelegate> delegate,
    std::function<bool()> current, SyncEngineEvent event);

// One running engine over the account's zones named to it (a service names
// one): it sends what is pending, fetches what changed in those zones and
// reports both as events. An automatic engine sends and fetches on its own
// schedule as well, and when the server says something changed.
class PrepSyncEngine {
public:
    virtual ~PrepSyncEngine() = default;
    // The zone is made, with the partition's epoch, at the next send; a zone
    // that exists with another epoch fails its save.
    virtual void addPendingZoneSave(const QString& zone, const QUuid& epoch) = 0;
    // The named records are asked of the delegate at the next send.
    virtual void addPendingRecordSaves(const QString& zone, const QStringList& names) = 0;
    // The zone's folder may be another one than the state knew (copied to
    // another server, or made again): its next listing is taken as it is,
    // a missing zone made again, and known records it lacks are reported
    // once as `FolderRebased` instead of as deletions.
    virtual void treatFolderAsNew() {}
    // Ends the running send or fetch; no event is reported after it returns.
    virtual QCoro::Task<void> cancelOperations() = 0;
    virtual QCoro::Task<Result<void, SyncEngineError>> sendChanges() = 0;
    virtual QCoro::Task<Result<void, SyncEngineError>> fetchChanges() = 0;
};

// The sync account of this computer and the engines on it.
class PrepSyncContainer {
public:
    virtual ~PrepSyncContainer() = default;
    virtual QCoro::Task<Result<SyncAccountStatus, SyncEngineError>> accountStatus() = 0;
    // Stable for one account and the zone it syncs; never shown or stored as
    // it is. `signedOut` also when this computer holds no key of the zone.
    virtual QCoro::Task<Result<QString, SyncEngineError>> accountID(QString zone) = 0;
    // The identity an earlier version gave the account in use, if it gave
    // another: a workspace set up under it belongs to this account too.
    virtual std::optional<QString> earlierAccountID() const { return std::nullopt; }
    // The epoch kept with the zone; none: there is no such zone yet.
    virtual QCoro::Task<Result<std::optional<QUuid>, SyncEngineError>> zoneEpoch(QString zone) = 0;
    // An engine resuming from `state` (none: from the start), reporting to
    // `delegate` while it lives.
    virtual std::shared_ptr<PrepSyncEngine> makeEngine(std::optional<QByteArray> state,
        std::weak_ptr<PrepSyncEngineDelegate> delegate) = 0;
};

} // namespace tarnwick
