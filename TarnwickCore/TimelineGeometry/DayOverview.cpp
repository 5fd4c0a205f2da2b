#include "TimelineGeometry/DayOverview.h"

#include "Support/LocalTime.h"
#include "TimelineGeometry/AllDayBlockerPolicy.h"
#include "TimelineGeometry/TimelineEngine.h"

#include <algorithm>
#include <cmath>

namespace tarnwick {

namespace {

std::vector<Event> eligible(const std::vector<Event>& events, bool includeDeclined)
{
    return TimelineEngine::filtered(events, true, {}, includeDeclined);
}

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

DaySummary summary(const std::vector<Event>& events, Instant day, const QTimeZone& zone, bool includeDeclined)
{
    const QDate date = LocalTime::dateOf(day, zone);
    const Instant from = LocalTime::startOfDay(date, zone);
    const Instant to = LocalTime::startOfDay(date.addDays(1), zone);

    DaySummary result{.day = from, .end = to};
    for (const Event& event : eligible(events, includeDeclined)) {
        if (event.allDay || !touches(event, from, to))
            continue;
        (event.category == Category::meeting ? result.meetings : result.context).push_back(event);
    }
    result.blockers = AllDayBlockerPolicy::visible(events, Viewport{.start = from, .end = to});
    return result;
}

std::vector<DaySummary> nextThree(const std::vector<Event>& events, Instant now, const QTimeZone& zone,
    bool includeDeclined)
{
    const QDate today = LocalTime::dateOf(now, zone);
    std::vector<DaySummary> days;
    for (int n = 1; n <= 3; ++n)
        days.push_back(summary(events, LocalTime::startOfDay(today.addDays(n), zone), zone, includeDeclined));
    return days;
}

std::optional<Event> nextMeeting(const std::vector<Event>& events, Instant now, const QTimeZone& zone)
{
    const QDate today = LocalTime::dateOf(now, zone);
    const Instant from = LocalTime::startOfDay(today.addDays(1), zone);
    const Instant until = LocalTime::startOfDay(today.addDays(8), zone);
    for (const Event& event : eligible(events, false)) {
        if (!event.allDay && event.category == Category::meeting && event.end >= event.start && event.start >= from
            && event.start < until)
            return event;
    }
    return std::nullopt;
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
