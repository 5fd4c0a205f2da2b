#include "TimelineGeometry/OverlapStack.h"

#include "TimelineGeometry/TimelineEngine.h"
#include "TimelineGeometry/TimelineSweep_p.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarnwick {

namespace {

constexpr int maxStackSteps = 2;

double duration(const Event& event)
{
    const double length = event.end - event.start;
    return std::isnan(length) ? -std::numeric_limits<double>::infinity() : length;
}

} // namespace

QString OverlapStack::id() const
{
    return events.empty() ? QString() : events.front().id;
}

int OverlapStack::additionalCount() const
{
    return int(events.size()) - 1;
}

const Event& OverlapStack::nextEvent() const
{
    Q_ASSERT(!events.empty());
    const auto foreground = std::find_if(events.begin(), events.end(),
        [&](const Event& event) { return event.id == foregroundID; });
    const std::size_t position = foreground == events.end() ? 0 : std::size_t(foreground - events.begin());
    return events[(position + 1) % events.size()];
}

std::vector<const Event*> OverlapStack::paintOrder() const
{
    // Pointers, not copies: a stack can hold every meeting of a crowded day.
    std::vector<const Event*> order;
    order.reserve(events.size());
    for (const Event& event : events) {
        if (event.id != foregroundID)
            order.push_back(&event);
    }
    std::stable_sort(order.begin(), order.end(), [](const Event* a, const Event* b) {
        const double lengthA = duration(*a);
        const double lengthB = duration(*b);
        if (lengthA != lengthB)
            return lengthA > lengthB;
        return TimelineEngine::ordered(*a, *b);
    });
    for (const Event& event : events) {
        if (event.id == foregroundID)
            order.push_back(&event);
    }
    return order;
}

std::map<QString, OverlapStack> OverlapStack::annotations(const std::vector<Event>& events, const Layout& layout,
    bool includeDeclined, const std::map<QString, QString>& foregroundIDs, const std::optional<Viewport>& viewport)
{
    return annotations(TimelineEngine::LaneOrder::of(events, includeDeclined), layout, foregroundIDs, viewport);
}

std::map<QString, OverlapStack> OverlapStack::annotations(const TimelineEngine::LaneOrder& order, const Layout& layout,
    const std::map<QString, QString>& foregroundIDs, const std::optional<Viewport>& viewport)
{
    TimelineSweep::EventRefs meetings;
    for (const TimelineEngine::LaneOrder::Entry& entry : order.entries) {
        const Event* event = entry.event;
        // In start order: the rest start at the window's end or later.
        if (viewport && !(event->start < viewport->end))
            break;
        if (event->category != Category::meeting || !(event->end > event->start))
            continue;
        if (viewport && !(event->end > viewport->start))
            continue;
        meetings.push_back(event);
    }

    // Overlap is transitive through the running end; touching ends do not overlap.
    std::vector<TimelineSweep::EventRefs> clusters;
    QSet<QString> seen;
    std::optional<Instant> runningEnd;
    for (const Event* event : meetings) {
        if (seen.contains(event->id))
            continue;
        seen.insert(event->id);
        if (runningEnd && event->start < *runningEnd) {
            clusters.back().push_back(event);
            runningEnd = max(*runningEnd, event->end);
            continue;
        }
        clusters.push_back({event});
        runningEnd = event->end;
    }

    // The anchor is the cluster's tile nearest the end of the meetings.
    QHash<QString, std::size_t> lastTile;
    for (std::size_t i = 0; i < layout.meetings.size(); ++i)
        lastTile.insert(layout.meetings[i].id(), i);

    std::map<QString, OverlapStack> stacks;
    for (const auto& cluster : clusters) {
        if (cluster.size() < 2)
            continue;
        std::optional<std::size_t> anchor;
        for (const Event* event : cluster) {
            const auto tile = lastTile.constFind(event->id);
            if (tile != lastTile.cend() && (!anchor || *tile > *anchor))
                anchor = *tile;
        }
        if (!anchor)
            continue;
        const QString& anchorID = layout.meetings[*anchor].id();

        QString foregroundID = anchorID;
        const auto chosen = foregroundIDs.find(cluster.front()->id);
        if (chosen != foregroundIDs.end()
            && std::any_of(cluster.begin(), cluster.end(), [&](const Event* event) { return event->id == chosen->second; }))
            foregroundID = chosen->second;

        // The stack points into the order's list when it shares one.
        EventList events = order.source ? EventList(order.source, cluster) : EventList(TimelineSweep::copies(cluster));
        OverlapStack stack{.anchorID = anchorID, .foregroundID = foregroundID, .events = std::move(events)};
        stacks.insert_or_assign(foregroundID, std::move(stack));
    }
    return stacks;
}

