// The status line, join targets and busy time of the timeline engine.

#include "TimelineGeometry/AllDayBlockerPolicy.h"
#include "TimelineGeometry/TimelineEngine.h"
#include "TimelineGeometry/TimelineSweep_p.h"

#include <algorithm>
#include <cmath>

namespace tarnwick::TimelineEngine {

using TimelineSweep::EventRefs;

namespace {

constexpr double launchLead = 300;    // the join action targets the next meeting this early
constexpr double shortGapLimit = 600; // gaps from here on are not worth a relationship text

EventRefs allOf(const std::vector<Event>& events)
{
    EventRefs all;
    all.reserve(events.size());
    for (const Event& event : events)
        all.push_back(&event);
    return all;
}

bool inProgress(const Event& event, Instant now)
{
    return event.start <= now && now < event.end;
}

std::vector<Viewport> busyUnionOf(const EventRefs& filteredEvents)
{
    std::vector<Viewport> intervals;
    for (const Event* event : filteredEvents) {
        if (!(event->end > event->start))
            continue;
        const bool busy = event->allDay ? AllDayBlockerPolicy::isBlocker(*event)
                                        : event->availability != Availability::free;
        if (!busy)
            continue;
        if (!intervals.empty() && event->start <= intervals.back().end) {
            intervals.back().end = max(intervals.back().end, event->end);
            continue;
        }
        intervals.push_back({.start = event->start, .end = event->end});
    }
    return intervals;
}

} // namespace

QString countdown(double seconds)
{
    if (!(seconds >= 60))
        return QStringLiteral("<1m");
    return QString::number(std::ceil(seconds / 60), 'f', 0) + QLatin1Char('m');
}

std::optional<QString> relationship(const Event& current, const Event& next)
{
    const double gap = next.start - current.end;
    if (gap < 0)
        return QStringLiteral("Overlap");
    if (gap == 0)
        return QStringLiteral("Back-to-back");
    if (gap > 0 && gap < shortGapLimit)
        return countdown(gap) + QStringLiteral(" gap");
    return std::nullopt;
}

std::vector<Event> launchTargets(const std::vector<Event>& events, Instant now)
{
    const EventRefs all = allOf(events);
    const EventRefs upcoming = TimelineSweep::next(all, now);
    if (!upcoming.empty() && upcoming.front()->start - now <= launchLead)
        return TimelineSweep::copies(upcoming);
    return TimelineSweep::copies(TimelineSweep::current(all, now));
}

std::vector<Viewport> busyUnion(const std::vector<Event>& events)
{
    return busyUnionOf(TimelineSweep::filtered(events, true, nullptr, false));
}

double elapsedWidth(const Event& event, Instant now, const Viewport& viewport, double plotWidth, const QRectF& rect)
{
    if (event.allDay || event.cancelled || event.attendance == Attendance::declined)
        return 0;
    const bool measurable = event.end > event.start && now > event.start && viewport.end > viewport.start
        && std::isfinite(plotWidth) && plotWidth > 0 && std::isfinite(rect.x()) && std::isfinite(rect.width())
        && rect.width() > 0 && std::isfinite(now.secondsSinceReferenceDate);
    if (!measurable)
        return 0;
    if (now >= event.end)
        return rect.width();
    const double elapsed = viewport.x(now, plotWidth) - rect.x();
    if (!(elapsed > 0))
        return 0;
    return std::min(elapsed, rect.width());
}

QString status(const std::vector<Event>& events, Instant now, const std::optional<QString>& focus)
{
    static const QString separator = QStringLiteral(" · ");
    const auto endsIn = [&](const Event& event) {
        return event.title + separator + QStringLiteral("ends in ") + countdown(event.end - now);
    };

    // 1-3: meetings in progress, the focused one first.
    const EventRefs all = allOf(events);
    const EventRefs current = TimelineSweep::current(all, now);
    const Event* chosen = nullptr;
    if (focus) {
        const auto match = std::find_if(current.begin(), current.end(),
            [&](const Event* event) { return event->id == *focus; });
        if (match != current.end())
            chosen = *match;
    }
    if (!chosen && current.size() == 1)
        chosen = current.front();
    if (chosen) {
        QString text = QStringLiteral("Now: ") + endsIn(*chosen);
        if (current.size() >= 2)
            text += separator + QString::number(current.size()) + QStringLiteral(" scheduled");
        return text;
    }
    if (current.size() >= 2)
        return QString::number(current.size()) + QStringLiteral(" scheduled now · choose meeting");

    // 4: a context entry in progress.
    const EventRefs shown = TimelineSweep::filtered(events, true, nullptr, false);
    for (const Event* event : shown) {
        if (!event->allDay && event->category == Category::context && inProgress(*event, now))
            return endsIn(*event);
    }

    // 5: all-day blockers in effect.
    EventRefs blockers;
    for (const Event* event : shown) {
        if (AllDayBlockerPolicy::isBlocker(*event) && inProgress(*event, now))
            blockers.push_back(event);
    }
    if (blockers.size() == 1)
        return QStringLiteral("All-day blocker: ") + blockers.front()->title;
    if (blockers.size() >= 2)
        return QString::number(blockers.size()) + QStringLiteral(" all-day blockers · availability blocked");

    // 6: a timed event of unknown availability anywhere, or an all-day one today.
    const bool unknownAvailability = std::any_of(events.begin(), events.end(), [&](const Event& event) {
        return event.eligible() && event.availability == Availability::unknown
            && (!event.allDay || inProgress(event, now));
    });
    if (unknownAvailability)
        return QStringLiteral("No meetings · availability unknown");

    // 7-9: busy time now, else the free stretch until the next busy time.
    const std::vector<Viewport> busy = busyUnionOf(shown);
    for (const Viewport& interval : busy) {
        if (interval.contains(now))
            return QStringLiteral("Scheduled busy · ") + countdown(interval.end - now) + QStringLiteral(" left");
    }
    for (const Viewport& interval : busy) {
        if (interval.start > now)
            return QStringLiteral("Free for ") + countdown(interval.start - now);
    }
    return QStringLiteral("No upcoming meetings in the next 7 days");
}

} // namespace tarnwick::TimelineEngine
