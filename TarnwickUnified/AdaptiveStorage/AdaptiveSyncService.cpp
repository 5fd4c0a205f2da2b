/*
 * Keeps one workspace in sync with a shared folder: envelopes waiting in the store's outbox go out
 * as record batches, fetched records are merged into the workspace, and the outcome is shown as a
 * status line. Public operations and engine callbacks first wait for a turn and then run a method
 * ending in `InTurn`, which expects the turn to be held, so policy, engine and merge state are
 * worked on by one operation at a time. A start has to succeed first; without its policy and
 * engine, the others report a failure or do nothing. The service can be destroyed while a
 * coroutine is suspended, so members are touched after an await only once a `QPointer` to it has
 * been checked.
 */
#include "AdaptiveStorage/AdaptiveSyncService.h"

#include "AdaptiveStorage/AdaptiveSyncMerge.h"

#include "AdaptivePrep/PrepSyncProjection.h"
#include "AdaptivePrep/SyncRecord.h"
#include "PreparationContract/PrepContract.h"
#include "Support/JsonUuid.h"

#include <QRegularExpression>

#include <algorithm>
#include <set>
#include <functional>

namespace tarnwick {

namespace {

// Also the answer when the service was destroyed during an await, so a caller can get it without
// any status having been set.
const Failure<AdaptiveSyncError> notProvisioned{AdaptiveError::provisioning};
// Serves as a marker too: `handleInTurn` recognises the unreadable-records status by this ending,
// so the text built in `unreadableStatus` and that test must go on sharing it.
const QString unreadableEnding = QStringLiteral(" in the sync folder could not be read");

// Accepts only an upper-case, hyphenated UUID without braces. Names the engine reports as sent
// pass through here before they are parsed, because `QUuid::fromString` turns any other text into
// a null id, which would then be handed to the outbox deletion.
bool isRecordName(const QString& name)
{
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    return pattern.match(name).hasMatch();
}

// Keeps the order of the envelopes that stay: epochs A, B, A filtered for A give the first and the
// third. Envelopes of another epoch are only left out of this copy; their outbox rows are not
// deleted.
std::vector<SyncEnvelope> ofEpoch(std::vector<SyncEnvelope> envelopes, const QUuid& epoch)
{
    std::erase_if(envelopes, [&](const SyncEnvelope& envelope) { return envelope.epoch != epoch; });
    return envelopes;
}

} // namespace

// The engine's view of the service: it names the engine it was made for, so
// events of an engine the service has let go are ignored.
class AdaptiveSyncService::Delegate final : public PrepSyncEngineDelegate {
public:
    // `engine` is the generation number the service had when it made the engine, not a handle. The
    // service compares it with its current generation once the callback has its turn.
    Delegate(QPointer<AdaptiveSyncService> service, std::uint64_t engine) : m_service(std::move(service)), m_engine(engine) {}

    QCoro::Task<std::size_t> handle(SyncEngineEvent event) override
    {
        if (!m_service)
            co_return std::size_t(0);
        auto handling = m_service->handleFrom(m_engine, std::move(event));
        co_return co_await std::move(handling);
    }

