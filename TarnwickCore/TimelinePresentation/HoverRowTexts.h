#pragma once

#include "DomainModel/Event.h"

#include <QLocale>
#include <QStringList>
#include <QTimeZone>

// The words the hover bubble shows for one meeting: its time line, its day
// word and its date or countdown. Gregorian days in the zone given.
namespace tarnwick::HoverRowTexts {

// "45 min", "2h", "1h 30m"; minutes rounded up, a negative span is 0 min.
QString duration(double seconds);

// Days from the start of today to the start of the event's day.
int dayOffset(Instant start, Instant now, const QTimeZone& zone);

// "Cancelled", "Today", "Scheduled now" (with the time left on a meeting that
// began on another day), "Next", "Tomorrow", "Yesterday", a weekday, or empty.
// `nextIDs` are the ids of the next meetings among the eligible events.
QString day(const Event& event, Instant now, const QTimeZone& zone, const QLocale& locale, const QStringList& nextIDs);

// "Starts in 12m", "12m left" or "Ended" for today's timed events; the start
// date ("Tue 7 May 2024") for every other event.
QString date(const Event& event, Instant now, const QTimeZone& zone, const QLocale& locale);

// "09:00 – 10:30 · 1h 30m", "09:00 · Reminder" or "All day", then
// " · Declined" when the user declined.
QString time(const Event& event, const QTimeZone& zone);

} // namespace tarnwick::HoverRowTexts
