// The running program's meeting prep on a seeded calendar store, driven with
// xdotool and read over AT-SPI by brief-document-driver.py beside it: the
// brief document, its toolbar and footer, the role menu by keyboard, the
// invitation details by Space and Escape, and minimising to the rail.

#include "AccessibleProgram.h"
#include "TestSupport/ProcessRun.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include "TestSupport/Skips.h"

using tarnwick::testing::ProcessResult;
using tarnwick::testing::runProcess;

namespace brief_document_process_tests {

const QString briefSourceDir = QStringLiteral(PELLMOOR_SOURCE_DIR);

} // namespace brief_document_process_tests

using namespace brief_document_process_tests;
using namespace tarnwick::testing;

TEST(BriefDocumentProcess, OnTheXServerThePrepPanelReadsAndAnswersTheKeyboardAndMinimisesToTheRail)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        PELLMOOR_SKIP() << "needs an X display (scripts/with-session.sh starts one)";
    if (!pythonHasPyatspi())
        PELLMOOR_SKIP() << "needs python3 with pyatspi (python3-pyatspi)";
    if (!QFile::exists(accessibilityBusLauncher) || QStandardPaths::findExecutable("xdotool").isEmpty())
        PELLMOOR_SKIP() << "needs the accessibility bus launcher (at-spi2-core) and xdotool";
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected())
        PELLMOOR_SKIP() << "needs a D-Bus session (scripts/with-session.sh starts one)";
    // In a calendar of its own, the only one the program shows: another
    // test's meeting in the shared store at the same time would open the
    // chooser instead of the details.
    const int startMinutes = 41;
    const int lengthMinutes = 8;
    if (QDateTime::currentDateTime().addSecs((startMinutes + lengthMinutes) * 60).date() != QDate::currentDate())
        PELLMOOR_SKIP() << "the meeting would end after midnight";

    RunningProcess launcher;
    ASSERT_TRUE(ensureAccessibilityBus(session, launcher));

    // A meeting with a guest yet to answer, so the footer sums up attendance.
    const QString title = QStringLiteral("Brief review %1").arg(QCoreApplication::applicationPid());
    const ProcessResult seeded = runProcess(systemPython,
        {QDir(briefSourceDir).filePath("scripts/seed-calendar.py"), "--meeting", title, "--start",
            QString::number(startMinutes), "--minutes",
            QString::number(lengthMinutes), "--attendee", "ada@example.com", "--calendar", title},
        {}, std::nullopt, 60000);
    if (!seeded.finished || seeded.exitCode != 0)
        PELLMOOR_SKIP() << "no calendar store to seed: " << seeded.standardError.toStdString();
    const auto calendar = QRegularExpression(QStringLiteral("into (\\S+)")).match(QString::fromUtf8(seeded.standardOutput));
    ASSERT_TRUE(calendar.hasMatch()) << seeded.standardOutput.toStdString();

    // The program on a fresh home of its own, past the welcome, showing
    // only that calendar.
    QTemporaryDir home;
    makeProgramFolders(home.path());
    ASSERT_TRUE(writeProgramPreferences(home, {{tarnwick::PreferenceKey::settings, meetingCalendarChoices(calendar.captured(1))}}));
    const QProcessEnvironment environment = accessibleProgramEnvironment(home, false);
    RunningProcess program;
    program.process.setProcessEnvironment(environment);
    program.process.start(QStringLiteral(PELLMOOR_APP_PROGRAM), {});
    ASSERT_TRUE(program.process.waitForStarted());

    const ProcessResult driven = runProcess(systemPython,
        {QDir(briefSourceDir).filePath("tests/TarnwickUnified/main/brief-document-driver.py"), title}, {}, std::nullopt,
        240000);
    EXPECT_EQ(program.process.state(), QProcess::Running) << program.process.readAllStandardError().toStdString();
    EXPECT_TRUE(driven.finished);
    EXPECT_EQ(driven.exitCode, 0) << driven.standardOutput.toStdString() << driven.standardError.toStdString();
}
