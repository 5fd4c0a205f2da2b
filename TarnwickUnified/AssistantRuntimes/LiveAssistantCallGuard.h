#pragma once

#include "AssistantRuntimes/AgentRunning.h"
#include "DomainModel/Clock.h"
#include "PreparationContract/AgentPrepFailure.h"
#include "PreparationContract/AssistantCallGuard.h"
#include "Support/Result.h"
#include "Support/ThreadAffinity.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QTimer>
#include <QUuid>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <variant>

namespace tarnwick {

class AssistantCallGuardFile;

// The caller stopped before the call was admitted, or stopped it while it ran
// and so gets no value.
struct GuardedCallCancelled {
    bool operator==(const GuardedCallCancelled&) const = default;
};

// Why a guarded call gave no value: the guard refused or stopped it, the
// caller stopped it, or the operation failed with its own error.
template <class E>
using GuardedCallError = std::variant<AssistantCallBlock, GuardedCallCancelled, E>;

// Whether an operation's error means it was stopped rather than that it
// failed: such a call is recorded cancelled and counts as no failure of its
// pool. Specialise it for an operation's error type.
template <class E>
struct GuardedCallCancellation {
    static bool test(const E&) { return false; }
};

template <>
struct GuardedCallCancellation<AgentPrepFailure> {
    static bool test(const AgentPrepFailure& failure) { return failure == AgentPrepFailure::cancelled; }
};

template <>
struct GuardedCallCancellation<AgentRunError> {
    static bool test(const AgentRunError& error) { return error.prepFailure() == AgentPrepFailure::cancelled; }
};

template <>
struct GuardedCallCancellation<AssistantCallBlock> {
    static bool test(const AssistantCallBlock&) { return true; }
};

// New limits outside what the ledger accepts; nothing was changed.
struct AssistantCallLimitsError {
    QString message() const;
    bool operator==(const AssistantCallLimitsError&) const = default;
};

using AssistantCallLimitsUpdateError = std::variant<AssistantCallLimitsError, AssistantCallBlock>;

// A guard that cannot be made as asked.
struct LiveGuardSetupError {
    QString description;
    bool operator==(const LiveGuardSetupError&) const = default;
};

// The call guard of a running process, over the ledger guard it shares with
// every other process of the user through "assistant-call-guard.json". It
// adds what only a running process knows: the calls running now (at most one
// agent call and two on-device calls), an epoch that makes every running call
// stale at once, and a storage latch.
//
// A call is current while it is active, was admitted in the present epoch,
// the ledger is not paused and the latch is clear; only a current call may go
// on and deliver its value. Pausing, interrupting and every failed save raise
// the epoch, so each running call is stopped within half a second by its
// watcher.
//
// Every change reads the file again under the folder's lock, applies itself
// to what is stored and writes under the same lock, so another process (the
// program beside a headless brief command) loses none of its calls. Calls a
// process left running are closed as interrupted only by a start that finds
// no other guard alive on the file.
//
// The latch is set when the ledger cannot be read, trusted or saved; from
// then on every admission, reservation, resume and limit change is refused
// with the storage block, until the user's `reset` saves a fresh ledger.
//
// Main thread. The application owns one and hands it out; it outlives every
// call it runs (a call whose guard is gone ends cancelled).
class LiveAssistantCallGuard final : public QObject {
    Q_OBJECT

public:
    // How often a running call's watcher checks it, on the monotonic clock.
    static constexpr std::chrono::milliseconds watchInterval{500};
    static constexpr int maximumExternalCalls = 1;
    static constexpr int maximumOnDeviceCalls = 2;

    struct Setup {
        std::unique_ptr<Clock> clock; // none: the system clock
        // The guard file; none: "assistant-call-guard.json" in the
        // application's data folder. Must be absolute.
        std::optional<QString> path;
    };

    struct Snapshot {
        // The ledger; the defaults while the stored one is not trusted.
        AssistantCallPolicy policy;
        // Why the ledger would refuse a call of each pool now; the storage
        // block while latched. Running calls are not counted here.
        std::optional<AssistantCallBlock> externalBlock;
        std::optional<AssistantCallBlock> localBlock;
        std::int64_t activeCount = 0; // both pools
        bool operator==(const Snapshot&) const = default;
    };