Layout OverlapStack::presenting(const std::vector<OverlapStack>& stacks, const Layout& layout, const Viewport& viewport,
    double width)
{
    if (stacks.empty() || layout.meetings.empty())
        return layout;

    // Lookups read the incoming tiles; removals and appends build the result.
    QHash<QString, std::size_t> firstTile;
    for (std::size_t i = layout.meetings.size(); i-- > 0;)
        firstTile.insert(layout.meetings[i].id(), i);

    // The incoming tiles stay where they are unless a stack takes them: each
    // kept one is copied once, at the end, and the stacks' tiles follow.
    QSet<QString> taken;
    std::vector<RenderedEvent> appended;

    for (const OverlapStack& stack : stacks) {
        const auto anchor = firstTile.constFind(stack.anchorID);
        if (anchor == firstTile.cend())
            continue;
        const int anchorLane = layout.meetings[*anchor].lane;

        std::vector<RenderedEvent> presented;
        for (const Event* painted : stack.paintOrder()) {
            const Event& event = *painted;
            if (const auto own = firstTile.constFind(event.id); own != firstTile.cend()) {
                presented.push_back(layout.meetings[*own]);
                continue;
            }
            const double tileWidth = viewport.visibleWidth(event.start, event.end, width);
            if (!(tileWidth > 0))
                continue;
            const double x = viewport.x(event.start, width);
            presented.push_back({
                .event = stack.events.shared(event),
                .x = x > 0 ? x : 0.0,
                .width = tileWidth,
                .lane = anchorLane,
                .clippedLeft = event.start < viewport.start,
                .clippedRight = event.end > viewport.end,
            });
        }

        std::map<int, int> perLane;
        for (const RenderedEvent& tile : presented)
            ++perLane[tile.lane];
        std::map<int, int> paintedAfter;
        for (auto tile = presented.rbegin(); tile != presented.rend(); ++tile) {
            int& after = paintedAfter[tile->lane];
            tile->stackLevels = std::min(perLane[tile->lane] - 1, maxStackSteps);
            tile->stackDepth = std::min(after, maxStackSteps);
            ++after;
        }

        // A stack takes its events' tiles, those of an earlier stack too.
        bool takesAppended = false;
        for (const Event& event : stack.events) {
            if (taken.contains(event.id))
                takesAppended = true;
            else
                taken.insert(event.id);
        }
        if (takesAppended) {
            std::erase_if(appended, [&](const RenderedEvent& tile) {
                return std::any_of(stack.events.begin(), stack.events.end(),
                    [&](const Event& event) { return event.id == tile.id(); });
            });
        }
        appended.insert(appended.end(), std::make_move_iterator(presented.begin()), std::make_move_iterator(presented.end()));
    }

    Layout result{.meetings = {}, .context = layout.context, .overflow = layout.overflow, .conflicts = layout.conflicts};
    result.meetings.reserve(layout.meetings.size() + appended.size());
    for (const RenderedEvent& tile : layout.meetings) {
        if (!taken.contains(tile.id()))
            result.meetings.push_back(tile);
    }
    result.meetings.insert(result.meetings.end(), std::make_move_iterator(appended.begin()), std::make_move_iterator(appended.end()));
    return result;
}

} // namespace tarnwick
