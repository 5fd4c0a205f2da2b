#pragma once

#include "AssistantRuntimes/AssistantTokenUsage.h"
#include "MeetingBriefs/BriefWriter.h"
#include "Support/Enum.h"
#include "Support/Instant.h"
#include "Support/Json.h"
#include "Support/JsonUuid.h"

#include <QString>
#include <QTimeZone>
#include <QUuid>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace tarnwick {

// How a tracked call ended, as its caller reports it.
enum class AssistantUsageOutcome { completed, failed, cancelled };

template <>
struct EnumTraits<AssistantUsageOutcome> {
    static constexpr std::array entries{
        EnumEntry<AssistantUsageOutcome>{AssistantUsageOutcome::completed, "Completed"},
        EnumEntry<AssistantUsageOutcome>{AssistantUsageOutcome::failed, "Failed"},
        EnumEntry<AssistantUsageOutcome>{AssistantUsageOutcome::cancelled, "Cancelled"},
    };
};

// The running totals of one assistant. Every sum stops at the largest count
// rather than wrapping.
struct AssistantUsageTotals {
    std::int64_t calls = 0;         // calls begun
    std::int64_t reportedCalls = 0; // calls that ended with reported token counts
    std::int64_t inputTokens = 0;
    std::int64_t outputTokens = 0;
    std::int64_t cachedTokens = 0;

    void countCall();
    void addReport(const AssistantTokenUsage& usage);

    bool operator==(const AssistantUsageTotals&) const = default;
};

// One recorded call. Its status is "Running" from the start and, once it has
// left "Running" (the caller's outcome at the end, or "Interrupted" when a
// later process found it still running), it never changes again. Statuses
// are kept as text: a stored record may carry any word its writer chose.
struct AssistantUsageCall {
    static constexpr auto running = "Running";
    static constexpr auto interrupted = "Interrupted";

    QUuid id;
    BriefWriter writer = BriefWriter::none;
    Instant started;
    std::optional<Instant> ended; // absent: still running, or interrupted
    QString status;
    std::optional<AssistantTokenUsage> usage; // absent: the run reported no counts

    bool operator==(const AssistantUsageCall&) const = default;
};

// Calls begun on one local day.
struct AssistantUsageDay {
    Instant date; // the start of the day in the user's zone when it was counted
    std::int64_t calls = 0;

    void countCall();

    bool operator==(const AssistantUsageDay&) const = default;
};

// Everything usage accounting keeps. Bounded, so rewriting it whole on every
// call stays cheap.
struct AssistantUsageSnapshot {
    static constexpr std::size_t keptDays = 90;
    static constexpr std::size_t keptCalls = 200;

    std::map<QString, AssistantUsageTotals> totals; // by writer raw value
    std::vector<AssistantUsageDay> days;            // ascending by date, one per day, the newest `keptDays`
    std::vector<AssistantUsageCall> recent;         // newest first, at most `keptCalls`
    std::map<QString, Instant> lastUsed;            // by writer raw value
    Instant historyStarted;

    static AssistantUsageSnapshot empty(Instant now) { return {.historyStarted = now}; }

    std::int64_t totalCalls() const;
    // Calls counted before the daily history began or fallen out of its
    // window; never negative.
    std::int64_t callsBeforeDailyHistory() const;
    // The last `count` local days up to the one holding `now`, oldest first,
    // days without calls included. A stored day counts towards the local day
    // of `zone` on which its instant falls.
    std::vector<AssistantUsageDay> dailySeries(int count, Instant now, const QTimeZone& zone) const;

    bool operator==(const AssistantUsageSnapshot&) const = default;
};

namespace json {

template <>
struct Codec<AssistantTokenUsage> {
    static Value encode(const AssistantTokenUsage& value);
    static AssistantTokenUsage decode(const Node& node);
};

template <>
struct Codec<AssistantUsageTotals> {
    static Value encode(const AssistantUsageTotals& value);
    static AssistantUsageTotals decode(const Node& node);
};

template <>
struct Codec<AssistantUsageCall> {
    static Value encode(const AssistantUsageCall& value);
    static AssistantUsageCall decode(const Node& node);
};

template <>
struct Codec<AssistantUsageDay> {
    static Value encode(const AssistantUsageDay& value);
    static AssistantUsageDay decode(const Node& node);
};

template <>
struct Codec<AssistantUsageSnapshot> {
    static Value encode(const AssistantUsageSnapshot& value);
    static AssistantUsageSnapshot decode(const Node& node);
};

} // namespace json

} // namespace tarnwick
