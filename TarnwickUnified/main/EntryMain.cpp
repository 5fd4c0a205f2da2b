// The program as users and agents start it. It answers the modes that must
// start fast (above all the agents' tool-permission hook, started before every
// tool call) without loading Qt, and hands every other mode, with its
// arguments unchanged, to the application program installed beside it.

#include "Diagnostics/StartupMarks.h"
#include "main/LaunchDispatch.h"
#include "main/StandardStreams.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr const char* applicationProgram = "pellmoor-calendar-app";

std::string applicationPath()
{
    char self[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return {};
    std::string path(self, std::size_t(length));
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    return path.substr(0, slash + 1) + applicationProgram;
}

} // namespace

int main(int argc, char** argv)
{
    tarnwick::StartupMarks::mark("entry");
    // Before anything opens a descriptor; the application program inherits them.
    tarnwick::StandardStreams::occupyClosed();
    const std::vector<std::string_view> arguments(argv, argv + argc);
    const auto decision = tarnwick::Launch::decide(arguments);
    if (const auto status = tarnwick::Launch::runBasicMode(decision))
        return *status;

    const std::string path = applicationPath();
    if (!path.empty())
        ::execv(path.c_str(), argv);
    std::fprintf(stderr, "Pellmoor Calendar could not start %s: %s\n",
        path.empty() ? applicationProgram : path.c_str(), std::strerror(errno));
    return 1;
}
