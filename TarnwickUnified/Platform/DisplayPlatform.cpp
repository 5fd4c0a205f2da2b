#include "Platform/DisplayPlatform.h"

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace tarnwick::DisplayPlatform {

namespace {

std::optional<QByteArray> variable(const char* name)
{
    const char* value = std::getenv(name);
    if (!value || !*value)
        return std::nullopt;
    return QByteArray(value);
}

// Whether Qt, given this platform name, starts xcb and nothing else: it
// takes the name before a colon, in any case, and tries the entries of a
// list in turn.
bool namesXcbAlone(const QByteArray& platform)
{
    if (platform.contains(';'))
        return false;
    const qsizetype colon = platform.indexOf(':');
    return (colon < 0 ? platform : platform.first(colon)).toLower() == "xcb";
}

// Whether Qt, given this platform name, tries its Wayland platform first
// ("wayland", "wayland-egl", "wayland;xcb").
bool namesWaylandFirst(const QByteArray& platform)
{
    const QByteArray first = platform.split(';').constFirst();
    const qsizetype colon = first.indexOf(':');
    return (colon < 0 ? first : first.first(colon)).trimmed().toLower().startsWith("wayland");
}

void say(std::string_view line)
{
    std::fprintf(stderr, "%.*s\n", int(line.size()), line.data());
}

struct Disconnect {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};

} // namespace

Choice choose(const Environment& environment)
{
    // Qt takes the argument over the variable.
    const std::optional<QByteArray>& named =
        environment.platformArgument ? environment.platformArgument : environment.qpaPlatform;
    if (named && !namesWaylandFirst(*named))
        return Choice::asGiven;
    // A session may say it is Wayland without the socket being ours (and the
    // other way round); either is Qt's cue to pick its Wayland platform, as
    // a platform named Wayland is.
    const bool wayland = named || environment.waylandDisplay || environment.sessionType == QByteArray("wayland");
    if (!wayland)
        return Choice::asGiven;
    return environment.x11Display ? Choice::xcbOverXWayland : Choice::noXServer;
}

QByteArray waylandDisplayName(const Environment& environment)
{
    return environment.waylandDisplay.value_or(QByteArray("wayland-0"));
}

std::optional<XDisplay> displayToReach(const Environment& environment, Choice choice)
{
    // Qt's own order: the argument, then the variable, then its default, xcb.
    switch (choice) {
    case Choice::noXServer:
        return std::nullopt;
    case Choice::asGiven:
        if (environment.platformArgument && !namesXcbAlone(*environment.platformArgument))
            return std::nullopt;
        if (!environment.platformArgument && environment.qpaPlatform && !namesXcbAlone(*environment.qpaPlatform))
            return std::nullopt;
        break;
    case Choice::xcbOverXWayland:
        break;
    }
    return XDisplay{.name = environment.displayArgument ? environment.displayArgument : environment.x11Display};
}

bool reachable(const XDisplay& display)
{
    if (!display.name)
        return false;
    // xcb_connect gives a connection even when it fails, which still needs closing.
    const std::unique_ptr<xcb_connection_t, Disconnect> connection(xcb_connect(display.name->constData(), nullptr));
    return connection && xcb_connection_has_error(connection.get()) == 0;
}

std::string unreachableMessage(const XDisplay& display)
{
    constexpr std::string_view advice = "; start the program inside a graphical session.";
    if (!display.name)
        return std::string("Pellmoor Calendar: no X display is named (DISPLAY is not set)").append(advice);
    return std::string("Pellmoor Calendar: cannot reach the X display \"")
        .append(display.name->constData(), std::size_t(display.name->size()))
        .append("\"")
        .append(advice);
}

Environment current(std::span<char* const> arguments)
{
    Environment environment{
        .qpaPlatform = variable("QT_QPA_PLATFORM"),
        .waylandDisplay = variable("WAYLAND_DISPLAY"),
        .sessionType = variable("XDG_SESSION_TYPE"),
        .x11Display = variable("DISPLAY"),
    };
    // Qt takes each option with one dash or two, and its value from the next argument.
    const auto option = [](const char* argument, const char* name) {
        return argument && (std::strcmp(argument, name) == 0 || (argument[0] == '-' && std::strcmp(argument + 1, name) == 0));
    };
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const bool platform = option(arguments[i], "-platform");
        if (!platform && !option(arguments[i], "-display"))
            continue;
        const bool hasValue = i + 1 < arguments.size() && arguments[i + 1];
        (platform ? environment.platformArgument : environment.displayArgument) =
            hasValue ? QByteArray(arguments[++i]) : QByteArray();
    }
    return environment;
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

Start::Start(int argc, char** argv, RefusalTold told)
    : m_environment(current({argv, std::size_t(argc)}))
{
    const Choice choice = choose(m_environment);
    if (choice == Choice::noXServer) {
        if (told == RefusalTold::here)
            say(noXServerMessage);
        m_refusal = Refusal::noXServer;
        return;
    }
    // Qt ends the process with an abort when xcb cannot open its display.
    if (const auto display = displayToReach(m_environment, choice); display && !reachable(*display)) {
        if (told == RefusalTold::here)
            say(unreachableMessage(*display));
        m_refusal = Refusal::unreachableDisplay;
        return;
    }
    m_arguments.emplace(argc, argv, choice);
}

} // namespace tarnwick::DisplayPlatform
