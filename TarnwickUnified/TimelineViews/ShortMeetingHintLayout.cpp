/*
 * Decides which meetings need their title written beside them and finds room for it. `read`
 * gathers geometry and settings into a snapshot, and `hints` then works from that alone: it
 * collects the obstacles, tests each block with `needsHint` and asks one placer for a position.
 * Meetings in overlap stacks take a separate path, in which only the front event can get a hint.
 */
#include "TimelineViews/ShortMeetingHintLayout.h"

#include "AppModel/PresentationState.h"
#include "AppModel/TimelineLayout.h"
#include "AppModel/WidgetGeometry.h"
#include "DomainModel/Settings.h"
#include "TimelineGeometry/AllDayBlockerPolicy.h"
#include "TimelineGeometry/DayFreeTail.h"
#include "TimelineGeometry/EventTypography.h"
#include "TimelinePresentation/OverlapBadgeGeometry.h"
#include "TimelineViews/DayViews.h"
#include "TimelineViews/FreeDayTailView.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QFontMetricsF>
#include <QHash>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarnwick {

ShortMeetingHintLayout ShortMeetingHintLayout::read(const Sources& sources, const Layout& layout,
    const TimelineMetrics& metrics, const std::map<QString, QRectF>& frames, const std::vector<OverlapStack>& stacks,
    const Viewport& viewport, Instant now)
{
    const Settings& settings = sources.settings;
    QSet<QString> stackedEventIDs;
    // Collected from all the stacks before the snapshot is built, so `hints` can tell with one
    // lookup whether a meeting belongs to a stack.
    for (const OverlapStack& stack : stacks) {
        for (const Event& event : stack.events)
            stackedEventIDs.insert(event.id);
    }
    ShortMeetingHintLayout hints{.meetings = layout.meetings,
        .metrics = metrics,
        .frames = frames,
        .stackedEventIDs = std::move(stackedEventIDs),
        .stacks = stacks,
        .widgetHeight = sources.geometry.widgetHeight(),
        .style = settings.meetingBlockStyle,
        .fontSize = settings.eventFontSize,
        .spacing = settings.eventTextSpacing,
        .twoLine = settings.eventShowTime || settings.eventShowContext,
        .displayName = sources.displayName};
    for (const AllDayBlockerSegment& segment : sources.timeline.blockerSegments())
        hints.blockerRects.push_back(metrics.blockerRect(segment));
    if (viewport.contains(now))
        hints.nowX = plotX(viewport, now, metrics.width);
    // Measured exactly as the free-day tail is drawn; only what it draws is
    // in the way, so the last meeting's hint may sit in its empty start.
    if (const auto tail = sources.timeline.dayFreeTail()) {
        if (const auto rect = metrics.freeTailRect(*tail, viewport, sources.presentation.timelineEvents())) {
            const FreeDayTailView view{
                .tail = *tail, .width = rect->width(), .height = rect->height(), .scale = metrics.scale};
            // The content rect is in the tail view's own coordinates and is shifted here into the
            // plot's, which the other obstacles use.
            hints.freeTail = view.contentRect().translated(rect->topLeft());
        }
    }
    return hints;
}

std::vector<QRectF> ShortMeetingHintLayout::obstacles() const
{
    const double s = metrics.scale;
    std::vector<QRectF> rects;
    for (const RenderedEvent& meeting : meetings)
        rects.push_back(metrics.eventRect(meeting));
    for (const auto& [id, frame] : frames)
        rects.push_back(frame);
    rects.insert(rects.end(), blockerRects.begin(), blockerRects.end());
    // Reaches 5 × scale to each side of the line over the widget's full height, so no hint fits
    // above or below it.
    if (nowX)
        rects.emplace_back(*nowX - 5 * s, 0, 10 * s, widgetHeight);
    if (freeTail)
        rects.push_back(*freeTail);
    return rects;
}