    // From the process's whole argument list, its program included:
    // "--check-installed-assistant" anywhere gives a persistent, enabled
    // guard; otherwise an argument starting "--check-" or "--performance-",
    // or equal to "--fixture", gives a memory-only, disabled one, whose calls
    // run unadmitted and unrecorded; anything else a persistent, enabled one.
    static Result<std::unique_ptr<LiveAssistantCallGuard>, LiveGuardSetupError> make(const QStringList& arguments, Setup setup = {});

    // Only `make` can make one.
    class Key {
        friend class LiveAssistantCallGuard;
        Key() = default;
    };
    LiveAssistantCallGuard(Key, std::unique_ptr<Clock> clock, std::optional<QString> path, bool disabled);
    ~LiveAssistantCallGuard() override;
    LiveAssistantCallGuard(const LiveAssistantCallGuard&) = delete;
    LiveAssistantCallGuard& operator=(const LiveAssistantCallGuard&) = delete;

    bool disabled() const { return m_disabled; }
    // The guard file; none for a memory-only guard.
    std::optional<QString> path() const;
    bool storageFailed() const { return m_storageFailed; }
    std::int64_t epoch() const { return m_epoch; }

    // Whether another live guard of the user's file runs now (the program
    // beside a headless brief command); true when that cannot be told. A
    // memory-only guard shares its file with no one.
    bool othersAlive();

    Snapshot snapshot() const;
    // Ends every running call in the ledger as interrupted and makes it stale,
    // so its watcher stops it; its owner still finishes it.
    void interruptActiveCalls();
    // Pauses every call; the pause holds in memory even when it cannot be saved.
    Result<void, AssistantCallBlock> pause();
    Result<void, AssistantCallBlock> resume();
    // The agent pool's limits; 1 to 1,000 per ten minutes, 1 to 5,000 per
    // hour and 1 to 10,000 per day, or refused with nothing changed.
    Result<void, AssistantCallLimitsUpdateError> updateLimits(const AssistantCallLimits& limits);
    void reportFailure(AssistantCallPool pool);
    // The morning brief's permit. Not strict: a rolling rate limit alone does
    // not refuse the run, which then gets the day's empty-morning allowance.
    Result<std::optional<QUuid>, AssistantCallBlock> reserveMorningRun(const QTimeZone& zone, bool strict, bool manualRecovery);
    Result<std::optional<QUuid>, AssistantCallBlock> reserveMorningRun(const QTimeZone& zone, bool manualRecovery)
    {
        return reserveMorningRun(zone, false, manualRecovery);
    }
    // The permit of a meeting brief the user asked for.
    Result<std::optional<QUuid>, AssistantCallBlock> reserveManualMeeting();
    // The user's way out of the latch: a fresh ledger, keeping the limits.
    // Clears the latch only when the fresh ledger is saved.
    Result<void, AssistantCallBlock> reset();

    // Admission of one call; `run` is built on these three.
    Result<QUuid, AssistantCallBlock> begin(AssistantCallPool pool, std::optional<QUuid> morningPermit = {},
                                            std::optional<QUuid> meetingPermit = {});
    bool isCurrent(const QUuid& id) const;
    // A call no longer current is recorded cancelled whatever `outcome` says.
    void finish(const QUuid& id, AssistantCallPolicy::Outcome outcome);

    // The one way an assistant call is made: admits it, runs `operation` with
    // a stop token that the caller's `caller` and the watcher request, and
    // records how it ended. The value reaches the caller only while the call
    // is current and the caller has not stopped it. An operation that ignores
    // its stop token holds the guarded call until it returns.
    template <class T, class E>
    QCoro::Task<Result<T, GuardedCallError<E>>> run(AssistantCallPool pool, std::optional<QUuid> morningPermit,
                                                     std::optional<QUuid> meetingPermit,
                                                     std::function<QCoro::Task<Result<T, E>>(std::stop_token)> operation,
                                                     std::stop_token caller = {});

private:
    class Storage;
    struct Active {
        AssistantCallPool pool = AssistantCallPool::external;
        std::int64_t epoch = 0;
    };

    static AssistantCallBlock manualBlock(AssistantCallPool pool) { return {AssistantCallBlock::Reason::manual, pool, std::nullopt}; }
    static AssistantCallBlock storageBlock(AssistantCallPool pool) { return {AssistantCallBlock::Reason::storage, pool, std::nullopt}; }
    static AssistantCallBlock busyBlock(AssistantCallPool pool) { return {AssistantCallBlock::Reason::busy, pool, std::nullopt}; }

