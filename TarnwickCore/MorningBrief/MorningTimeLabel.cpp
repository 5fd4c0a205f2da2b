/*
 * Formats a time for display, adding day and month unless it falls on the current day.
 */
#include "MorningBrief/MorningTimeLabel.h"

#include <QDateTime>
#include <QLocale>

namespace tarnwick {

QString morningTimeLabel(Instant date, Instant now, const QTimeZone& zone)
{
    const QDateTime local = date.toDateTime().toTimeZone(zone);
    // Both sides are converted to the zone first: at UTC+1, 23:30 UTC and 00:30 UTC the next day
    // share a date.
    const bool today = local.date() == now.toDateTime().toTimeZone(zone).date();
    const QLocale british(QLocale::English, QLocale::UnitedKingdom);
    return british.toString(local, today ? QStringLiteral("HH:mm") : QStringLiteral("d MMM · HH:mm"));
}

} // namespace tarnwick
