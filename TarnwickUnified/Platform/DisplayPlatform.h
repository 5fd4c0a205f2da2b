#pragma once

#include <QByteArray>

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Which of Qt's platforms the windows use. The strip needs X11: a native
// Wayland client gets no work area to stand above the panel and cannot keep
// itself above other windows. On a Wayland session with XWayland the program
// therefore asks for xcb itself, unless the user chose a platform other than
// Wayland (sway users often name Wayland for every Qt program). Without an X
// server it ends before Qt loads a platform: Qt's own answer is an abort, or
// with its Wayland plugin installed a strip it cannot place.
namespace tarnwick::DisplayPlatform {

struct Environment {
    std::optional<QByteArray> qpaPlatform;    // QT_QPA_PLATFORM
    std::optional<QByteArray> waylandDisplay; // WAYLAND_DISPLAY
    std::optional<QByteArray> sessionType;    // XDG_SESSION_TYPE
    std::optional<QByteArray> x11Display;     // DISPLAY
    // The value after "-platform" among the arguments; absent: none names one.
    std::optional<QByteArray> platformArgument;
    // The value after "-display", which xcb opens in place of DISPLAY.
    std::optional<QByteArray> displayArgument;

    bool operator==(const Environment&) const = default;
};

enum class Choice {
    asGiven,         // not Wayland, or the user named a platform other than Wayland
    xcbOverXWayland, // a Wayland session with an X server beside it
    noXServer,       // a Wayland session without one: the strip cannot be placed
};

inline constexpr std::string_view noXServerMessage =
    "Pellmoor Calendar needs XWayland, which this Wayland session does not run: install the xwayland package and log "
    "in again (on GNOME and KDE Plasma that is all; on sway also remove \"xwayland disable\" from its config).";

// The exit status of a start on a Wayland session without XWayland
// (sysexits' EX_UNAVAILABLE).
inline constexpr int noXServerStatus = 69;

// The Wayland display a session without an X server runs on, as the report
// names it: WAYLAND_DISPLAY, else the name Wayland clients take by default.
QByteArray waylandDisplayName(const Environment& environment);

Choice choose(const Environment& environment);

// The X display that Qt's xcb platform will open.
struct XDisplay {
    std::optional<QByteArray> name; // absent: neither "-display" nor DISPLAY names one

    bool operator==(const XDisplay&) const = default;
};

// The display to open before the application object, when xcb is the
// platform Qt will start with that environment and choice. A list of
// platforms has fallbacks of its own, so it is left to Qt.
std::optional<XDisplay> displayToReach(const Environment& environment, Choice choice);

// Whether a connection to the display opens; it closes again at once.
bool reachable(const XDisplay& display);

// Said instead of Qt's abort when the display cannot be opened.
std::string unreachableMessage(const XDisplay& display);

// The exit status of a start whose display cannot be opened.
inline constexpr int unreachableStatus = 1;

// The process's own environment and arguments.
Environment current(std::span<char* const> arguments);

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

// Why the application object is not made.
enum class Refusal {
    noXServer,          // a Wayland session without XWayland: noXServerStatus
    unreachableDisplay, // the X display xcb would open does not answer: unreachableStatus
};

// Who tells the user of a refusal.
enum class RefusalTold {
    here,     // its sentence on standard error
    byCaller, // a mode with an answer of its own for it
};

// The decision, made once before the application object: the arguments to
// make it with, or the refusal. Made in place, as the application object
// keeps a reference to the arguments.
class Start {
public:
    Start(int argc, char** argv, RefusalTold told = RefusalTold::here);
    Start(const Start&) = delete;
    Start& operator=(const Start&) = delete;

    const Environment& environment() const { return m_environment; }
    const std::optional<Refusal>& refusal() const { return m_refusal; }
    // Only without a refusal.
    ApplicationArguments& arguments() { return *m_arguments; }

private:
    Environment m_environment;
    std::optional<Refusal> m_refusal;
    std::optional<ApplicationArguments> m_arguments;
};

} // namespace tarnwick::DisplayPlatform
