#pragma once

#include <QProcess>
#include <QRect>
#include <QString>
#include <QTemporaryDir>

#include <optional>
#include <string>

namespace tarnwick::testing {

// sway without a screen (wlroots' headless backend, one 1920x1080 output),
// as the tiling desktop runs for its users, with its own sockets: started as
// a user of its own (sway refuses root), who is removed again afterwards,
// and in a mount namespace of its own with a private /tmp/.X11-unix, since
// its XWayland takes the first free X display and removes a stale socket in
// its way where other X servers run. Ended by its process id.
class HeadlessSway {
public:
    struct Options {
        bool xwayland = true;
        // A swaybar along the bottom edge (at the top when false).
        bool barAtBottom = true;
    };

    explicit HeadlessSway(Options options);
    ~HeadlessSway();
    HeadlessSway(const HeadlessSway&) = delete;
    HeadlessSway& operator=(const HeadlessSway&) = delete;

    // Why it is not up (sway missing, or it did not start); none once it runs.
    const std::optional<std::string>& missing() const { return m_missing; }
    // The Wayland socket's name in sway's runtime folder: a program started
    // from sway has both as WAYLAND_DISPLAY and XDG_RUNTIME_DIR.
    const QString& waylandDisplay() const { return m_waylandDisplay; }
    QString runtimeDirectory() const { return m_folder.filePath("runtime"); }
    // Its XWayland's display; empty without XWayland.
    const QString& xDisplay() const { return m_xDisplay; }
    // The IPC socket, as SWAYSOCK names it for sway's own children.
    const QString& ipcSocket() const { return m_ipcSocket; }
    // What `swaymsg -t TYPE` answers, as JSON text; empty when it fails.
    QByteArray message(const QString& type) const;
    // The usable area of the output (the workspace's rectangle, less the bar).
    std::optional<QRect> workspaceArea() const;

private:
    QTemporaryDir m_folder;
    QString m_user;
    QProcess m_sway;
    QString m_waylandDisplay;
    QString m_xDisplay;
    QString m_ipcSocket;
    std::optional<std::string> m_missing;
};

} // namespace tarnwick::testing
