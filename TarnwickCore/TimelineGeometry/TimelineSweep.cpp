#include "TimelineGeometry/TimelineSweep_p.h"

#include "Support/Text.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <limits>
#include <numeric>
#include <set>

namespace tarnwick::TimelineSweep {

namespace {

// Text made only of characters below U+0300 (where the combining marks
// begin) is already NFC, and its UTF-16 units are its code points, so such
// ids compare as they are without normalising.
bool plain(const QString& text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar ch) { return ch.unicode() < 0x300; });
}

// An instant as an integer in the same order as `compareTimes`: the bits of
// the double, with negatives flipped so that integer order is numeric order;
// -0 is folded into +0 and every NaN into one value above infinity.
std::uint64_t orderKey(Instant instant)
{
    double value = instant.secondsSinceReferenceDate;
    if (std::isnan(value))
        return std::numeric_limits<std::uint64_t>::max();
    if (value == 0)
        value = 0;
    const auto bits = std::bit_cast<std::uint64_t>(value);
    constexpr std::uint64_t sign = std::uint64_t{1} << 63;
    return bits & sign ? ~bits : bits | sign;
}

} // namespace

bool idLess(const QString& a, const QString& b)
{
    if (plain(a) && plain(b))
        return a < b;
    return Text::codePointLess(a, b);
}

void sortIDs(QStringList& ids)
{
    std::stable_sort(ids.begin(), ids.end(), idLess);
}

int compareTimes(Instant a, Instant b)
{
    const bool aNaN = std::isnan(a.secondsSinceReferenceDate);
    const bool bNaN = std::isnan(b.secondsSinceReferenceDate);
    if (aNaN || bNaN)
        return int(aNaN) - int(bNaN);
    return a < b ? -1 : (b < a ? 1 : 0);
}

void sortTimeline(EventRefs& events)
{
    // The times sit beside the pointers so that comparing rarely reaches
    // into the (large, scattered) events; only ties read the ids.
    // Whether an id is plain is found once, not at every tie.
    struct Keyed {
        std::uint64_t start;
        std::uint64_t end;
        const Event* event;
        bool plain;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(events.size());
    for (const Event* event : events)
        keyed.push_back({orderKey(event->start), orderKey(event->end), event, plain(event->id)});
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.start != b.start)
            return a.start < b.start;
        if (a.end != b.end)
            return a.end < b.end;
        if (a.plain && b.plain)
            return a.event->id < b.event->id;
        return Text::codePointLess(a.event->id, b.event->id);
    });
    for (std::size_t i = 0; i < keyed.size(); ++i)
        events[i] = keyed[i].event;
}

void sortTimeline(EventRefs& events, TimelineEngine::ListOrder given)
{
    // Distinct starts, the common case, decide on the numbers alone; equal
    // starts and those that are not numbers take the full order.
    const auto before = [](const Event* a, const Event* b) {
        const double aStart = a->start.secondsSinceReferenceDate;
        const double bStart = b->start.secondsSinceReferenceDate;
        if (aStart < bStart)
            return false;
        if (bStart < aStart)
            return true;
        return TimelineEngine::ordered(*b, *a);
    };
    if (given == TimelineEngine::ListOrder::unknown || std::adjacent_find(events.begin(), events.end(), before) != events.end())
        sortTimeline(events);
}

EventRefs all(const std::vector<Event>& events)
{
    EventRefs refs;
    refs.reserve(events.size());
    for (const Event& event : events)
        refs.push_back(&event);
    return refs;
}

bool kept(const Event& event, bool pending, const QSet<QString>* hidden, bool includeDeclined)
{
    if (event.end < event.start || event.cancelled)
        return false;
    if (event.attendance == Attendance::declined && !includeDeclined)
        return false;
    if (event.attendance == Attendance::pending && !pending)
        return false;
    return !(hidden && hidden->contains(event.id));
}

EventRefs filtered(const std::vector<Event>& events, bool pending, const QSet<QString>* hidden, bool includeDeclined,
    TimelineEngine::ListOrder given)
{
    EventRefs result;
    result.reserve(events.size());
    for (const Event& event : events) {
        if (kept(event, pending, hidden, includeDeclined))
            result.push_back(&event);
    }
    sortTimeline(result, given);
    return result;
}

EventRefs current(const EventRefs& events, Instant now)
{
    EventRefs result;
    for (const Event* event : events) {
        if (event->allDay || event->category != Category::meeting)
            continue;
        if (!(event->start <= now && now < event->end))
            continue;
        if (event->cancelled || event->attendance == Attendance::declined)
            continue;
        result.push_back(event);
    }
    sortTimeline(result);
    return result;
}

