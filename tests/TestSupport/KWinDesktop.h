#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <optional>
#include <string>

namespace tarnwick::testing {

// KDE's window manager as Plasma runs it on Wayland, headless: kwin_wayland
// on a virtual 1920 × 1080 output with its XWayland, on a socket, a D-Bus
// session bus and settings of its own (`desktops` virtual desktops), so that
// X11 windows meet kwin's own placement, stacking and hiding. What kwin
// thinks of each window is read through a KWin script.
class KWinDesktop {
public:
    explicit KWinDesktop(int desktops = 1);
    ~KWinDesktop();
    KWinDesktop(const KWinDesktop&) = delete;
    KWinDesktop& operator=(const KWinDesktop&) = delete;

    // Why kwin is not up; none once its XWayland answers.
    const std::optional<std::string>& missing() const { return m_missing; }
    // XWayland's display, as ":N".
    const QString& display() const { return m_display; }

    // kwin's view of every managed window: caption, resourceClass, hidden,
    // onAllDesktops, keepAbove, demandsAttention, active, transient,
    // utility, toolbar. None when the script did not answer.
    std::optional<QJsonArray> windows();
    // The first window whose caption is `caption`, none when there is none.
    std::optional<QJsonObject> window(const QString& caption);
    // Asks kwin to activate the first window of `resourceClass`, as a click on it would.
    bool activate(const QString& resourceClass);

private:
    // Runs `body` as a KWin script and returns what it printed after its marker.
    std::optional<QString> runScript(const QString& body);

    QTemporaryDir m_root;
    QProcess m_bus;
    QProcess m_kwin;
    QString m_busAddress;
    QString m_display;
    QByteArray m_output;
    int m_scripts = 0;
    std::optional<std::string> m_missing;
};

} // namespace tarnwick::testing
