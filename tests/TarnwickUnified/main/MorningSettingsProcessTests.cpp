// The morning brief's settings pages in the running program, driven with
// xdotool and read over AT-SPI by morning-settings-driver.py: the overview's
// weekday time, instructions saved and listed newest first, the saved-briefs
// sheet opened and closed, and the history exported through Qt's own file
// dialog into a file only the user may read.

#include "AccessibleProgram.h"
#include "AppModel/PreferenceDomain.h"
#include "DomainModel/CalendarInfo.h"
#include "DomainModel/Settings.h"
#include "MeetingBriefs/BriefConfiguration.h"
#include "Support/Json.h"
#include "TestSupport/ProcessRun.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>

#include <sys/stat.h>
#include "TestSupport/Skips.h"

using namespace tarnwick;
using namespace tarnwick::testing;

TEST(MorningSettingsGui, OnTheXServerTheMorningPagesSaveInstructionsListVersionsAndExportAPrivateFile)
{
    if (const auto missing = missingForDriving(false))
        PELLMOOR_SKIP() << *missing;
    QDBusConnection session = QDBusConnection::sessionBus();
    RunningProcess launcher;
    ASSERT_TRUE(ensureAccessibilityBus(session, launcher));

    // A calendar of its own under the store's local account, which gives the
    // morning brief its one account; its meeting lies days ahead, off the strip.
    const QString title = QStringLiteral("Morning settings %1").arg(QCoreApplication::applicationPid());
    std::string failure;
    const auto calendar = seedOwnCalendar(title, QDateTime::currentSecsSinceEpoch() + 4 * 86400, 30, failure);
    if (!calendar)
        PELLMOOR_SKIP() << "no calendar store to seed: " << failure;

    QTemporaryDir home;
    ASSERT_TRUE(makeProgramFolders(home.path()));

    // Only the seeded calendar is selected; the weekday brief at 07:15.
    Settings settings;
    settings.roles[*calendar] = CalendarRole::meeting;
    json::Value chosen = json::Value::object();
    chosen["onboardingSeen"] = true;
    chosen["roles"] = json::Codec<Settings>::encode(settings)["roles"];
    BriefConfiguration configuration;
    configuration.automatic = true;
    configuration.morningMinutes = 435;
    ASSERT_TRUE(writeProgramPreferences(home, {{PreferenceKey::settings, chosen},
        {BriefConfiguration::preferenceKey.toStdString(), json::Codec<BriefConfiguration>::encode(configuration)}}));

    const QString exported = home.filePath(QStringLiteral("exports/morning-history.json"));
    ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("exports"))));
    const DrivenProgram run = driveRunningProgram(home, QStringLiteral("morning-settings-driver.py"), {{"export", exported}}, 300000);
    std::cout << run.driven.standardOutput.toStdString();
    EXPECT_TRUE(run.programRan) << run.programErrors;
    EXPECT_TRUE(run.driven.finished);
    EXPECT_EQ(run.driven.exitCode, 0) << run.driven.standardOutput.toStdString() << run.driven.standardError.toStdString();
    EXPECT_TRUE(run.programEnded);

    // The export is the user's alone.
    struct stat file {};
    ASSERT_EQ(::stat(QFile::encodeName(exported).constData(), &file), 0) << "nothing exported";
    EXPECT_EQ(file.st_mode & 07777, 0600u) << "mode " << std::oct << (file.st_mode & 07777);
}
