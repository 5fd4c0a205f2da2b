#pragma once

#include <string_view>

namespace tarnwick::StartupMarks {

// The environment variable that names the file the marks are appended to.
// Unset (as in every ordinary start), marking does nothing.
inline constexpr const char* fileVariable = "PELLMOOR_STARTUP_MARKS";

// Appends one line, "NAME NANOSECONDS", to the file the environment names:
// the moment on the system-wide monotonic clock, so that a measuring process
// can set it against the moment it started this one. Any thread; a mark
// made repeatedly is written each time (the first one is the start's).
// Standard library only: the entry program marks without loading Qt.
void mark(std::string_view name);

} // namespace tarnwick::StartupMarks
