// The program as its user starts and ends it: it comes up as a tray
// application and a termination signal ends it through the quit path, with
// its settings written; several started at once each come up and end so.

#include "TestSupport/EntryProgram.h"
#include "TestSupport/ProcessRun.h"
#include "TestSupport/ScopedEnvironment.h"
#include "TestSupport/Skips.h"
#include "Support/AppStorageNamespace.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <vector>

using tarnwick::testing::entryProgram;

TEST(ApplicationProcess, ATerminationSignalQuitsThroughTheSavePathWithExitZero)
{
    QTemporaryDir home;
    for (const char* folder : {"config", "data", "runtime"})
        QDir(home.path()).mkpath(QString::fromLatin1(folder));
    QFile::setPermissions(home.filePath("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", home.filePath("config"));
    environment.insert("XDG_DATA_HOME", home.filePath("data"));
    environment.insert("XDG_RUNTIME_DIR", home.filePath("runtime"));
    environment.insert("HOME", home.path());
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    QString preferences;
    {
        tarnwick::testing::ScopedEnvironment scoped;
        scoped.set("XDG_CONFIG_HOME", QFile::encodeName(home.filePath("config")));
        preferences = tarnwick::AppStorageNamespace::preferencesPath();
    }

    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(entryProgram, {});
    ASSERT_TRUE(program.waitForStarted());
    // Up once it has settled its first launch in the preferences.
    const QDeadlineTimer deadline(30000);
    while (!QFile::exists(preferences) && !deadline.hasExpired() && program.state() == QProcess::Running)
        QThread::msleep(50);
    ASSERT_EQ(program.state(), QProcess::Running) << program.readAllStandardError().toStdString();
    ASSERT_TRUE(QFile::exists(preferences));
    QThread::msleep(500);

    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << program.readAllStandardError().toStdString();
    EXPECT_EQ(program.exitCode(), 0);

    QFile file(preferences);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject stored = QJsonDocument::fromJson(file.readAll()).object();
    EXPECT_TRUE(stored.contains("PellmoorLastSeenReleaseBuild"));
}

namespace {

// Whether process `pid` shows a window titled `title` on the X display.
bool showsWindow(qint64 pid, const QString& title)
{
    const tarnwick::testing::ProcessResult found = tarnwick::testing::runProcess(QStringLiteral("xdotool"),
        {"search", "--all", "--onlyvisible", "--pid", QString::number(pid), "--name", "^" + title + "$"}, {}, std::nullopt, 30000);
    return found.finished && found.exitCode == 0 && !found.standardOutput.trimmed().isEmpty();
}

} // namespace

// Starts racing on one display (the session's), each in a home of its own
// so that no single-instance claim joins them: every one shows its strip and
// a termination signal ends every one with status 0, none by a signal.
TEST(ApplicationProcess, SeveralStartsAtOnceEachShowTheirStripAndEndWithZero)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") || QStandardPaths::findExecutable("xdotool").isEmpty())
        PELLMOOR_SKIP() << "needs an X display and xdotool";
    constexpr int starts = 4;
    struct Start {
        QTemporaryDir home;
        QProcess program;
    };
    std::vector<std::unique_ptr<Start>> running;
    for (int i = 0; i < starts; ++i) {
        auto start = std::make_unique<Start>();
        const QString root = start->home.path();
        for (const char* folder : {"config", "data", "runtime"})
            ASSERT_TRUE(QDir(root).mkpath(QString::fromLatin1(folder)));
        QFile::setPermissions(start->home.filePath("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_CONFIG_HOME", start->home.filePath("config"));
        environment.insert("XDG_DATA_HOME", start->home.filePath("data"));
        environment.insert("XDG_RUNTIME_DIR", start->home.filePath("runtime"));
        environment.insert("HOME", root);
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.remove("WAYLAND_DISPLAY");
        // libxkbcommon-x11 hands strndup keymap names without a terminating NUL.
        environment.insert("ASAN_OPTIONS", environment.value("ASAN_OPTIONS").replace("strict_string_checks=1", "strict_string_checks=0"));
        start->program.setProcessEnvironment(environment);
        running.push_back(std::move(start));
    }
    for (auto& start : running)
        start->program.start(entryProgram, {});
    for (auto& start : running)
        ASSERT_TRUE(start->program.waitForStarted());

    const QDeadlineTimer deadline(120000);
    for (auto& start : running) {
        const qint64 pid = start->program.processId();
        // Waiting on the process, not sleeping: only that notices its end.
        while (!showsWindow(pid, QStringLiteral("Pellmoor Calendar")) && !deadline.hasExpired()
            && !start->program.waitForFinished(200)) {
        }
        ASSERT_EQ(start->program.state(), QProcess::Running)
            << (start->program.exitStatus() == QProcess::CrashExit ? "ended by signal " : "ended with status ")
            << start->program.exitCode() << ": " << start->program.readAllStandardError().toStdString();
        EXPECT_TRUE(showsWindow(pid, QStringLiteral("Pellmoor Calendar")));
    }

    for (auto& start : running)
        ::kill(pid_t(start->program.processId()), SIGTERM);
    for (auto& start : running) {
        ASSERT_TRUE(start->program.waitForFinished(60000));
        EXPECT_EQ(start->program.exitStatus(), QProcess::NormalExit) << start->program.readAllStandardError().toStdString();
        EXPECT_EQ(start->program.exitCode(), 0) << start->program.readAllStandardError().toStdString();
    }
}

// Every window the program shows carries its icon and names the desktop
// entry a package installs, whose file name is the windows' class too: the
// title bar, the task manager and the switcher show the program's name and
// icon, not a generic X window's.
TEST(ApplicationProcess, EveryWindowCarriesTheProgramsIconAndNamesItsDesktopEntry)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") || QStandardPaths::findExecutable("xdotool").isEmpty()
        || QStandardPaths::findExecutable("xprop").isEmpty())
        PELLMOOR_SKIP() << "needs an X display, xdotool and xprop";
    const QString entry = QFileInfo(QStringLiteral(PELLMOOR_DESKTOP_ENTRY)).completeBaseName();
    QTemporaryDir home;
    for (const char* folder : {"config", "data", "runtime"})
        ASSERT_TRUE(QDir(home.path()).mkpath(QString::fromLatin1(folder)));
    QFile::setPermissions(home.filePath("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", home.filePath("config"));
    environment.insert("XDG_DATA_HOME", home.filePath("data"));
    environment.insert("XDG_RUNTIME_DIR", home.filePath("runtime"));
    environment.insert("HOME", home.path());
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.remove("WAYLAND_DISPLAY");
    // libxkbcommon-x11 hands strndup keymap names without a terminating NUL.
    environment.insert("ASAN_OPTIONS", environment.value("ASAN_OPTIONS").replace("strict_string_checks=1", "strict_string_checks=0"));
    QProcess program;
    program.setProcessEnvironment(environment);
    // With --show-setup the welcome shows beside the strip.
    program.start(entryProgram, {"--show-setup"});
    ASSERT_TRUE(program.waitForStarted());
    const auto stop = qScopeGuard([&] {
        ::kill(pid_t(program.processId()), SIGTERM);
        if (!program.waitForFinished(30000))
            program.kill();
    });
    const QDeadlineTimer deadline(60000);
    while (!(showsWindow(program.processId(), QStringLiteral("Pellmoor Calendar"))
               && showsWindow(program.processId(), QStringLiteral("Welcome to Pellmoor Calendar")))
        && !deadline.hasExpired() && !program.waitForFinished(200)) {
    }
    ASSERT_EQ(program.state(), QProcess::Running) << program.readAllStandardError().toStdString();

    const tarnwick::testing::ProcessResult windows = tarnwick::testing::runProcess(QStringLiteral("xdotool"),
        {"search", "--all", "--onlyvisible", "--pid", QString::number(program.processId()), "--name", "."});
    const QList<QByteArray> ids = windows.standardOutput.trimmed().split('\n');
    ASSERT_GE(ids.size(), 2);
    for (const QByteArray& id : ids) {
        const tarnwick::testing::ProcessResult read = tarnwick::testing::runProcess(QStringLiteral("xprop"),
            {"-id", QString::fromLatin1(id), "WM_NAME", "WM_CLASS", "_KDE_NET_WM_DESKTOP_FILE", "_NET_WM_ICON"});
        const QString text = QString::fromUtf8(read.standardOutput);
        SCOPED_TRACE(text.section(QLatin1Char('\n'), 0, 2).toStdString());
        EXPECT_TRUE(text.contains(QStringLiteral("WM_CLASS(STRING) = \"%1\", ").arg(entry)));
        EXPECT_TRUE(text.contains(QStringLiteral("_KDE_NET_WM_DESKTOP_FILE(UTF8_STRING) = \"%1\"").arg(entry)));
        for (const int size : {16, 32, 48, 128})
            EXPECT_TRUE(text.contains(QStringLiteral("Icon (%1 x %1):").arg(size))) << "no icon of " << size << " pixels";
    }
}
