#pragma once

#include "DomainModel/Event.h"

namespace tarnwick::ConferenceJoinSnapshot {

// Whether two readings of an event are still the same joinable meeting: same
// identity and times, both still eligible and joinable, the same content
// (title, location, description, guests) and the same set of conference
// links, in any order.
bool matches(const Event& seen, const Event& fresh);

} // namespace tarnwick::ConferenceJoinSnapshot