bool ShortMeetingHintLayout::needsHint(const RenderedEvent& meeting, double badgeReserve) const
{
    // A zero-length event asks for a hint whatever its block measures, so no font is consulted for
    // it.
    if (meeting.event->start == meeting.event->end)
        return true;
    const double s = metrics.scale;
    // The title's room ends where the badge's begins.
    const QRectF rect = metrics.eventRect(meeting).adjusted(0, 0, -badgeReserve, 0);
    // 0, 1 or 2: how many ends of the block are cut off. Each leaves less room for the title in
    // the tests below.
    const int clippedEdges = int(meeting.clippedLeft) + int(meeting.clippedRight);
    if (usesNativeTile(style)) {
        const bool luminous = style == MeetingBlockStyle::luminous;
        const QFontMetricsF font(TimelineTypeface::systemFont((luminous ? 11 : 12) * s,
            luminous ? FontWeight::regular : FontWeight::medium));
        // Rounded up to whole units, so a fractional font height counts as the next full one when
        // the title is tested against the block.
        const double line = std::ceil(font.ascent() + font.descent() + font.leading());
        return !ShortMeetingHints::nativeTitleFits(rect, clippedEdges, line, s);
    }
    const double requested = s * fontSize;
    const double vertical = verticalInset(spacing, requested, s);
    // The title size depends on the block's height and the vertical inset, and the horizontal
    // inset depends on that size, so these steps must keep their order.
    const double titleSize = twoLine ? EventTypography::twoLineTitleFont(requested, rect.height(), s, vertical)
                                     : EventTypography::titleFont(requested, rect.height(), vertical);
    const double horizontal = horizontalInset(spacing, titleSize, rect.width(), s);
    // Each cut edge costs 0.65 of the title size plus 1. A 60 wide block with insets of 4, title
    // size 12 and one cut edge leaves 60 - 8 - 8.8 = 43.2.
    const double available = rect.width() - 2 * horizontal - clippedEdges * (titleSize * 0.65 + 1);
    // Tested with the name the block shows, which can differ from the event's title. Without a
    // name function the title is used.
    const QString sample = ShortMeetingHints::titleSample(displayName ? displayName(*meeting.event) : meeting.event->title);
    const double sampleWidth = QFontMetricsF(TimelineTypeface::systemFont(titleSize, FontWeight::semibold))
                                   .horizontalAdvance(sample);
    return !ShortMeetingHints::layeredTitleFits(rect, available, sampleWidth, sample.isEmpty(), s);
}

std::vector<ShortMeetingHint> ShortMeetingHintLayout::hints() const
{
    const double s = metrics.scale;
    // Below an all-day band, with the room around a hint that keeps it off.
    const double highestTop =
        metrics.hasBlockers ? metrics.freeTailTop() + s : -std::numeric_limits<double>::infinity();
    // A single placer serves the whole pass, since hints placed earlier are in the way of later
    // ones. Meeting order therefore decides who wins a contested gap.
    ShortMeetingHints::Placer placer(metrics.width, s, obstacles(), highestTop);
    const auto measure = [s](const QString& text) { return hintTextWidth(text, s); };
    // The front block of a stack is the last tile of its front event.
    QHash<QString, const OverlapStack*> fronts;
    QHash<QString, std::size_t> lastTile;
    // The map points into `stacks`, so that storage must stay in place until the loop below is
    // done.
    for (const OverlapStack& stack : stacks)
        fronts.insert(stack.foregroundID, &stack);
    for (std::size_t i = 0; i < meetings.size(); ++i)
        lastTile.insert(meetings[i].id(), i);
    std::vector<ShortMeetingHint> placed;
    for (std::size_t i = 0; i < meetings.size(); ++i) {
        const RenderedEvent& meeting = meetings[i];
        const QRectF block = metrics.eventRect(meeting);
        if (!stackedEventIDs.contains(meeting.id())) {
            if (!needsHint(meeting))
                continue;
            if (auto hint = placer.place(meeting.id(), meeting.event->title, block, measure))
                placed.push_back(std::move(*hint));
            continue;
        }
        const OverlapStack* stack = fronts.value(meeting.id());
        // Events behind the front one have no entry in `fronts` and are skipped, as are the front
        // event's earlier tiles. A stack thus gets one hint at most.
        if (!stack || lastTile.value(meeting.id()) != i)
            continue;
        // The badge is laid out in the block's own coordinates, because only the width it takes
        // from the title matters here.
        const OverlapBadgeGeometry badge = OverlapBadgeGeometry::make(stack->additionalCount(),
            QRectF(QPointF(0, 0), block.size()), s, [](const QString& text, double size) { return semiboldTextWidth(text, size); });
        if (!needsHint(meeting, badge.titleReserve(s)))
            continue;
        // Beside the front block when that side is free, else beside the
        // whole stack, whose tiles the hint may then touch.
        auto hint = placer.place(meeting.id(), meeting.event->title, block, measure);
        // The second attempt measures from the union of all the stack's tiles. An event can have
        // several tiles, so members are matched by id across all meetings.
        if (!hint) {
            std::vector<QRectF> tiles;
            QRectF extent = block;
            for (const RenderedEvent& other : meetings) {
                const bool member = std::any_of(stack->events.begin(), stack->events.end(),
                    [&](const Event& event) { return event.id == other.id(); });
                if (member) {
                    tiles.push_back(metrics.eventRect(other));
                    extent = extent.united(tiles.back());
                }
            }
            hint = placer.place(meeting.id(), meeting.event->title, extent, measure, tiles);
        }
        if (hint)
            placed.push_back(std::move(*hint));
    }
    return placed;
}

double ShortMeetingHintLayout::hintTextWidth(const QString& text, double scale)
{
    // Must stay the same font as in ShortMeetingHintView::paint, otherwise the room reserved for a
    // hint no longer matches its drawn text.
    return QFontMetricsF(TimelineTypeface::systemFont(10 * scale)).horizontalAdvance(text);
}

} // namespace tarnwick
