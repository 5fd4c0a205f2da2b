/*
 * Answers questions about processes from their files under /proc, opened afresh on each call with
 * nothing kept in between. `all` hands the numeric names in /proc to `read`, which parses one stat
 * line; `startedWith` searches a process's environment block on its own. A process that ends
 * between listing and opening just drops out of the result.
 */
#include "Platform/ProcessTable.h"

#include "Support/FileDescriptor.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace tarnwick::ProcessTable {

std::optional<ProcessEntry> read(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/stat", long(pid));
    const FileDescriptor fd(::open(path, O_RDONLY | O_CLOEXEC));
    char line[512];
    // One byte is held back for the terminator. A line cut at 511 bytes still serves, since only
    // the fields right after the name are used.
    const ssize_t length = fd ? ::read(fd.get(), line, sizeof line - 1) : -1;
    if (length <= 0)
        return std::nullopt;
    line[length] = '\0';
    // "pid (name) state parent group …": the name may hold anything but ends at the last ')'.
    const char* close = std::strrchr(line, ')');
    long parent = 0;
    long group = 0;
    char state = 0;
    // For "42 (a) b) S 1 40 …" the scan starts at " S 1 40" and gives state S, parent 1, group 40.
    if (!close || std::sscanf(close + 1, " %c %ld %ld", &state, &parent, &group) != 3)
        return std::nullopt;
    return ProcessEntry{.pid = pid, .state = state, .parent = pid_t(parent), .group = pid_t(group)};
}

std::vector<ProcessEntry> all()
{
    std::vector<ProcessEntry> found;
    const std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), &::closedir);
    if (!proc)
        return found;
    while (const dirent* entry = ::readdir(proc.get())) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // "self" parses as 0 and "12x" stops at the x, so neither is taken for a pid.
        if (pid <= 0 || *end != '\0')
            continue;
        if (const auto process = read(pid_t(pid)))
            found.push_back(*process);
    }
    return found;
}

bool startedWith(pid_t pid, std::string_view entry)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/environ", long(pid));
    const FileDescriptor fd(::open(path, O_RDONLY | O_CLOEXEC));
    if (!fd)
        return false;
    std::string environment;
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        if (count <= 0)
            break;
        environment.append(buffer, std::size_t(count));
    }
    // Entries end with a NUL each; a whole entry must match.
    std::size_t start = 0;
    while (start < environment.size()) {
        std::size_t end = environment.find('\0', start);
        if (end == std::string::npos)
            end = environment.size();
        // "A=1" does not match an entry "A=12".
        if (std::string_view(environment).substr(start, end - start) == entry)
            return true;
        start = end + 1;
    }
    return false;
}

} // namespace tarnwick::ProcessTable
