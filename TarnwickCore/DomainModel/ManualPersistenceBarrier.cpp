#include "DomainModel/ManualPersistenceBarrier.h"

#include <QCoreApplication>
#include <QThread>

#include <exception>

namespace tarnwick {

namespace {

void assertMainThread()
{
    Q_ASSERT(QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread());
}

void resumeLater(std::coroutine_handle<> handle)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
}

} // namespace

// Not anonymous: a coroutine's frame holds it, and a frame's field must have
// linkage as the frame has.
inline namespace ManualPersistenceBarrierAwaiters {

// Suspends the coroutine until the event loop's next turn.
struct NextEventLoopTurn {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const { resumeLater(handle); }
    void await_resume() const noexcept {}
};

} // namespace ManualPersistenceBarrierAwaiters

void PersistenceTask::finish(PersistenceOutcome outcome) const
{
    m_state->outcome = std::move(outcome);
    auto waiters = std::move(m_state->waiters);
    m_state->waiters.clear();
    for (const auto waiter : waiters)
        resumeLater(waiter);
}

ManualPersistenceBarrier::ManualPersistenceBarrier() : m_ledger(std::make_shared<Ledger>()) {}

Result<PersistenceTask, PersistenceAdmissionError> ManualPersistenceBarrier::submit(const QString& key, PersistenceOperation operation)
{
    assertMainThread();
    Ledger& ledger = *m_ledger;
    const std::int64_t revision = ++ledger.submissionRevision;

    if (ledger.suspended) {
        ledger.rejectedDuringDrain = true;
        ledger.failedRevisions[key] = revision;
        return Failure{PersistenceAdmissionError::suspended};
    }

    const QUuid id = QUuid::createUuid();
    auto predecessor = ledger.tail;
    PersistenceTask task;
    ledger.pending.emplace(id, task);
    ledger.tail = task;
    // The job keeps itself alive until its operation has ended.
    runJob(m_ledger, std::move(predecessor), task, id, std::move(operation), key, revision);
    return task;
}

QCoro::Task<> ManualPersistenceBarrier::runJob(std::shared_ptr<Ledger> ledger, std::optional<PersistenceTask> predecessor,
    PersistenceTask task, QUuid id, PersistenceOperation operation, QString key, std::int64_t revision)
{
    // Never start inside `submit`, even when the predecessor is done.
    co_await NextEventLoopTurn{};
    if (predecessor)
        co_await *predecessor; // its failure does not stop this save

    // A throwing operation still counts as a failed save: without this the
    // task would never finish and a drain before quitting would wait forever.
    PersistenceOutcome outcome;
    try {
        outcome = co_await operation();
    } catch (const std::exception& error) {
        outcome = Failure{PersistenceFailure{QString::fromUtf8(error.what())}};
    } catch (...) {
        outcome = Failure{PersistenceFailure{QStringLiteral("The edit could not be saved.")}};
    }

    auto& failed = ledger->failedRevisions;
    const auto recorded = failed.find(key);
    if (outcome) {
        if (recorded != failed.end() && recorded->second <= revision)
            failed.erase(recorded);
    } else {
        const std::int64_t previous = recorded == failed.end() ? 0 : recorded->second;
        failed[key] = std::max(revision, previous);
    }
    ledger->pending.erase(id);
    task.finish(std::move(outcome));
}

QCoro::Task<bool> ManualPersistenceBarrier::drain()
{
    assertMainThread();
    return drainLedger(m_ledger);
}

QCoro::Task<bool> ManualPersistenceBarrier::drainLedger(std::shared_ptr<Ledger> ledger)
{
    ledger->suspended = true;
    std::vector<PersistenceTask> snapshot;
    for (const auto& [id, task] : ledger->pending)
        snapshot.push_back(task);
    for (const auto& task : snapshot)
        co_await task;
    co_return ledger->canFinish();
}

void ManualPersistenceBarrier::resume()
{
    assertMainThread();
    m_ledger->suspended = false;
    m_ledger->rejectedDuringDrain = false;
}

void ManualPersistenceBarrier::discardFailures()
{
    assertMainThread();
    m_ledger->failedRevisions.clear();
}

} // namespace tarnwick
