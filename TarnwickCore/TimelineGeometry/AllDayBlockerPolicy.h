#pragma once

#include "DomainModel/Event.h"
#include "DomainModel/TimelineLayoutRecords.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace tarnwick {

// A stretch of the window with the all-day blockers in force over all of it.
struct AllDayBlockerSegment {
    Instant start; // never before the window's start
    Instant end;   // never after the window's end
    QStringList eventIDs; // sorted by code point
    double x = 0;
    double width = 0;

    bool operator==(const AllDayBlockerSegment&) const = default;

    // "<start>:<end>:" then "<UTF-8 length>:<id>" per id, times as Unix
    // seconds; the length prefix keeps the text unambiguous whatever the ids hold.
    QString id() const;
};

// All-day events never take a lane. Those the user is really blocked by (an
// all-day busy meeting, a day off) are shown as a banner along the strip.
namespace AllDayBlockerPolicy {

// Eligible, all-day, longer than zero, finite, busy and a meeting.
bool isBlocker(const Event& event);

// The blockers overlapping the window, in timeline order.
std::vector<Event> visible(const std::vector<Event>& events, const Viewport& viewport);

// The window cut at every blocker boundary; stretches without a blocker are
// left out and neighbours naming the same blockers are kept apart.
std::vector<AllDayBlockerSegment> segments(const std::vector<Event>& events, const Viewport& viewport, double width);

} // namespace AllDayBlockerPolicy

} // namespace tarnwick
