// The morning panel of the running program, opened from the strip's menu
// with xdotool and read over AT-SPI by morning-panel-driver.py: the brief
// not prepared yet with its greeting and the seeded meeting's block in the
// day column, the block pressed open and the panel closed by its button.

#include "AccessibleProgram.h"
#include "AppModel/PreferenceDomain.h"
#include "DomainModel/Settings.h"
#include "Support/AppStorageNamespace.h"
#include "Support/Json.h"
#include "TestSupport/ProcessRun.h"
#include "TestSupport/ScopedEnvironment.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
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
    const QString sourceDir = QStringLiteral(PELLMOOR_SOURCE_DIR);
    const QString title = QStringLiteral("Morning panel %1").arg(QCoreApplication::applicationPid());
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const qint64 start = now - now % 3600;
    const ProcessResult seeded = runProcess(systemPython,
        {QDir(sourceDir).filePath("scripts/seed-calendar.py"), "--meeting", title, "--at", QString::number(start),
            "--minutes", "50", "--calendar", title},
        {}, std::nullopt, 60000);
    if (!seeded.finished || seeded.exitCode != 0)
        GTEST_SKIP() << "no calendar store to seed: " << seeded.standardError.toStdString();
    const auto calendar = QRegularExpression(QStringLiteral("into (\\S+)")).match(QString::fromUtf8(seeded.standardOutput));
    ASSERT_TRUE(calendar.hasMatch()) << seeded.standardOutput.toStdString();

    QTemporaryDir home;
    ASSERT_TRUE(makeProgramFolders(home.path()));
    Settings settings;
    settings.roles[calendar.captured(1)] = CalendarRole::meeting;
    json::Value chosen = json::Value::object();
    chosen["onboardingSeen"] = true;
    chosen["roles"] = json::Codec<Settings>::encode(settings)["roles"];
    // The whole day is working time, so the day column shows the meeting at any hour.
    chosen["workStart"] = 0;
    chosen["workEnd"] = 24;
    {
        ScopedEnvironment scoped;
        scoped.set("XDG_CONFIG_HOME", QFile::encodeName(home.filePath("config")));
        PreferenceDomain preferences(AppStorageNamespace::preferencesPath());
        ASSERT_TRUE(preferences.set({{PreferenceKey::settings, chosen}}));
    }

    RunningProcess program;
    program.process.setProcessEnvironment(accessibleProgramEnvironment(home, true));
    program.process.start(QStringLiteral(PELLMOOR_APP_PROGRAM), {});
    ASSERT_TRUE(program.process.waitForStarted());
    const QJsonObject plan{{"title", title}};
    const ProcessResult driven = runProcess(systemPython,
        {QDir(sourceDir).filePath("tests/TarnwickUnified/main/morning-panel-driver.py"),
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
