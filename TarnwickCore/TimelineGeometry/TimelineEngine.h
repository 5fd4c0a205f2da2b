#pragma once

#include "DomainModel/Event.h"
#include "DomainModel/SharedEvent.h"
#include "DomainModel/TimelineLayoutRecords.h"

#include <QRectF>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

// What the timeline strip shows: the event filter and order shared by all the
// timeline geometry, the meetings in progress and next, the lane layout of a
// window, and the status line built on them. Pure functions over values.
//
// Spans are half-open (start <= t < end): a meeting ending exactly when
// another starts neither overlaps it nor keeps it out of its lane.
namespace tarnwick::TimelineEngine {

// The one event order: earlier start, then earlier end, then smaller id in
// code-point order. An instant that is not a number sorts after every other,
// which keeps the order fit for sorting whatever the input.
bool ordered(const Event& a, const Event& b);

// What a caller knows of the order of the list it hands in. Lists this
// engine sorted, and lists filtered from them, are usually still in timeline
// order: for those one pass checks it, and only a list out of order is sorted.
enum class ListOrder { unknown, likelyTimeline };

// One event for each id (the last given wins), sorted by `ordered`. Each
// event is moved once: sorting the events themselves would move them all
// many times over.
std::vector<Event> uniqueInOrder(std::vector<Event> events);

// Events that end no earlier than they start, are not cancelled, not declined
// (unless `includeDeclined`), not pending (unless `pending`) and not hidden,
// sorted by `ordered`.
std::vector<Event> filtered(const std::vector<Event>& events, bool pending, const QSet<QString>& hidden,
    bool includeDeclined);
// The events `filtered` keeps, in its order, pointing into `events` (which
// must outlive the answer) instead of copied.
std::vector<const Event*> filteredRefs(const std::vector<Event>& events, bool pending, const QSet<QString>& hidden,
    bool includeDeclined, ListOrder order = ListOrder::unknown);

// Timed meetings in progress at `now`, in timeline order.
std::vector<Event> current(const std::vector<Event>& events, Instant now);

// The upcoming timed meetings sharing the earliest start after `now`.
std::vector<Event> next(const std::vector<Event>& events, Instant now);

// What of a layout does not move with the clock: the timed events (pending
// included, all-day left out) in `ordered` order, each meeting with the lane
// it holds and context events on lane 0. It points into the list it was made
// from, which must outlive it unless the order shares it.
struct LaneOrder {
    struct Entry {
        const Event* event = nullptr;
        int lane = 0;
    };
    std::vector<Entry> entries;
    // The list itself when shared: tiles then point into it, not copy from it.
    std::shared_ptr<const std::vector<Event>> source;

    static LaneOrder of(const std::vector<Event>& events, bool includeDeclined, ListOrder order = ListOrder::unknown);
    static LaneOrder of(const std::vector<Event>&& events, bool includeDeclined, ListOrder order = ListOrder::unknown)
        = delete;
    static LaneOrder of(std::shared_ptr<const std::vector<Event>> events, bool includeDeclined,
        ListOrder order = ListOrder::unknown);

    // One of its events, shared with the list when the order holds it.
    SharedEvent share(const Event& event) const { return source ? SharedEvent::in(source, event) : SharedEvent(event); }
};

// Lanes for the timed events inside `viewport`. With `limitToWidgetLanes` the
// widget shows at most two lanes; meetings beyond the limit become overflow
// spans. A one-lane strip given `now` still shows the next meeting and up to
// two meetings in progress, reporting the collision as a conflict.
Layout layout(const std::vector<Event>& events, const Viewport& viewport, double width, int maxLanes,
    std::optional<Instant> now, bool includeDeclined, bool limitToWidgetLanes);
// The same from an order found before: a window that only moved along with
// the time needs no new sort or lanes.
Layout layout(const LaneOrder& order, const Viewport& viewport, double width, int maxLanes,
    std::optional<Instant> now, bool limitToWidgetLanes);

// "<1m" under a minute, else whole minutes rounded up: "90m".
QString countdown(double seconds);

// "Overlap", "Back-to-back", "<n>m gap" under ten minutes, else nothing.
std::optional<QString> relationship(const Event& current, const Event& next);

// The next meetings from five minutes before they start, else those in progress.
std::vector<Event> launchTargets(const std::vector<Event>& events, Instant now);

// Merged busy time, in time order; touching intervals merge.
std::vector<Viewport> busyUnion(const std::vector<Event>& events);

// Width in points of the part of a meeting tile that lies in the past.
double elapsedWidth(const Event& event, Instant now, const Viewport& viewport, double plotWidth, const QRectF& rect);

// The one-line status text.
QString status(const std::vector<Event>& events, Instant now, const std::optional<QString>& focus);

} // namespace tarnwick::TimelineEngine
