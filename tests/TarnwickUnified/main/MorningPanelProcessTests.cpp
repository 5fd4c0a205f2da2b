// The morning panel of the running program, opened from the strip's menu
// with xdotool and read over AT-SPI by morning-panel-driver.py: the brief
// not prepared yet with its greeting and the seeded meeting's block in the
// day column, the block pressed open and the panel closed by its button.
// And under a window manager and compositor, with morning-close-driver.py:
// closed while a meeting with a saved brief is on, the panel's window
// leaves only the meeting's rail mapped.

#include "AccessibleProgram.h"
#include "AppModel/PreferenceDomain.h"
#include "AppShell/BundleInfo.h"
#include "DomainModel/Settings.h"
#include "MeetingBriefs/BriefConfiguration.h"
#include "Support/Json.h"
#include "TestSupport/ManagedXServer.h"
#include "TestSupport/ProcessRun.h"
#include "TestSupport/ScopedEnvironment.h"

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

TEST(MorningPanelGui, OnTheXServerUnderAWindowManagerClosingThePanelLeavesOnlyTheMeetingsRail)
{
    if (const auto missing = missingForDriving(false))
        PELLMOOR_SKIP() << *missing;
    // A display of its own: the window manager changes how every window on
    // it is placed, and must not meet another test's windows.
    ManagedXServer desktop;
    if (desktop.missing())
        PELLMOOR_SKIP() << *desktop.missing();
    ScopedEnvironment onDesktop;
    onDesktop.set("DISPLAY", desktop.display().toUtf8());
    QDBusConnection session = QDBusConnection::sessionBus();
    RunningProcess launcher;
    ASSERT_TRUE(ensureAccessibilityBus(session, launcher));

    // A meeting on now, with a saved brief: closing the morning panel then
    // brings the meeting's rail into the same window.
    const QString title = QStringLiteral("Morning close %1").arg(QCoreApplication::applicationPid());
    const qint64 start = QDateTime::currentSecsSinceEpoch() - 120;
    const qint64 end = start + 30 * 60;
    std::string failure;
    const auto calendar = seedOwnCalendar(title, start, 30, failure);
    if (!calendar)
        PELLMOOR_SKIP() << "no calendar store to seed: " << failure;

    QTemporaryDir home;
    ASSERT_TRUE(makeProgramFolders(home.path()));
    BriefConfiguration configuration;
    configuration.root = home.filePath("MeetingPrep");
    configuration.automatic = false;
    configuration.morningMinutes = 23 * 60 + 59; // not due while the test runs
    json::Value chosen = meetingCalendarChoices(*calendar);
    const auto domains = unassignedContextDomains(*calendar);
    ASSERT_TRUE(domains);
    chosen["meetingContextDomains"] = *domains;
    // This release already seen, so that "What's New" stays closed: the
    // windows left mapped are the strip's and the panel's alone.
    const auto release = BundleInfo::parseBuild(BundleInfo::buildText());
    ASSERT_TRUE(release);
    ASSERT_TRUE(writeProgramPreferences(home, {{PreferenceKey::settings, chosen},
        {BriefConfiguration::preferenceKey.toStdString(), json::Codec<BriefConfiguration>::encode(configuration)},
        {PreferenceKey::lastSeenReleaseBuild, json::Value(*release)}}));
    const std::string saved = saveMeetingBrief(configuration.root, seededMeeting(*calendar, title, start, end),
        QStringLiteral("## Why this meeting\n- Settle the launch budget.\n\n## Suggested agenda\n- Walk through the numbers.\n"));
    ASSERT_TRUE(saved.empty()) << saved;

    const DrivenProgram run = driveRunningProgram(home, QStringLiteral("morning-close-driver.py"), {{"title", title}}, 240000);
    std::cout << run.driven.standardOutput.toStdString();
    EXPECT_TRUE(run.programRan) << run.programErrors;
    EXPECT_TRUE(run.driven.finished);
    EXPECT_EQ(run.driven.exitCode, 0) << run.driven.standardOutput.toStdString() << run.driven.standardError.toStdString();
    EXPECT_TRUE(run.programEnded);
}
