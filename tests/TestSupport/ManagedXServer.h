#pragma once

#include "TestSupport/PrivateXServer.h"

#include <QProcess>
#include <QString>

#include <optional>
#include <string>

namespace tarnwick::testing {

// A private X server run as a desktop runs it: openbox manages its windows
// and picom composites them. Without a window manager Xvfb maps a window at
// whatever size the program asks for; a window manager holds it to its
// minimum size and keeps what the program leaves mapped, so only here do
// such windows show as a user meets them.
class ManagedXServer {
public:
    ManagedXServer();
    ~ManagedXServer();
    ManagedXServer(const ManagedXServer&) = delete;
    ManagedXServer& operator=(const ManagedXServer&) = delete;

    // Why the desktop is not up (a tool missing or one that did not come
    // up); none once the window manager and the compositor run.
    const std::optional<std::string>& missing() const { return m_missing; }
    const QString& display() const { return m_server.display(); }

private:
    bool startAndAwait(QProcess& process, const QString& program, const QStringList& arguments,
        const QStringList& probe, const char* ready);

    PrivateXServer m_server;
    QProcess m_windowManager;
    QProcess m_compositor;
    std::optional<std::string> m_missing;
};

} // namespace tarnwick::testing
