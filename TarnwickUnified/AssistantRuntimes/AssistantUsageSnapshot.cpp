/*
 * Does the counting arithmetic on usage records, derives the figures shown from them and converts
 * them to and from JSON. `AssistantUsageStore` changes a snapshot through `countCall` and
 * `addReport`, then encodes it whole; the derived figures are recomputed from `totals` and `days`
 * when asked for. Decoding checks neither sign nor order, so the sums saturate and the queries
 * cope with odd stored values.
 */
#include "AssistantRuntimes/AssistantUsageSnapshot.h"

#include "Support/LocalTime.h"

#include <algorithm>
#include <limits>

namespace tarnwick {

namespace {

// Counts stop at the largest value instead of wrapping: a stored snapshot
// may hold any count.
std::int64_t usageSaturatingSum(std::int64_t a, std::int64_t b)
{
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum))
        return sum;
    // Addition overflows only when both operands share a sign, so the sign of `b` tells which end
    // was passed: the largest value plus 1 stays the largest value.
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

} // namespace

void AssistantUsageTotals::countCall()
{
    calls = usageSaturatingSum(calls, 1);
}

void AssistantUsageTotals::addReport(const AssistantTokenUsage& usage)
{
    // Counted apart from `calls`, which `begin` raised when the call started, so the gap between
    // the two is the calls that gave no counts.
    reportedCalls = usageSaturatingSum(reportedCalls, 1);
    inputTokens = usageSaturatingSum(inputTokens, usage.input);
    outputTokens = usageSaturatingSum(outputTokens, usage.output);
    cachedTokens = usageSaturatingSum(cachedTokens, usage.cached);
}

void AssistantUsageDay::countCall()
{
    calls = usageSaturatingSum(calls, 1);
}

std::int64_t AssistantUsageSnapshot::totalCalls() const
{
    std::int64_t sum = 0;
    for (const auto& [writer, counts] : totals)
        sum = usageSaturatingSum(sum, counts.calls);
    return sum;
}

std::int64_t AssistantUsageSnapshot::callsBeforeDailyHistory() const
{
    std::int64_t daily = 0;
    for (const auto& day : days)
        daily = usageSaturatingSum(daily, day.calls);
    std::int64_t before = 0;
    // Overflow has two directions. Subtracting a negative `daily` can pass the largest value,
    // which is then returned; subtracting a positive one can pass the smallest, which counts as 0.
    if (__builtin_sub_overflow(totalCalls(), daily, &before))
        return daily < 0 ? std::numeric_limits<std::int64_t>::max() : 0;
    // With 120 calls in the totals and 90 in the days, 30 came before; with 5 and 8 the difference
    // of -3 becomes 0.
    return std::max<std::int64_t>(before, 0);
}

std::vector<AssistantUsageDay> AssistantUsageSnapshot::dailySeries(int count, Instant now, const QTimeZone& zone) const
{
    std::vector<AssistantUsageDay> series;
    if (count <= 0)
        return series;
    // 1. Today, the local day that holds the reference date.
    const QDate today = LocalTime::dateOf(now, zone);
    // 2. Each day back to the oldest, summing the stored days that fall on it.
    for (int offset = -(count - 1); offset <= 0; ++offset) {
        // A `count` of 3 runs through offsets -2, -1 and 0, which puts today last.
        const QDate date = today.addDays(offset);
        // A date outside the calendar's range is left out, so the series can then be shorter than
        // `count`.
        if (!date.isValid())
            continue;
        std::int64_t calls = 0;
        for (const auto& day : days) {
            // Compares local dates, not instants, because the zone may have changed since the day
            // was stored. Midnight at UTC+2 is 22:00 UTC the day before, so in UTC its calls go to
            // that earlier date, and two stored days may add up in one entry.
            if (LocalTime::dateOf(day.date, zone) == date)
                calls = usageSaturatingSum(calls, day.calls);
        }
        // 3. Oldest first, empty days as zero.
        series.push_back({.date = LocalTime::startOfDay(date, zone), .calls = calls});
    }
    return series;
}

