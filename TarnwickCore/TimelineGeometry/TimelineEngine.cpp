#include "TimelineGeometry/TimelineEngine.h"

#include "TimelineGeometry/AllDayBlockerPolicy.h"
#include "TimelineGeometry/TimelineSweep_p.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <functional>
#include <queue>

namespace tarnwick::TimelineEngine {

using TimelineSweep::EventRefs;

namespace {

// First-fit lanes for meetings arriving in start order: a meeting takes the
// lowest-numbered lane whose last meeting ended at or before its start. Once
// a lane is free for one start it stays free for every later start, so the
// free lanes sit in a heap by number and the busy ones in a heap by end,
// which keeps a crowded window from scanning every lane per meeting.
class LaneAllocator {
public:
    int assign(Instant start, Instant end)
    {
        if (std::isnan(start.secondsSinceReferenceDate))
            return open(end); // compares with no lane end
        while (!busy_.empty() && busy_.top().first <= start) {
            free_.push(busy_.top().second);
            busy_.pop();
        }
        if (free_.empty())
            return open(end);
        const int lane = free_.top();
        free_.pop();
        occupy(lane, end);
        return lane;
    }

private:
    int open(Instant end)
    {
        const int lane = laneCount_++;
        occupy(lane, end);
        return lane;
    }

    void occupy(int lane, Instant end)
    {
        // A lane whose end is not a number is never at or before any start.
        if (!std::isnan(end.secondsSinceReferenceDate))
            busy_.push({end, lane});
    }

    using Busy = std::pair<Instant, int>;
    std::priority_queue<Busy, std::vector<Busy>, std::greater<Busy>> busy_;
    std::priority_queue<int, std::vector<int>, std::greater<int>> free_;
    int laneCount_ = 0;
};

bool visible(const Event& event, const Viewport& viewport)
{
    if (event.start == event.end)
        return viewport.contains(event.start);
    return event.start < viewport.end && event.end > viewport.start;
}

RenderedEvent place(const LaneOrder& order, const Event& event, const Viewport& viewport, double width, int lane)
{
    const double x = viewport.x(event.start, width);
    return RenderedEvent{
        .event = order.share(event),
        .x = x > 0 ? x : 0.0,
        .width = viewport.visibleWidth(event.start, event.end, width),
        .lane = lane,
        .clippedLeft = event.start < viewport.start,
        .clippedRight = event.end > viewport.end,
    };
}

std::vector<Overflow> conflicts(const std::vector<RenderedEvent>& meetings, std::size_t firstPromoted,
    const Viewport& viewport)
{
    std::vector<Overflow> result;
    for (std::size_t i = 0; i < meetings.size(); ++i) {
        // Meetings placed by first fit never overlap within a lane; only pairs
        // with a promoted meeting can collide.
        for (std::size_t j = std::max(i + 1, firstPromoted); j < meetings.size(); ++j) {
            const RenderedEvent& a = meetings[i];
            const RenderedEvent& b = meetings[j];
            if (a.lane != b.lane)
                continue;
            const Instant start = max(max(a.event->start, b.event->start), viewport.start);
            const Instant end = min(min(a.event->end, b.event->end), viewport.end);
            if (!(start < end))
                continue;
            QStringList ids{a.event->id, b.event->id};
            TimelineSweep::sortIDs(ids);
            result.push_back({.start = start, .end = end, .eventIDs = ids});
        }
    }
    return result;
}

std::vector<Overflow> overflowSpans(const EventRefs& candidates, const Viewport& viewport)
{
    std::vector<TimelineSweep::Item> items;
    items.reserve(candidates.size());
    for (const Event* event : candidates)
        items.push_back({max(event->start, viewport.start), min(event->end, viewport.end), &event->id});

    std::vector<Overflow> result;
    for (auto& span : TimelineSweep::coveringSpans(items, TimelineSweep::Neighbours::merged))
        result.push_back({.start = span.start, .end = span.end, .eventIDs = std::move(span.ids)});
    for (const Event* event : candidates) {
        if (event->start == event->end)
            result.push_back({.start = event->start, .end = event->end, .eventIDs = {event->id}});
    }
    return result;
}

} // namespace

bool ordered(const Event& a, const Event& b)
{
    if (const int byStart = TimelineSweep::compareTimes(a.start, b.start))
        return byStart < 0;
    if (const int byEnd = TimelineSweep::compareTimes(a.end, b.end))
        return byEnd < 0;
    return TimelineSweep::idLess(a.id, b.id);
}

std::vector<Event> uniqueInOrder(std::vector<Event> events)
{
    QHash<QString, std::size_t> last;
    last.reserve(qsizetype(events.size()));
    for (std::size_t i = 0; i < events.size(); ++i)
        last.insert(events[i].id, i);
    EventRefs kept;
    kept.reserve(std::size_t(last.size()));
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (last.value(events[i].id) == i)
            kept.push_back(&events[i]);
    }
    TimelineSweep::sortTimeline(kept);
    return TimelineSweep::moved(events, kept);
}