    // One change of the stored ledger: the file re-read under the folder's
    // lock, `change` applied to the core guard and written under that lock.
    // A ledger that cannot be read, trusted or saved sets the latch.
    template <class T>
    Result<T, AssistantCallBlock> change(AssistantCallPool pool, const std::function<Result<T, AssistantCallBlock>(AssistantCallGuard&)>& change);
    void latch();
    // A running call's check: a ledger another process stored since (its
    // pause, say) is read first, so it stops this process's calls too.
    bool stillCurrent(const QUuid& id);
    bool paused() const;
    int activeIn(AssistantCallPool pool) const;

    ThreadAffinity m_thread;
    std::unique_ptr<Clock> m_clock;
    std::unique_ptr<Storage> m_storage;
    std::unique_ptr<AssistantCallGuard> m_core;
    bool m_disabled = false;
    bool m_storageFailed = false;
    std::map<QUuid, Active> m_active;
    std::int64_t m_epoch = 0;
};

template <class T, class E>
QCoro::Task<Result<T, GuardedCallError<E>>> LiveAssistantCallGuard::run(AssistantCallPool pool, std::optional<QUuid> morningPermit,
                                                                         std::optional<QUuid> meetingPermit,
                                                                         std::function<QCoro::Task<Result<T, E>>(std::stop_token)> operation,
                                                                         std::stop_token caller)
{
    using Error = GuardedCallError<E>;
    using Outcome = AssistantCallPolicy::Outcome;
    const auto failWith = [](auto error) { return Result<T, Error>(Failure<Error>{Error(std::move(error))}); };
    const auto failWithOwn = [](E error) { return Result<T, Error>(Failure<Error>{Error(std::in_place_index<2>, std::move(error))}); };

    // 1. Disabled: the operation runs as it is, unadmitted and unrecorded.
    if (m_disabled) {
        Result<T, E> result = co_await operation(caller);
        if (!result)
            co_return failWithOwn(result.error());
        co_return std::move(result).value();
    }

    // 2. Admission; a refusal runs nothing.
    if (caller.stop_requested())
        co_return failWith(GuardedCallCancelled{});
    auto admitted = begin(pool, morningPermit, meetingPermit);
    if (!admitted)
        co_return failWith(admitted.error());
    const QUuid id = *admitted;

    // 3. The operation, stopped at once by the caller and within half a
    //    second by the watcher once the call is no longer current.
    std::stop_source stop;
    std::stop_callback forward(caller, [&stop] { stop.request_stop(); });
    std::optional<AssistantCallBlock> stoppedByWatcher;
    QPointer<LiveAssistantCallGuard> guard(this);
    QTimer watcher;
    watcher.setTimerType(Qt::PreciseTimer);
    watcher.setInterval(watchInterval);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (guard && guard->stillCurrent(id))
            return;
        stoppedByWatcher = manualBlock(pool);
        watcher.stop();
        stop.request_stop();
    });
    watcher.start();
    Result<T, E> result = co_await operation(stop.get_token());
    watcher.stop();

    // 4. A guard gone meanwhile records nothing.
    if (!guard)
        co_return failWith(GuardedCallCancelled{});

    // 5. The watcher spoke first: the call was stopped.
    if (stoppedByWatcher) {
        finish(id, Outcome::cancelled);
        co_return failWith(*stoppedByWatcher);
    }

    // 6. A value, delivered only to a caller still waiting for a current call.
    if (result) {
        if (caller.stop_requested()) {
            finish(id, Outcome::cancelled);
            co_return failWith(GuardedCallCancelled{});
        }
        if (!isCurrent(id)) {
            finish(id, Outcome::cancelled);
            co_return failWith(manualBlock(pool));
        }
        finish(id, Outcome::succeeded);
        co_return std::move(result).value();
    }

    // 7. The operation's own error, passed on unchanged.
    const bool stopped = caller.stop_requested() || GuardedCallCancellation<E>::test(result.error());
    finish(id, stopped ? Outcome::cancelled : Outcome::failed);
    co_return failWithOwn(result.error());
}

} // namespace tarnwick
