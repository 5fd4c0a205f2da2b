// The running program's reading panel over a saved brief and the stand-in
// Claude, driven with xdotool and read over AT-SPI by brief-reading-driver.py
// beside it: the brief and its citations, a refresh that runs and is
// cancelled from the activity sheet, a failed run with its notice, redacted
// details and Retry, and the brief copied as Markdown.

#include "AccessibleProgram.h"
#include "AppModel/PreferenceDomain.h"
#include "DomainModel/CalendarInfo.h"
#include "DomainModel/Settings.h"
#include "MeetingBriefs/BriefConfiguration.h"
#include "MeetingBriefs/BriefDocument.h"
#include "MeetingBriefs/BriefRules.h"
#include "TarnwickUnified/AssistantRuntimes/FakeAgent/FakeAgentFolder.h"
#include "TarnwickUnified/Windows/XServerUse.h"
#include "TestSupport/ProcessRun.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include "TestSupport/Skips.h"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace brief_reading_process_tests {

const QString readingSourceDir = QStringLiteral(PELLMOOR_SOURCE_DIR);

// Three statements, each behind a labelled link the reader shows as a
// citation (the last to a look-alike host), and one an attacker wrote: an
// image and an HTML image naming a local file, and a script link. The panel
// must show it as text and read nothing.
QString readingBriefBody(const QString& secret)
{
    return QStringLiteral("## Why this meeting\n"
                          "- Settle the launch budget before the freeze. [Slack, Mar 3](https://example.slack.com/archives/C1/p1)\n"
                          "- Notes for the team ![chart](file://%1) <img src=\"file://%1\"> [run](javascript:alert(1))\n\n"
                          "## Suggested agenda\n"
                          "- Walk through the roadmap changes. [Notion, Mar 4](https://www.notion.so/example/roadmap)\n"
                          // Labelled Slack, to a look-alike of its host: a Cyrillic "а" in it.
                          "- Check the shared channel first. [Slack, Mar 5](https://app.sl\u0430ck.com/archives/C2)\n")
        .arg(secret);
}

// The probe's answers, then every other command line runs `run`.
QByteArray readingAgentScript(const QByteArray& run)
{
    const QByteArray signedIn = "out {\"loggedIn\":true,\"authMethod\":\"claude.ai\"}\n";
    return "when --version\nout 2.1.0 (Claude Code)\nwhen auth status\n" + signedIn + "when --max-turns 1 auth status\n" + signedIn
        + "when mcp list\nout claude.ai Slack: https://mcp.slack.com/mcp (HTTP) - \\xe2\\x9c\\x93 Connected\nwhen *\n" + run;
}

} // namespace brief_reading_process_tests

using namespace brief_reading_process_tests;

TEST(BriefReadingProcess, OnTheXServerTheReadingPanelRefreshesCancelsFailsAndCopies)
{
    if (const auto missing = missingForDriving(true))
        PELLMOOR_SKIP() << *missing;
    QDBusConnection session = QDBusConnection::sessionBus();
    // After the other process tests' meetings (10 to 80 minutes on) in the
    // shared store: two overlapping meetings would open the chooser.
    const qint64 start = QDateTime::currentSecsSinceEpoch() + 82 * 60;
    const qint64 end = start + 8 * 60;
    if (QDateTime::fromSecsSinceEpoch(end).date() != QDate::currentDate())
        PELLMOOR_SKIP() << "the meeting would end after midnight";

    RunningProcess launcher;
    ASSERT_TRUE(ensureAccessibilityBus(session, launcher));

    const QString title = QStringLiteral("Brief reading %1").arg(QCoreApplication::applicationPid());
    const ProcessResult seeded = runProcess(systemPython,
        {QDir(readingSourceDir).filePath("scripts/seed-calendar.py"), "--meeting", title, "--at", QString::number(start),
            "--minutes", "8"},
        {}, std::nullopt, 60000);
    if (!seeded.finished || seeded.exitCode != 0)
        PELLMOOR_SKIP() << "no calendar store to seed: " << seeded.standardError.toStdString();
    const auto calendar = QRegularExpression(QStringLiteral("into (\\S+)")).match(QString::fromUtf8(seeded.standardOutput));
    ASSERT_TRUE(calendar.hasMatch()) << seeded.standardOutput.toStdString();

    QTemporaryDir home;
    makeProgramFolders(home.path());

    // The stand-in Claude, signed in with Slack connected; the driver
    // scripts each of its runs.
    FakeAgentFolder agents;
    ASSERT_TRUE(agents.isValid());
    agents.setScript(QStringLiteral("claude"),
        readingAgentScript("out {\"type\":\"system\",\"subtype\":\"init\",\"session_id\":\"reading\",\"tools\":[]}\nsleep 120000\n"));

    // Claude first, at the fake's path; nothing prepares by itself.
    BriefConfiguration configuration;
    configuration.root = home.filePath("MeetingPrep");
    configuration.order = {BriefWriter::claude, BriefWriter::codex, BriefWriter::apple};
    configuration.automaticAssistantPriority = false;
    configuration.claudePath = agents.program(QStringLiteral("claude"));
    configuration.automatic = false;
    // The weekday morning brief, due at 07:15, would run at the program's
    // start on a weekday and hold the stand-in agent; at 23:59 it is not due.
    configuration.morningMinutes = 23 * 60 + 59;
    // The seeded calendar's account left to no context domain, so that its
    // briefs live in the root's own folders.
    const QString calendarID = calendar.captured(1);
    const auto domains = unassignedContextDomains(calendarID);
    ASSERT_TRUE(domains);
    json::Value chosen = json::Value::object();
    chosen["meetingContextDomains"] = *domains;
    ASSERT_TRUE(writeProgramPreferences(home, {{PreferenceKey::settings, chosen},
        {BriefConfiguration::preferenceKey.toStdString(), json::Codec<BriefConfiguration>::encode(configuration)}}));

    // The saved brief of the meeting, and a file of the user's that the
    // brief names; nothing may open it.
    const Event meeting = seededMeeting(calendarID, title, start, end);
    const QString secret = home.filePath(QStringLiteral("secret.png"));
    ASSERT_TRUE(writePrivateFile(secret, QByteArray("not an image")));
    FileReadWatch secretReads(secret);
    ASSERT_TRUE(secretReads.valid());
    const std::string saved = saveMeetingBrief(configuration.root, meeting, readingBriefBody(secret));
    ASSERT_TRUE(saved.empty()) << saved;

    const QProcessEnvironment environment = accessibleProgramEnvironment(home, true);
    RunningProcess program;
    program.process.setProcessEnvironment(environment);
    program.process.start(QStringLiteral(PELLMOOR_APP_PROGRAM), {});
    ASSERT_TRUE(program.process.waitForStarted());

    const ProcessResult driven = runProcess(systemPython,
        {QDir(readingSourceDir).filePath("tests/TarnwickUnified/main/brief-reading-driver.py"), title,
            agents.program(QStringLiteral("claude")) + QStringLiteral(".script"),
            QDir(readingSourceDir).filePath("tests/TarnwickUnified/AssistantRuntimes/recorded/claude-research-signed-out-designsync-denied.script")},
        {}, std::nullopt, 300000);
    EXPECT_EQ(program.process.state(), QProcess::Running) << program.process.readAllStandardError().toStdString();
    EXPECT_TRUE(driven.finished);
    EXPECT_EQ(driven.exitCode, 0) << driven.standardOutput.toStdString() << driven.standardError.toStdString();
    EXPECT_FALSE(secretReads.read()) << "the panel read the file the brief's image names";
}
