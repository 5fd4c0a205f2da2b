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
#include "TestSupport/Skips.h"

using namespace tarnwick;
using namespace tarnwick::testing;

TEST(MorningPanelGui, OnTheXServerThePanelReadsTheDayAndItsMeetingBlockOpensTheMeeting)
{
    if (const auto missing = missingForDriving(false))
        PELLMOOR_SKIP() << *missing;
    QDBusConnection session = QDBusConnection::sessionBus();
    RunningProcess launcher;
    ASSERT_TRUE(ensureAccessibilityBus(session, launcher));

    // A meeting at the start of the current hour, which is always today.
    const QString title = QStringLiteral("Morning panel %1").arg(QCoreApplication::applicationPid());
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    std::string failure;
    const auto calendar = seedOwnCalendar(title, now - now % 3600, 50, failure);
    if (!calendar)
        PELLMOOR_SKIP() << "no calendar store to seed: " << failure;

    QTemporaryDir home;
    ASSERT_TRUE(makeProgramFolders(home.path()));
    json::Value chosen = meetingCalendarChoices(*calendar);
    // The weekday brief is due at 07:15 by default, and on a weekday morning
    // its run would end before the panel is read; at 23:59 it is not due
    // while the test runs, so the panel reads as a fresh start at any hour.
    BriefConfiguration configuration;
    configuration.morningMinutes = 23 * 60 + 59;
    ASSERT_TRUE(writeProgramPreferences(home, {{PreferenceKey::settings, chosen},
        {BriefConfiguration::preferenceKey.toStdString(), json::Codec<BriefConfiguration>::encode(configuration)}}));

    const DrivenProgram run = driveRunningProgram(home, QStringLiteral("morning-panel-driver.py"), {{"title", title}}, 300000);
    std::cout << run.driven.standardOutput.toStdString();
    EXPECT_TRUE(run.programRan) << run.programErrors;
    EXPECT_TRUE(run.driven.finished);
    EXPECT_EQ(run.driven.exitCode, 0) << run.driven.standardOutput.toStdString() << run.driven.standardError.toStdString();
    EXPECT_TRUE(run.programEnded);
}
