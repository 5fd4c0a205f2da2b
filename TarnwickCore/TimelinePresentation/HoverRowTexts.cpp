/*
 * Builds the short texts for one meeting from its times, its state and the current moment. `day`
 * and `date` both branch on `dayOffset`, so they agree on what counts as today, while `time` uses
 * only the event itself and `duration`.
 */
#include "TimelinePresentation/HoverRowTexts.h"

#include "Support/LocalTime.h"
#include "TimelineGeometry/TimelineEngine.h"
#include "TimelinePresentation/DateWords.h"

#include <cmath>

namespace tarnwick::HoverRowTexts {

QString duration(double seconds)
{
    // Rounding up comes before the split into hours: 61 seconds give "2 min", and 3541 seconds
    // give 60 minutes, hence "1h".
    const qint64 minutes = seconds > 0 ? qint64(std::ceil(seconds / 60)) : 0;
    if (minutes < 60)
        return QString::number(minutes) + QStringLiteral(" min");
    const qint64 hours = minutes / 60;
    const qint64 rest = minutes % 60;
    if (rest == 0)
        return QString::number(hours) + QLatin1Char('h');
    return QString::number(hours) + QStringLiteral("h ") + QString::number(rest) + QLatin1Char('m');
}

int dayOffset(Instant start, Instant now, const QTimeZone& zone)
{
    // Counts calendar days, not spans of 24 hours: from 23:30 to 00:15 the next day is 1.
    return int(LocalTime::dateOf(now, zone).daysTo(LocalTime::dateOf(start, zone)));
}

QString day(const Event& event, Instant now, const QTimeZone& zone, const QLocale& locale, const QStringList& nextIDs)
{
    const int offset = dayOffset(event.start, now, zone);
    // Cancelled is tested first, so it wins over every word about time.
    if (event.cancelled)
        return QStringLiteral("Cancelled");
    if (event.allDay && offset == 0)
        return QStringLiteral("Today");
    // The start counts as running and the end does not, so an event of zero length is never
    // "Scheduled now".
    if (event.eligible() && event.start <= now && now < event.end) {
        if (offset == 0)
            return QStringLiteral("Scheduled now");
        // For an event begun on another day `date` gives its start date, not a countdown, so the
        // time left goes here.
        return QStringLiteral("Scheduled now · ") + TimelineEngine::countdown(event.end - now) + QStringLiteral(" left");
    }
    switch (offset) {
    case 0:
        // Also reached by today's events that have ended or are not eligible; they get an empty
        // text unless listed as next.
        return nextIDs.contains(event.id) ? QStringLiteral("Next") : QString();
    case 1:
        return QStringLiteral("Tomorrow");
    case -1:
        return QStringLiteral("Yesterday");
    default:
        return DateWords::weekday(event.start, zone, locale, false);
    }
}

QString date(const Event& event, Instant now, const QTimeZone& zone, const QLocale& locale)
{
    if (event.cancelled || event.allDay || dayOffset(event.start, now, zone) != 0)
        return DateWords::shortDate(event.start, zone, locale);
    if (now < event.start)
        return QStringLiteral("Starts in ") + TimelineEngine::countdown(event.start - now);
    if (now < event.end)
        return TimelineEngine::countdown(event.end - now) + QStringLiteral(" left");
    return QStringLiteral("Ended");
}

QString time(const Event& event, const QTimeZone& zone)
{
    QString text;
    if (event.allDay)
        text = QStringLiteral("All day");
    else if (event.start == event.end)
        text = DateWords::time(event.start, zone) + QStringLiteral(" · Reminder");
    else
        text = DateWords::time(event.start, zone) + QStringLiteral(" – ") + DateWords::time(event.end, zone)
            + QStringLiteral(" · ") + duration(event.end - event.start);
    // Appended last, so it can follow any of the three forms.
    if (event.attendance == Attendance::declined)
        text += QStringLiteral(" · Declined");
    return text;
}

} // namespace tarnwick::HoverRowTexts
