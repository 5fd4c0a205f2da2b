/*
 * Opens the context store on first use and forwards each repository operation to the one backend
 * it keeps. backend() returns the kept backend, joins an open already under way through the future
 * in m_opening, or starts an open itself. close() takes the backend out, and the next operation
 * opens another. resetStore() puts its own future into m_opening while the files are moved aside,
 * so operations arriving meanwhile wait for the new store. These members have no lock, so calls
 * must come from one thread.
 */
#include "ContextStore/NativeMeetingContextStore.h"

#include "ContextStore/NativeContextStoreFiles.h"

#include <QCoro/QCoroFuture>
#include <QDateTime>
#include <QPromise>
#include <QThreadPool>

namespace tarnwick {
namespace {

using OpenResult = ContextResult<std::shared_ptr<ContextStoreBackend>>;
using ResetResult = ContextResult<std::optional<QString>>;

// Moving the folder aside waits for its lock (for seconds if another process
// holds it), so it runs on a pool thread, never on the caller's.
QFuture<ResetResult> moveStoreAside(std::optional<QString> location)
{
    // QPromise can only be moved, so sharing it keeps the lambda copyable and lets the pool job
    // hold the promise until it has finished.
    auto promise = std::make_shared<QPromise<ResetResult>>();
    promise->start();
    // Taken before the job is queued; the job then works on its own reference to the promise.
    QFuture<ResetResult> moved = promise->future();
    QThreadPool::globalInstance()->start([promise, location = std::move(location)] {
        auto reset = NativeContextStoreFiles::reset(location, QDateTime::currentDateTimeUtc());
        // Failures travel as an ordinary result inside the future, so the awaiting side checks one
        // ResetResult and needs no exception path. The visitor wraps whichever failure reset gave
        // in the wider repository error.
        if (reset)
            promise->addResult(ResetResult(std::move(*reset)));
        else
            promise->addResult(ResetResult(std::visit(
                [](const auto& failure) { return Failure<ContextRepositoryError>{failure}; }, reset.error())));
        // Reached on both branches; without it the coroutine awaiting the future would never
        // resume.
        promise->finish();
    });
    return moved;
}

} // namespace

// Keeps only a reference to the keys, so the caller must keep them alive as long as the store uses
// them.
NativeMeetingContextStore::NativeMeetingContextStore(std::optional<QString> location, AdaptiveKeys& keys)
    : m_location(std::move(location)), m_keys(keys)
{
}

// The pointer must not be null, as it is dereferenced here. m_keys refers to the object held by
// m_sharedKeys, so m_sharedKeys has to be initialised first, which the order of declaration in the
// class decides.
NativeMeetingContextStore::NativeMeetingContextStore(std::optional<QString> location, std::shared_ptr<AdaptiveKeys> keys)
    : m_location(std::move(location)), m_sharedKeys(std::move(keys)), m_keys(*m_sharedKeys)
{
}

NativeMeetingContextStore::~NativeMeetingContextStore() = default;

// Can suspend, so an operation must not assume that the store's members are unchanged afterwards.
// Two operations arriving together cause one open: the first starts it and the second awaits the
// same future.
ContextTask<std::shared_ptr<ContextStoreBackend>> NativeMeetingContextStore::backend()
{
    // 1. The kept backend.
    if (m_backend) {
        // A copy made here: GCC 12 moves a member named by co_return.
        std::shared_ptr<ContextStoreBackend> kept = m_backend;
        co_return kept;
    }
    // An open already under way is shared, so no second backend is made.
    if (m_opening) {
        // A copy of the future, because the coroutine that opens the store empties m_opening while
        // this one waits.
        QFuture<OpenResult> opening = *m_opening;
        co_return co_await opening;
    }
    // 2. A new open; a failure is not kept, so the next operation tries again.
    QPromise<OpenResult> promise;
    promise.start();
    // Set before the first suspension; a call arriving during the open would otherwise find
    // neither a backend nor a future and open the files a second time.
    m_opening = promise.future();
    const std::weak_ptr<bool> alive = m_alive;
    // Shared keys are handed over as a shared pointer when there are any, otherwise the plain
    // reference is used.
    auto opening = m_sharedKeys ? ContextStoreBackend::open(m_location, m_sharedKeys) : ContextStoreBackend::open(m_location, m_keys);
    auto opened = co_await std::move(opening);
    // 3. The backend kept, by a store that is still there.
    if (!alive.expired()) {
        if (opened)
            m_backend = *opened;
        // Emptied before the promise finishes, so that a loop waiting in close() or resetStore()
        // does not find the same finished open again. After a failure both members are empty and
        // the next call starts afresh.
        m_opening.reset();
    }
    // Done even when the store is gone, since other operations may still be waiting on this
    // future.
    promise.addResult(opened);
    promise.finish();
    co_return opened;
}

// The pattern of the forwarding methods below: get the backend, return its open error as the
// operation's own, then call it. Nothing of the store itself is used after the first await.
ContextTask<MorningLedger> NativeMeetingContextStore::morningLedger(QString binding, std::stop_token stop)
{
    auto backend = co_await this->backend();
    if (!backend)
        co_return Failure{backend.error()};
    // This local reference keeps the backend alive until the call ends, even if close() or
    // resetStore() takes it out of m_backend meanwhile.
    const auto held = *backend;
    co_return co_await held->morningLedger(std::move(binding), std::move(stop));
}

ContextTask<std::vector<MorningLegacyFile>> NativeMeetingContextStore::morningLegacyFiles(QString binding, std::stop_token stop)
{
    auto backend = co_await this->backend();
    if (!backend)
        co_return Failure{backend.error()};
    // An empty list therefore comes only from the backend; a store that did not open is reported
    // as an error.
    const auto held = *backend;
    co_return co_await held->morningLegacyFiles(std::move(binding), std::move(stop));
}

ContextTask<std::optional<MorningPublication>> NativeMeetingContextStore::morningPublication(QUuid id, QString binding,
    std::stop_token stop)
{
    // A failed open is an error and not an empty optional, so a caller can tell it from a
    // publication that was not found.
    auto backend = co_await this->backend();
    if (!backend)
        co_return Failure{backend.error()};
    const auto held = *backend;
    co_return co_await held->morningPublication(id, std::move(binding), std::move(stop));
}

ContextTask<MorningLedger> NativeMeetingContextStore::applyMorning(MorningMutation mutation, QString binding, std::stop_token stop)
{
    // When the open fails the mutation is dropped unapplied with this call, so the caller has to
    // submit it again.
    auto backend = co_await this->backend();
    if (!backend)
        co_return Failure{backend.error()};
    const auto held = *backend;
    co_return co_await held->applyMorning(std::move(mutation), std::move(binding), std::move(stop));
}

ContextTask<MeetingContextKnowledge> NativeMeetingContextStore::knowledge(QString binding, std::stop_token stop)
{
    auto backend = co_await this->backend();
    if (!backend)
        co_return Failure{backend.error()};
    const auto held = *backend;
    co_return co_await held->knowledge(std::move(binding), std::move(stop));
}

// Expiry is judged by the time passed in; no clock is read here.
ContextTask<void> NativeMeetingContextStore::pruneExpiredPreferences(QString binding, Instant now, std::stop_token stop)
{
    auto backend = co_await this->backend();
    if (!backend)
        co_return Failure{backend.error()};
    const auto held = *backend;
    co_return co_await held->pruneExpiredPreferences(std::move(binding), now, std::move(stop));
}

ContextTask<void> NativeMeetingContextStore::save(MeetingContextKnowledge knowledge, QString binding,
    std::optional<FactRevisions> basedOn, std::stop_token stop)
{
    auto backend = co_await this->backend();
    if (!backend)
        co_return Failure{backend.error()};
    const auto held = *backend;
    // basedOn is passed on as it came, including when it is empty; comparing revisions is left to
    // the backend.
    co_return co_await held->save(std::move(knowledge), std::move(binding), std::move(basedOn), std::move(stop));
}

ContextTask<bool> NativeMeetingContextStore::saveGreetingFact(MeetingContextFact fact, QString binding,
    std::optional<QUuid> expectedRevision, std::stop_token stop)
{
    // The bool result comes from the backend alone. A store that cannot be opened is a failure,
    // not false.
    auto backend = co_await this->backend();
    if (!backend)
        co_return Failure{backend.error()};
    const auto held = *backend;
    co_return co_await held->saveGreetingFact(std::move(fact), std::move(binding), expectedRevision, std::move(stop));
}

ContextTask<MeetingContextSnapshot> NativeMeetingContextStore::snapshot(Event event, QString binding, Instant now, std::stop_token stop)
{
    auto backend = co_await this->backend();
    if (!backend)
        co_return Failure{backend.error()};
    const auto held = *backend;
    co_return co_await held->snapshot(std::move(event), std::move(binding), now, std::move(stop));
}

ContextTask<void> NativeMeetingContextStore::archive(BriefDocument document, QUuid snapshotID, QString binding, std::stop_token stop)
{
    auto backend = co_await this->backend();
    if (!backend)
        co_return Failure{backend.error()};
    const auto held = *backend;
    // The id is passed beside the document and not read from it, so the caller has to supply the
    // matching one.
    co_return co_await held->archive(std::move(document), snapshotID, std::move(binding), std::move(stop));
}

ContextTask<std::optional<BriefSourceRegistry>> NativeMeetingContextStore::sourceRegistry(BriefDocument document, QString binding,
    Instant now, std::stop_token stop)
{
    auto backend = co_await this->backend();
    if (!backend)
        co_return Failure{backend.error()};
    const auto held = *backend;
    co_return co_await held->sourceRegistry(std::move(document), std::move(binding), now, std::move(stop));
}

ContextTask<std::vector<MeetingContextSnapshot>> NativeMeetingContextStore::snapshots(QString binding, Instant now, std::stop_token stop)
{
    auto backend = co_await this->backend();
    if (!backend)
        co_return Failure{backend.error()};
    const auto held = *backend;
    co_return co_await held->snapshots(std::move(binding), now, std::move(stop));
}

// Takes no stop token, so a caller has no means here to cancel a clear once it has begun.
ContextTask<void> NativeMeetingContextStore::clear(QString binding)
{
    auto backend = co_await this->backend();
    if (!backend)
        co_return Failure{backend.error()};
    const auto held = *backend;
    co_return co_await held->clear(std::move(binding));
}

ContextTask<std::map<QString, int>> NativeMeetingContextStore::recordCounts(QString binding)
{
    auto backend = co_await this->backend();
    if (!backend)
        co_return Failure{backend.error()};
    const auto held = *backend;
    co_return co_await held->recordCounts(std::move(binding));
}

// Ends without a result. Closing a store that never opened, or closing twice, does nothing.
QCoro::Task<void> NativeMeetingContextStore::close()
{
    // An open under way finishes first, so its backend is the one closed.
    const std::weak_ptr<bool> alive = m_alive;
    // A loop and not a single wait: when the awaited open has finished, another operation may have
    // started a new one before this coroutine resumes.
    while (m_opening) {
        QFuture<OpenResult> opening = *m_opening;
        co_await opening;
        // Checked before the loop condition reads m_opening again, because the store may have been
        // destroyed during the await.
        if (alive.expired())
            co_return;
    }
    // 1. The backend taken out; the next operation opens a new one.
    const auto closing = std::exchange(m_backend, nullptr);
    // 2. Nothing open, nothing to close.
    if (!closing)
        co_return;
    // The backend is owned by the local pointer here, so it lives until its close has finished.
    co_await closing->close();
}

// Returns the result of moving the files: a path where they were kept, an empty optional when
// there is none, or the failure. Whether the new store opened is not part of it; the next
// operation shows that.
ContextTask<std::optional<QString>> NativeMeetingContextStore::resetStore()
{
    // A store in memory has no files to move. Dropping its backend is enough, as the next
    // operation opens a new one.
    if (!m_location) {
        co_await close();
        co_return std::optional<QString>{};
    }
    const std::weak_ptr<bool> alive = m_alive;
    // An open in flight would set m_backend behind the reset, so it has to end first. If the store
    // is destroyed during the wait, the reset is reported as cancelled before any file is touched.
    while (m_opening) {
        QFuture<OpenResult> opening = *m_opening;
        co_await opening;
        if (alive.expired())
            co_return Failure{ContextRepositoryError{ContextOperationCancelled{}}};
    }
    // Operations arriving from here on wait as for an open, so none opens the
    // files while they move; the new store is opened for them afterwards.
    QPromise<OpenResult> gate;
    gate.start();
    // There is no suspension between the end of the loop and this assignment, so no other
    // operation can start an open in between.
    m_opening = gate.future();
    const std::optional<QString> location = m_location;
    AdaptiveKeys& keys = m_keys;
    // The close is awaited before the move begins, so the backend is finished with its files by
    // then.
    if (const auto closing = std::exchange(m_backend, nullptr))
        co_await closing->close();
    QFuture<ResetResult> moving = moveStoreAside(location);
    auto moved = co_await moving;
    // Runs after a failed move too. The files are then still in place, and the waiting operations
    // get whatever opening them gives.
    auto opened = co_await ContextStoreBackend::open(location, keys);
    if (!alive.expired()) {
        if (opened)
            m_backend = *opened;
        // As in backend(), emptied before the future finishes; a failed open leaves no backend, so
        // a later operation tries again.
        m_opening.reset();
    }
    // Releases the operations that arrived during the move. They receive the new backend or its
    // open error, even when the store itself has gone.
    gate.addResult(opened);
    gate.finish();
    co_return moved;
}

} // namespace tarnwick
