#pragma once

#include "DomainModel/Event.h"
#include "DomainModel/TimelineLayoutRecords.h"
#include "TimelineGeometry/DayOverview.h"

#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <optional>
#include <vector>

namespace tarnwick {

// The coming schedule in a few phrases: the summaries of today and the next
// days, the up-next meeting and the status, heading and help texts of the
// next-days overview. Gregorian days in the zone given.
namespace DaySchedule {

Instant startOfToday(Instant now, const QTimeZone& zone);

// Today, then the three days after it.
std::vector<DaySummary> daySummaries(const std::vector<Event>& events, Instant now, const QTimeZone& zone,
    bool includeDeclined);
// The same, pointing into the shared list instead of copying.
std::vector<DaySummary> daySummaries(const std::shared_ptr<const std::vector<Event>>& events, Instant now,
    const QTimeZone& zone, bool includeDeclined);
// The days that can be previewed: three after a Friday, else two.
std::vector<DaySummary> upcoming(const std::vector<DaySummary>& summaries, Instant now, const QTimeZone& zone);

std::optional<Instant> upNextDay(const std::optional<Event>& upNext, const QTimeZone& zone);

// Taken from the summaries when the day is among them, else built afresh
// (a day a week ahead).
std::optional<DaySummary> previewDaySummary(std::optional<Instant> previewDay,
    const std::vector<DaySummary>& summaries, const std::vector<Event>& events, const QTimeZone& zone,
    bool includeDeclined);
std::optional<DaySummary> emptyPreview(const std::optional<DaySummary>& preview);

// Events from an earlier read that the latest read did not confirm.
bool showsLastKnownSchedule(bool demo, std::optional<Instant> lastRead, const QString& readState);
// All seven calendar days after today are loaded.
bool upcomingWeekLoaded(bool demo, Instant now, const QTimeZone& zone, const std::optional<Viewport>& loadedRange);

QString emptyDayStatusText(bool lastKnown, const std::vector<Event>& eligibleEvents, Instant now,
    const QTimeZone& zone);
QString upcomingEmptyStatusText(bool lastKnown, bool weekLoaded);
QString upNextHeading(bool lastKnown, std::optional<Instant> upNextDay, const QTimeZone& zone, const QLocale& locale);
QString upcomingHelpText(bool lastKnown, bool weekLoaded, const std::optional<Event>& upNext, const QTimeZone& zone,
    const QLocale& locale);

} // namespace DaySchedule

} // namespace tarnwick
