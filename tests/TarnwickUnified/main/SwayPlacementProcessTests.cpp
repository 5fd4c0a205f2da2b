// The running program on sway (started headless by the test, with a
// swaybar along the bottom), through sway's XWayland as a user's launcher
// starts it there: the strip above the bar, and the hover bubble, the
// details, the prep panel and its rail beside the strip, read by
// sway-placement-driver.py beside it.

#include "AccessibleProgram.h"
#include "AppShell/BundleInfo.h"
#include "Diagnostics/StartupMarks.h"
#include "TestSupport/EntryProgram.h"
#include "TestSupport/HeadlessSway.h"
#include "TestSupport/ProcessRun.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include "TestSupport/Skips.h"

#include <iostream>
#include <optional>

// Its own namespace: the folder's test files are compiled in batches.
namespace tarnwick::sway_placement {
namespace {

using namespace tarnwick::testing;

// It moves the pointer and reads the screen reader's tree, so it runs in a
// desktop session of its own: on the session all suites share, a loaded
// screen-reader registry left the program unlisted for the whole wait.
TEST(SwayPlacementProcess, OnTheXServerTheStripStandsAboveTheBarAndItsWindowsOpenBesideIt)
{
    if (const auto missing = missingForDriving(false))
        PELLMOOR_SKIP() << *missing;
    HeadlessSway sway({.xwayland = true, .barAtBottom = true});
    if (sway.missing())
        PELLMOOR_SKIP() << *sway.missing();
    ASSERT_FALSE(sway.xDisplay().isEmpty());
    const auto usable = sway.workspaceArea();
    ASSERT_TRUE(usable && usable->height() < 1080) << "the bar takes no room";

    QDBusConnection session = QDBusConnection::sessionBus();
    RunningProcess launcher;
    ASSERT_TRUE(ensureAccessibilityBus(session, launcher));

    // In a calendar of its own, which alone has a role: no other test's
    // meeting in the shared store shows on this strip.
    const QString title = QStringLiteral("Sway placement %1").arg(QCoreApplication::applicationPid());
    std::string failure;
    const auto calendar = seedOwnCalendar(title, QDateTime::currentSecsSinceEpoch() + 20 * 60, 30, failure);
    ASSERT_TRUE(calendar) << failure;
    QTemporaryDir home;
    ASSERT_TRUE(makeProgramFolders(home.path()));
    // This release already seen: "What's New" stays closed, and no window
    // the driver does not read takes the pointer's clicks.
    const auto release = BundleInfo::parseBuild(BundleInfo::buildText());
    ASSERT_TRUE(release);
    ASSERT_TRUE(writeProgramPreferences(home, {{PreferenceKey::settings, meetingCalendarChoices(*calendar)},
        briefsOffPreference(home), {PreferenceKey::lastSeenReleaseBuild, json::Value(*release)}}));

    QProcessEnvironment environment = accessibleProgramEnvironment(home, true);
    environment.insert("DISPLAY", sway.xDisplay());
    environment.insert("WAYLAND_DISPLAY", sway.waylandDisplay());
    environment.insert("XDG_SESSION_TYPE", "wayland");
    environment.insert("SWAYSOCK", sway.ipcSocket());
    // Its errors and when its reads began and ended, said on a failure.
    const QString marks = home.filePath("startup-marks");
    environment.insert(StartupMarks::fileVariable, marks);
    RunningProcess program;
    program.process.setProcessEnvironment(environment);
    program.process.setStandardErrorFile(home.filePath("errors"));
    program.process.start(QStringLiteral(PELLMOOR_APP_PROGRAM), {});
    ASSERT_TRUE(program.process.waitForStarted());

    QProcessEnvironment driverEnvironment = QProcessEnvironment::systemEnvironment();
    driverEnvironment.insert("DISPLAY", sway.xDisplay());
    const QJsonObject plan{{"title", title}, {"pid", qint64(program.process.processId())},
        {"usable", QJsonArray{usable->x(), usable->y(), usable->width(), usable->height()}}};
    const ProcessResult driven = runProcess(systemPython,
        {QDir(QStringLiteral(PELLMOOR_SOURCE_DIR)).filePath("tests/TarnwickUnified/main/sway-placement-driver.py"),
            QString::fromUtf8(QJsonDocument(plan).toJson(QJsonDocument::Compact))},
        {}, driverEnvironment, 240000);
    std::cout << driven.standardOutput.toStdString();
    const auto written = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string("(none)");
    };
    const std::string programErrors = written(home.filePath("errors"));
    EXPECT_EQ(program.process.state(), QProcess::Running) << programErrors;
    EXPECT_TRUE(driven.finished);
    // Each mark as seconds after the program's first.
    std::string reads;
    std::optional<qint64> first;
    for (const QString& line : QString::fromStdString(written(marks)).split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(u' ');
        const qint64 at = fields.value(1).toLongLong();
        first = first.value_or(at);
        reads += QStringLiteral("%1 +%2 s\n").arg(fields.value(0)).arg(double(at - *first) / 1e9, 0, 'f', 2).toStdString();
    }
    std::string logs;
    for (QDirIterator log(home.filePath(".local/state"), QDir::Files, QDirIterator::Subdirectories); log.hasNext();)
        logs += log.next().toStdString() + ":\n" + written(log.filePath()) + "\n";
    EXPECT_EQ(driven.exitCode, 0) << driven.standardOutput.toStdString() << driven.standardError.toStdString()
                                  << "\nThe program's errors:\n" << programErrors << "\nIts marks:\n" << reads
                                  << "\nIts diagnostic logs:\n" << logs;
}

TEST(SwayPlacementProcess, TheDisplayReportGivesTheOutputLessTheBar)
{
    HeadlessSway sway({.xwayland = true, .barAtBottom = true});
    if (sway.missing())
        PELLMOOR_SKIP() << *sway.missing();
    const auto usable = sway.workspaceArea();
    ASSERT_TRUE(usable && usable->height() < 1080) << "the bar takes no room";
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("QT_QPA_PLATFORM");
    environment.insert("DISPLAY", sway.xDisplay());
    environment.insert("WAYLAND_DISPLAY", sway.waylandDisplay());
    environment.insert("SWAYSOCK", sway.ipcSocket());
    // libxkbcommon-x11 hands strndup keymap names without a terminating NUL.
    environment.insert("ASAN_OPTIONS", environment.value("ASAN_OPTIONS").replace("strict_string_checks=1", "strict_string_checks=0"));
    const ProcessResult result = runProcess(entryProgram, {"--dock-diagnostics"}, {}, environment);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(result.standardOutput.contains(
        QStringLiteral("frame (0.0, 0.0, 1920.0, 1080.0), visible (0.0, 0.0, 1920.0, %1.0)").arg(usable->height()).toUtf8()))
        << result.standardOutput.toStdString();
}

} // namespace
} // namespace tarnwick::sway_placement
