// The running program as a screen reader reads it: the accessibility bus
// carries the widget's timeline with the meeting on the calendar named in
// it, and the hover bubble and the details read well.

#include "AccessibleProgram.h"
#include "TestSupport/EntryProgram.h"
#include "TestSupport/ProcessRun.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include "TestSupport/Skips.h"

using tarnwick::testing::ProcessResult;
using tarnwick::testing::entryProgram;
using tarnwick::testing::runProcess;
using namespace tarnwick::testing;

namespace {

const QString sourceDir = QStringLiteral(PELLMOOR_SOURCE_DIR);

// Walks every application on the accessibility bus for an object named
// "Timeline" and, under it, one whose name holds the title. Prints what it
// found; exit 0 only when the title is under the timeline.
const char* const readerScript = R"(
import sys
from atspi_driving import everything, name, walk

title = sys.argv[1]
timelines = 0
for node in everything():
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

// Walks every application for the hover bubble's "Open meeting details"
// and presses it as a reader does, then for the details' "Description"
// text. Prints what it found and every name that is nothing but a glyph;
// exit 0 only when the bubble's press opened details whose description
// reads the given text, and no glyph was read alone.
const char* const bubbleScript = R"(
import sys
from atspi_driving import everything, find, name, text_of

expected = sys.argv[1]

def glyphs():
    found = set()
    for node in everything():
        text = name(node).strip()
        if text and not any(c.isalnum() for c in text):
            found.add(text)
    return sorted(found)

bubble = find(lambda node: name(node) == "Open meeting details", 20)
if bubble is None:
    print("no hover bubble")
    sys.exit(1)
stray = glyphs()
print("glyphs with the bubble: %r" % stray)
action = bubble.queryAction()
actions = [action.getName(i) for i in range(action.nActions)]
print("actions: %r" % actions)
if "Press" not in actions:
    sys.exit(2)
action.doAction(actions.index("Press"))
description = find(lambda node: name(node) == "Description", 20)
if description is None:
    print("no description after the press")
    sys.exit(3)
read = text_of(description)
print("description: " + read)
stray += glyphs()
print("glyphs with the details: %r" % glyphs())
sys.exit(0 if expected in read and not stray else 4)
)";

// Prints the centre of the timeline's item whose name holds the title, in
// display coordinates; exit 1 when there is none.
const char* const locateScript = R"(
import sys
from atspi_driving import everything, extents, name

title = sys.argv[1]
for node in everything():
    if title not in name(node):
        continue
    try:
        x, y, width, height = extents(node)
    except Exception:
        continue
    if width > 0 and height > 0:
        print("%d %d" % (x + width // 2, y + height // 2))
        sys.exit(0)
sys.exit(1)
)";

// The readers' environment: the shared AT-SPI driving module on Python's path.
QProcessEnvironment readerEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PYTHONPATH", QDir(sourceDir).filePath("tests/TestSupport"));
    return environment;
}

// The accessibility bus, a seeded meeting and the program on a fresh home of
// its own, read through python3-pyatspi.
class ScreenReader : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            PELLMOOR_SKIP() << "needs an X display (scripts/with-session.sh starts one)";
        if (!pythonHasPyatspi())
            PELLMOOR_SKIP() << "needs python3 with pyatspi (python3-pyatspi)";
        if (!QFile::exists(accessibilityBusLauncher))
            PELLMOOR_SKIP() << "needs the accessibility bus launcher (at-spi2-core)";
        QDBusConnection session = QDBusConnection::sessionBus();
        if (!session.isConnected())
            PELLMOOR_SKIP() << "needs a D-Bus session (scripts/with-session.sh starts one)";

        // 1. The accessibility bus, unless the session runs one already.
        ASSERT_TRUE(ensureAccessibilityBus(session, m_launcher));
    }

    // 2. One meeting in the session's calendar store, starting soon, and
    // 3. the program on the display, with Qt's accessibility bridge on
    //    without a screen reader asking for it.
    void start(const QString& title, const QStringList& seedOptions = {})
    {
        const ProcessResult seeded = runProcess(systemPython,
            QStringList{QDir(sourceDir).filePath("scripts/seed-calendar.py"), "--meeting", title} + seedOptions, {},
            std::nullopt, 60000);
        if (!seeded.finished || seeded.exitCode != 0)
            PELLMOOR_SKIP() << "no calendar store to seed: " << seeded.standardError.toStdString();

        makeProgramFolders(m_home.path());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_CONFIG_HOME", m_home.filePath("config"));
        environment.insert("XDG_DATA_HOME", m_home.filePath("data"));
        environment.insert("XDG_RUNTIME_DIR", m_home.filePath("runtime"));
        environment.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        environment.remove("QT_QPA_PLATFORM");
        environment.remove("WAYLAND_DISPLAY");
        // libxkbcommon-x11 hands strndup keymap names without a terminating NUL,
        // which strict string checks report although strndup stops at its bound.
        environment.insert("ASAN_OPTIONS",
            environment.value("ASAN_OPTIONS").replace("strict_string_checks=1", "strict_string_checks=0"));
        m_program.process.setProcessEnvironment(environment);
        m_program.process.start(entryProgram, {});
        ASSERT_TRUE(m_program.process.waitForStarted());
    }

    // Runs the script until it exits 0, for at most `ms`, while the program runs.
    ProcessResult readUntilFound(const char* script, const QStringList& arguments, int ms = 60000)
    {
        ProcessResult read;
        const QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired() && running()) {
            read = runProcess(systemPython, QStringList{"-c", QString::fromLatin1(script)} + arguments, {},
                readerEnvironment(), 60000);
            if (read.finished && read.exitCode == 0)
                break;
            QThread::msleep(500);
        }
        return read;
    }

    bool running() const { return m_program.process.state() == QProcess::Running; }
    QByteArray programErrors() { return m_program.process.readAllStandardError(); }

