#pragma once

#include <QByteArray>

#include <array>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

// Which of Qt's platforms the windows use. The strip needs X11: a native
// Wayland client gets no work area to stand above the panel and cannot keep
// itself above other windows. On a Wayland session with XWayland the program
// therefore asks for xcb itself, unless the user chose a platform.
namespace tarnwick::DisplayPlatform {

struct Environment {
    std::optional<QByteArray> qpaPlatform;    // QT_QPA_PLATFORM
    std::optional<QByteArray> waylandDisplay; // WAYLAND_DISPLAY
    std::optional<QByteArray> sessionType;    // XDG_SESSION_TYPE
    std::optional<QByteArray> x11Display;     // DISPLAY
    bool platformArgument = false;            // "-platform" among the arguments

    bool operator==(const Environment&) const = default;
};

enum class Choice {
    asGiven,         // not Wayland, or the user named a platform
    xcbOverXWayland, // a Wayland session with an X server beside it
    noXServer,       // a Wayland session without one: the strip cannot be placed
};

inline constexpr std::string_view noXServerMessage =
    "Pellmoor Calendar: this Wayland session has no X server (XWayland), which the timeline strip needs to stand "
    "above the panel; install or enable XWayland and start the program again.";

Choice choose(const Environment& environment);

// The process's own environment and arguments.
Environment current(std::span<char* const> arguments);

// Before the application object: the choice for this process, said on
// standard error when there is no X server.
Choice decide(std::span<char* const> arguments);

// The arguments the application object is made with: the program's own, with
// "-platform xcb" added when that is the choice. Qt takes the option out of
// them again, and no child inherits it, as it would an environment variable.
// The application object keeps a reference to both counts and strings, so
// this outlives it.
class ApplicationArguments {
public:
    ApplicationArguments(int argc, char** argv, Choice choice);
    ApplicationArguments(const ApplicationArguments&) = delete;
    ApplicationArguments& operator=(const ApplicationArguments&) = delete;

    int& count() { return m_count; }
    char** values() { return m_values.data(); }

private:
    std::array<char, 10> m_flag{"-platform"};
    std::array<char, 4> m_xcb{"xcb"};
    std::vector<char*> m_values;
    int m_count = 0;
};

} // namespace tarnwick::DisplayPlatform
