#pragma once

// Helpers shared by the timeline geometry sources; not part of their interface.

#include "DomainModel/Event.h"
#include "Support/Instant.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <vector>

namespace tarnwick::TimelineSweep {

using EventRefs = std::vector<const Event*>;

// Plain string order of ids: code points of the NFC text.
bool idLess(const QString& a, const QString& b);
void sortIDs(QStringList& ids);

// `TimelineEngine::filtered` without copying the events.
EventRefs filtered(const std::vector<Event>& events, bool pending, const QSet<QString>* hidden, bool includeDeclined);
EventRefs current(const EventRefs& events, Instant now);
EventRefs next(const EventRefs& events, Instant now);
std::vector<Event> copies(const EventRefs& events);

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

// Cuts the time covered by `items` at every item boundary and names, for
// each stretch between neighbouring boundaries, the items covering all of
// it. Stretches no item covers are left out; neighbours are not merged.
// Runs as one sweep, so the cost follows the size of the answer rather than
// boundaries times items.
std::vector<Span> coveringSpans(const std::vector<Item>& items);

} // namespace tarnwick::TimelineSweep
