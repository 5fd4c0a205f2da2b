#include "TimelineGeometry/AllDayBlockerPolicy.h"

#include "Support/Text.h"
#include "TimelineGeometry/TimelineSweep_p.h"

#include <algorithm>
#include <cmath>

namespace tarnwick {

QString AllDayBlockerSegment::id() const
{
    QString text = Text::shortestDecimal(start.unixSeconds()) + QLatin1Char(':')
        + Text::shortestDecimal(end.unixSeconds()) + QLatin1Char(':');
    for (const QString& eventID : eventIDs)
        text += QString::number(eventID.toUtf8().size()) + QLatin1Char(':') + eventID;
    return text;
}

namespace AllDayBlockerPolicy {

namespace {

TimelineSweep::EventRefs visibleRefs(const std::vector<Event>& events, const Viewport& viewport)
{
    if (!(viewport.end > viewport.start))
        return {};
    TimelineSweep::EventRefs blockers;
    for (const Event& event : events) {
        if (isBlocker(event) && event.start < viewport.end && event.end > viewport.start)
            blockers.push_back(&event);
    }
    TimelineSweep::sortTimeline(blockers);
    return blockers;
}

} // namespace

bool isBlocker(const Event& event)
{
    return event.eligible() && event.allDay && event.end > event.start
        && std::isfinite(event.start.secondsSinceReferenceDate) && std::isfinite(event.end.secondsSinceReferenceDate)
        && event.availability == Availability::busy && event.category == Category::meeting;
}

std::vector<Event> visible(const std::vector<Event>& events, const Viewport& viewport)
{
    return TimelineSweep::copies(visibleRefs(events, viewport));
}

std::vector<AllDayBlockerSegment> segments(const std::vector<Event>& events, const Viewport& viewport, double width)
{
    if (!std::isfinite(width) || !(width > 0))
        return {};

    std::vector<TimelineSweep::Item> items;
    for (const Event* blocker : visibleRefs(events, viewport))
        items.push_back({max(blocker->start, viewport.start), min(blocker->end, viewport.end), &blocker->id});

    std::vector<AllDayBlockerSegment> result;
    for (auto& span : TimelineSweep::coveringSpans(items, TimelineSweep::Neighbours::kept)) {
        result.push_back({
            .start = span.start,
            .end = span.end,
            .eventIDs = std::move(span.ids),
            .x = viewport.x(span.start, width),
            .width = viewport.visibleWidth(span.start, span.end, width),
        });
    }
    return result;
}

} // namespace AllDayBlockerPolicy

} // namespace tarnwick
