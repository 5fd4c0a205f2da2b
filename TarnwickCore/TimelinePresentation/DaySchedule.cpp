#include "TimelinePresentation/DaySchedule.h"

#include "Support/LocalTime.h"
#include "TimelinePresentation/DateWords.h"

#include <algorithm>

namespace tarnwick::DaySchedule {

namespace {

Instant startOfDayAfter(Instant now, const QTimeZone& zone, int days)
{
    return LocalTime::startOfDay(LocalTime::dateOf(now, zone).addDays(days), zone);
}

} // namespace

Instant startOfToday(Instant now, const QTimeZone& zone) { return startOfDayAfter(now, zone, 0); }

std::vector<DaySummary> daySummaries(const std::vector<Event>& events, Instant now, const QTimeZone& zone,
    bool includeDeclined)
{
    return DayOverview::summaries(events, now, 4, zone, includeDeclined);
}

std::vector<DaySummary> daySummaries(const std::shared_ptr<const std::vector<Event>>& events, Instant now,
    const QTimeZone& zone, bool includeDeclined)
{
    return DayOverview::summaries(events, now, 4, zone, includeDeclined);
}

std::vector<DaySummary> upcoming(const std::vector<DaySummary>& summaries, Instant now, const QTimeZone& zone)
{
    if (summaries.empty())
        return {};
    const auto count = std::min<std::size_t>(summaries.size() - 1, std::size_t(DayOverview::previewDayCount(now, zone)));
    return {summaries.begin() + 1, summaries.begin() + 1 + std::ptrdiff_t(count)};
}

std::optional<Instant> upNextDay(const std::optional<Event>& upNext, const QTimeZone& zone)
{
    if (!upNext)
        return std::nullopt;
    return startOfToday(upNext->start, zone);
}

std::optional<DaySummary> previewDaySummary(std::optional<Instant> previewDay,
    const std::vector<DaySummary>& summaries, const std::vector<Event>& events, const QTimeZone& zone,
    bool includeDeclined)
{
    if (!previewDay)
        return std::nullopt;
    const auto cached = std::find_if(summaries.begin(), summaries.end(),
        [&](const DaySummary& summary) { return summary.day == *previewDay; });
    if (cached != summaries.end())
        return *cached;
    return DayOverview::summary(events, *previewDay, zone, includeDeclined);
}

std::optional<DaySummary> emptyPreview(const std::optional<DaySummary>& preview)
{
    if (preview && preview->isEmpty())
        return preview;
    return std::nullopt;
}

bool showsLastKnownSchedule(bool demo, std::optional<Instant> lastRead, const QString& readState)
{
    if (demo || !lastRead)
        return false;
    return readState != QLatin1String("Calendar ready");
}

bool upcomingWeekLoaded(bool demo, Instant now, const QTimeZone& zone, const std::optional<Viewport>& loadedRange)
{
    if (demo)
        return true;
    if (!loadedRange)
        return false;
    return loadedRange->start <= startOfDayAfter(now, zone, 1) && loadedRange->end >= startOfDayAfter(now, zone, 8);
}

QString emptyDayStatusText(bool lastKnown, const std::vector<Event>& eligibleEvents, Instant now,
    const QTimeZone& zone)
{
    if (lastKnown)
        return QStringLiteral("Last-known schedule");
    const Instant dayStart = startOfToday(now, zone);
    const Instant dayEnd = startOfDayAfter(now, zone, 1);
    const bool allDayToday = std::any_of(eligibleEvents.begin(), eligibleEvents.end(), [&](const Event& event) {
        return event.allDay && event.start < dayEnd && event.end > dayStart;
    });
    return allDayToday ? QStringLiteral("No meetings today") : QStringLiteral("No events today");
}

QString upcomingEmptyStatusText(bool lastKnown, bool weekLoaded)
{
    if (lastKnown)
        return QStringLiteral("None in saved schedule");
    return weekLoaded ? QStringLiteral("None in next 7 days") : QStringLiteral("Schedule updating");
}

QString upNextHeading(bool lastKnown, std::optional<Instant> upNextDay, const QTimeZone& zone, const QLocale& locale)
{
    QString heading = lastKnown ? QStringLiteral("Last known") : QStringLiteral("Up next");
    if (upNextDay)
        heading += QStringLiteral(" · ") + DateWords::weekday(*upNextDay, zone, locale, false);
    return heading;
}

QString upcomingHelpText(bool lastKnown, bool weekLoaded, const std::optional<Event>& upNext, const QTimeZone& zone,
    const QLocale& locale)
{
    if (!upNext) {
        if (lastKnown)
            return QStringLiteral("No upcoming timed meetings in the last-known schedule. Refresh to verify.");
        if (weekLoaded)
            return QStringLiteral(
                "No upcoming timed meetings found in the next seven calendar days in selected calendars.");
        return QStringLiteral(
            "The upcoming schedule is updating; the next seven calendar days have not all been checked.");
    }
    QString text = upNextHeading(lastKnown, upNextDay(upNext, zone), zone, locale) + QStringLiteral(", ")
        + DateWords::fullDate(upNext->start, zone, locale) + QStringLiteral(", ") + DateWords::time(upNext->start, zone)
        + QLatin1Char(' ') + upNext->title;
    if (lastKnown)
        text += QStringLiteral(". Last-known schedule; refresh to verify.");
    return text;
}

} // namespace tarnwick::DaySchedule
