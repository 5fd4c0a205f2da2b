#include "MeetingBriefs/BriefStartText.h"

#include "Support/DateTimeText.h"
#include "Support/LocalTime.h"

#include <cmath>
#include <cstdint>

namespace tarnwick::BriefStartText {

QString text(const Event& event, Instant now, const QTimeZone& zone, const QLocale& locale)
{
    if (!(event.end > now))
        return QStringLiteral("Ended");
    if (!(event.start > now))
        return QStringLiteral("Scheduled now");
    const QString time = DateTimeText::shortTime(event.start, zone, locale);
    const QDate today = LocalTime::dateOf(now, zone);
    const QDate day = LocalTime::dateOf(event.start, zone);
    if (day == today.addDays(1))
        return QStringLiteral("Tomorrow at ") + time;
    if (day == today) {
        const double seconds = event.start - now;
        if (seconds < 60)
            return QStringLiteral("In <1m");
        const auto minutes = std::int64_t(std::ceil(seconds / 60));
        if (minutes <= 59)
            return QStringLiteral("In %1m").arg(minutes);
        QString hours = QStringLiteral("In %1h").arg(minutes / 60);
        if (minutes % 60 != 0)
            hours += QStringLiteral(" %1m").arg(minutes % 60);
        return hours;
    }
    return DateTimeText::weekdayDayMonth(event.start, zone, locale) + QStringLiteral(" at ") + time;
}

} // namespace tarnwick::BriefStartText
