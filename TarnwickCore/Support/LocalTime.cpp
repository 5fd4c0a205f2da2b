#include "Support/LocalTime.h"

#include <cmath>
#include <optional>

namespace tarnwick::LocalTime {

namespace {

qint64 offsetAt(const QTimeZone& zone, qint64 unixSeconds)
{
    return zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(unixSeconds, Qt::UTC));
}

} // namespace

Instant resolve(QDate date, int hour, int minute, int second, const QTimeZone& zone)
{
    // The wall-clock reading as if it were UTC; subtracting a real offset of
    // the zone gives a candidate instant.
    const qint64 naive = QDateTime(date, QTime(0, 0), Qt::UTC).toSecsSinceEpoch()
        + hour * 3600 + minute * 60 + second;
    if (!zone.isValid())
        return Instant::fromUnixSeconds(double(naive));

    constexpr qint64 day = 86400;
    const qint64 offsetBefore = offsetAt(zone, naive - 2 * day);
    const qint64 offsetAfter = offsetAt(zone, naive + 2 * day);

    std::optional<qint64> best;
    for (const qint64 offset : {offsetBefore, offsetAfter}) {
        const qint64 candidate = naive - offset;
        if (offsetAt(zone, candidate) == offset && (!best || candidate < *best))
            best = candidate;
    }
    if (best)
        return Instant::fromUnixSeconds(double(*best));

    // In a gap: the clocks jump over this reading; the next existing time is
    // the moment of the jump.
    const qint64 beforeJump = naive - std::max(offsetBefore, offsetAfter) - 1;
    const auto transition = zone.nextTransition(QDateTime::fromSecsSinceEpoch(beforeJump, Qt::UTC));
    if (transition.atUtc.isValid())
        return Instant::fromDateTime(transition.atUtc);
    return Instant::fromUnixSeconds(double(naive - offsetAfter));
}

Instant startOfDay(QDate date, const QTimeZone& zone)
{
    return resolve(date, 0, 0, 0, zone);
}

QDateTime localDateTime(Instant instant, const QTimeZone& zone)
{
    const auto ms = qint64(std::floor(instant.unixSeconds() * 1000.0));
    return QDateTime::fromMSecsSinceEpoch(ms, zone);
}

QDate dateOf(Instant instant, const QTimeZone& zone)
{
    return localDateTime(instant, zone).date();
}

double secondsIntoDay(Instant instant, const QTimeZone& zone)
{
    return instant - startOfDay(dateOf(instant, zone), zone);
}

} // namespace tarnwick::LocalTime
