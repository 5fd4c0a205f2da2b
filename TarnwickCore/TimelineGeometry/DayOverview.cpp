#include "TimelineGeometry/DayOverview.h"

#include "Support/LocalTime.h"
#include "TimelineGeometry/AllDayBlockerPolicy.h"
#include "TimelineGeometry/TimelineEngine.h"
#include "TimelineGeometry/TimelineSweep_p.h"

#include <algorithm>
#include <cmath>

namespace tarnwick {

namespace {

// Half-open: an event touching a boundary only does not belong to the day,
// but a zero-length event at midnight belongs to the day it opens.
bool touches(const Event& event, Instant from, Instant to)
{
    if (event.start == event.end)
        return from <= event.start && event.start < to;
    return event.start < to && event.end > from;
}

Instant latestEnd(const std::vector<Event>& events, Instant fallback)
{
    if (events.empty())
        return fallback;
    Instant latest = events.front().end;
    for (const Event& event : events)
        latest = max(latest, event.end);
    return latest;
}

// The window of a day that holds only all-day blockers: the requested stretch,
// kept inside the day.
Viewport blockerOnlyWindow(const DaySummary& summary, Instant requested, double duration)
{
    const double length = std::min(duration, summary.end - summary.day);
    Instant start = max(requested, summary.day);
    start = min(start, summary.end - length);
    return {.start = start, .end = start + length};
}

} // namespace

std::vector<Event> DaySummary::timedEvents() const
{
    std::vector<Event> events = meetings;
    events.insert(events.end(), context.begin(), context.end());
    std::stable_sort(events.begin(), events.end(), TimelineEngine::ordered);
    return events;
}

int DaySummary::count() const
{
    return int(meetings.size() + context.size());
}

bool DaySummary::isEmpty() const
{
    return meetings.empty() && context.empty() && blockers.empty();
}

std::optional<Event> DaySummary::first() const
{
    auto events = timedEvents();
    if (events.empty())
        return std::nullopt;
    return std::move(events.front());
}

namespace DayOverview {

namespace {

// The summary of each date, as `summary` gives it, the events read once.
// With `shared`, the list `events` is, the summaries point into it.
std::vector<DaySummary> summariesOf(const std::vector<Event>& events,
    const std::shared_ptr<const std::vector<Event>>& shared, const std::vector<QDate>& dates, const QTimeZone& zone,
    bool includeDeclined)
{
    const auto list = [&](TimelineSweep::EventRefs picked) {
        return shared ? EventList(shared, std::move(picked)) : EventList(TimelineSweep::copies(picked));
    };
    struct Day {
        Instant from;
        Instant to;
        TimelineSweep::EventRefs timed;
        TimelineSweep::EventRefs blockers;
    };
    std::vector<Day> days;
    days.reserve(dates.size());
    for (const QDate& date : dates)
        days.push_back({.from = LocalTime::startOfDay(date, zone), .to = LocalTime::startOfDay(date.addDays(1), zone)});

    // One pass over the events for all the days; each day's share is sorted
    // on its own, which gives the order sorting them all would.
    for (const Event& event : events) {
        if (AllDayBlockerPolicy::isBlocker(event)) {
            for (Day& d : days) {
                if (event.start < d.to && event.end > d.from)
                    d.blockers.push_back(&event);
            }
        } else if (!event.allDay && TimelineSweep::kept(event, true, nullptr, includeDeclined)) {
            for (Day& d : days) {
                if (touches(event, d.from, d.to))
                    d.timed.push_back(&event);
            }
        }
    }

    std::vector<DaySummary> result;
    result.reserve(days.size());
    for (Day& d : days) {
        // The lists summarised are mostly the presented ones, already in order.
        TimelineSweep::sortTimeline(d.timed, TimelineEngine::ListOrder::likelyTimeline);
        TimelineSweep::sortTimeline(d.blockers, TimelineEngine::ListOrder::likelyTimeline);
        TimelineSweep::EventRefs meetings;
        TimelineSweep::EventRefs context;
        for (const Event* event : d.timed)
            (event->category == Category::meeting ? meetings : context).push_back(event);
        result.push_back({.day = d.from, .end = d.to, .meetings = list(std::move(meetings)),
            .blockers = list(std::move(d.blockers)), .context = list(std::move(context))});
    }
    return result;
}

// The day holding `day`, then the days after it as `nextThree` finds them.
std::vector<QDate> daysFrom(Instant day, int count, const QTimeZone& zone)
{
    const QDate first = LocalTime::dateOf(day, zone);
    std::vector<QDate> dates{first};
    for (int n = 1; n < count; ++n)
        dates.push_back(LocalTime::dateOf(LocalTime::startOfDay(first.addDays(n), zone), zone));
    return dates;
}

} // namespace

DaySummary summary(const std::vector<Event>& events, Instant day, const QTimeZone& zone, bool includeDeclined)
{
    return std::move(summariesOf(events, nullptr, {LocalTime::dateOf(day, zone)}, zone, includeDeclined).front());
}

std::vector<DaySummary> summaries(const std::vector<Event>& events, Instant day, int count, const QTimeZone& zone,
    bool includeDeclined)
{
    if (count <= 0)
        return {};
    return summariesOf(events, nullptr, daysFrom(day, count, zone), zone, includeDeclined);
}

std::vector<DaySummary> summaries(const std::shared_ptr<const std::vector<Event>>& events, Instant day, int count,
    const QTimeZone& zone, bool includeDeclined)
{
    if (count <= 0 || !events)
        return {};
    return summariesOf(*events, events, daysFrom(day, count, zone), zone, includeDeclined);
}

std::vector<DaySummary> nextThree(const std::vector<Event>& events, Instant now, const QTimeZone& zone,
    bool includeDeclined)
{
    std::vector<QDate> dates = daysFrom(now, 4, zone);
    dates.erase(dates.begin());
    return summariesOf(events, nullptr, dates, zone, includeDeclined);
}

std::optional<Event> nextMeeting(const std::vector<Event>& events, Instant now, const QTimeZone& zone)
{
    const QDate today = LocalTime::dateOf(now, zone);
    const Instant from = LocalTime::startOfDay(today.addDays(1), zone);
    const Instant until = LocalTime::startOfDay(today.addDays(8), zone);
    // Only the few meetings of the week are sorted, and none is copied but the one.
    TimelineSweep::EventRefs meetings;
    for (const Event& event : events) {
        if (!event.allDay && event.category == Category::meeting && event.end >= event.start && event.start >= from
            && event.start < until && TimelineSweep::kept(event, true, nullptr, false))
            meetings.push_back(&event);
    }
    TimelineSweep::sortTimeline(meetings);
    if (meetings.empty())
        return std::nullopt;
    return *meetings.front();
}

int previewDayCount(Instant now, const QTimeZone& zone)
{
    return LocalTime::dateOf(now, zone).dayOfWeek() == Qt::Friday ? 3 : 2;
}

bool todayFinished(const std::vector<Event>& events, Instant now, const QTimeZone& zone)
{
    const DaySummary today = summary(events, now, zone, false);
    for (const Event& event : today.timedEvents()) {
        if (event.end > now || event.start >= now)
            return false;
    }
    for (const Event& blocker : today.blockers) {
        if (blocker.start <= now && now < blocker.end)
            return false;
    }
    return true;
}

Viewport viewport(const DaySummary& summary, std::optional<Instant> start, int minutes)
{
    const double duration = double(std::max(minutes, 30)) * 60;
    const auto events = summary.timedEvents();
    if (events.empty() && !summary.blockers.empty())
        return blockerOnlyWindow(summary, start.value_or(summary.day), duration);

    const Instant anchor = max(events.empty() ? summary.day : events.front().start, summary.day);
    const Instant lastEnd = min(latestEnd(events, anchor), summary.end);
    const Instant latest = max(lastEnd - duration, anchor);
    Instant s = max(start.value_or(anchor), anchor);
    s = min(s, latest);
    return {.start = s, .end = min(s + duration, summary.end)};
}

Viewport todayViewport(const std::vector<Event>& events, Instant now, Instant start, double duration,
    const QTimeZone& zone, bool includeDeclined)
{
    return todayViewport(summary(events, now, zone, includeDeclined), now, start, duration, std::nullopt);
}

Viewport todayViewport(const DaySummary& summary, Instant now, Instant start, double duration,
    std::optional<Instant> liveStart)
{
    duration = std::isnan(duration) ? 60 : std::max(duration, 60.0);
    const auto events = summary.timedEvents();
    if (events.empty() && !summary.blockers.empty())
        return blockerOnlyWindow(summary, start, duration);

    // The same 15-minute lead as the live strip's window.
    const Instant liveAnchor = liveStart.value_or(now - 900);
    const auto started = std::find_if(events.begin(), events.end(), [&](const Event& e) { return e.start < now; });
    const Instant candidate = started != events.end() ? max(started->start, summary.day) : liveAnchor;
    const Instant lower = min(liveAnchor, candidate);
    const Instant lastEnd = min(latestEnd(events, now), summary.end);
    const Instant upper = max(lastEnd - duration, liveAnchor);
    Instant s = max(start, lower);
    s = min(s, upper);
    return {.start = s, .end = s + duration};
}

double progress(const DaySummary& summary, const Viewport& viewport)
{
    const auto events = summary.timedEvents();
    if (events.empty())
        return 0;
    const Instant firstStart = max(events.front().start, summary.day);
    const Instant lastEnd = min(latestEnd(events, firstStart), summary.end);
    const double range = (lastEnd - firstStart) - (viewport.end - viewport.start);
    if (!(range > 0))
        return 0;
    const double p = (viewport.start - firstStart) / range;
    return std::isnan(p) ? 0 : std::clamp(p, 0.0, 1.0);
}

} // namespace DayOverview

} // namespace tarnwick
