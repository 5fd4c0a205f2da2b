// The running program as a screen reader reads it: the accessibility bus
// carries the widget's timeline, and the meeting on the calendar is named in
// it.

#include "TestSupport/ProcessRun.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

using tarnwick::testing::ProcessResult;
using tarnwick::testing::runProcess;

namespace {

const QString entryProgram = QStringLiteral(PELLMOOR_ENTRY_PROGRAM);
const QString sourceDir = QStringLiteral(PELLMOOR_SOURCE_DIR);
const QString systemPython = QStringLiteral("/usr/bin/python3");
const QString busLauncher = QStringLiteral("/usr/libexec/at-spi-bus-launcher");

// Walks every application on the accessibility bus for an object named
// "Timeline" and, under it, one whose name holds the title. Prints what it
// found; exit 0 only when the title is under the timeline.
const char* const readerScript = R"(
import sys
import pyatspi

title = sys.argv[1]

def walk(node, depth=0):
    if node is None or depth > 14:
        return
    yield node
    try:
        count = node.childCount
    except Exception:
        return
    for i in range(count):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        yield from walk(child, depth + 1)

def name(node):
    try:
        return node.name or ""
    except Exception:
        return ""

timelines = 0
for app in pyatspi.Registry.getDesktop(0):
    for node in walk(app):
        if name(node) != "Timeline":
            continue
        timelines += 1
        for inner in walk(node):
            if title in name(inner):
                print("found: " + name(inner))
                sys.exit(0)
print("timelines: %d" % timelines)
sys.exit(1)
)";

bool pythonHasPyatspi()
{
    if (!QFile::exists(systemPython))
        return false;
    const ProcessResult result = runProcess(systemPython, {"-c", "import pyatspi"}, {}, std::nullopt, 15000);
    return result.finished && result.exitCode == 0;
}

// Ends the started process on scope exit.
struct Running {
    ~Running()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(process.processId()), SIGTERM);
        if (!process.waitForFinished(15000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    QProcess process;
};

} // namespace

TEST(ScreenReader, TheRunningWidgetNamesItsMeeting)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X display (scripts/with-session.sh starts one)";
    if (!pythonHasPyatspi())
        GTEST_SKIP() << "needs python3 with pyatspi (python3-pyatspi)";
    if (!QFile::exists(busLauncher))
        GTEST_SKIP() << "needs the accessibility bus launcher (at-spi2-core)";
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected())
        GTEST_SKIP() << "needs a D-Bus session (scripts/with-session.sh starts one)";

    // 1. The accessibility bus, unless the session runs one already.
    Running launcher;
    if (!session.interface()->isServiceRegistered(QStringLiteral("org.a11y.Bus"))) {
        launcher.process.start(busLauncher, {"--launch-immediately"});
        ASSERT_TRUE(launcher.process.waitForStarted());
        const QDeadlineTimer up(10000);
        while (!session.interface()->isServiceRegistered(QStringLiteral("org.a11y.Bus")) && !up.hasExpired())
            QThread::msleep(50);
        ASSERT_TRUE(session.interface()->isServiceRegistered(QStringLiteral("org.a11y.Bus")));
    }

    // 2. One meeting in the session's calendar store, starting soon.
    const QString title = QStringLiteral("Screen reader review %1").arg(QCoreApplication::applicationPid());
    const ProcessResult seeded = runProcess(systemPython,
        {QDir(sourceDir).filePath("scripts/seed-calendar.py"), "--meeting", title}, {}, std::nullopt, 60000);
    if (!seeded.finished || seeded.exitCode != 0)
        GTEST_SKIP() << "no calendar store to seed: " << seeded.standardError.toStdString();

    // 3. The program on a fresh home of its own, on the display, with Qt's
    //    accessibility bridge on without a screen reader asking for it.
    QTemporaryDir home;
    for (const char* folder : {"config", "data", "runtime"})
        QDir(home.path()).mkpath(QString::fromLatin1(folder));
    QFile::setPermissions(home.filePath("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", home.filePath("config"));
    environment.insert("XDG_DATA_HOME", home.filePath("data"));
    environment.insert("XDG_RUNTIME_DIR", home.filePath("runtime"));
    environment.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    environment.remove("QT_QPA_PLATFORM");
    environment.remove("WAYLAND_DISPLAY");
    // libxkbcommon-x11 hands strndup keymap names without a terminating NUL,
    // which strict string checks report although strndup stops at its bound.
    environment.insert("ASAN_OPTIONS",
        environment.value("ASAN_OPTIONS").replace("strict_string_checks=1", "strict_string_checks=0"));
    Running program;
    program.process.setProcessEnvironment(environment);
    program.process.start(entryProgram, {});
    ASSERT_TRUE(program.process.waitForStarted());

    // 4. Read it as a screen reader until the meeting shows up.
    ProcessResult read;
    const QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired() && program.process.state() == QProcess::Running) {
        read = runProcess(systemPython, {"-c", QString::fromLatin1(readerScript), title}, {}, std::nullopt, 30000);
        if (read.finished && read.exitCode == 0)
            break;
        QThread::msleep(500);
    }
    ASSERT_EQ(program.process.state(), QProcess::Running) << program.process.readAllStandardError().toStdString();
    EXPECT_EQ(read.exitCode, 0) << read.standardOutput.toStdString() << read.standardError.toStdString();
    EXPECT_TRUE(read.standardOutput.contains(title.toUtf8())) << read.standardOutput.toStdString();
}
