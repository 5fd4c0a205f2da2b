#pragma once

#include <QProcess>
#include <QString>

namespace tarnwick::testing {

// An Xvfb server of the test's own, 1280 × 800, so that moving its pointer,
// starting a compositing manager or painting its root disturbs no other
// test. With `panel` its work area leaves a 100 px bottom strip, standing in
// for the desktop's panel.
class PrivateXServer {
public:
    explicit PrivateXServer(bool panel = true);
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    // Empty when no server could be started.
    const QString& display() const { return m_display; }

private:
    QProcess m_server;
    QString m_display;
};

// Whether this process is the child `runOnPrivateXServer` started.
bool onPrivateXServer();

// Runs one test of this test program (`Suite.Name`) again as a child on
// Qt's xcb platform and a private X server, and fails when the child fails.
// Skips without Xvfb or xdotool.
void runOnPrivateXServer(const QString& test, bool panel = true);

} // namespace tarnwick::testing
