// The program started where its X display cannot be reached: outside a
// graphical session, or with a display that has gone.

#include "AppShell/DockDiagnostics.h"
#include "TestSupport/EntryProgram.h"
#include "TestSupport/ProcessRun.h"

#include <QFile>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <string>

// Its own namespace: the folder's test files are compiled in batches.
namespace tarnwick::unreachable_display {
namespace {

using testing::ProcessResult;
using testing::entryProgram;
using testing::runProcess;

const QString appProgram = QStringLiteral(PELLMOOR_APP_PROGRAM);

// A display number no server holds: every X server keeps a lock file for its
// number while it runs.
QString freeDisplay()
{
    for (int number = 9000;; ++number) {
        if (!QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
            return QStringLiteral(":%1").arg(number);
    }
}

// The test's own environment without a platform or a Wayland session, so
// that the program goes to xcb as on a plain X11 desktop, with DISPLAY set
// to `display` (empty: unset).
QProcessEnvironment plainDesktop(const QString& display)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "DISPLAY"})
        environment.remove(QLatin1String(name));
    if (!display.isEmpty())
        environment.insert(QStringLiteral("DISPLAY"), display);
    return environment;
}

QByteArray cannotReach(const QString& display)
{
    return "Pellmoor Calendar: cannot reach the X display \"" + display.toUtf8()
        + "\"; start the program inside a graphical session.\n";
}

TEST(UnreachableDisplay, TheProgramSaysSoAndExitsWithStatusOneInsteadOfAborting)
{
    const QString gone = freeDisplay();
    const QString session = qEnvironmentVariable("DISPLAY");
    ASSERT_FALSE(session.isEmpty()) << "the tests run inside scripts/with-session.sh";
    struct Case {
        const char* name;
        QString program;
        QStringList arguments;
        QProcessEnvironment environment;
        QByteArray expected;
    };
    QProcessEnvironment namedXcb = plainDesktop(gone);
    namedXcb.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    const Case cases[] = {
        {"the entry, as a user starts it", entryProgram, {}, plainDesktop(gone), cannotReach(gone)},
        {"the application program", appProgram, {}, plainDesktop(gone), cannotReach(gone)},
        {"with a link to the settings", entryProgram, {QStringLiteral("pellmoor-calendar://settings/calendars")},
            plainDesktop(gone), cannotReach(gone)},
        {"xcb named by the user", entryProgram, {}, namedXcb, cannotReach(gone)},
        {"-display over a display that works", entryProgram, {QStringLiteral("-display"), gone}, plainDesktop(session),
            cannotReach(gone)},
        {"the development mode check", entryProgram, {QStringLiteral("--check-development-mode")}, plainDesktop(gone),
            cannotReach(gone)},
        {"no DISPLAY at all", entryProgram, {}, plainDesktop({}),
            "Pellmoor Calendar: no X display is named (DISPLAY is not set); start the program inside a graphical "
            "session.\n"},
    };
    for (const Case& c : cases) {
        const ProcessResult result = runProcess(c.program, c.arguments, {}, c.environment);
        ASSERT_TRUE(result.finished) << c.name;
        EXPECT_FALSE(result.crashed) << c.name << ": ended by a signal";
        EXPECT_EQ(result.exitCode, 1) << c.name;
        EXPECT_EQ(result.standardError.toStdString(), c.expected.toStdString()) << c.name;
        EXPECT_TRUE(result.standardOutput.isEmpty()) << c.name;
    }
}

TEST(UnreachableDisplay, TheDisplayReportListsNoScreensAsWithoutADisplay)
{
    const ProcessResult result = runProcess(entryProgram, {QStringLiteral("--dock-diagnostics")}, {}, plainDesktop(freeDisplay()));
    ASSERT_TRUE(result.finished);
    EXPECT_FALSE(result.crashed);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.standardOutput.toStdString(), std::string(DockDiagnostics::noDisplaysSentence) + '\n');
    EXPECT_TRUE(result.standardError.isEmpty()) << result.standardError.toStdString();
}

TEST(UnreachableDisplay, ModesWithoutAWindowDoNotLookForTheDisplay)
{
    const QString gone = freeDisplay();
    // Each of these ends by itself; none of them opens a window.
    const QStringList modes[] = {
        {QStringLiteral("--help")},
        {QStringLiteral("--version")},
        {QStringLiteral("--check-edition")},
        {QStringLiteral("--check-resources")},
        {QStringLiteral("--brief-write"), QStringLiteral("no-such-meeting")},
    };
    for (const QStringList& mode : modes) {
        const ProcessResult result = runProcess(entryProgram, mode, {}, plainDesktop(gone));
        ASSERT_TRUE(result.finished) << mode.join(u' ').toStdString();
        EXPECT_FALSE(result.crashed) << mode.join(u' ').toStdString();
        EXPECT_FALSE(result.standardError.contains("X display")) << mode.join(u' ').toStdString();
    }
}

} // namespace
} // namespace tarnwick::unreachable_display
