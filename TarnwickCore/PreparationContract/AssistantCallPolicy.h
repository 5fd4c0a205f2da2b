#pragma once

#include "PreparationContract/AssistantCallBlock.h"
#include "Support/Instant.h"
#include "Support/Json.h"
#include "Support/Result.h"

#include <QTimeZone>
#include <QUuid>

#include <map>
#include <optional>
#include <set>
#include <vector>

namespace tarnwick {

// The safety ledger behind every assistant call: the starts of the last day,
// recent failures and the user's pause. Plain value; its one owner applies
// operations one at a time and stores the result after each change.
//
// Time only moves forward: every operation works at the later of the caller's
// now and `lastObserved`, so a clock set back cannot reopen a window.
struct AssistantCallPolicy {
    enum class Outcome { running, succeeded, failed, cancelled, interrupted };

    // One admitted call; created running, finished exactly once.
    struct Record {
        QUuid id; // unique within `records`
        AssistantCallPool pool = AssistantCallPool::external;
        Instant started;
        std::optional<Instant> finished; // absent while running
        Outcome outcome = Outcome::running;
        bool operator==(const Record&) const = default;
    };

    // A manual meeting preparation: four calls beyond the ten-minute window.
    struct MeetingAllowance {
        QUuid token;
        Instant expires; // permits are valid strictly before it
        std::int64_t remaining = 0;
        bool operator==(const MeetingAllowance&) const = default;
    };

    // A morning brief (of the day, or one run): eight calls beyond all windows.
    struct MorningAllowance {
        QUuid token;
        Instant dayEnd;  // the day's exclusive end; for a run, equal to `expires`
        Instant expires; // never later than `dayEnd`
        std::int64_t remaining = 0;
        bool operator==(const MorningAllowance&) const = default;
    };

    struct FailureEntry {
        AssistantCallPool pool = AssistantCallPool::external;
        Instant date;
        bool operator==(const FailureEntry&) const = default;
    };

    // The cool-down of a stopped pool; `backoff` indexes 900, 2700, 7200 seconds.
    struct Recovery {
        Instant until;
        std::int64_t backoff = 0;
        bool operator==(const Recovery&) const = default;
    };

    static constexpr Instant distantPast{-63114076800.0}; // 0001-01-01T00:00:00Z
    static constexpr std::size_t maximumRecords = 12000;
    static constexpr std::size_t maximumFailures = 32;
    static constexpr std::int64_t meetingAllowanceCalls = 4;
    static constexpr std::int64_t morningAllowanceCalls = 8;

    std::int64_t schemaVersion = 1;
    std::optional<MeetingAllowance> meetingAllowance;
    std::optional<MorningAllowance> morningAllowance;
    // The day end of the morning allowance whose one manual recovery was granted.
    std::optional<Instant> morningRecoveryDayEnd;
    std::optional<MorningAllowance> morningRunAllowance;
    AssistantCallLimits externalLimits{6, 30, 80};
    AssistantCallLimits localLimits{120, 600, 2000};
    bool paused = false;
    std::set<AssistantCallPool> failureStops;
    std::vector<Record> records; // in the order the calls began
    Instant lastObserved = distantPast;
    Instant failuresAcknowledgedAt = distantPast; // failures at or before it no longer count
    std::vector<FailureEntry> failures;           // oldest first, at most 32
    std::optional<std::map<AssistantCallPool, Recovery>> recoveries; // absent: never written

    bool operator==(const AssistantCallPolicy&) const = default;

    const AssistantCallLimits& limits(AssistantCallPool pool) const;
    std::int64_t count(AssistantCallPool pool, double seconds, Instant now) const;
    std::optional<AssistantCallBlock> block(AssistantCallPool pool, Instant now) const;

    // Admits a call and records it as running. At most one permit may be given.
    Result<QUuid, AssistantCallBlock> begin(AssistantCallPool pool, Instant now, const QUuid& id,
                                            std::optional<QUuid> morningPermit = {},
                                            std::optional<QUuid> meetingPermit = {});
    void finish(const QUuid& id, Outcome outcome, Instant now);
    void reportFailure(AssistantCallPool pool, Instant now);
    void pause();
    void resume();

    // Allowances; only the external pool uses them. No token: an open one stays.
    Result<std::optional<QUuid>, AssistantCallBlock> reserveManualMeeting(Instant now);
    Result<QUuid, AssistantCallBlock> reserveMorningRun(Instant now);
    Result<std::optional<QUuid>, AssistantCallBlock> reserveEmptyMorning(Instant now, const QTimeZone& zone, bool manualRecovery);

    // Whether a policy read back from storage may be trusted.
    bool valid() const;
    // Closes the calls a previous run of the program left running.
    void recoverAfterRestart(Instant now);

    std::optional<AssistantCallBlock> rateBlock(AssistantCallPool pool, Instant now, bool includeTenMinutes) const;
    Recovery recovery(AssistantCallPool pool) const;

private:
    Instant observed(Instant now) const { return max(now, lastObserved); }
    bool stopped(AssistantCallPool pool) const { return failureStops.count(pool) != 0; }
};

template <>
struct EnumTraits<AssistantCallPolicy::Outcome> {
    using O = AssistantCallPolicy::Outcome;
    static constexpr std::array entries{
        EnumEntry<O>{O::running, "running"},
        EnumEntry<O>{O::succeeded, "succeeded"},
        EnumEntry<O>{O::failed, "failed"},
        EnumEntry<O>{O::cancelled, "cancelled"},
        EnumEntry<O>{O::interrupted, "interrupted"},
    };
};

namespace json {

// The document of "assistant-call-guard.json". Recoveries are a flat array
// alternating pool and recovery, never an object keyed by pool.
template <>
struct Codec<AssistantCallPolicy> {
    static Value encode(const AssistantCallPolicy& policy);
    static AssistantCallPolicy decode(const Node& node);
};

} // namespace json

} // namespace tarnwick
