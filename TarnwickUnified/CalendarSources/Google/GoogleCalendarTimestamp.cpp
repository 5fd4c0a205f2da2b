#include "CalendarSources/Google/GoogleCalendarTimestamp.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

#include <array>
#include <set>

namespace tarnwick::GoogleCalendarTimestamp {

namespace {

// No text of the accepted shape is longer than 35 characters; the guard keeps
// hostile input away from the pattern.
constexpr qsizetype longestText = 64;
constexpr qint64 searchWindow = 172800; // two days: wider than any zone offset

const QRegularExpression& shape()
{
    // Anchored at the very end: "$" would also accept a final line break.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral(
        "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(\\.[0-9]{1,9})?(Z|[+-][0-9]{2}:[0-9]{2})?")));
    return pattern;
}

struct CivilFields {
    int year, month, day, hour, minute, second;
};

std::optional<CivilFields> civilFields(QStringView head)
{
    std::array<int, 6> numbers{};
    std::size_t count = 0;
    qsizetype pieceStart = 0;
    for (qsizetype i = 0; i <= head.size(); ++i) {
        if (i < head.size() && head[i] != u'-' && head[i] != u'T' && head[i] != u':')
            continue;
        if (i > pieceStart) {
            if (count == numbers.size())
                return std::nullopt;
            bool ok = false;
            numbers[count++] = head.mid(pieceStart, i - pieceStart).toInt(&ok, 10);
            if (!ok)
                return std::nullopt;
        }
        pieceStart = i + 1;
    }
    if (count != numbers.size())
        return std::nullopt;
    const CivilFields fields{numbers[0], numbers[1], numbers[2], numbers[3], numbers[4], numbers[5]};
    const bool inRange = fields.year >= 1 && fields.year <= 9999 && fields.month >= 1 && fields.month <= 12
        && fields.day >= 1 && fields.day <= 31 && fields.hour >= 0 && fields.hour <= 23 && fields.minute >= 0
        && fields.minute <= 59 && fields.second >= 0 && fields.second <= 59;
    if (!inRange)
        return std::nullopt;
    return fields;
}

// The fields read as a UTC time, in seconds since 1970; none for a day that
// does not exist (QDate refuses the 31st of April and a 29th of February
// outside leap years rather than rolling over).
std::optional<qint64> utcReading(const CivilFields& fields)
{
    const QDate date(fields.year, fields.month, fields.day);
    if (!date.isValid())
        return std::nullopt;
    return QDateTime(date, QTime(0, 0), Qt::UTC).toSecsSinceEpoch() + fields.hour * 3600 + fields.minute * 60
        + fields.second;
}

qint64 offsetAt(const QTimeZone& zone, qint64 unixSeconds)
{
    return zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(unixSeconds, Qt::UTC));
}

// The one instant whose wall-clock reading in `zone` is `wallClock` (the
// reading written as if it were UTC); none when the reading is skipped or
// shown twice. Every offset the zone uses near the reading is tried: an
// instant matches when the offset in force at it is the one that was assumed.
std::optional<qint64> uniqueInstant(qint64 wallClock, const QTimeZone& zone)
{
    const qint64 from = wallClock - searchWindow;
    const qint64 to = wallClock + searchWindow;
    std::set<qint64> offsets{offsetAt(zone, from)};
    for (const auto& transition :
        zone.transitions(QDateTime::fromSecsSinceEpoch(from, Qt::UTC), QDateTime::fromSecsSinceEpoch(to, Qt::UTC)))
        offsets.insert(transition.offsetFromUtc);

    std::set<qint64> matches;
    for (const qint64 offset : offsets) {
        const qint64 candidate = wallClock - offset;
        if (candidate >= from && offsetAt(zone, candidate) == offset)
            matches.insert(candidate);
    }
    if (matches.size() != 1)
        return std::nullopt;
    return *matches.begin();
}

Instant instantAt(qint64 unixSeconds, double fraction)
{
    return Instant{double(unixSeconds - qint64(Instant::unixOffset)) + fraction};
}

} // namespace

std::optional<Instant> parse(const QString& text, const std::optional<QString>& timeZone)
{
    // 1. Length guard, before any pattern matching.
    if (text.toUtf8().size() > longestText)
        return std::nullopt;
    // 2. Shape.
    if (!shape().match(text).hasMatch())
        return std::nullopt;
    // 3. Fields.
    const auto fields = civilFields(QStringView(text).left(19));
    if (!fields)
        return std::nullopt;
    // 4. The civil check and the UTC reading.
    const auto reading = utcReading(*fields);
    if (!reading)
        return std::nullopt;

    // 5. Tail: the fraction, then the zone.
    const QStringView tail = QStringView(text).mid(19);
    qsizetype zoneStart = tail.size();
    for (qsizetype i = 0; i < tail.size(); ++i) {
        if (tail[i] == u'Z' || tail[i] == u'+' || tail[i] == u'-') {
            zoneStart = i;
            break;
        }
    }
    const QStringView fractionText = tail.left(zoneStart);
    const QStringView zone = tail.mid(zoneStart);

    // 6. Fraction of a second, in the C locale (".250" reads as 0.25).
    double fraction = 0;
    if (!fractionText.isEmpty()) {
        bool ok = false;
        const double value = (u'0' + fractionText.toString()).toDouble(&ok);
        fraction = ok ? value : 0;
    }

    // 7. UTC.
    if (zone == u"Z")
        return instantAt(*reading, fraction);

    // 8. A numeric offset.
    if (!zone.isEmpty()) {
        const auto parts = zone.mid(1).split(u':', Qt::SkipEmptyParts);
        if (parts.size() != 2)
            return std::nullopt;
        bool hoursOK = false;
        bool minutesOK = false;
        const int hours = parts[0].toInt(&hoursOK, 10);
        const int minutes = parts[1].toInt(&minutesOK, 10);
        if (!hoursOK || !minutesOK || hours < 0 || hours > 23 || minutes < 0 || minutes > 59)
            return std::nullopt;
        const qint64 offset = hours * 3600 + minutes * 60;
        const qint64 sign = zone.front() == u'-' ? -1 : 1;
        return instantAt(*reading - sign * offset, fraction);
    }

    // 9. A wall-clock time in the named zone.
    // An empty identifier would give Qt's system zone.
    if (!timeZone || timeZone->isEmpty())
        return std::nullopt;
    const QTimeZone named(timeZone->toUtf8());
    if (!named.isValid())
        return std::nullopt;
    const auto found = uniqueInstant(*reading, named);
    if (!found)
        return std::nullopt;
    return instantAt(*found, fraction);
}

} // namespace tarnwick::GoogleCalendarTimestamp
