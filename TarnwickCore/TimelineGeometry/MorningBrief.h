#pragma once

#include "DomainModel/Event.h"
#include "DomainModel/Settings.h"
#include "DomainModel/TimelineLayoutRecords.h"
#include "Support/Instant.h"

#include <QLocale>
#include <QSet>
#include <QString>
#include <QTimeZone>
#include <QtGlobal>

#include <functional>
#include <optional>
#include <vector>

// The day rules behind the morning brief: which events count for the
// morning, when the shortcut beside the now line stops being offered, the
// key of a day's morning state, and the small texts of the morning panel.
// Calendar arithmetic is Gregorian in the zone passed in.
namespace tarnwick::MorningBrief {

// The morning-brief shortcut beside the now line hides at 10:00 at the latest.
inline constexpr qint64 latestShortcutMinutes = Settings::latestMorningBriefCutoffMinutes;

// Today's events that are not cancelled or declined, last longer than no
// time and touch the day, in timeline order. The same meeting seen in two
// calendars (same calendar UID, or same first conference link, and same
// times) counts once.
std::vector<Event> events(const std::vector<Event>& events, Instant now, const QTimeZone& zone);
// The same, moving the kept events out of a list the caller gives up.
std::vector<Event> events(std::vector<Event>&& events, Instant now, const QTimeZone& zone);
// The same, as pointers into what `events` points to.
std::vector<const Event*> eventRefs(const std::vector<const Event*>& events, Instant now, const QTimeZone& zone);

// The earlier of today's cutoff (clamped to 00:00...10:00) and the start of
// the first timed morning meeting. May lie before `now`.
Instant boundary(const std::vector<Event>& events, Instant now, const QTimeZone& zone, qint64 cutoffMinutes);

// "yyyy-mm-dd" of the day holding the date in the zone.
QString dayKey(Instant date, const QTimeZone& zone);

// The first word of the user's own attendee name, when every entry marked
// as the user agrees on one plausible word.
std::optional<QString> firstName(const QList<Attendee>& attendees);

// "Friday, 11 December" in English; other languages arrange full weekday,
// day and full month their own way.
QString dateLabel(Instant date, const QTimeZone& zone, const QLocale& locale);

// One sentence about the day's first meeting or its interviews.
QString takeaway(const std::vector<Event>& events, const QSet<QString>& briefIDs, Instant now,
    const std::function<QString(Instant)>& formatTime);

// Length of the union of the timed meetings, inside `within` when given, so
// overlapping meetings count once.
double bookedSeconds(const std::vector<Event>& events, std::optional<Viewport> within = std::nullopt);

} // namespace tarnwick::MorningBrief
