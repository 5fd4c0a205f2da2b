#pragma once

#include "DomainModel/Event.h"

#include <cstddef>
#include <vector>

namespace tarnwick {

// Cuts a read down to a number of events without letting one runaway source
// hide the others: the budget is shared first among calendars, then within
// each calendar among its series and its single events taken together. A
// share that a calendar or series does not use passes to the rest, and each
// keeps its earliest events. Says whether any went; the order of what stays
// is unspecified.
bool keepFairShare(std::vector<Event>& events, std::size_t keep);

} // namespace tarnwick
