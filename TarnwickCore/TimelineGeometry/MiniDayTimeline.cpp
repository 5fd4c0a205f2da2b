#include "TimelineGeometry/MiniDayTimeline.h"

#include "Support/LocalTime.h"
#include "Support/Text.h"
#include "TimelineGeometry/AllDayBlockerPolicy.h"
#include "TimelineGeometry/TimelineEngine.h"

#include <QSet>

#include <algorithm>

namespace tarnwick {

QString MiniDayTimeline::Segment::id() const
{
    return eventIDs.front() + QLatin1Char(':') + Text::shortestDecimal(left);
}

MiniDayTimeline::MiniDayTimeline(const DaySummary& summary, const QTimeZone& zone)
{
    // Wall-clock hours: on a daylight-saving day the window is still 9:00 to
    // 18:00 as the clocks show them, however long the night before was.
    const QDate date = LocalTime::dateOf(summary.day, zone);
    start = LocalTime::resolve(date, 9, 0, 0, zone);
    end = LocalTime::resolve(date, 18, 0, 0, zone);
    const double span = end - start;

    std::vector<Event> events = summary.timedEvents();
    for (const Event& blocker : summary.blockers) {
        if (AllDayBlockerPolicy::isBlocker(blocker))
            events.push_back(blocker);
    }
    std::erase_if(events, [](const Event& e) { return e.end < e.start; });
    std::stable_sort(events.begin(), events.end(), TimelineEngine::ordered);

    std::vector<const Event*> visible;
    std::vector<Instant> boundaries;
    for (const Event& event : events) {
        if (event.start == event.end) {
            if (start <= event.start && event.start < end)
                ++instantCount;
            else
                ++outsideCount;
            continue;
        }
        if (event.start >= end || event.end <= start) {
            ++outsideCount;
            continue;
        }
        visible.push_back(&event);
        boundaries.push_back(max(event.start, start));
        boundaries.push_back(min(event.end, end));
    }
    std::sort(boundaries.begin(), boundaries.end());
    boundaries.erase(std::unique(boundaries.begin(), boundaries.end()), boundaries.end());

    QSet<QString> overlapping;
    for (std::size_t i = 1; i < boundaries.size(); ++i) {
        const Instant a = boundaries[i - 1];
        const Instant b = boundaries[i];
        QStringList active;
        for (const Event* event : visible) {
            if (event->start < b && event->end > a)
                active.append(event->id);
        }
        if (active.isEmpty())
            continue;

        const double left = (a - start) / span;
        const double right = (b - start) / span;
        maxConcurrent = std::max(maxConcurrent, int(active.size()));
        if (active.size() > 1) {
            for (const QString& id : active)
                overlapping.insert(id);
        }
        segments.push_back({.eventIDs = std::move(active), .left = left, .width = right - left});
        // Both bounds come from the same boundary computed the same way, so
        // neighbouring slices always meet exactly.
        if (!busyRanges.empty() && busyRanges.back().upper == left)
            busyRanges.back().upper = right;
        else
            busyRanges.push_back({.lower = left, .upper = right});
    }
    overlappingCount = int(overlapping.size());
}

} // namespace tarnwick
