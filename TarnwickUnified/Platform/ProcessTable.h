#pragma once

#include <sys/types.h>

#include <optional>
#include <string_view>
#include <vector>

namespace tarnwick {

// One process as /proc shows it at the moment it was read.
struct ProcessEntry {
    pid_t pid = 0;
    char state = 0; // 'Z' once it ended and waits to be collected
    pid_t parent = 0;
    pid_t group = 0;
};

// The processes of this machine, read from /proc. What it reads can change
// the moment after: whoever acts on an entry holds it by a pidfd first.
namespace ProcessTable {

std::optional<ProcessEntry> read(pid_t pid);
// Every process visible now.
std::vector<ProcessEntry> all();
// Whether the environment the process started with holds exactly `entry`
// ("NAME=value"); false for a process this account may not read, and for one
// that ended.
bool startedWith(pid_t pid, std::string_view entry);

} // namespace ProcessTable

} // namespace tarnwick
