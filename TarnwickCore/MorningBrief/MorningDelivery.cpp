#include "MorningBrief/MorningDelivery.h"

#include "Support/LocalTime.h"
#include "TimelineGeometry/MorningBrief.h"

namespace tarnwick::MorningDelivery {

QString key(Instant now, const QTimeZone& zone)
{
    return MorningBrief::dayKey(now, zone) + u'|' + QString::fromUtf8(zone.id());
}

bool due(Instant now, const QTimeZone& zone, int minutes, bool lowBattery, const std::optional<QString>& previousAttempt,
         const std::optional<QString>& publishedDay, const std::optional<QString>& publishedZone)
{
    const QDateTime local = LocalTime::localDateTime(now, zone);
    // 1. Minute of the local day.
    const int minuteOfDay = local.time().hour() * 60 + local.time().minute();
    // 2. Today's key.
    const QString today = key(now, zone);
    // 3. Low battery waits.
    if (lowBattery)
        return false;
    // 4. Monday to Friday only.
    if (local.date().dayOfWeek() > Qt::Friday)
        return false;
    // 5. Not before the cut-off minute.
    if (minuteOfDay < minutes)
        return false;
    // 6. Already reserved today.
    if (previousAttempt && *previousAttempt == today)
        return false;
    // 7. Already published today, in this zone.
    if (!publishedDay)
        return true;
    return *publishedDay + u'|' + publishedZone.value_or(QString()) != today;
}

} // namespace tarnwick::MorningDelivery