EventRefs next(const EventRefs& events, Instant now)
{
    EventRefs candidates;
    std::optional<Instant> earliest;
    for (const Event* event : events) {
        if (event->allDay || event->category != Category::meeting || !(event->start > now))
            continue;
        if (event->end < event->start || event->cancelled || event->attendance == Attendance::declined)
            continue;
        if (earliest && event->start > *earliest)
            continue;
        if (!earliest || event->start < *earliest) {
            earliest = event->start;
            candidates.clear();
        }
        candidates.push_back(event);
    }
    sortTimeline(candidates);
    return candidates;
}

std::vector<Event> copies(const EventRefs& events)
{
    std::vector<Event> result;
    result.reserve(events.size());
    for (const Event* event : events)
        result.push_back(*event);
    return result;
}

std::vector<Event> moved(std::vector<Event>& events, const EventRefs& refs)
{
    std::vector<Event> result;
    result.reserve(refs.size());
    for (const Event* event : refs)
        result.push_back(std::move(events[std::size_t(event - events.data())]));
    return result;
}

namespace {

// Positions of the items in id order, computing each id's sort key once.
std::vector<std::size_t> idOrder(const std::vector<Item>& items)
{
    std::vector<std::size_t> order(items.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    const bool allPlain = std::all_of(items.begin(), items.end(), [](const Item& item) { return plain(*item.id); });
    if (allPlain) {
        std::stable_sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return *items[a].id < *items[b].id; });
        return order;
    }
    std::vector<QList<uint>> codePoints;
    codePoints.reserve(items.size());
    for (const Item& item : items)
        codePoints.push_back(Text::nfc(*item.id).toUcs4());
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return std::lexicographical_compare(codePoints[a].begin(), codePoints[a].end(),
            codePoints[b].begin(), codePoints[b].end());
    });
    return order;
}

} // namespace

std::vector<Span> coveringSpans(const std::vector<Item>& items, Neighbours neighbours)
{
    std::vector<Instant> boundaries;
    boundaries.reserve(items.size() * 2);
    for (const Item& item : items) {
        if (std::isnan(item.start.secondsSinceReferenceDate) || std::isnan(item.end.secondsSinceReferenceDate))
            continue;
        boundaries.push_back(item.start);
        boundaries.push_back(item.end);
    }
    std::sort(boundaries.begin(), boundaries.end());
    boundaries.erase(std::unique(boundaries.begin(), boundaries.end()), boundaries.end());
    if (boundaries.size() < 2)
        return {};

    // Items enter the covering set by their rank in id order, so the set
    // yields its ids already sorted.
    const std::vector<std::size_t> byID = idOrder(items);

    // An item covers the stretch between neighbouring boundaries exactly when
    // it starts at or before the first and ends at or after the second.
    std::vector<std::vector<std::size_t>> entering(boundaries.size());
    std::vector<std::vector<std::size_t>> leaving(boundaries.size());
    const auto boundaryIndex = [&](Instant time) {
        return std::size_t(std::lower_bound(boundaries.begin(), boundaries.end(), time) - boundaries.begin());
    };
    for (std::size_t rank = 0; rank < byID.size(); ++rank) {
        const Item& item = items[byID[rank]];
        if (!(item.start < item.end))
            continue;
        entering[boundaryIndex(item.start)].push_back(rank);
        leaving[boundaryIndex(item.end)].push_back(rank);
    }

    std::vector<Span> spans;
    std::set<std::size_t> covering;
    bool previousCovered = false;
    for (std::size_t i = 0; i + 1 < boundaries.size(); ++i) {
        const bool changed = !leaving[i].empty() || !entering[i].empty();
        for (const std::size_t rank : leaving[i])
            covering.erase(rank);
        for (const std::size_t rank : entering[i])
            covering.insert(rank);
        const bool covered = !covering.empty();
        const bool touchesPrevious = previousCovered;
        previousCovered = covered;
        if (!covered)
            continue;

        if (neighbours == Neighbours::merged && touchesPrevious && !changed) {
            spans.back().end = boundaries[i + 1];
            continue;
        }
        QStringList ids;
        ids.reserve(qsizetype(covering.size()));
        for (const std::size_t rank : covering)
            ids.append(*items[byID[rank]].id);
        // Different items may still carry the same ids.
        if (neighbours == Neighbours::merged && touchesPrevious && spans.back().ids == ids) {
            spans.back().end = boundaries[i + 1];
            continue;
        }
        spans.push_back({.start = boundaries[i], .end = boundaries[i + 1], .ids = std::move(ids)});
    }
    return spans;
}

} // namespace tarnwick::TimelineSweep
