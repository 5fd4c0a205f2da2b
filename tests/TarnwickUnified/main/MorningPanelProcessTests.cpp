// The morning panel of the running program, opened from the strip's menu
// with xdotool and read over AT-SPI by morning-panel-driver.py: the brief
// not prepared yet with its greeting and the seeded meeting's block in the
// day column, the block pressed open and the panel closed by its button.

#include "AccessibleProgram.h"
#include "AppModel/PreferenceDomain.h"
#include "DomainModel/Settings.h"
#include "MeetingBriefs/BriefConfiguration.h"
#include "Support/Json.h"
#include "TestSupport/ProcessRun.h"

#include <QDateTime>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>

#include <csignal>

using namespace tarnwick;
using namespace tarnwick::testing;

TEST(MorningPanelGui, OnTheXServerThePanelReadsTheDayAndItsMeetingBlockOpensTheMeeting)
{
    if (const auto missing = missingForDriving(false))
        GTEST_SKIP() << *missing;
    QDBusConnection session = QDBusConnection::sessionBus();
    RunningProcess launcher;
    ASSERT_TRUE(ensureAccessibilityBus(session, launcher));

    // A meeting at the start of the current hour, which is always today.
    const QString title = QStringLiteral("Morning panel %1").arg(QCoreApplication::applicationPid());
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    std::string failure;
    const auto calendar = seedOwnCalendar(title, now - now % 3600, 50, failure);
    if (!calendar)
        GTEST_SKIP() << "no calendar store to seed: " << failure;

    QTemporaryDir home;
    ASSERT_TRUE(makeProgramFolders(home.path()));
    Settings settings;
    settings.roles[*calendar] = CalendarRole::meeting;
    json::Value chosen = json::Value::object();
    chosen["onboardingSeen"] = true;
    chosen["roles"] = json::Codec<Settings>::encode(settings)["roles"];
    // The whole day is working time, so the day column shows the meeting at any hour.
    chosen["workStart"] = 0;
    chosen["workEnd"] = 24;
    // The weekday brief is due at 07:15 by default, and on a weekday morning
    // its run would end before the panel is read; at 23:59 it is not due
    // while the test runs, so the panel reads as a fresh start at any hour.
    BriefConfiguration configuration;
    configuration.morningMinutes = 23 * 60 + 59;
    ASSERT_TRUE(writeProgramPreferences(home, {{PreferenceKey::settings, chosen},
        {BriefConfiguration::preferenceKey.toStdString(), json::Codec<BriefConfiguration>::encode(configuration)}}));

    RunningProcess program;
    program.process.setProcessEnvironment(accessibleProgramEnvironment(home, true));
    program.process.start(QStringLiteral(PELLMOOR_APP_PROGRAM), {});
    ASSERT_TRUE(program.process.waitForStarted());
    const QJsonObject plan{{"title", title}};
    const ProcessResult driven = runProcess(systemPython,
        {QDir(QStringLiteral(PELLMOOR_SOURCE_DIR)).filePath("tests/TarnwickUnified/main/morning-panel-driver.py"),
            QString::fromUtf8(QJsonDocument(plan).toJson(QJsonDocument::Compact))},
        {}, std::nullopt, 300000);
    std::cout << driven.standardOutput.toStdString();
    // A program that ended is reaped only here.
    program.process.waitForFinished(1000);
    EXPECT_EQ(program.process.state(), QProcess::Running) << program.process.readAllStandardError().toStdString();
    EXPECT_TRUE(driven.finished);
    EXPECT_EQ(driven.exitCode, 0) << driven.standardOutput.toStdString() << driven.standardError.toStdString();
    ::kill(pid_t(program.process.processId()), SIGTERM);
    EXPECT_TRUE(program.process.waitForFinished(30000));
}
