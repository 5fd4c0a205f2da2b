#pragma once

#include "DomainModel/Event.h"
#include "DomainModel/TimelineLayoutRecords.h"
#include "Support/Instant.h"

#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <vector>

namespace tarnwick::WorkdayEndMarker {

// A mark at the end of a working day. A weekday whose meetings run past the
// configured end gets two: the configured one, muted, and one at the end of
// the last meeting.
struct Boundary {
    Instant date;       // where the mark is drawn
    Instant configured; // the configured workday end of its day
    bool muted = false;

    bool operator==(const Boundary&) const = default;

    // "<configured as Unix seconds>:<muted>"; the two marks of a day differ.
    QString id() const;
    bool extended() const { return date != configured || muted; }
};

// The configured workday end (`minutes` after midnight, clamped to 00:00...
// 23:59) of every working day in the viewport, at most 32 days. The working
// week is the locale's (Qt keeps it there); the C locale's is Monday to
// Friday. A wall-clock end in a daylight-saving gap moves to the next
// existing time, a repeated one takes its first occurrence.
std::vector<Instant> dates(const Viewport& viewport, qint64 minutes, const QTimeZone& zone,
    const QLocale& weekLocale = QLocale::c());

// The marks inside the viewport, sorted by date. Every timed meeting that
// starts on a working day counts, even one after the configured end; the day
// before the viewport is looked at too, so a late meeting of the previous
// evening can push its mark into view. Context events never move a mark.
std::vector<Boundary> boundaries(const Viewport& viewport, const std::vector<Event>& events, qint64 minutes,
    const QTimeZone& zone, bool includeDeclined);

} // namespace tarnwick::WorkdayEndMarker
