#pragma once

#include "DomainModel/Event.h"
#include "DomainModel/EventList.h"
#include "DomainModel/TimelineLayoutRecords.h"
#include "Support/Instant.h"

#include <QTimeZone>

#include <memory>
#include <optional>
#include <vector>

namespace tarnwick {

// What is known about one calendar day when it is shown outside the live
// strip. `day` and `end` bound the day as the zone sees it: 23 or 25 hours
// long on a daylight-saving change.
struct DaySummary {
    Instant day; // first instant of the day
    Instant end; // first instant of the next day
    EventList meetings; // timed meetings touching the day, in timeline order
    EventList blockers; // visible all-day blockers
    EventList context;  // timed context events touching the day, in timeline order

    bool operator==(const DaySummary&) const = default;

    Instant id() const { return day; }
    // Meetings and context interleaved in timeline order.
    std::vector<Event> timedEvents() const;
    // Timed events only: a day with just a blocker counts 0 but is not empty.
    int count() const;
    bool isEmpty() const;
    std::optional<Event> first() const;
};

// Day summaries and the windows in which a day is browsed and scrolled. All
// calendar arithmetic is Gregorian in the zone passed in, never the machine's.
namespace DayOverview {

DaySummary summary(const std::vector<Event>& events, Instant day, const QTimeZone& zone, bool includeDeclined);
// The day holding `day` and the `count` - 1 days after it, as `summary`
// gives each, the events read once for all of them.
std::vector<DaySummary> summaries(const std::vector<Event>& events, Instant day, int count, const QTimeZone& zone,
    bool includeDeclined);
// The same, the summaries pointing into the shared list instead of copying.
std::vector<DaySummary> summaries(const std::shared_ptr<const std::vector<Event>>& events, Instant day, int count,
    const QTimeZone& zone, bool includeDeclined);

// Tomorrow, the day after and the third day; never today.
std::vector<DaySummary> nextThree(const std::vector<Event>& events, Instant now, const QTimeZone& zone,
    bool includeDeclined);

// The first timed meeting of the seven days after today; today's are never it.
std::optional<Event> nextMeeting(const std::vector<Event>& events, Instant now, const QTimeZone& zone);

// Three preview columns on a Friday (to show the weekend and Monday), else two.
int previewDayCount(Instant now, const QTimeZone& zone);

// Nothing still to come or in progress today, all-day blockers included.
bool todayFinished(const std::vector<Event>& events, Instant now, const QTimeZone& zone);

// The window of a browsed day: at least 30 minutes, starting no earlier than
// the first event (or midnight) and no later than needed to show the end of
// the last one, never past the day's end.
Viewport viewport(const DaySummary& summary, std::optional<Instant> start, int minutes);

// The window of today, kept between the earliest of a started meeting and
// the live anchor (the live start, or 15 minutes before now) and the point
// that shows the end of the last event. At least 60 s long; not cut at midnight.
Viewport todayViewport(const std::vector<Event>& events, Instant now, Instant start, double duration,
    const QTimeZone& zone, bool includeDeclined);
Viewport todayViewport(const DaySummary& summary, Instant now, Instant start, double duration,
    std::optional<Instant> liveStart);

// How far, 0...1, the window has been scrolled through the day's timed events.
double progress(const DaySummary& summary, const Viewport& viewport);

} // namespace DayOverview

} // namespace tarnwick
