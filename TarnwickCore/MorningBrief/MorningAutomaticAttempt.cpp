/*
 * Records one automatic attempt for a day, decides whether another may follow, and converts the
 * record to and from JSON. `make` fixes the earliest retry time at the start, and `permitsRetry`
 * only compares against it.
 */
#include "MorningBrief/MorningAutomaticAttempt.h"

#include "Support/JsonUuid.h"

namespace tarnwick {

namespace {

constexpr double firstRetryDelay = 900;
constexpr double laterRetryDelay = 2700;

} // namespace

// With `count` 1, an attempt started at second 1000 may be retried from 1900; any other count
// waits until 3700.
MorningAutomaticAttempt MorningAutomaticAttempt::make(const QString& day, int count, Instant started)
{
    return MorningAutomaticAttempt{
        .id = QUuid::createUuid(),
        .day = day,
        .count = count,
        .retryAfter = started + (count == 1 ? firstRetryDelay : laterRetryDelay),
        .stopped = false,
    };
}

bool MorningAutomaticAttempt::permitsRetry(const QString& day, Instant now) const
{
    // A count of 3 ends the day's retries, and the moment `retryAfter` itself already permits one.
    return this->day == day && (count == 1 || count == 2) && !stopped && now >= retryAfter;
}

} // namespace tarnwick

namespace tarnwick::json {

Value Codec<MorningAutomaticAttempt>::encode(const MorningAutomaticAttempt& value)
{
    return ObjectWriter()
        .field("id", value.id)
        .field("day", value.day)
        .field("count", value.count)
        .field("retryAfter", value.retryAfter)
        .field("stopped", value.stopped)
        .take();
}

MorningAutomaticAttempt Codec<MorningAutomaticAttempt>::decode(const Node& node)
{
    // Keys must match those `encode` writes, since each field is required.
    return MorningAutomaticAttempt{
        .id = node.required<QUuid>("id"),
        .day = node.required<QString>("day"),
        .count = node.required<int>("count"),
        .retryAfter = node.required<Instant>("retryAfter"),
        .stopped = node.required<bool>("stopped"),
    };
}

} // namespace tarnwick::json
