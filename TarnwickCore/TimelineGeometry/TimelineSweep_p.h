#pragma once

// Helpers shared by the timeline geometry sources; not part of their interface.

#include "DomainModel/Event.h"
#include "Support/Instant.h"
#include "TimelineGeometry/TimelineEngine.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <vector>

namespace tarnwick::TimelineSweep {

using EventRefs = std::vector<const Event*>;

// Plain string order of ids: code points of the NFC text.
bool idLess(const QString& a, const QString& b);
void sortIDs(QStringList& ids);

// Instants in order, with one that is not a number after all others.
int compareTimes(Instant a, Instant b);
// Sorts by `TimelineEngine::ordered`, stably.
void sortTimeline(std::vector<const Event*>& events);
// The same, after one pass that leaves a list already in that order as it is.
void sortTimeline(std::vector<const Event*>& events, TimelineEngine::ListOrder given);

// Every event, in the given order, without copying.
EventRefs all(const std::vector<Event>& events);
// Whether `TimelineEngine::filtered` keeps the event.
bool kept(const Event& event, bool pending, const QSet<QString>* hidden, bool includeDeclined);
// `TimelineEngine::filtered` without copying the events.
EventRefs filtered(const std::vector<Event>& events, bool pending, const QSet<QString>* hidden, bool includeDeclined,
    TimelineEngine::ListOrder given = TimelineEngine::ListOrder::unknown);
EventRefs current(const EventRefs& events, Instant now);
EventRefs next(const EventRefs& events, Instant now);
std::vector<Event> copies(const EventRefs& events);
// The events `refs` points to, each taken out of `events` (which they must
// point into, each at most once) instead of copied.
std::vector<Event> moved(std::vector<Event>& events, const EventRefs& refs);

// An interval already clamped to the window, and the id it stands for.
struct Item {
    Instant start;
    Instant end;
    const QString* id;
};

struct Span {
    Instant start;
    Instant end;
    QStringList ids; // sorted by `idLess`
};

enum class Neighbours { kept, merged };

// Cuts the time covered by `items` at every item boundary and names, for
// each stretch between neighbouring boundaries, the items covering all of
// it. Stretches no item covers are left out. With `Neighbours::merged` a
// stretch naming the same ids as the one just before it, ending where it
// starts, extends that one instead.
// Runs as one sweep, so the cost follows the size of the answer rather than
// boundaries times items.
std::vector<Span> coveringSpans(const std::vector<Item>& items, Neighbours neighbours);

} // namespace tarnwick::TimelineSweep
