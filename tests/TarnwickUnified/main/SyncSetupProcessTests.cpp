// Adaptive sync set up in two running programs through one WebDAV folder, as
// two computers of one user: the first makes a new workspace in the folder
// through "Set up sync…", the second joins it by the workspace's UUID. Both
// are driven with xdotool and read over AT-SPI by sync-setup-driver.py:
// each sets up, takes in what the folder holds without pausing, and sends a
// recipe saved afterwards until its sync line says "Last synced · …"; the
// second then finds the workspace folder missing and waits for it.

#include "AccessibleProgram.h"
#include "Support/Json.h"
#include "TestSupport/LoopbackDavServer.h"
#include "TestSupport/ProcessRun.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include "TestSupport/Skips.h"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// The record files of each workspace folder the server holds.
std::map<QString, QStringList> zonesOn(const LoopbackDavServer& server, const QString& login)
{
    std::map<QString, QStringList> zones;
    const QDir folder(QDir(server.rootPath()).filePath(login));
    for (const QString& zone : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        zones[zone] = QDir(folder.filePath(zone)).entryList({QStringLiteral("*.prep")}, QDir::Files);
    }
    return zones;
}

} // namespace

TEST(SyncSetupGui, OnTheXServerTwoProgramsSetUpOneFolderAndTheSecondJoinsTheFirstsWorkspace)
{
    if (const auto missing = missingForDriving(false))
        PELLMOOR_SKIP() << *missing;
    QDBusConnection session = QDBusConnection::sessionBus();
    RunningProcess launcher;
    ASSERT_TRUE(ensureAccessibilityBus(session, launcher));
    LoopbackDavServer server;
    QString why;
    ASSERT_TRUE(server.start(&why)) << why.toStdString();

    const QString title = QStringLiteral("Sync setup %1").arg(QCoreApplication::applicationPid());
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    std::string failure;
    const auto calendar = seedOwnCalendar(title, now - now % 3600, 50, failure);
    if (!calendar)
        PELLMOOR_SKIP() << "no calendar store to seed: " << failure;

    const auto computer = [&](const QTemporaryDir& home, const QString& purpose, const QString& partition,
                              const QString& zoneFolder = QString()) {
        EXPECT_TRUE(makeProgramFolders(home.path()));
        EXPECT_TRUE(writeProgramPreferences(
            home, {{PreferenceKey::settings, meetingCalendarChoices(*calendar)}, briefsOffPreference(home)}));
        const QJsonObject plan{
            {"title", title},
            {"program", QStringLiteral(PELLMOOR_APP_PROGRAM)},
            {"environment", programLinkEnvironment(home)},
            {"purpose", purpose},
            {"partition", partition},
            {"address", server.folder().toString()},
            {"login", QStringLiteral("ana")},
            {"password", QStringLiteral("app-password-1")},
            {"passphrase", QStringLiteral("correct horse battery staple")},
            {"zoneFolder", zoneFolder},
        };
        const DrivenProgram run = driveRunningProgram(home, QStringLiteral("sync-setup-driver.py"), plan, 300000);
        std::cout << run.driven.standardOutput.toStdString();
        EXPECT_TRUE(run.programRan) << run.programErrors;
        EXPECT_EQ(run.driven.exitCode, 0) << run.driven.standardOutput.toStdString()
                                          << run.driven.standardError.toStdString();
        EXPECT_TRUE(run.programEnded);
        return run.driven.standardOutput;
    };

    QTemporaryDir first;
    const QString driven = QString::fromUtf8(computer(first, QStringLiteral("Agree the quarter's hiring plan"), QString()));
    const auto made = zonesOn(server, QStringLiteral("ana"));
    ASSERT_EQ(made.size(), 1u) << "the first computer makes one workspace folder";
    const QString workspace = made.begin()->first;
    EXPECT_FALSE(QUuid::fromString(workspace).isNull()) << workspace.toStdString();
    // The dialog showed the ID the second computer enters: the folder's.
    EXPECT_TRUE(driven.contains(QStringLiteral("workspace ID shown: ") + workspace, Qt::CaseInsensitive))
        << driven.toStdString();
    EXPECT_FALSE(made.begin()->second.isEmpty()) << "the recipe saved after setup went out";

    QTemporaryDir second;
    // The joining computer also sees the workspace folder go missing on the
    // server and come back: a fault shown and waited out, never a reset.
    computer(second, QStringLiteral("Review the launch checklist"), workspace,
        QDir(QDir(server.rootPath()).filePath(QStringLiteral("ana"))).filePath(workspace));
    const auto joined = zonesOn(server, QStringLiteral("ana"));
    ASSERT_EQ(joined.size(), 1u) << "the second computer joins, it makes no folder of its own";
    EXPECT_GT(joined.begin()->second.size(), made.begin()->second.size()) << "its own recipe went out too";
}
