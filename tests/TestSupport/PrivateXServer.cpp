#include "TestSupport/PrivateXServer.h"

#include "TestSupport/ProcessRun.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QStandardPaths>

#include <gtest/gtest.h>
#include "TestSupport/Skips.h"

namespace tarnwick::testing {

PrivateXServer::PrivateXServer(bool panel)
{
    // The server picks a free display itself and writes its number; without
    // -noreset it would forget the work area when xprop disconnects.
    m_server.start(QStringLiteral("Xvfb"), {"-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"});
    if (!m_server.waitForStarted(5000))
        return;
    QByteArray number;
    QDeadlineTimer deadline(10000);
    while (!number.contains('\n') && !deadline.hasExpired() && m_server.state() == QProcess::Running) {
        m_server.waitForReadyRead(100);
        number += m_server.readAllStandardOutput();
    }
    if (!number.contains('\n'))
        return;
    m_display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
    if (panel) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", m_display);
        runProcess("xprop", {"-root", "-f", "_NET_WORKAREA", "32c", "-set", "_NET_WORKAREA", "0, 0, 1280, 700"}, {},
            environment);
    }
}

PrivateXServer::~PrivateXServer()
{
    if (m_server.state() == QProcess::NotRunning)
        return;
    m_server.terminate();
    if (!m_server.waitForFinished(3000))
        m_server.kill();
    m_server.waitForFinished(2000);
}

bool onPrivateXServer() { return qEnvironmentVariableIsSet("PELLMOOR_PRIVATE_X_CHILD"); }

void runOnPrivateXServer(const QString& test, bool panel)
{
    if (QStandardPaths::findExecutable("Xvfb").isEmpty() || QStandardPaths::findExecutable("xdotool").isEmpty())
        PELLMOOR_SKIP() << "Xvfb and xdotool are needed";
    PrivateXServer server(panel);
    ASSERT_FALSE(server.display().isEmpty()) << "no X server could be started";

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", server.display());
    environment.insert("PELLMOOR_TEST_PLATFORM", "xcb");
    environment.insert("PELLMOOR_PRIVATE_X_CHILD", "1");
    environment.remove("WAYLAND_DISPLAY");
    // libxkbcommon-x11 hands strndup a length past the string's end, which
    // strict string checks take for an overflow.
    if (environment.contains("ASAN_OPTIONS")) {
        environment.insert("ASAN_OPTIONS",
            environment.value("ASAN_OPTIONS").replace("strict_string_checks=1", "strict_string_checks=0"));
    }
    const ProcessResult child = runProcess(QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_filter=") + test}, {}, environment, 120000);
    ASSERT_TRUE(child.finished) << "the child did not end in time";
    EXPECT_EQ(child.exitCode, 0) << child.standardOutput.toStdString() << child.standardError.toStdString();
    EXPECT_TRUE(child.standardOutput.contains("[  PASSED  ] 1 test")) << child.standardOutput.toStdString();
}

} // namespace tarnwick::testing