std::vector<Event> filtered(const std::vector<Event>& events, bool pending, const QSet<QString>& hidden,
    bool includeDeclined)
{
    return TimelineSweep::copies(TimelineSweep::filtered(events, pending, &hidden, includeDeclined));
}

std::vector<const Event*> filteredRefs(const std::vector<Event>& events, bool pending, const QSet<QString>& hidden,
    bool includeDeclined, ListOrder order)
{
    return TimelineSweep::filtered(events, pending, &hidden, includeDeclined, order);
}

std::vector<Event> current(const std::vector<Event>& events, Instant now)
{
    return TimelineSweep::copies(TimelineSweep::current(TimelineSweep::all(events), now));
}

std::vector<Event> next(const std::vector<Event>& events, Instant now)
{
    return TimelineSweep::copies(TimelineSweep::next(TimelineSweep::all(events), now));
}

LaneOrder LaneOrder::of(const std::vector<Event>& events, bool includeDeclined, ListOrder given)
{
    EventRefs timed = TimelineSweep::filtered(events, true, nullptr, includeDeclined, given);
    // All-day events never take a lane; the all-day blocker banner shows them.
    std::erase_if(timed, [](const Event* event) { return event->allDay; });
    LaneOrder order;
    order.entries.reserve(timed.size());
    LaneAllocator lanes;
    for (const Event* event : timed) {
        // Meetings outside any window still hold their lane until they end.
        const int lane = event->category == Category::meeting ? lanes.assign(event->start, event->end) : 0;
        order.entries.push_back({event, lane});
    }
    return order;
}

LaneOrder LaneOrder::of(std::shared_ptr<const std::vector<Event>> events, bool includeDeclined, ListOrder given)
{
    LaneOrder order = of(*events, includeDeclined, given);
    order.source = std::move(events);
    return order;
}

Layout layout(const std::vector<Event>& events, const Viewport& viewport, double width, int maxLanes,
    std::optional<Instant> now, bool includeDeclined, bool limitToWidgetLanes)
{
    if (!(width > 0) || !(viewport.end > viewport.start))
        return {};
    return layout(LaneOrder::of(events, includeDeclined), viewport, width, maxLanes, now, limitToWidgetLanes);
}

Layout layout(const LaneOrder& order, const Viewport& viewport, double width, int maxLanes,
    std::optional<Instant> now, bool limitToWidgetLanes)
{
    if (!(width > 0) || !(viewport.end > viewport.start))
        return {};
    const int laneLimit = limitToWidgetLanes && maxLanes >= 2 ? 2 : std::max(maxLanes, 1);

    // Lanes first, tiles after, so the tile lists are sized once rather than
    // grown.
    struct Shown {
        const Event* event;
        int lane;
    };
    std::vector<Shown> shownMeetings;
    EventRefs shownContext;
    EventRefs candidates;
    for (const auto& [event, lane] : order.entries) {
        // In start order: nothing from the first event starting at the
        // window's end (or at no number) on is inside it.
        if (!(event->start < viewport.end))
            break;
        const bool meeting = event->category == Category::meeting;
        if (!visible(*event, viewport))
            continue;
        if (!meeting)
            shownContext.push_back(event);
        else if (lane < laneLimit)
            shownMeetings.push_back({event, lane});
        else
            candidates.push_back(event);
    }

    Layout result;
    result.context.reserve(shownContext.size());
    for (const Event* event : shownContext)
        result.context.push_back(place(order, *event, viewport, width, 0));
    constexpr std::size_t mostPromoted = 3;
    result.meetings.reserve(shownMeetings.size() + (maxLanes == 1 && now ? mostPromoted : 0));
    for (const Shown& shown : shownMeetings)
        result.meetings.push_back(place(order, *shown.event, viewport, width, shown.lane));

    // A one-lane strip keeps the next meeting and up to two meetings in
    // progress in view even when they collide.
    const std::size_t firstPromoted = result.meetings.size();
    if (maxLanes == 1 && now) {
        EventRefs timed;
        timed.reserve(order.entries.size());
        for (const LaneOrder::Entry& entry : order.entries)
            timed.push_back(entry.event);
        EventRefs promoted = TimelineSweep::next(timed, *now);
        if (promoted.size() != 1)
            promoted.clear();
        const EventRefs inProgress = TimelineSweep::current(timed, *now);
        if (inProgress.size() <= 2)
            promoted.insert(promoted.end(), inProgress.begin(), inProgress.end());
        for (const Event* meeting : promoted) {
            const auto hiddenCount = std::erase_if(candidates,
                [&](const Event* candidate) { return candidate->id == meeting->id; });
            if (hiddenCount > 0)
                result.meetings.push_back(place(order, *meeting, viewport, width, 0));
        }
    }

    result.conflicts = conflicts(result.meetings, firstPromoted, viewport);
    result.overflow = overflowSpans(candidates, viewport);
    return result;
}

// ---- The status line, join targets and busy time ----

namespace {

constexpr double launchLead = 300;    // the join action targets the next meeting this early
constexpr double shortGapLimit = 600; // gaps from here on are not worth a relationship text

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
    const EventRefs all = TimelineSweep::all(events);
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
    const EventRefs all = TimelineSweep::all(events);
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