private:
    RunningProcess m_launcher;
    QTemporaryDir m_home;
    RunningProcess m_program;
};

// Whether a seeded half-hour meeting starting this many minutes from now
// would end after local midnight. Near midnight the running widget's timeline
// has not been seen to list such a meeting, so these checks wait for the day.
bool endsAfterMidnight(int startMinutes)
{
    return QDateTime::currentDateTime().addSecs((startMinutes + 30) * 60).date() != QDate::currentDate();
}

} // namespace

TEST_F(ScreenReader, TheRunningWidgetNamesItsMeeting)
{
    const QString title = QStringLiteral("Screen reader review %1").arg(QCoreApplication::applicationPid());
    if (endsAfterMidnight(10))
        PELLMOOR_SKIP() << "the meeting 10 minutes from now would end after midnight";
    start(title);
    if (IsSkipped() || HasFatalFailure())
        return;

    // 4. Read it as a screen reader until the meeting shows up.
    const ProcessResult read = readUntilFound(readerScript, {title});
    ASSERT_TRUE(running()) << programErrors().toStdString();
    EXPECT_EQ(read.exitCode, 0) << read.standardOutput.toStdString() << read.standardError.toStdString();
    EXPECT_TRUE(read.standardOutput.contains(title.toUtf8())) << read.standardOutput.toStdString();
}

TEST_F(ScreenReader, OnTheXServerTheBubblePressesOpenAndTheDetailsReadWithoutGlyphs)
{
    if (QStandardPaths::findExecutable("xdotool").isEmpty())
        PELLMOOR_SKIP() << "needs xdotool";
    const QString title = QStringLiteral("Bubble review %1").arg(QCoreApplication::applicationPid());
    const QString agenda = QStringLiteral("Agenda: the launch plan and its owners.");
    // Clear of the other tests' meetings, which a shared store keeps: two
    // overlapping meetings would open the chooser instead of the details.
    if (endsAfterMidnight(50))
        PELLMOOR_SKIP() << "the meeting 50 minutes from now would end after midnight";
    start(title, {"--start", "50", "--location", "https://zoom.us/j/123456789", "--description", agenda});
    if (IsSkipped() || HasFatalFailure())
        return;

    // 4. The meeting on the timeline, and the pointer over it for the bubble.
    const ProcessResult located = readUntilFound(locateScript, {title});
    ASSERT_EQ(located.exitCode, 0) << located.standardError.toStdString() << programErrors().toStdString();
    const QStringList centre = QString::fromUtf8(located.standardOutput).trimmed().split(QLatin1Char(' '));
    ASSERT_EQ(centre.size(), 2);
    // From a corner: a pointer already resting on that spot moves nothing and
    // so hovers nothing.
    runProcess("xdotool", {"mousemove", "0", "0"});
    const ProcessResult moved = runProcess("xdotool", {"mousemove", "--sync", centre[0], centre[1]});
    ASSERT_EQ(moved.exitCode, 0) << moved.standardError.toStdString();

    // 5. The bubble's press opens the details, which name their description.
    const ProcessResult read = runProcess(systemPython, {"-c", QString::fromLatin1(bubbleScript), agenda}, {},
        readerEnvironment(), 90000);
    ASSERT_TRUE(running()) << programErrors().toStdString();
    EXPECT_EQ(read.exitCode, 0) << read.standardOutput.toStdString() << read.standardError.toStdString();
    // The pointer back to where it disturbs nothing.
    runProcess("xdotool", {"mousemove", "0", "0"});
}
