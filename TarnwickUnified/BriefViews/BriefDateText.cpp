/*
 * Turns instants into display text: relative() walks a table of units, and the other functions
 * move the instant into the given zone before the locale formats it.
 */
#include "BriefViews/BriefDateText.h"

#include <cmath>

namespace tarnwick::BriefDateText {

QString relative(Instant date, Instant now)
{
    struct Unit {
        double seconds;
        const char* name;
    };
    // Largest first, because the loop returns at the first unit that fits at least once.
    static constexpr Unit units[] = {
        {365 * 86400.0, "yr."}, {30 * 86400.0, "mo."}, {7 * 86400.0, "wk."}, {86400.0, "day"}, {3600.0, "hr."}, {60.0, "min."}, {1.0, "sec."},
    };
    const double difference = now - date;
    const double magnitude = std::abs(difference);
    for (const Unit& unit : units) {
        // Rounds down: 7100 seconds is 1.97 hours and gives "1 hr. ago". Seconds are exempt from
        // the skip below, so a gap under one second gives "0 sec. ago".
        const auto count = static_cast<qint64>(std::floor(magnitude / unit.seconds));
        if (count < 1 && unit.seconds > 1.0)
            continue;
        QString name = QString::fromLatin1(unit.name);
        if (name == QStringLiteral("day") && count != 1)
            name = QStringLiteral("days");
        const QString amount = QString::number(count) + u' ' + name;
        return difference >= 0 ? amount + QStringLiteral(" ago") : QStringLiteral("in ") + amount;
    }
    return QStringLiteral("now");
}

QString shortDateTime(Instant date, const QTimeZone& zone, const QLocale& locale)
{
    return locale.toString(date.toDateTime().toTimeZone(zone), QLocale::ShortFormat);
}

QString fullDateTime(Instant date, const QTimeZone& zone, const QLocale& locale)
{
    return locale.toString(date.toDateTime().toTimeZone(zone), QLocale::LongFormat);
}

QString shortTime(Instant date, const QTimeZone& zone, const QLocale& locale)
{
    return locale.toString(date.toDateTime().toTimeZone(zone).time(), QLocale::ShortFormat);
}

QString date(Instant date, const QTimeZone& zone, const QLocale& locale)
{
    const QDate day = date.toDateTime().toTimeZone(zone).date();
    // A short pattern with a two-digit year is passed over for a fixed one with four digits; the
    // locale still supplies the month name.
    return locale.toString(day, locale.dateFormat(QLocale::ShortFormat).contains(QStringLiteral("yyyy"))
                                    ? locale.dateFormat(QLocale::ShortFormat)
                                    : QStringLiteral("d MMM yyyy"));
}

} // namespace tarnwick::BriefDateText