namespace json {

Value Codec<AssistantTokenUsage>::encode(const AssistantTokenUsage& v)
{
    return ObjectWriter().field("input", v.input).field("output", v.output).field("cached", v.cached).take();
}

AssistantTokenUsage Codec<AssistantTokenUsage>::decode(const Node& node)
{
    return {
        .input = node.required<std::int64_t>("input"),
        .output = node.required<std::int64_t>("output"),
        .cached = node.required<std::int64_t>("cached"),
    };
}

Value Codec<AssistantUsageTotals>::encode(const AssistantUsageTotals& v)
{
    return ObjectWriter()
        .field("calls", v.calls)
        .field("reportedCalls", v.reportedCalls)
        .field("inputTokens", v.inputTokens)
        .field("outputTokens", v.outputTokens)
        .field("cachedTokens", v.cachedTokens)
        .take();
}

// `AssistantUsageStore::load` also reads the former preference value through this codec, so
// renaming a key here would lose those older totals as well.
AssistantUsageTotals Codec<AssistantUsageTotals>::decode(const Node& node)
{
    return {
        .calls = node.required<std::int64_t>("calls"),
        .reportedCalls = node.required<std::int64_t>("reportedCalls"),
        .inputTokens = node.required<std::int64_t>("inputTokens"),
        .outputTokens = node.required<std::int64_t>("outputTokens"),
        .cachedTokens = node.required<std::int64_t>("cachedTokens"),
    };
}

Value Codec<AssistantUsageCall>::encode(const AssistantUsageCall& v)
{
    // `ended` and `usage` go through `optional` because a running call has neither; `decode` must
    // treat the same two keys alike.
    return ObjectWriter()
        .field("id", v.id)
        .field("writer", v.writer)
        .field("started", v.started)
        .optional("ended", v.ended)
        .field("status", v.status)
        .optional("usage", v.usage)
        .take();
}

AssistantUsageCall Codec<AssistantUsageCall>::decode(const Node& node)
{
    return {
        .id = node.required<QUuid>("id"),
        .writer = node.required<BriefWriter>("writer"),
        .started = node.required<Instant>("started"),
        .ended = node.optional<Instant>("ended"),
        .status = node.required<QString>("status"),
        .usage = node.optional<AssistantTokenUsage>("usage"),
    };
}

Value Codec<AssistantUsageDay>::encode(const AssistantUsageDay& v)
{
    return ObjectWriter().field("date", v.date).field("calls", v.calls).take();
}

AssistantUsageDay Codec<AssistantUsageDay>::decode(const Node& node)
{
    return {.date = node.required<Instant>("date"), .calls = node.required<std::int64_t>("calls")};
}

Value Codec<AssistantUsageSnapshot>::encode(const AssistantUsageSnapshot& v)
{
    return ObjectWriter()
        .field("totals", v.totals)
        .field("days", v.days)
        .field("recent", v.recent)
        .field("lastUsed", v.lastUsed)
        .field("historyStarted", v.historyStarted)
        .take();
}

AssistantUsageSnapshot Codec<AssistantUsageSnapshot>::decode(const Node& node)
{
    // If a required key is missing the snapshot does not decode, and `AssistantUsageStore::load`
    // then begins a new history. A field added here as required would do that to every snapshot
    // stored before it.
    return {
        .totals = node.required<std::map<QString, AssistantUsageTotals>>("totals"),
        .days = node.required<std::vector<AssistantUsageDay>>("days"),
        .recent = node.required<std::vector<AssistantUsageCall>>("recent"),
        .lastUsed = node.required<std::map<QString, Instant>>("lastUsed"),
        .historyStarted = node.required<Instant>("historyStarted"),
    };
}

} // namespace json

} // namespace tarnwick
