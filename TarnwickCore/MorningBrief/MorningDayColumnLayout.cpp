/*
 * Turns a day's events into positioned pieces of a vertical column: hour marks, event blocks in
 * side-by-side lanes, the largest free stretch and the line for the current time. The work happens
 * in one pass in `of`, which fixes the viewport, axis length and event area first, because every
 * later position is measured against them. `TimelineEngine` supplies lanes and offsets along the
 * axis, which are then read as vertical coordinates. The lookups and the badge and text rectangles
 * afterwards only read the finished blocks.
 */
#include "MorningBrief/MorningDayColumnLayout.h"

#include "TimelineGeometry/AllDayBlockerPolicy.h"
#include "TimelineGeometry/TimelineEngine.h"

#include <QDateTime>

#include <algorithm>

namespace tarnwick {

namespace {

constexpr double facePadding = 7;
constexpr double badgeWidth = 18;
constexpr double badgeSpacing = 8;
constexpr double smallTextSize = 9;

// Thresholds of a block's face, in points.
constexpr double badgeMinHeight = 18;
constexpr double textMinHeight = 11;
constexpr double letteredTextMinWidth = 70;
constexpr double rangeMinHeight = 34;
constexpr double rangeMinWidth = 90;
constexpr double fullTextMinHeight = 22;

QString range(Instant start, Instant end, const std::function<QString(Instant)>& timeText)
{
    return timeText(start) + QStringLiteral("\u2013") + timeText(end);
}

} // namespace

// Centred vertically and 2 points clear of the top and bottom edges until it reaches 22 high: a
// block 18 high gets a badge of 14, one 40 high gets 22. Below a height of 4 the result would be
// negative, so it is meant for blocks with `showsBadge` set.
QRectF MorningDayColumnLayout::Block::badgeRect() const
{
    const double height = std::min(rect.height() - 4, 22.0);
    return QRectF(rect.x() + facePadding, rect.center().y() - height / 2, badgeWidth, height);
}

// With a badge the text starts 7 + 18 + 8 = 33 points in, so a block 100 wide leaves 60; without
// one it leaves 86. The width stops at zero in very narrow blocks.
QRectF MorningDayColumnLayout::Block::textRect() const
{
    const double lead = facePadding + (showsBadge ? badgeWidth + badgeSpacing : 0);
    return QRectF(rect.x() + lead, rect.y(), std::max(rect.width() - lead - facePadding, 0.0), rect.height());
}

// The first mark sits on the viewport's start, not on a full hour, so a day from 9:30 is marked at
// 9:30, 10:30 and so on. A mark that falls exactly on the end is included.
std::vector<Instant> MorningDayColumnLayout::hourMarks(const Viewport& viewport, const QTimeZone& zone)
{
    std::vector<Instant> marks;
    QDateTime date = viewport.start.toDateTime().toTimeZone(zone);
    Instant at = viewport.start;
    while (at <= viewport.end) {
        marks.push_back(at);
        // Adds elapsed time, not clock time: where clocks skip from 02:00 to 03:00, the mark after
        // 01:00 reads 03:00.
        const QDateTime next = date.addSecs(3600);
        const Instant later = Instant::fromDateTime(next);
        // A step that does not move forward would never end.
        if (!next.isValid() || later <= at)
            break;
        date = next;
        at = later;
    }
    return marks;
}

std::optional<Viewport> MorningDayColumnLayout::largestUnbookedBlock(
    const std::vector<Event>& events, const Viewport& viewport, Instant now, bool verifiedWeek)
{
    // 1. Free time is only claimed for a week the calendar read can vouch for.
    if (!verifiedWeek)
        return std::nullopt;
    // 2. A blocked day or a block of unknown availability makes any gap a guess.
    const bool uncertain = std::ranges::any_of(events,
        [](const Event& event) { return AllDayBlockerPolicy::isBlocker(event) || event.availability == Availability::unknown; });
    // One such event anywhere in the list is enough, even outside the viewport.
    if (uncertain)
        return std::nullopt;
    // 3. The timed events that take time, in timeline order.
    std::vector<Event> busy;
    std::ranges::copy_if(events, std::back_inserter(busy),
        [](const Event& event) { return !event.allDay && event.availability != Availability::free; });
    std::ranges::sort(busy, TimelineEngine::ordered);
    // 4. Walk the rest of the working day, noting the gaps before each booking.
    std::vector<Viewport> gaps;
    // Time already past is never offered. For a day of 9 to 17 at 10:00, with bookings 9:30–11 and
    // 13–14, the cursor goes 10, 11, 14; the gaps are 11–13 and 14–17, and the second wins.
    Instant cursor = max(now, viewport.start);
    for (const Event& event : busy) {
        const Instant start = max(event.start, viewport.start);
        const Instant end = min(event.end, viewport.end);
        // Passes over bookings that ended before the cursor, lie inside an earlier one or start
        // after the day.
        if (!(end > cursor && start < viewport.end))
            continue;
        if (start > cursor)
            gaps.push_back({cursor, start});
        cursor = max(cursor, end);
    }
    // 5. What is left after the last booking.
    if (cursor < viewport.end)
        gaps.push_back({cursor, viewport.end});
    // 6. The longest gap; the earliest wins a tie.
    std::optional<Viewport> largest;
    for (const Viewport& gap : gaps) {
        if (!largest || gap.end - gap.start > largest->end - largest->start)
            largest = gap;
    }
    return largest;
}

MorningDayColumnLayout MorningDayColumnLayout::of(const Inputs& inputs)
{
    MorningDayColumnLayout layout;
    const Viewport viewport = Viewport::day(inputs.now, inputs.workStart, inputs.workEnd, inputs.zone);
    // The floors of 1 keep the axis and the event area positive when the view is smaller than its
    // margins.
    const double length = std::max(inputs.size.height() - 16, 1.0);
    const double area = std::max(inputs.size.width() - labelColumnWidth, 1.0);
    layout.m_viewport = viewport;
    layout.m_axisLength = length;
    layout.m_eventAreaWidth = area;

    for (Instant mark : hourMarks(viewport, inputs.zone))
        layout.m_hours.push_back({mark, viewport.x(mark, length), inputs.timeText(mark)});

    // Context entries take lanes like meetings here, so they are laid out
    // as meetings; the blocks keep the real events.
    std::vector<Event> copies = inputs.events;
    for (Event& copy : copies)
        copy.category = Category::meeting;
    // As many lanes as events, so even a day where all overlap can be set side by side; at least
    // one for an empty day.
    const int maxLanes = std::max(1, int(inputs.events.size()));
    const Layout lanes = TimelineEngine::layout(copies, viewport, length, maxLanes, std::nullopt, false, false);

    const auto place = [&](const RenderedEvent& rendered) {
        // The rendered event is a copy whose category was overwritten, so the original is looked
        // up by id.
        const auto real = std::ranges::find(inputs.events, rendered.id(), &Event::id);
        Block block{.event = real != inputs.events.end() ? *real : *rendered.event};
        block.lane = rendered.lane;
        block.laneCount = rendered.laneCount(lanes.meetings);
        const double width = std::max(area / block.laneCount - blockGap, 1.0);
        // The engine's `x` and `width` run along the time axis, which is vertical here, so they
        // become the block's top and height.
        const double height = rendered.width;
        block.rect = QRectF(labelColumnWidth + area * block.lane / block.laneCount, rendered.x + topInset, width, height);
        block.timeRange = range(block.event.start, block.event.end, inputs.timeText);
        block.label = block.event.title + QStringLiteral(" \u00b7 ") + block.timeRange;
        block.letter = inputs.letter ? inputs.letter(block.id()) : std::nullopt;
        block.showsBadge = block.letter && height >= badgeMinHeight;
        // A letter needs room beside the text, hence the extra width condition. A lettered block
        // 20 high and 80 wide shows badge and title in the small size, but no time range.
        block.showsText = height >= textMinHeight && (!block.letter || width >= letteredTextMinWidth);
        block.showsTimeRange = block.showsText && height >= rangeMinHeight && width >= rangeMinWidth;
        block.textSize = height < fullTextMinHeight ? smallTextSize : inputs.metrics.blockTextSize();
        layout.m_blocks.push_back(std::move(block));
    };
    for (const RenderedEvent& rendered : lanes.meetings)
        place(rendered);
    for (const RenderedEvent& rendered : lanes.context)
        place(rendered);

    const auto free = largestUnbookedBlock(inputs.events, viewport, inputs.now, inputs.verifiedWeek);
    // Shorter gaps are left out of the column altogether.
    if (free && free->end - free->start >= shownFreeSeconds) {
        layout.m_freeBlock = FreeBlock{.span = *free,
            .heading = inputs.now > viewport.start ? QStringLiteral("Largest remaining unbooked block")
                                                   : QStringLiteral("Largest unbooked block"),
            .range = range(free->start, free->end, inputs.timeText),
            .rect = QRectF(labelColumnWidth, viewport.x(free->start, length) + topInset, area - blockGap,
                viewport.visibleWidth(free->start, free->end, length))};
    }

    if (inputs.now >= viewport.start && inputs.now <= viewport.end)
        layout.m_nowLineY = viewport.x(inputs.now, length) + topInset - 0.5;
    return layout;
}

// Searches from the last block placed to the first, so where blocks overlap the later one is hit.
// The pointer refers into this layout and must not outlive it.
const MorningDayColumnLayout::Block* MorningDayColumnLayout::blockAt(QPointF point) const
{
    for (auto block = m_blocks.rbegin(); block != m_blocks.rend(); ++block) {
        if (block->rect.contains(point))
            return &*block;
    }
    return nullptr;
}

const MorningDayColumnLayout::Block* MorningDayColumnLayout::block(const QString& eventID) const
{
    const auto found = std::ranges::find(m_blocks, eventID, &Block::id);
    return found == m_blocks.end() ? nullptr : &*found;
}

} // namespace tarnwick
