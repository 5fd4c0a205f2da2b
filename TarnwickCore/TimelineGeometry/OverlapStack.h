#pragma once

#include "DomainModel/Event.h"
#include "DomainModel/EventList.h"
#include "DomainModel/TimelineLayoutRecords.h"
#include "TimelineGeometry/TimelineEngine.h"

#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace tarnwick {

// Overlapping meetings shown as one stack of tiles: one meeting in front, a
// badge counting the others, and a rotate action bringing the next to front.
struct OverlapStack {
    QString anchorID;     // the laid-out tile whose lane takes the stack's unplaced events
    QString foregroundID; // the event shown in front
    EventList events; // the overlap cluster in timeline order, at least two

    bool operator==(const OverlapStack&) const = default;

    // The key of the caller's foreground choice: the first event's id.
    QString id() const;
    int additionalCount() const;
    // The event after the foreground one, wrapping round; the second event
    // when the foreground is not among them. Needs a non-empty stack.
    const Event& nextEvent() const;
    // Longer meetings first, underneath; the foreground meeting last, on top.
    // Points into `events`.
    std::vector<const Event*> paintOrder() const;

    // The stacks of the timed meetings overlapping each other (transitively),
    // keyed by their foreground id. A cluster the layout drew no tile for
    // gives no stack; `foregroundIDs` maps a stack id to the chosen front event.
    static std::map<QString, OverlapStack> annotations(const std::vector<Event>& events, const Layout& layout,
        bool includeDeclined, const std::map<QString, QString>& foregroundIDs, const std::optional<Viewport>& viewport);
    // The same from the order the layout was made from.
    static std::map<QString, OverlapStack> annotations(const TimelineEngine::LaneOrder& order, const Layout& layout,
        const std::map<QString, QString>& foregroundIDs, const std::optional<Viewport>& viewport);

    // The layout with each stack's tiles moved to the end of the meetings in
    // paint order, carrying their depth and levels per lane (at most 2).
    static Layout presenting(const std::vector<OverlapStack>& stacks, const Layout& layout, const Viewport& viewport,
        double width);
};

} // namespace tarnwick
