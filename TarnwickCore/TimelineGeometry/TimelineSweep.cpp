#include "TimelineGeometry/TimelineSweep.h"

#include "Support/Text.h"
#include "TimelineGeometry/TimelineEngine.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <set>

namespace tarnwick::TimelineSweep {

namespace {

// Below U+0300 no character decomposes or combines under NFC and UTF-16 code
// units are the code points, so such texts compare as they are.
bool plain(const QString& text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar ch) { return ch.unicode() < 0x300; });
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

EventRefs filtered(const std::vector<Event>& events, bool pending, const QSet<QString>* hidden, bool includeDeclined)
{
    EventRefs kept;
    kept.reserve(events.size());
    for (const Event& event : events) {
        if (event.end < event.start || event.cancelled)
            continue;
        if (event.attendance == Attendance::declined && !includeDeclined)
            continue;
        if (event.attendance == Attendance::pending && !pending)
            continue;
        if (hidden && hidden->contains(event.id))
            continue;
        kept.push_back(&event);
    }
    std::stable_sort(kept.begin(), kept.end(),
        [](const Event* a, const Event* b) { return TimelineEngine::ordered(*a, *b); });
    return kept;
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
    std::stable_sort(result.begin(), result.end(),
        [](const Event* a, const Event* b) { return TimelineEngine::ordered(*a, *b); });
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
    std::stable_sort(candidates.begin(), candidates.end(),
        [](const Event* a, const Event* b) { return TimelineEngine::ordered(*a, *b); });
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

std::vector<Span> coveringSpans(const std::vector<Item>& items)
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

    // Rank of every item in id order, so the covering set yields its ids
    // already sorted.
    std::vector<std::size_t> byID(items.size());
    std::iota(byID.begin(), byID.end(), std::size_t{0});
    std::stable_sort(byID.begin(), byID.end(),
        [&](std::size_t a, std::size_t b) { return idLess(*items[a].id, *items[b].id); });

    // An item covers the stretch between neighbouring boundaries exactly when
    // it starts at or before the first and ends at or after the second.
    std::vector<std::vector<std::size_t>> entering(boundaries.size());
    std::vector<std::vector<std::size_t>> leaving(boundaries.size());
    for (std::size_t rank = 0; rank < byID.size(); ++rank) {
        const Item& item = items[byID[rank]];
        if (!(item.start < item.end))
            continue;
        const auto at = [&](Instant time) {
            return std::size_t(std::lower_bound(boundaries.begin(), boundaries.end(), time) - boundaries.begin());
        };
        entering[at(item.start)].push_back(rank);
        leaving[at(item.end)].push_back(rank);
    }

    std::vector<Span> spans;
    std::set<std::size_t> covering;
    for (std::size_t i = 0; i + 1 < boundaries.size(); ++i) {
        for (const std::size_t rank : leaving[i])
            covering.erase(rank);
        for (const std::size_t rank : entering[i])
            covering.insert(rank);
        if (covering.empty())
            continue;
        Span span{.start = boundaries[i], .end = boundaries[i + 1], .ids = {}};
        span.ids.reserve(qsizetype(covering.size()));
        for (const std::size_t rank : covering)
            span.ids.append(*items[byID[rank]].id);
        spans.push_back(std::move(span));
    }
    return spans;
}

} // namespace tarnwick::TimelineSweep
