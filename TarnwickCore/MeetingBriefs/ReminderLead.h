#pragma once

#include <QString>

#include <cstdint>
#include <vector>

namespace tarnwick::ReminderLead {

// The lead times the reminder picker offers: the presets 0, 1, 2, 5, 10, 15,
// 30 and 60 minutes and the stored value, each once, ascending. A stored
// value outside the presets (45, say) keeps its own row until another is
// chosen.
std::vector<std::int64_t> options(std::int64_t current);

// "At start" for 0, "1 minute before", otherwise "N minutes before".
QString label(std::int64_t minutes);

} // namespace tarnwick::ReminderLead
