#pragma once

#include <libical/ical.h>

#include <ctime>
#include <functional>

// The desktop store's own recurrence engine (libecal's), for the rules that
// libical's iterator would walk step by step for years to reach the range: a
// rule finer than a day filtered by month or day, begun long ago. The
// library is loaded the first time such a rule is met; the rest of the
// program speaks to the store over the bus and never loads it.
namespace tarnwick::StoreRecurrence {

// Gives each start, as the wall-clock fields of `vevent`'s DTSTART read as
// UTC, in order; `each` returns false to stop.
using Start = std::function<bool(const icaltimetype& start)>;

enum class Outcome { expanded, unavailable };

// Expands `vevent` (DTSTART, RRULE) over [from, to) in UTC seconds.
// "unavailable" when the library cannot be loaded.
Outcome expand(icalcomponent* vevent, std::time_t from, std::time_t to, const Start& each);

} // namespace tarnwick::StoreRecurrence
