// The program started from a Wayland desktop that runs no XWayland (sway
// with "xwayland disable", started headless by the test), as a launcher
// starts it: WAYLAND_DISPLAY and no DISPLAY. A stand-in notification
// service on a bus of the test's own hears what the user is told.

#include "AccessibleProgram.h"
#include "AppShell/DockDiagnostics.h"
#include "Platform/DisplayPlatform.h"
#include "Platform/MissingXWaylandNotice.h"
#include "TarnwickUnified/Platform/PrivateBus.h"
#include "TestSupport/EntryProgram.h"
#include "TestSupport/HeadlessSway.h"
#include "TestSupport/ProcessRun.h"

#include <QDir>
#include <QProcessEnvironment>

#include <gtest/gtest.h>
#include "TestSupport/Skips.h"

#include <string>

// Its own namespace: the folder's test files are compiled in batches.
namespace tarnwick::wayland_without_x {
namespace {

using namespace tarnwick::testing;

// The test's environment as sway's launcher hands it on, on `bus`.
QProcessEnvironment launchedFromSway(const HeadlessSway& sway, const QString& bus)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "XAUTHORITY"})
        environment.remove(QLatin1String(name));
    environment.insert("WAYLAND_DISPLAY", sway.waylandDisplay());
    environment.insert("XDG_RUNTIME_DIR", sway.runtimeDirectory());
    environment.insert("XDG_SESSION_TYPE", "wayland");
    environment.insert("SWAYSOCK", sway.ipcSocket());
    environment.insert("DBUS_SESSION_BUS_ADDRESS", bus);
    return environment;
}

// The summaries the stand-in service heard, one a line after the time.
QStringList heardSummaries(const QByteArray& output)
{
    QStringList summaries;
    for (const QByteArray& line : output.split('\n')) {
        if (const qsizetype tab = line.indexOf('\t'); tab > 0)
            summaries << QString::fromUtf8(line.mid(tab + 1));
    }
    return summaries;
}

class WaylandWithoutX : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (sway.missing())
            PELLMOOR_SKIP() << *sway.missing();
        ASSERT_TRUE(bus.started());
        QProcessEnvironment onBus = QProcessEnvironment::systemEnvironment();
        onBus.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
        recorder.process.setProcessEnvironment(onBus);
        recorder.process.start(systemPython,
            {QDir(QStringLiteral(PELLMOOR_SOURCE_DIR)).filePath("tests/TarnwickUnified/main/notification-recorder.py")});
        ASSERT_TRUE(recorder.process.waitForReadyRead(20000)) << recorder.process.readAllStandardError().toStdString();
        ASSERT_EQ(recorder.process.readLine().trimmed(), "ready");
    }

    // What the service heard since the last call, once the calls in flight arrived.
    QStringList heard()
    {
        recorder.process.waitForReadyRead(300);
        return heardSummaries(recorder.process.readAllStandardOutput());
    }

    HeadlessSway sway{{.xwayland = false}};
    PrivateBus bus;
    RunningProcess recorder;
};

TEST_F(WaylandWithoutX, EveryWindowStartSaysItNeedsXWaylandNotifiesAndExitsWithItsOwnStatus)
{
    const std::string sentence = std::string(DisplayPlatform::noXServerMessage) + '\n';
    struct Case {
        const char* name;
        QString program;
        QStringList arguments;
        const char* platform; // QT_QPA_PLATFORM; none when null
    };
    const Case cases[] = {
        {"the entry, as the desktop file starts it", entryProgram, {}, nullptr},
        {"the application program", QStringLiteral(PELLMOOR_APP_PROGRAM), {}, nullptr},
        {"with the settings link", entryProgram, {"pellmoor-calendar://settings/calendars"}, nullptr},
        // What many sway users set for every Qt program; Qt's Wayland plugin is installed.
        {"QT_QPA_PLATFORM=wayland", entryProgram, {}, "wayland"},
        {"the development mode check", entryProgram, {"--check-development-mode"}, nullptr},
    };
    for (const Case& c : cases) {
        QProcessEnvironment environment = launchedFromSway(sway, bus.address());
        if (c.platform)
            environment.insert("QT_QPA_PLATFORM", c.platform);
        // A program that ran on as a Wayland client would not end by itself.
        const ProcessResult result = runProcess(c.program, c.arguments, {}, environment, 20000);
        ASSERT_TRUE(result.finished) << c.name << ": still running, as a Wayland client";
        EXPECT_FALSE(result.crashed) << c.name << ": ended by a signal";
        EXPECT_EQ(result.exitCode, DisplayPlatform::noXServerStatus) << c.name;
        EXPECT_EQ(result.standardError.toStdString(), sentence) << c.name;
        EXPECT_TRUE(result.standardOutput.isEmpty()) << c.name;
        EXPECT_EQ(heard(), QStringList{QString::fromLatin1(MissingXWaylandNotice::summary)}) << c.name;
    }
}

TEST_F(WaylandWithoutX, TheDisplayReportNamesTheWaylandDisplayAndExitsZero)
{
    const ProcessResult result = runProcess(entryProgram, {"--dock-diagnostics"}, {}, launchedFromSway(sway, bus.address()));
    ASSERT_TRUE(result.finished);
    EXPECT_FALSE(result.crashed);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.standardOutput.toStdString(),
        DockDiagnostics::waylandWithoutXLine(sway.waylandDisplay()).toStdString() + '\n');
    EXPECT_TRUE(result.standardError.isEmpty()) << result.standardError.toStdString();
    EXPECT_TRUE(heard().isEmpty());
}

TEST_F(WaylandWithoutX, WithoutANotificationServerTheStartStillEndsAtOnce)
{
    recorder.process.terminate();
    recorder.process.waitForFinished(5000);
    const ProcessResult result = runProcess(entryProgram, {}, {}, launchedFromSway(sway, bus.address()), 20000);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, DisplayPlatform::noXServerStatus);
    EXPECT_EQ(result.standardError.toStdString(), std::string(DisplayPlatform::noXServerMessage) + '\n');
}

} // namespace
} // namespace tarnwick::wayland_without_x
