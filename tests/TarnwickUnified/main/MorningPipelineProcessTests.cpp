// A morning brief prepared in the running program by the stand-in Claude,
// driven with xdotool and read over AT-SPI by morning-pipeline-driver.py: a
// desktop calendar whose account signs in with an address, "Prepare brief"
// pressed while every candidate is rejected, then again while the reviewer
// accepts, and the published brief read.

#include "AccessibleProgram.h"
#include "AppModel/PreferenceDomain.h"
#include "DomainModel/Settings.h"
#include "MeetingBriefs/BriefConfiguration.h"
#include "Support/Json.h"
#include "TarnwickUnified/Morning/MorningAgentScripts.h"
#include "TestSupport/ProcessRun.h"

#include <QDateTime>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>

#include <csignal>
#include "TestSupport/Skips.h"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace morning_pipeline_process_tests {

// The sign-in and connector probes, the program's tool discovery and health
// check, then the morning run's stages.
QByteArray pipelineAgentScript(int rejections)
{
    const QByteArray signedIn = "out {\"loggedIn\":true,\"authMethod\":\"claude.ai\"}\n";
    const QByteArray morning = morningAgentScript(rejections);
    const QByteArray read = "read\n";
    return "when --version\nout 2.1.0 (Claude Code)\nwhen auth status\n" + signedIn + "when --max-turns 1 auth status\n" + signedIn
        + "when mcp list\nout claude.ai Granola: https://mcp.granola.ai/mcp (HTTP) - \\xe2\\x9c\\x93 Connected\n"
        + "when *\n" + read
        + "wheninput Do not call tools or read sources\nout {\"type\":\"system\",\"subtype\":\"init\",\"tools\":[\""
        + morningAgentGranolaTool + "\"]}\nout " + FakeAgentFolder::escape(morningAgentResultLine("READY")) + "\n"
        + "wheninput Reply with exactly OK\nout " + FakeAgentFolder::escape(morningAgentResultLine("OK")) + "\n"
        + morning.mid(read.size());
}

} // namespace morning_pipeline_process_tests

using namespace morning_pipeline_process_tests;

TEST(MorningPipelineGui, OnTheXServerARejectedBriefFailsAndAnAcceptedOneIsRead)
{
    if (const auto missing = missingForDriving(false))
        PELLMOOR_SKIP() << *missing;
    QDBusConnection session = QDBusConnection::sessionBus();
    RunningProcess launcher;
    ASSERT_TRUE(ensureAccessibilityBus(session, launcher));

    // A meeting later today, which the brief may prepare, in a calendar
    // whose account signs in as the address the sources report.
    const QString title = QStringLiteral("Morning pipeline %1").arg(QCoreApplication::applicationPid());
    const qint64 start = QDateTime::currentSecsSinceEpoch() + 20 * 60;
    if (QDateTime::fromSecsSinceEpoch(start + 30 * 60).date() != QDate::currentDate())
        PELLMOOR_SKIP() << "the meeting would end after midnight";
    std::string failure;
    const auto calendar = seedOwnCalendar(title, start, 30, failure, QStringLiteral("ada@example.com"));
    if (!calendar)
        PELLMOOR_SKIP() << "no calendar store to seed: " << failure;

    QTemporaryDir home;
    ASSERT_TRUE(makeProgramFolders(home.path()));
    FakeAgentFolder agents;
    ASSERT_TRUE(agents.isValid());
    agents.setScript(QStringLiteral("claude"), pipelineAgentScript(3));
    const QString accepting = home.filePath(QStringLiteral("accepting.script"));
    {
        QFile file(accepting);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(pipelineAgentScript(0));
    }

    json::Value chosen = meetingCalendarChoices(*calendar);
    // Claude first, at the fake's path; nothing runs by itself: the weekday
    // brief is due at 23:59 and meeting briefs are prepared on request.
    BriefConfiguration configuration;
    configuration.root = home.filePath(QStringLiteral("MeetingPrep"));
    configuration.order = {BriefWriter::claude, BriefWriter::codex, BriefWriter::apple};
    configuration.automaticAssistantPriority = false;
    configuration.claudePath = agents.program(QStringLiteral("claude"));
    configuration.automatic = false;
    configuration.morningMinutes = 23 * 60 + 59;
    ASSERT_TRUE(writeProgramPreferences(home, {{PreferenceKey::settings, chosen},
        {BriefConfiguration::preferenceKey.toStdString(), json::Codec<BriefConfiguration>::encode(configuration)}}));

    const QJsonObject plan{{"title", title}, {"script", agents.program(QStringLiteral("claude")) + QStringLiteral(".script")},
        {"accepting", accepting}};
    const DrivenProgram run = driveRunningProgram(home, QStringLiteral("morning-pipeline-driver.py"), plan, 400000);
    std::cout << run.driven.standardOutput.toStdString();
    EXPECT_TRUE(run.programRan) << run.programErrors;
    EXPECT_TRUE(run.driven.finished);
    EXPECT_EQ(run.driven.exitCode, 0) << run.driven.standardOutput.toStdString() << run.driven.standardError.toStdString();
    EXPECT_TRUE(run.programEnded);
}
