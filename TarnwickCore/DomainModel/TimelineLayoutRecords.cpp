/*
 * Turns times into horizontal positions on a timeline and lane tiles into stacked rectangles. The
 * two factories give each window at least 60 seconds, but a Viewport can also be filled in
 * directly, so the measuring methods guard against empty windows themselves. Nothing is kept
 * between calls.
 */
#include "DomainModel/TimelineLayoutRecords.h"

#include "Support/LocalTime.h"
#include "Support/Text.h"

#include <algorithm>

namespace tarnwick {

Viewport Viewport::near(Instant now, int minutes)
{
    // The lead comes out of the length: 60 minutes run from now - 900 s to now + 2700 s.
    constexpr double lead = 900;
    const Instant start = now - lead;
    // A hand-edited horizon of 0 still gives a window to divide by.
    return {.start = start, .end = std::max(now + (double(minutes) * 60 - lead), start + 60)};
}

Viewport Viewport::day(Instant containing, int startHour, int endHour, const QTimeZone& zone)
{
    const QDate date = LocalTime::dateOf(containing, zone);
    const Instant start = LocalTime::resolve(date, startHour, 0, 0, zone);
    Instant end = endHour == 24 ? LocalTime::startOfDay(date.addDays(1), zone)
                                : LocalTime::resolve(date, endHour, 0, 0, zone);
    // An end hour at or before the start hour lands here: 18 to 9 becomes 18:00 to 18:01.
    if (end < start + 60)
        end = start + 60;
    return {.start = start, .end = end};
}

double Viewport::x(Instant date, double width) const
{
    // A window shorter than a minute counts as one, as the layouts do.
    return width * (date - start) / std::max(end - start, 60.0);
}

double Viewport::visibleWidth(Instant from, Instant to, double width) const
{
    if (!(end > start))
        return 0;
    // Both edges are clamped to the plot; a span wholly outside gives a negative difference, which
    // becomes 0.
    if (from < start || to > end)
        return std::max(0.0, std::min(x(to, width), width) - std::max(x(from, width), 0.0));
    return std::max(0.0, width * (to - from) / (end - start));
}

bool Viewport::contains(Instant date) const
{
    return start <= date && date < end;
}

QRectF RenderedEvent::stackedRect(const QRectF& rect, double scale) const
{
    // The step is an eighth of the height, capped at 4 scaled points: height 40 at scale 1 gives
    // 4, so depth 1 of 2 levels moves down 4 and is 32 high.
    const double step = std::min(std::max(0.0, rect.height()) * 0.125, std::max(0.0, scale) * 4);
    return QRectF(rect.x(), rect.y() + step * stackDepth, rect.width(),
        std::max(0.0, rect.height() - step * stackLevels));
}

int RenderedEvent::laneCount(const std::vector<RenderedEvent>& events) const
{
    // With this event at 9-10, one at 10:30-12 in lane 2 listed first and one at 9:30-11 in lane
    // 1, pass one reaches 11, pass two 12, and pass three changes nothing: 3 lanes.
    Instant spanStart = event->start;
    Instant spanEnd = event->end;
    int count = lane + 1;
    // Widening applies at once within a pass; passes repeat until one leaves
    // the span as it was, so chains of overlaps count whatever their order.
    for (bool widened = true; widened;) {
        widened = false;
        for (const RenderedEvent& other : events) {
            if (!(other.event->start < spanEnd && other.event->end > spanStart))
                continue;
            // This is the highest lane plus one, so an unused lane in between still counts.
            count = std::max(count, other.lane + 1);
            if (other.event->start < spanStart) {
                spanStart = other.event->start;
                widened = true;
            }
            if (other.event->end > spanEnd) {
                spanEnd = other.event->end;
                widened = true;
            }
        }
    }
    return count;
}

QString Overflow::id() const
{
    return Text::shortestDecimal(start.unixSeconds()) + QLatin1Char('-') + eventIDs.join(QLatin1Char(','));
}

} // namespace tarnwick
