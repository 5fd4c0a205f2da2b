#include "Platform/DisplayPlatform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tarnwick::DisplayPlatform {

namespace {

std::optional<QByteArray> variable(const char* name)
{
    const char* value = std::getenv(name);
    if (!value || !*value)
        return std::nullopt;
    return QByteArray(value);
}

} // namespace

Choice choose(const Environment& environment)
{
    if (environment.qpaPlatform || environment.platformArgument)
        return Choice::asGiven;
    // A session may say it is Wayland without the socket being ours (and the
    // other way round); either is Qt's cue to pick its Wayland platform.
    const bool wayland = environment.waylandDisplay || environment.sessionType == QByteArray("wayland");
    if (!wayland)
        return Choice::asGiven;
    return environment.x11Display ? Choice::xcbOverXWayland : Choice::noXServer;
}

Environment current(std::span<char* const> arguments)
{
    Environment environment{
        .qpaPlatform = variable("QT_QPA_PLATFORM"),
        .waylandDisplay = variable("WAYLAND_DISPLAY"),
        .sessionType = variable("XDG_SESSION_TYPE"),
        .x11Display = variable("DISPLAY"),
    };
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        if (arguments[i] && (std::strcmp(arguments[i], "-platform") == 0 || std::strcmp(arguments[i], "--platform") == 0))
            environment.platformArgument = true;
    }
    return environment;
}

Choice decide(std::span<char* const> arguments)
{
    const Choice choice = choose(current(arguments));
    if (choice == Choice::noXServer)
        std::fprintf(stderr, "%.*s\n", int(noXServerMessage.size()), noXServerMessage.data());
    return choice;
}

ApplicationArguments::ApplicationArguments(int argc, char** argv, Choice choice)
    : m_values(argv, argv + argc)
{
    if (choice == Choice::xcbOverXWayland) {
        m_values.push_back(m_flag.data());
        m_values.push_back(m_xcb.data());
    }
    m_count = int(m_values.size());
    // argv ends with a null pointer, and Qt may rely on it.
    m_values.push_back(nullptr);
}

} // namespace tarnwick::DisplayPlatform
