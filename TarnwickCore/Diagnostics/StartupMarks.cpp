#include "Diagnostics/StartupMarks.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace tarnwick::StartupMarks {

void mark(std::string_view name)
{
    const char* path = std::getenv(fileVariable);
    if (!path || !*path)
        return;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    char stamp[32];
    const int length = std::snprintf(stamp, sizeof stamp, " %lld\n", (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
    std::string line(name);
    line.append(stamp, std::size_t(length));
    // One write of an appended file: lines from several threads never mix.
    const int file = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (file < 0)
        return;
    [[maybe_unused]] const ssize_t written = ::write(file, line.data(), line.size());
    ::close(file);
}

} // namespace tarnwick::StartupMarks
