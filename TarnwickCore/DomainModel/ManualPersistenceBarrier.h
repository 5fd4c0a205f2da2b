#pragma once

#include "Support/Result.h"

#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace tarnwick {

// Why one save of a manual edit failed, in the saving feature's own words.
struct PersistenceFailure {
    QString description;
    bool operator==(const PersistenceFailure&) const = default;
};

using PersistenceOutcome = Result<void, PersistenceFailure>;

// A save handed to the barrier. It runs on the main thread and may await work
// elsewhere; it reports failure as a value.
using PersistenceOperation = std::function<QCoro::Task<PersistenceOutcome>()>;

// The barrier refused a submission. It carries no text: the caller supplies
// the sentence shown to the user.
enum class PersistenceAdmissionError { suspended };

// The handle of one admitted save. Copies share one outcome, and any number
// of coroutines may await it; awaiting gives the operation's own outcome.
class PersistenceTask {
    struct State;

public:
    bool isFinished() const { return m_state->outcome.has_value(); }
    const std::optional<PersistenceOutcome>& outcome() const { return m_state->outcome; }

    auto operator co_await() const noexcept
    {
        struct Awaiter {
            std::shared_ptr<State> state;
            bool await_ready() const noexcept { return state->outcome.has_value(); }
            void await_suspend(std::coroutine_handle<> waiter) { state->waiters.push_back(waiter); }
            PersistenceOutcome await_resume() const { return *state->outcome; }
        };
        return Awaiter{m_state};
    }

private:
    friend class ManualPersistenceBarrier;

    struct State {
        std::optional<PersistenceOutcome> outcome;
        std::vector<std::coroutine_handle<>> waiters;
    };

    PersistenceTask() : m_state(std::make_shared<State>()) {}
    // Waiters resume from the event loop, never inside the finishing job, so
    // a long chain of saves that finish at once does not nest on the stack.
    void finish(PersistenceOutcome outcome) const;

    std::shared_ptr<State> m_state;
};

// Runs every save of a manual edit after the one submitted before it, whatever
// its key, remembers per key whether the latest attempt failed, and can be
// suspended and drained before an update or quit.
//
// Confined to the main thread; there are no locks. Its bookkeeping is shared
// with the jobs in flight, so a save that outlives the barrier stays safe.
class ManualPersistenceBarrier final {
public:
    ManualPersistenceBarrier();
    ManualPersistenceBarrier(const ManualPersistenceBarrier&) = delete;
    ManualPersistenceBarrier& operator=(const ManualPersistenceBarrier&) = delete;

    // Admits the save behind every earlier one, or refuses it while suspended;
    // a refusal is recorded as a failure of the key. Nothing of the operation
    // runs before this returns.
    Result<PersistenceTask, PersistenceAdmissionError> submit(const QString& key, PersistenceOperation operation);

    // Suspends admission and waits for every save pending now; gives
    // `canFinish()` at the end. Admission stays closed until `resume`.
    QCoro::Task<bool> drain();

    void resume();
    void discardFailures();

    bool suspended() const { return m_ledger->suspended; }
    bool hasFailures() const { return !m_ledger->failedRevisions.empty(); }
    bool canFinish() const { return m_ledger->canFinish(); }
    std::int64_t pendingCount() const { return std::int64_t(m_ledger->pending.size()); }

private:
    struct Ledger {
        std::map<QUuid, PersistenceTask> pending;
        std::optional<PersistenceTask> tail;
        // One revision counter for all keys; a key's entry is only ever
        // compared with revisions of that same key.
        std::map<QString, std::int64_t> failedRevisions;
        std::int64_t submissionRevision = 0;
        bool rejectedDuringDrain = false;
        bool suspended = false;

        bool canFinish() const { return failedRevisions.empty() && !rejectedDuringDrain; }
    };

    static QCoro::Task<> runJob(std::shared_ptr<Ledger> ledger, std::optional<PersistenceTask> predecessor,
        PersistenceTask task, QUuid id, PersistenceOperation operation, QString key, std::int64_t revision);
    static QCoro::Task<bool> drainLedger(std::shared_ptr<Ledger> ledger);

    std::shared_ptr<Ledger> m_ledger;
};

} // namespace tarnwick
