/*
 * Maps dates to x positions and divides the widget's height into footer, ruler, all-day band,
 * lanes and the strip below them. The vertical values are worked out anew on each call, in a
 * chain: height, content height, lane floor, lane top, band height, top of the timed lanes, lane
 * height. A change to an early link therefore moves the later ones, and an early link must not
 * call a later one or the calls would never end. The rectangles for events, pins, markers and the
 * free tail are built on these values.
 */
#include "TimelinePresentation/TimelineMetrics.h"

#include <algorithm>

namespace tarnwick {

namespace {

constexpr double shortestViewportSeconds = 60;
// A line this high (times the scale) holds the free tail's text with its insets.
constexpr double readableLaneHeight = 18;
// Below this height (times the scale) a lane holds no title at all.
constexpr double titleLaneHeight = 10;
// The least an all-day band keeps beside timed meetings: still seen, still hit.
constexpr double thinBlockerBand = 3;

} // namespace

double viewportFraction(const Viewport& viewport, Instant date)
{
    // The floor of 60 seconds keeps an empty or reversed viewport from dividing by zero or
    // flipping the axis. A viewport of 30 seconds thus puts its own end at 0.5. The result is not
    // clamped: dates outside the viewport give values below 0 or possibly above 1.
    const double span = std::max(viewport.end - viewport.start, shortestViewportSeconds);
    return (date - viewport.start) / span;
}

double plotX(const Viewport& viewport, Instant date, double width)
{
    return width * viewportFraction(viewport, date);
}

double TimelineMetrics::preferredHeight(bool compact, bool footer, double blockHeight, double scale)
{
    // With a block height of 24 at scale 1, compact gives 24 + 17 = 41, or 57 with the footer; the
    // regular form gives 2 × 24 + 22 = 70, or 80 with it.
    const double core = compact ? blockHeight + 17 : 2 * blockHeight + 22;
    const double footerAllowance = footer ? (compact ? 16 : 10) : 0;
    return scale * (core + footerAllowance);
}

double TimelineMetrics::height() const
{
    // Taken as it is, without multiplying by the scale, so a fitted height must already be in
    // final units.
    if (fittedHeight)
        return *fittedHeight;
    return preferredHeight(compact, footerEnabled, blockHeight, scale);
}

bool TimelineMetrics::showsFooter() const
{
    // The threshold never shrinks below 48 points, whatever the scale.
    return footerEnabled && height() >= std::max(48 * scale, 48.0);
}

// Zero when hidden, so contentHeight() needs no case of its own. showsFooter() asks height(),
// which must therefore never depend on this value.
double TimelineMetrics::footerHeight() const { return showsFooter() ? 13 * scale : 0; }

double TimelineMetrics::contentHeight() const { return height() - footerHeight(); }

QRectF TimelineMetrics::footerAccessoryRect() const
{
    return {width - 20 * scale, contentHeight(), 20 * scale, footerHeight()};
}

double TimelineMetrics::rulerLabelTop() const
{
    if (rulerPosition == TimeRulerPosition::top)
        return 0;
    return std::max(0.0, contentHeight() - 12 * scale);
}

double TimelineMetrics::rulerTop() const
{
    if (rulerPosition == TimeRulerPosition::top)
        return 0;
    return rulerLabelTop() - scale;
}

// With the ruler at the bottom, 13 is the 1 above the label plus the label's 12, so the rectangle
// ends at contentHeight() as long as the label top is not clamped to 0.
QRectF TimelineMetrics::rulerRect() const { return {0, rulerTop(), width, 13 * scale}; }

double TimelineMetrics::laneFloor() const
{
    if (rulerPosition == TimeRulerPosition::top)
        return contentHeight() - 3 * scale;
    return rulerLabelTop() - (compact ? 3 : 4) * scale;
}

bool TimelineMetrics::usesTopGap() const
{
    return rulerPosition == TimeRulerPosition::bottom && !hasBlockers && hasTimedEvents;
}

double TimelineMetrics::laneTop() const
{
    if (rulerPosition == TimeRulerPosition::top)
        return (hasBlockers && !hasTimedEvents ? 21 : 15) * scale;
    if (usesTopGap())
        return std::min(std::max(laneFloor() - laneGap(), 2 * scale), 12 * scale);
    return 2 * scale;
}

double TimelineMetrics::blockerHeight() const
{
    if (!hasBlockers)
        return 0;
    const double room = std::max(0.0, laneFloor() - laneTop());
    if (hasTimedEvents) {
        // Half the room after a gap, but where that leaves lanes too low for
        // any title the band gives way to them: a holiday must not blank
        // every meeting on a very short widget. It then shrinks to what is
        // left, down to a thin bar.
        const double half = std::min(std::max(0.0, (room - scale) * 0.5), 15 * scale);
        // A block height below 10 lowers the goal, as lanes never grow beyond blockHeight × scale
        // and the band would give way for nothing.
        const double titledLane = std::min(titleLaneHeight * scale, blockHeight * scale);
        const double left = room - scale - lanes() * titledLane - laneGap();
        // At scale 1 with one lane, no lane gap and a block height of at least 10, room 20 gives
        // half 9.5 and left 9, so the band is 9. Room 12 gives half 5.5 and left 1, so the thin
        // bar of 3 applies. Half is still the upper bound: room 5 gives a band of 2.
        return std::min(half, std::max(left, thinBlockerBand * scale));
    }
    const double whole = rulerPosition == TimeRulerPosition::top ? room : std::max(0.0, room - 8 * scale);
    if (!hasFreeTail)
        return whole;
    // The free tail's text goes below the band, in a line as high as a
    // readable lane; the band keeps the rest, down to a thin bar.
    const double readableLine = std::min(readableLaneHeight * scale, blockHeight * scale);
    // At scale 1 with a block height of 18 or more and the ruler at the bottom, room 40 gives
    // whole 32 and 40 - 1 - 18 = 21, so the band is 21. Room 20 leaves only 1 and falls back to
    // the thin bar of 3.
    return std::min(whole, std::max(room - scale - readableLine, thinBlockerBand * scale));
}

double TimelineMetrics::timedLanesTop() const
{
    double top = laneTop();
    // This is the same 1 × scale gap that blockerHeight() takes off the room when there are timed
    // events; the two must change together.
    if (hasBlockers)
        top += blockerHeight() + (hasTimedEvents ? scale : 0);
    return top;
}

double TimelineMetrics::freeTailTop() const
{
    // The gap is added even without timed events, where timedLanesTop() leaves it out, because the
    // tail's text still starts below the band.
    return hasBlockers ? laneTop() + blockerHeight() + scale : laneTop();
}

std::optional<QRectF> TimelineMetrics::freeTailRect(const DayFreeTail& tail, const Viewport& viewport,
    const std::vector<Event>& events) const
{
    std::optional<Instant> next;
    for (const Event& event : events) {
        // Finds the earliest start at or after the tail's end, so the events may come in any
        // order. Without one, `next` stays absent.
        if (event.start >= tail.end && (!next || event.start < *next))
            next = event.start;
    }
    // Whether it shows at all is asked of the whole lane area, as without a band.
    const auto visible =
        tail.visibleRect(viewport, width, laneTop(), std::max(0.0, laneFloor() - laneTop()), scale, next);
    if (!visible)
        return std::nullopt;
    const double top = freeTailTop();
    // Only the horizontal extent comes from the visibility test; top and height are replaced so
    // that the tail clears the band.
    return QRectF(visible->x(), top, visible->width(), std::max(0.0, laneFloor() - top));
}

double TimelineMetrics::laneHeight() const
{
    const double available = (laneFloor() - timedLanesTop() - laneGap()) / lanes();
    // Lanes shrink to share what is left, down to 0, but never grow beyond the block height; spare
    // room stays empty below them.
    return std::min(std::max(available, 0.0), scale * blockHeight);
}

double TimelineMetrics::laneY(int lane) const { return timedLanesTop() + lane * (laneHeight() + 2 * scale); }

double TimelineMetrics::belowLanesY() const { return timedLanesTop() + lanes() * laneHeight() + laneGap() + scale; }

double TimelineMetrics::collapsedStripHeight() const { return lanes() * scale; }

double TimelineMetrics::markerAnchorY() const
{
    if (usesTopGap())
        return std::min(laneTop(), 7 * scale);
    return timedLanesTop() + 3.375 * scale; // half of the 6.75-point marker head
}

QRectF TimelineMetrics::blockerRect(const AllDayBlockerSegment& segment) const
{
    return {segment.x, laneTop(), segment.width, blockerHeight()};
}

QRectF TimelineMetrics::overflowRect(const Overflow& overflow, const Viewport& viewport) const
{
    const double x0 = plotX(viewport, overflow.start, width);
    const double x1 = plotX(viewport, overflow.end, width);
    const double markerWidth = std::max(x1 - x0, 1.0);
    // Shifts a marker at the right edge back inside: for a width of 300 and a start and end at
    // 300, the marker is 1 wide and sits at 299.
    const double x = std::min(x0, width - markerWidth);
    return {x, belowLanesY(), markerWidth, (compact ? 2 : 3) * scale};
}

QRectF TimelineMetrics::pinRect(double x, double y) const
{
    return {x - 4 * scale, y, 8 * scale, std::min(laneHeight(), 17 * scale)};
}

QRectF TimelineMetrics::eventRect(const RenderedEvent& event) const
{
    const double y = laneY(event.lane);
    // An event without duration is drawn as a pin centred on its x; its laid-out width and
    // stacking are ignored.
    if (event.event->start == event.event->end)
        return pinRect(event.x, y);
    return event.stackedRect(QRectF(event.x, y, event.width, laneHeight()), scale);
}

std::map<QString, QRectF> TimelineMetrics::eventFrames(const std::vector<RenderedEvent>& laidOut,
    const std::vector<RenderedEvent>& annotations) const
{
    std::vector<QRectF> occupied;
    occupied.reserve(laidOut.size() + annotations.size());
    for (const RenderedEvent& event : laidOut)
        occupied.push_back(eventRect(event));

    std::vector<const RenderedEvent*> sorted;
    sorted.reserve(annotations.size());
    for (const RenderedEvent& annotation : annotations)
        sorted.push_back(&annotation);
    // Placement below is first come, first served, so sorting by x and then id keeps the frames
    // from depending on the input order.
    std::stable_sort(sorted.begin(), sorted.end(), [](const RenderedEvent* a, const RenderedEvent* b) {
        if (a->x != b->x)
            return a->x < b->x;
        return a->event->id < b->event->id;
    });

    std::map<QString, QRectF> frames;
    for (const RenderedEvent* annotation : sorted) {
        const bool pin = annotation->event->start == annotation->event->end;
        std::optional<QRectF> placed;
        // Tries lanes from the top and takes the first free one. Frames that merely touch do not
        // intersect, so an annotation may sit directly against an event.
        for (int lane = 0; lane < lanes() && !placed; ++lane) {
            const double y = laneY(lane);
            const QRectF candidate = pin ? pinRect(annotation->x, y)
                                         : QRectF(annotation->x, y, annotation->width, laneHeight());
            const bool collides = std::any_of(occupied.begin(), occupied.end(),
                [&](const QRectF& frame) { return frame.intersects(candidate); });
            if (!collides)
                placed = candidate;
        }
        if (placed) {
            // Later annotations must avoid this one too, not just the laid-out events.
            occupied.push_back(*placed);
            frames[annotation->event->id] = *placed;
            continue;
        }
        // No lane was free, so the annotation collapses into the strip below the lanes. It is not
        // added to `occupied`, and collapsed annotations may overlap each other there.
        frames[annotation->event->id] = QRectF(annotation->x, belowLanesY(), pin ? 1 : annotation->width,
            collapsedStripHeight());
    }
    return frames;
}

} // namespace tarnwick