    QCoro::Task<std::optional<SyncRecordBatch>> nextBatch() override
    {
        // No service left means there is nothing to offer, which looks to the engine the same as
        // an empty outbox.
        if (!m_service)
            co_return std::nullopt;
        auto batching = m_service->batchFor(m_engine);
        co_return co_await std::move(batching);
    }

private:
    // A weak pointer, because the engine is given shared ownership of the delegate and may hold it
    // longer than the service lives.
    QPointer<AdaptiveSyncService> m_service;
    std::uint64_t m_engine;
};

// The container may be null; `startInTurn` then answers that a setup is required. The clock is
// passed in and used for merges, requeued envelopes and the last-synced line.
AdaptiveSyncService::AdaptiveSyncService(QPointer<PrepHistoryStore> store, QUuid workspaceID,
    std::shared_ptr<PrepSyncContainer> container, std::function<Instant()> now, QObject* parent)
    : QObject(parent), m_store(std::move(store)), m_workspaceID(workspaceID), m_container(std::move(container)),
      m_now(std::move(now))
{
}

AdaptiveSyncService::~AdaptiveSyncService() = default;

// Depends on `m_policy`, so within a start it names the right zone only after the new policy has
// been stored there.
QString AdaptiveSyncService::zoneName() const
{
    return m_policy ? zoneOf(*m_policy) : uuidText(m_workspaceID);
}

// Takes the policy as an argument because `startInTurn` needs the zone of a policy it has not
// accepted yet. A policy with a partition ID gives that ID, one without gives the workspace's own.
QString AdaptiveSyncService::zoneOf(const PrepSyncPolicy& policy) const
{
    return uuidText(policy.partitionID ? *policy.partitionID : m_workspaceID);
}

QString AdaptiveSyncService::engineStateKey() const
{
    return engineStateKey(m_policy ? m_policy->namespace_ : QString());
}

// Takes the namespace explicitly so that `carryOver` can address the rows of two identities.
// Namespace `ab` and workspace `W` give `ab:W` for the engine state and `ab:W-projection` for the
// merge state.
QString AdaptiveSyncService::engineStateKey(const QString& accountNamespace) const
{
    return accountNamespace + QLatin1Char(':') + uuidText(m_workspaceID);
}

// The suffix is spelled out again in `carryOver`; if the two differed, a carried merge state would
// not be found by the start that follows.
QString AdaptiveSyncService::mergeStateKey() const
{
    return engineStateKey() + QStringLiteral("-projection");
}

// The text doubles as state: `operationOutcome`, `showsFailedOperation` and `handleInTurn` compare
// it with the status constants to decide what may be replaced. The member is assigned before the
// signal, so a directly connected slot already reads the new line.
void AdaptiveSyncService::setStatus(QString status)
{
    if (status == m_status)
        return;
    m_status = std::move(status);
    Q_EMIT statusChanged(m_status);
}

// A count of 1 gives "Paused · 1 record in the sync folder could not be read", 3 gives "Paused · 3
// records in the sync folder could not be read". It is called only with counts above zero.
QString AdaptiveSyncService::unreadableStatus(std::size_t count)
{
    return (count == 1 ? QStringLiteral("Paused · 1 record") : QStringLiteral("Paused · %1 records").arg(count))
        + unreadableEnding;
}

// The `Z` in the format is plain text, so the conversion to UTC before formatting is what makes it
// true. The prefix is how other methods recognise this line whatever its time.
QString AdaptiveSyncService::lastSyncedStatus() const
{
    return statusLastSyncedPrefix + m_now().toDateTime().toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
}

// The lines that a later success may take back. The refused-password line can also come from
// `failedOperationStatus` but is not among them, so it stays when a later operation succeeds.
bool AdaptiveSyncService::showsFailedOperation() const
{
    return m_status == statusUnreachable || m_status == statusServerUnavailable || m_status == statusUnexpectedAnswer
        || m_status == statusServerFull || m_status == statusRecordTooLarge || m_status == statusFolderMadeAgain;
}

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// a new error is added. Server errors and cancellations share the line after the switch.
const QString& AdaptiveSyncService::failedOperationStatus(SyncEngineError error)
{
    switch (error) {
    case SyncEngineError::offline:
        return statusUnreachable;
    case SyncEngineError::unavailable:
        return statusServerUnavailable;
    case SyncEngineError::signedOut:
        return statusPasswordRefused;
    case SyncEngineError::full:
        return statusServerFull;
    case SyncEngineError::tooLarge:
        return statusRecordTooLarge;
    case SyncEngineError::remade:
        return statusFolderMadeAgain;
    case SyncEngineError::server:
    case SyncEngineError::cancelled:
        break;
    }
    return statusUnexpectedAnswer;
}

// Shows a failure for as long as it lasts, then brings the earlier line back. From Ready, an
// offline error remembers Ready and shows the unreachable line; a full server next changes the
// line but not what is remembered; a success then restores Ready.
void AdaptiveSyncService::operationOutcome(const std::optional<SyncEngineError>& error)
{
    const bool showsFailure = showsFailedOperation();
    if (!error) {
        // Well again: the line it had before, unless something else was said since.
        if (m_beforeFailure && showsFailure)
            setStatus(*m_beforeFailure);
        // Cleared even when nothing was restored, so an old line cannot come back after some
        // later, unrelated failure.
        m_beforeFailure.reset();
        return;
    }
    // Only a line that says things went well gives way: a review or pause
    // said by the same operation stays.
    if (!showsFailure && m_status != statusReady && !m_status.startsWith(statusLastSyncedPrefix))
        return;
    // Only the first failure in a row remembers the line; a second one would otherwise store the
    // first failure as the line to return to.
    if (!showsFailure)
        m_beforeFailure = m_status;
    setStatus(failedOperationStatus(*error));
}

// A failure without an adaptive case compares as an empty optional, unequal to `accountChanged`,
// and so gets the general validation line.
void AdaptiveSyncService::setFailure(const AdaptiveSyncError& error)
{
    setStatus(adaptiveCase(error) == AdaptiveError::accountChanged ? statusAccountChangedReview : statusValidationFailure);
}

// ---- Start and stop ----------------------------------------------------------------------------

QCoro::Task<Result<PrepSyncPolicy, AdaptiveSyncError>> AdaptiveSyncService::start(PrepSyncPolicy policy, StartMode mode)
{
    // The turn is kept in a local of this coroutine, so it is held until `startInTurn` has
    // finished, awaits included. Callbacks of the new engine wait until then.
    QPointer<AdaptiveSyncService> self(this);
    auto turning = m_turns.next();
    Turn turn = co_await std::move(turning);
    if (!self)
        co_return notProvisioned;
    auto starting = startInTurn(std::move(policy), mode);
    co_return co_await std::move(starting);
}

// The returned policy is not always the one passed in: its namespace is filled in, and a setup may
// have taken over the zone's epoch. The caller needs this version for a later resume, which checks
// both values. The ready status is set only after every step has succeeded.
QCoro::Task<Result<PrepSyncPolicy, AdaptiveSyncError>> AdaptiveSyncService::startInTurn(PrepSyncPolicy policy, StartMode mode)
{
    QPointer<AdaptiveSyncService> self(this);
    // 1. Only an enabled policy, in a build with an engine.
    if (!policy.enabled || !m_container) {
        setStatus(statusSetupRequired);
        co_return notProvisioned;
    }
    // 2. A signed-in account.
    auto asking = m_container->accountStatus();
    auto status = co_await std::move(asking);
    if (!self)
        co_return notProvisioned;
    if (!status)
        co_return Failure<AdaptiveSyncError>{status.error()};
    // Told apart from the other unavailable states because a refused password has its own status
    // line.
    if (*status == SyncAccountStatus::refused) {
        setStatus(statusPasswordRefused);
        co_return notProvisioned;
    }
    if (*status != SyncAccountStatus::available) {
        setStatus(statusSignedOut);
        co_return notProvisioned;
    }
    // 3-4. The same account the policy was made for, if it was made for one.
    auto identifying = m_container->accountID(zoneOf(policy));
    auto account = co_await std::move(identifying);
    if (!self)
        co_return notProvisioned;
    // Available, yet no identity: the zone was never set up here.
    if (!account && account.error() == SyncEngineError::signedOut) {
        setStatus(statusSetupRequired);
        co_return notProvisioned;
    }
    if (!account)
        co_return Failure<AdaptiveSyncError>{account.error()};
    // Policies, outbox rows and state keys carry this digest of the account ID, not the ID itself.
    const QString accountNamespace = PrepContract::digest(account->toUtf8());
    const auto earlier = m_container->earlierAccountID();
    // Cleared first, so that a restart for an account without an earlier identity does not keep
    // the one from a previous start. Merges are given this value as well, to accept what was sent
    // under the earlier name.
    m_earlierNamespace.reset();
    if (earlier)
        m_earlierNamespace = PrepContract::digest(earlier->toUtf8());
    // The last condition covers two identities with the same digest: source and target would be
    // the same rows, so there is nothing to move.
    const bool setUpEarlier = m_earlierNamespace && policy.namespace_ == *m_earlierNamespace
        && *m_earlierNamespace != accountNamespace;
    // An empty namespace is a policy not yet tied to an account and passes. With current namespace
    // `B` and earlier `A`, a policy holding `B` goes on, one holding `A` is carried over, and one
    // holding `C` stops here.
    if (!policy.namespace_.isEmpty() && policy.namespace_ != accountNamespace && !setUpEarlier) {
        setStatus(statusAccountChangedReview);
        co_return Failure<AdaptiveSyncError>{AdaptiveError::accountChanged};
    }
    // Set up under the earlier identity: what it kept moves to the new one.
    if (setUpEarlier) {
        // Has to come before the namespace is overwritten, since the old one names the rows to
        // move, and before the states are loaded below under the new one.
        auto carrying = carryOver(policy.namespace_, accountNamespace);
        auto carried = co_await std::move(carrying);
        if (!self)
            co_return notProvisioned;
        if (!carried)
            co_return Failure<AdaptiveSyncError>{carried.error()};
    }
    policy.namespace_ = accountNamespace;
    // Stored before the first call to `zoneName`, `engineStateKey` or `mergeStateKey` below, as
    // all three read the policy from this member.
    m_policy = policy;
    // A line remembered before this start belongs to the previous run and must not be restored by
    // the first success of the new engine.
    m_beforeFailure.reset();

    // The partition's epoch lives with its zone: a setup joins it, a resumed
    // start whose epoch is not the zone's stops until it is set up again.
    auto reading = m_container->zoneEpoch(zoneName());
    auto zoneEpoch = co_await std::move(reading);
    if (!self)
        co_return notProvisioned;
    if (!zoneEpoch)
        co_return Failure<AdaptiveSyncError>{zoneEpoch.error()};
    // A zone without an epoch passes, and the policy's own epoch is offered with the zone save
    // further down. If the zone holds `E2` and the policy `E1`, a resume stops here, while a setup
    // goes on with `E2`.
    if (*zoneEpoch && **zoneEpoch != policy.epoch) {
        if (mode == StartMode::resume) {
            setStatus(statusZoneUnavailable);
            co_return notProvisioned;
        }
        // The member is updated too, because `enqueueInTurn` picks outbox envelopes by the epoch
        // it finds there.
        policy.epoch = **zoneEpoch;
        m_policy = policy;
    }

    // 5-6. The engine, resuming where it was.
    if (!m_store)
        co_return Failure<AdaptiveSyncError>{AdaptiveError::storage};
    // Read before the previous engine is dropped, so a read that fails returns with that engine
    // still in place.
    auto loadingEngine = m_store->syncState(engineStateKey(), m_workspaceID);
    auto engineState = co_await std::move(loadingEngine);
    if (!self)
        co_return notProvisioned;
    if (!engineState)
        co_return Failure<AdaptiveSyncError>{engineState.error()};
    auto dropping = dropEngine();
    co_await std::move(dropping);
    if (!self)
        co_return notProvisioned;
    // `dropEngine` has already raised the number once to cut off the old engine; raising it again
    // gives the new delegate a number that no earlier one carries.
    const std::uint64_t generation = ++m_engineGeneration;
    m_delegate = std::make_shared<Delegate>(this, generation);
    // A null engine is not reported at this point; `enqueueInTurn` below finds it missing and ends
    // the start with the provisioning failure.
    m_engine = m_container->makeEngine(std::move(*engineState), m_delegate);
    // A set-up names the folder anew: it may be a copy on another server, or made again.
    if (m_engine && mode == StartMode::setUp)
        m_engine->treatFolderAsNew();

    // 7. The merge state of this account and epoch.
    if (!m_store)
        co_return Failure<AdaptiveSyncError>{AdaptiveError::storage};
    auto loadingMerge = m_store->syncState(mergeStateKey(), m_workspaceID);
    auto mergeState = co_await std::move(loadingMerge);
    if (!self)
        co_return notProvisioned;
    if (!mergeState)
        co_return Failure<AdaptiveSyncError>{mergeState.error()};
    std::optional<SyncConflictState> conflict;
    if (*mergeState) {
        // Stored bytes that do not decode fail the start. Going on with an empty state would
        // forget which revisions had already been received.
        auto decoded = json::decode<SyncConflictState>(
            std::string_view((*mergeState)->constData(), std::size_t((*mergeState)->size())));
        if (!decoded)
            co_return Failure<AdaptiveSyncError>{decoded.error()};
        // A state of an epoch this partition no longer has is of no use.
        if (decoded->epoch == policy.epoch)
            conflict = std::move(*decoded);
    }
    m_conflict = conflict ? std::move(*conflict) : SyncConflictState::make(accountNamespace, policy.epoch);

    // 8-10. The zone, then everything queued.
    if (m_engine)
        m_engine->addPendingZoneSave(zoneName(), policy.epoch);
    // Calls the in-turn variant because this start already holds the turn; `enqueuePendingChanges`
    // would wait for a turn that cannot come until the start ends.
    auto enqueuing = enqueueInTurn();
    if (auto enqueued = co_await std::move(enqueuing); !enqueued)
        co_return Failure<AdaptiveSyncError>{enqueued.error()};
    if (!self)
        co_return notProvisioned;
    setStatus(statusReady);
    co_return policy;
}

// Can be run again after stopping halfway: a state already stored under the current namespace is
// skipped, and outbox rows still under the earlier one are queued once more. The state rows of the
// earlier namespace are copied, not removed; only its outbox rows are deleted, and those last.
QCoro::Task<Result<void, AdaptiveSyncError>> AdaptiveSyncService::carryOver(QString earlier, QString current)
{
    QPointer<AdaptiveSyncService> self(this);
    const Failure<AdaptiveSyncError> closed{AdaptiveError::storage};
    // The engine's state, then the merge state (which names its namespace).
    for (const bool merge : {false, true}) {
        const QString suffix = merge ? QStringLiteral("-projection") : QString();
        if (!m_store)
            co_return closed;
        auto readingCurrent = m_store->syncState(engineStateKey(current) + suffix, m_workspaceID);
        auto kept = co_await std::move(readingCurrent);
        if (!self)
            co_return notProvisioned;
        if (!kept)
            co_return Failure<AdaptiveSyncError>{kept.error()};
        // What the current namespace already holds wins, so a repeated run does not overwrite
        // newer state with the earlier identity's copy.
        if (*kept || !m_store)
            continue;
        auto readingEarlier = m_store->syncState(engineStateKey(earlier) + suffix, m_workspaceID);
        auto stored = co_await std::move(readingEarlier);
        if (!self)
            co_return notProvisioned;
        if (!stored)
            co_return Failure<AdaptiveSyncError>{stored.error()};
        if (!*stored)
            continue;
        QByteArray carried = std::move(**stored);
        if (merge) {
            auto decoded = json::decode<SyncConflictState>(std::string_view(carried.constData(), std::size_t(carried.size())));
            if (!decoded)
                co_return Failure<AdaptiveSyncError>{decoded.error()};
            // The merge state carries its namespace inside, so it has to be decoded and rewritten.
            // The engine's state is copied byte for byte.
            decoded->namespace_ = current;
            auto encoded = json::encode(*decoded);
            if (!encoded)
                co_return Failure<AdaptiveSyncError>{HistoryStoreError{encoded.error()}};
            carried = QByteArray::fromStdString(*encoded);
        }
        if (!m_store)
            co_return closed;
        auto saving = m_store->saveSyncState(engineStateKey(current) + suffix, m_workspaceID, carried);
        auto saved = co_await std::move(saving);
        if (!self)
            co_return notProvisioned;
        if (!saved)
            co_return Failure<AdaptiveSyncError>{saved.error()};
    }

    // The outbox, queued again under the new identity before the old rows
    // go: a stop in between leaves copies, which receivers know by revision.
    if (!m_store)
        co_return closed;
    auto readingOutbox = m_store->outbox(earlier, m_workspaceID);
    auto waiting = co_await std::move(readingOutbox);
    if (!self)
        co_return notProvisioned;
    if (!waiting)
        co_return Failure<AdaptiveSyncError>{waiting.error()};
    if (waiting->empty())
        co_return Success{};
    std::vector<QUuid> earlierIDs;
    std::vector<SyncEnvelope> requeued;
    for (SyncEnvelope envelope : *waiting) {
        // Taken before the ID is replaced, as these are the rows to delete at the end. The
        // revision ID stays the same, which is what lets a receiver recognise a second copy.
        earlierIDs.push_back(envelope.id);
        // A new name: a file written under the old one, its answer lost, holds other bytes.
        envelope.id = QUuid::createUuid();
        envelope.accountNamespace = current;
        requeued.push_back(std::move(envelope));
    }
    if (!m_store)
        co_return closed;
    auto reading = m_store->workspace(m_workspaceID);
    auto workspace = co_await std::move(reading);
    if (!self)
        co_return notProvisioned;
    if (!workspace)
        co_return Failure<AdaptiveSyncError>{workspace.error()};
    if (!m_store)
        co_return closed;
    // The same workspace is passed as both the expected and the new value: its content stays as it
    // is, and the call only adds the outbox rows. The store refuses it as stale if the workspace
    // was saved in between.
    auto queueing = m_store->save(*workspace, *workspace, {}, std::move(requeued));
    auto queued = co_await std::move(queueing);
    if (!self)
        co_return notProvisioned;
    if (!queued)
        co_return Failure<AdaptiveSyncError>{queued.error()};
    if (!m_store)
        co_return closed;
    auto deleting = m_store->deleteOutbox(std::move(earlierIDs));
    auto deleted = co_await std::move(deleting);
    if (!self)
        co_return notProvisioned;
    if (!deleted)
        co_return Failure<AdaptiveSyncError>{deleted.error()};
    co_return Success{};
}

// The member is emptied and the generation raised before the await, so callbacks of the old engine
// still waiting for a turn find themselves outdated when they get it. The local pointer keeps the
// engine alive until its cancellation is done. Nothing of the service is touched after that await;
// callers must check that it still exists.
QCoro::Task<void> AdaptiveSyncService::dropEngine()
{
    const std::shared_ptr<PrepSyncEngine> engine = std::exchange(m_engine, {});
    m_delegate.reset();
    ++m_engineGeneration;
    if (engine) {
        auto cancelling = engine->cancelOperations();
        co_await std::move(cancelling);
    }
}

QCoro::Task<void> AdaptiveSyncService::stop()
{
    QPointer<AdaptiveSyncService> self(this);
    auto turning = m_turns.next();
    Turn turn = co_await std::move(turning);
    if (!self)
        co_return;
    // Only the engine goes; the policy and merge state stay in memory. Until the next start,
    // enqueuing fails for want of an engine.
    auto dropping = dropEngine();
    co_await std::move(dropping);
    if (self)
        setStatus(statusOff);
}

// ---- Sending -----------------------------------------------------------------------------------

QCoro::Task<Result<void, AdaptiveSyncError>> AdaptiveSyncService::syncNow()
{
    // Sends before it fetches, and a failed step ends the sync, so a failed send means no fetch.
    QPointer<AdaptiveSyncService> self(this);
    auto enqueuing = enqueuePendingChanges();
    if (auto enqueued = co_await std::move(enqueuing); !enqueued)
        co_return enqueued;
    if (!self || !m_engine)
        co_return notProvisioned;
    // Outside any turn: the engine calls back into the service.
    const std::shared_ptr<PrepSyncEngine> engine = m_engine;
    // The local shared pointer keeps the engine alive if another operation drops it during the
    // send or the fetch, which is possible because no turn is held here.
    auto sending = engine->sendChanges();
    if (auto sent = co_await std::move(sending); !sent)
        co_return Failure<AdaptiveSyncError>{sent.error()};
    auto fetching = engine->fetchChanges();
    if (auto fetched = co_await std::move(fetching); !fetched)
        co_return Failure<AdaptiveSyncError>{fetched.error()};
    co_return Success{};
}

QCoro::Task<Result<void, AdaptiveSyncError>> AdaptiveSyncService::enqueuePendingChanges()
{
    QPointer<AdaptiveSyncService> self(this);
    auto turning = m_turns.next();
    Turn turn = co_await std::move(turning);
    if (!self)
        co_return notProvisioned;
    auto enqueuing = enqueueInTurn();
    co_return co_await std::move(enqueuing);
}

// Gives the engine only the names of the waiting envelopes; their content is read from the outbox
// when the engine asks for a batch. The caller must hold the turn.
QCoro::Task<Result<void, AdaptiveSyncError>> AdaptiveSyncService::enqueueInTurn()
{
    QPointer<AdaptiveSyncService> self(this);
    if (!m_engine || !m_policy)
        co_return notProvisioned;
    if (!m_store)
        co_return Failure<AdaptiveSyncError>{AdaptiveError::storage};
    const PrepSyncPolicy policy = *m_policy;
    auto reading = m_store->outbox(policy.namespace_, m_workspaceID);
    auto outbox = co_await std::move(reading);
    if (!self || !m_engine)
        co_return notProvisioned;
    if (!outbox)
        co_return Failure<AdaptiveSyncError>{outbox.error()};
    QStringList names;
    for (const SyncEnvelope& envelope : ofEpoch(std::move(*outbox), policy.epoch))
        names.append(uuidText(envelope.id));
    m_engine->addPendingRecordSaves(zoneName(), names);
    co_return Success{};
}

// The entry for callers other than an engine's delegate: it does what `batchFor` does, without the
// generation check.
QCoro::Task<std::optional<SyncRecordBatch>> AdaptiveSyncService::nextChangeBatch()
{
    QPointer<AdaptiveSyncService> self(this);
    auto turning = m_turns.next();
    Turn turn = co_await std::move(turning);
    if (!self)
        co_return std::nullopt;
    auto batching = batchInTurn();
    co_return co_await std::move(batching);
}

QCoro::Task<std::optional<SyncRecordBatch>> AdaptiveSyncService::batchFor(std::uint64_t engine)
{
    QPointer<AdaptiveSyncService> self(this);
    auto turning = m_turns.next();
    Turn turn = co_await std::move(turning);
    // Checked after the wait, not before it, because a restart may have held the turn. A delegate
    // of generation 3 that asks during a start gets its turn when the number is 5, one step from
    // dropping the old engine and one from making the new, and is given nothing.
    if (!self || engine != m_engineGeneration)
        co_return std::nullopt;
    auto batching = batchInTurn();
    co_return co_await std::move(batching);
}

// Reads the outbox afresh, so envelopes queued since the last enqueue are included. Rows are not
// removed here: they stay until the engine reports them saved, so a send whose answer was lost is
// offered again.
QCoro::Task<std::optional<SyncRecordBatch>> AdaptiveSyncService::batchInTurn()
{
    QPointer<AdaptiveSyncService> self(this);
    if (!m_policy || !m_engine)
        co_return std::nullopt;
    if (!m_store) {
        setStatus(statusStorageUnavailable);
        co_return std::nullopt;
    }
    const PrepSyncPolicy policy = *m_policy;
    auto reading = m_store->outbox(policy.namespace_, m_workspaceID);
    auto outbox = co_await std::move(reading);
    if (!self)
        co_return std::nullopt;
    // A failed read and an empty outbox both give no batch; only the status line tells them apart.
    if (!outbox) {
        setStatus(statusStorageUnavailable);
        co_return std::nullopt;
    }
    SyncRecordBatch batch;
    for (const SyncEnvelope& envelope : ofEpoch(std::move(*outbox), policy.epoch)) {
        auto record = SyncRecord::of(envelope);
        if (!record) { // never a partial batch
            setStatus(statusStorageUnavailable);
            co_return std::nullopt;
        }
        batch.saves.push_back(std::move(*record));
    }
    if (batch.saves.empty())
        co_return std::nullopt;
    co_return batch;
}

// ---- Events ------------------------------------------------------------------------------------

QCoro::Task<std::size_t> AdaptiveSyncService::handle(SyncEngineEvent event)
{
    // Unlike `handleFrom`, takes an event without asking which engine it came from.
    QPointer<AdaptiveSyncService> self(this);
    auto turning = m_turns.next();
    Turn turn = co_await std::move(turning);
    if (!self)
        co_return std::size_t(0);
    auto handling = handleInTurn(std::move(event));
    co_return co_await std::move(handling);
}

QCoro::Task<std::size_t> AdaptiveSyncService::handleFrom(std::uint64_t engine, SyncEngineEvent event)
{
    QPointer<AdaptiveSyncService> self(this);
    auto turning = m_turns.next();
    Turn turn = co_await std::move(turning);
    // An event that waited through a stop or restart is dropped here, so a late state update of an
    // old engine cannot overwrite what the new one stores.
    if (!self || engine != m_engineGeneration)
        co_return std::size_t(0);
    auto handling = handleInTurn(std::move(event));
    co_return co_await std::move(handling);
}

// The result counts what was taken in: merged records for a fetch, 1 for a rebased folder whose
// revisions were queued again, and 0 for the other events and most failures. A fetch that fails
// partway still returns the records merged before the failure.
QCoro::Task<std::size_t> AdaptiveSyncService::handleInTurn(SyncEngineEvent event)
{
    QPointer<AdaptiveSyncService> self(this);
    using namespace SyncEngineEvents;

    if (auto* update = std::get_if<StateUpdate>(&event)) {
        if (!m_policy)
            co_return std::size_t(0);
        if (!m_store) {
            setStatus(statusValidationFailure);
            co_return std::size_t(0);
        }
        // The engine's state is stored as opaque bytes under the key from which `startInTurn`
        // loads it for the next engine.
        auto saving = m_store->saveSyncState(engineStateKey(), m_workspaceID, update->state);
        auto saved = co_await std::move(saving);
        if (self && !saved)
            setFailure(AdaptiveSyncError{saved.error()});
        co_return std::size_t(0);
    }

    if (std::holds_alternative<AccountChange>(event) || std::holds_alternative<AccountRefused>(event)) {
        // Asking again with a refused password would only be refused again
        // (and may lock the login): paused until it is entered anew.
        setStatus(std::holds_alternative<AccountRefused>(event) ? statusPasswordRefused : statusAccountChangedPaused);
        auto dropping = dropEngine();
        co_await std::move(dropping);
        // Without a policy, merging and enqueuing are refused until a new start has checked the
        // account.
        if (self)
            m_policy.reset();
        co_return std::size_t(0);
    }

    // Merges the records, stores the merge state, then settles the status. A deletion outranks
    // unreadable records, and those outrank the last-synced line. That line replaces only certain
    // others: when two records merge and one of them leaves a conflict, `writeMergeState` has set
    // the conflicts line, which is not among them and stays.
    if (auto* fetched = std::get_if<FetchedChanges>(&event)) {
        // The merge state is written once for the event, before the engine
        // may store a state past its records: a kill in between leaves both
        // before them, and they merge again.
        std::size_t merged = 0;
        std::optional<AdaptiveSyncError> failure;
        // A local save between the merge's read and its write (a set-up
        // writing its policy, an edit) refuses the write as stale: the merge
        // runs again on the workspace as it now is, so neither is lost.
        constexpr int mergeTries = 5;
        // Each try goes through all the records again, starting from the merge state adopted in
        // the try before, so whatever that one managed to save is already known. Only a stale
        // failure leads to another try; after the fifth it is reported like any other. A fetch
        // without modifications skips the loop.
        for (int attempt = 0; attempt < mergeTries && !fetched->modifications.empty(); ++attempt) {
            failure.reset();
            if (!m_conflict || !m_policy) {
                setFailure(AdaptiveSyncError{AdaptiveError::scope});
                co_return std::size_t(0);
            }
            // The merge works on its own copy of the merge state, so `m_conflict` stays unchanged
            // until `adoptMerge`.
            AdaptiveSyncMerge merge(m_store, m_workspaceID, *m_policy, *m_conflict, m_now(), m_earlierNamespace);
            for (const SyncRecord& record : fetched->modifications) {
                // A record that does not give an envelope ends this try; the records after it are
                // not looked at.
                auto envelope = record.envelope();
                if (!envelope) {
                    failure = AdaptiveSyncError{envelope.error()};
                    break;
                }
                auto adding = merge.add(std::move(*envelope));
                auto added = co_await std::move(adding);
                if (!self)
                    co_return std::size_t(0);
                if (!added) {
                    failure = added.error();
                    break;
                }
            }
            // What was folded before a failure is kept, as the engine takes
            // the records before it.
            auto saving = merge.save();
            auto saved = co_await std::move(saving);
            if (!self)
                co_return std::size_t(0);
            // The first failure is the one reported; a failing save does not hide why the folding
            // stopped.
            if (!saved && !failure)
                failure = saved.error();
            // Right after a failed save as well: the merge has then fallen back to its last save,
            // and only that state and count are adopted.
            merged += adoptMerge(std::move(merge));
            if (!failure || adaptiveCase(*failure) != AdaptiveError::stale)
                break;
        }
        if (merged > 0) {
            auto writing = writeMergeState();
            auto written = co_await std::move(writing);
            if (!self)
                co_return std::size_t(0);
            // The count returned is 0 although the records were merged, because the merge state
            // that knows them was not stored.
            if (!written) {
                setFailure(written.error());
                co_return std::size_t(0);
            }
        }
        // Comes after the merge state has been written, so the records merged before the failure
        // stay recorded.
        if (failure) {
            setFailure(*failure);
            co_return merged;
        }
        // The status follows the last sync: one that merged says when, and
        // so does the first that went well after records did not read.
        if (!fetched->deletions.isEmpty())
            setStatus(statusDeletionObserved);
        else if (fetched->unreadable > 0)
            setStatus(unreadableStatus(fetched->unreadable));
        else if ((merged > 0 && (m_status == statusReady || m_status.startsWith(statusLastSyncedPrefix) || showsFailedOperation()))
            || m_status == statusValidationFailure || m_status.endsWith(unreadableEnding))
            setStatus(lastSyncedStatus());
        co_return merged;
    }

    if (auto* zones = std::get_if<SentZones>(&event)) {
        // Another epoch holds the zone: nothing more goes out or comes in
        // until the partition is set up again.
        if (!zones->failed.isEmpty()) {
            // The policy is kept, unlike after an account change; only the engine goes. An answer
            // without failed zones changes nothing.
            setStatus(statusZoneUnavailable);
            auto dropping = dropEngine();
            co_await std::move(dropping);
        }
        co_return std::size_t(0);
    }

    if (std::holds_alternative<FolderRebased>(event)) {
        auto requeueing = requeueOwnRevisions();
        auto requeued = co_await std::move(requeueing);
        if (!self)
            co_return std::size_t(0);
        if (!requeued) {
            setFailure(requeued.error());
            co_return std::size_t(0);
        }
        co_return std::size_t(1);
    }

    if (const auto* outcome = std::get_if<OperationFailed>(&event)) {
        // The event also reports success, by carrying no error; that is what brings back the line
        // shown before a failure.
        operationOutcome(outcome->error);
        co_return std::size_t(0);
    }

    if (const auto* zone = std::get_if<ZoneMissing>(&event)) {
        // The engine retries on its own; once the zone is back, so is the status it had at start.
        if (zone->missing)
            setStatus(statusZoneMissing);
        else if (m_status == statusZoneMissing)
            setStatus(statusReady);
        co_return std::size_t(0);
    }

    // Outbox rows are deleted only here, once the engine says their records are saved. Stopping
    // before this point means sending again, not losing a change. Failed names keep their rows and
    // go out with a later batch.
    if (auto* records = std::get_if<SentRecords>(&event)) {
        std::vector<QUuid> sent;
        for (const QString& name : records->saved)
            if (isRecordName(name))
                sent.push_back(QUuid::fromString(name));
        if (!sent.empty()) {
            if (!m_store) {
                setStatus(statusValidationFailure);
                co_return std::size_t(0);
            }
            auto deleting = m_store->deleteOutbox(std::move(sent));
            auto deleted = co_await std::move(deleting);
            if (!self)
                co_return std::size_t(0);
            if (!deleted) {
                setFailure(AdaptiveSyncError{deleted.error()});
                co_return std::size_t(0);
            }
        }
        if (!records->failed.isEmpty())
            setStatus(records->failure ? failedOperationStatus(*records->failure) : statusRecordsFailed);
        else
            setStatus(lastSyncedStatus());
        co_return std::size_t(0);
    }
    co_return std::size_t(0);
}

QCoro::Task<Result<void, AdaptiveSyncError>> AdaptiveSyncService::requeueOwnRevisions()
{
    // A save of the workspace meanwhile (the set-up keeping its policy, an
    // edit) refuses the queueing as stale: read again, so nothing is lost.
    constexpr int tries = 5;
    // Counts from 1, so the stale result of the fifth try is returned as it is. Each try reads the
    // outbox and the workspace anew.
    for (int attempt = 1;; ++attempt) {
        auto requeueing = requeueOwnRevisionsOnce();
        auto requeued = co_await std::move(requeueing);
        if (requeued || adaptiveCase(requeued.error()) != AdaptiveError::stale || attempt == tries)
            co_return requeued;
    }
}

// Finds the recipes and rules that started on this computer by exclusion: what was received or is
// still waiting is left out, and the rest is queued. With revision `r1` waiting, `r2` received and
// `r3` neither, only `r3` is queued, unless it is a recipe whose author is "imported".
QCoro::Task<Result<void, AdaptiveSyncError>> AdaptiveSyncService::requeueOwnRevisionsOnce()
{
    QPointer<AdaptiveSyncService> self(this);
    if (!m_policy || !m_conflict)
        co_return notProvisioned;
    if (!m_store)
        co_return Failure<AdaptiveSyncError>{AdaptiveError::storage};
    const PrepSyncPolicy policy = *m_policy;
    auto readingOutbox = m_store->outbox(policy.namespace_, m_workspaceID);
    auto waiting = co_await std::move(readingOutbox);
    // The store and merge state are checked again along with the service, since both are used
    // after this await.
    if (!self || !m_store || !m_conflict)
        co_return notProvisioned;
    if (!waiting)
        co_return Failure<AdaptiveSyncError>{waiting.error()};
    auto reading = m_store->workspace(m_workspaceID);
    auto workspace = co_await std::move(reading);
    if (!self || !m_store || !m_conflict)
        co_return notProvisioned;
    if (!workspace)
        co_return Failure<AdaptiveSyncError>{workspace.error()};

    // Received revisions are recorded by the merge state; waiting ones go out anyway.
    std::set<QUuid> skipped;
    for (const auto& [id, received] : m_conflict->records)
        skipped.insert(id);
    for (const SyncEnvelope& envelope : *waiting)
        skipped.insert(envelope.revisionID);
    std::vector<SyncEnvelope> queued;
    // A projection that failed or gave no envelope is passed over, and the others are still
    // queued.
    const std::function<void(Projection)> take = [&](Projection projected) {
        if (projected && *projected)
            queued.push_back(std::move(**projected));
    };
    const Instant now = m_now();
    for (const MeetingRecipe& recipe : workspace->recipes)
        if (recipe.author != QLatin1String("imported") && !skipped.contains(recipe.revisionID))
            take(PrepSyncProjection::recipe(recipe, m_workspaceID, policy, now));
    // Rules have no author check as recipes do; a received rule is held back only by its revision
    // being in the merge state.
    for (const MeetingRule& rule : workspace->rules)
        if (!skipped.contains(rule.revisionID))
            take(PrepSyncProjection::rule(rule, m_workspaceID, policy, now));
    if (queued.empty())
        co_return Success{};
    // Passes the workspace unchanged as both values, so only outbox rows are added. A save made
    // since it was read refuses this one as stale, and `requeueOwnRevisions` then tries again.
    auto saving = m_store->save(*workspace, *workspace, {}, std::move(queued));
    auto saved = co_await std::move(saving);
    if (!self)
        co_return notProvisioned;
    if (!saved)
        co_return Failure<AdaptiveSyncError>{saved.error()};
    // The rows are in the store, but the engine does not yet know their names. The turn is already
    // held, so the in-turn variant is called.
    auto enqueuing = enqueueInTurn();
    co_return co_await std::move(enqueuing);
}

// ---- Receiving ---------------------------------------------------------------------------------

QCoro::Task<Result<void, AdaptiveSyncError>> AdaptiveSyncService::receive(SyncEnvelope envelope)
{
    QPointer<AdaptiveSyncService> self(this);
    auto turning = m_turns.next();
    Turn turn = co_await std::move(turning);
    if (!self)
        co_return Failure<AdaptiveSyncError>{AdaptiveError::scope};
    auto merging = mergeInTurn(std::move(envelope));
    co_return co_await std::move(merging);
}

// The path for a single envelope. Unlike a fetch, it does not retry a stale save: the failure goes
// back to the caller, and `m_conflict` stays as it was.
QCoro::Task<Result<void, AdaptiveSyncError>> AdaptiveSyncService::mergeInTurn(SyncEnvelope envelope)
{
    QPointer<AdaptiveSyncService> self(this);
    if (!m_conflict || !m_policy)
        co_return Failure<AdaptiveSyncError>{AdaptiveError::scope};
    AdaptiveSyncMerge merge(m_store, m_workspaceID, *m_policy, *m_conflict, m_now(), m_earlierNamespace);
    auto adding = merge.add(std::move(envelope));
    auto added = co_await std::move(adding);
    if (!self)
        co_return Failure<AdaptiveSyncError>{AdaptiveError::scope};
    if (!added)
        co_return added;
    auto saving = merge.save();
    auto saved = co_await std::move(saving);
    if (!self)
        co_return Failure<AdaptiveSyncError>{AdaptiveError::scope};
    if (!saved)
        co_return saved;
    // Adopted before the write, because `writeMergeState` encodes `m_conflict`.
    adoptMerge(std::move(merge));
    auto writing = writeMergeState();
    co_return co_await std::move(writing);
}

// Takes the merge over for good, as its state is moved out. `workspaceMerged` is emitted only if
// the merge saved a workspace, and directly connected slots run before the new merge state is in
// place.
std::size_t AdaptiveSyncService::adoptMerge(AdaptiveSyncMerge&& merge)
{
    if (merge.unsupportedKind())
        setStatus(statusUnsupportedKind);
    if (merge.written())
        Q_EMIT workspaceMerged(*merge.written());
    const std::size_t merged = merge.merged();
    // 9. The new merge state, kept in memory even when its write fails.
    m_conflict = std::move(merge).takeState();
    return merged;
}

// Writes the whole merge state, not a difference. After a failed write the state in memory is
// ahead of the stored one, and the next write that succeeds catches up.
QCoro::Task<Result<void, AdaptiveSyncError>> AdaptiveSyncService::writeMergeState()
{
    QPointer<AdaptiveSyncService> self(this);
    if (!m_conflict)
        co_return Failure<AdaptiveSyncError>{AdaptiveError::scope};
    auto encoded = m_conflict->encoded();
    if (!encoded)
        co_return Failure<AdaptiveSyncError>{HistoryStoreError{encoded.error()}};
    if (!m_store)
        co_return Failure<AdaptiveSyncError>{AdaptiveError::storage};
    auto saving = m_store->saveSyncState(mergeStateKey(), m_workspaceID, QByteArray::fromStdString(*encoded));
    auto saved = co_await std::move(saving);
    if (!self)
        co_return Failure<AdaptiveSyncError>{AdaptiveError::scope};
    if (!saved)
        co_return Failure<AdaptiveSyncError>{saved.error()};
    // Checked after each successful write, so the conflicts line returns for as long as the merge
    // state holds any conflict, even one from an earlier merge.
    if (!m_conflict->conflicts.empty())
        setStatus(statusConflicts);
    co_return Success{};
}

} // namespace tarnwick
