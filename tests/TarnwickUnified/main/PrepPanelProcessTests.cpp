// The running program's prep panel preparing a meeting on this computer,
// with meeting briefs switched off, driven with xdotool and read over AT-SPI
// by prep-panel-driver.py beside it: the topic-library preparation at once,
// Copy and Save full prep from the actions menu, the meeting moved in the
// calendar store and prepared again; then a meeting whose title carries "&",
// HTML naming a local file and 2,000 characters. And with prep-rail-driver.py
// the panel minimised to its rail, widened by the pointer and restored.

#include "AccessibleProgram.h"
#include "MeetingBriefs/BriefConfiguration.h"
#include "MeetingBriefs/MeetingBriefReaderDocument.h"
#include "TarnwickUnified/Windows/XServerUse.h"
#include "TestSupport/ProcessRun.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <iostream>
#include "TestSupport/Skips.h"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace prep_panel_process_tests {

const QString prepPanelSourceDir = QStringLiteral(PELLMOOR_SOURCE_DIR);

struct PrepPanelSeeded {
    QString eventUID;
};

// One meeting in the store from `start`, `minutes` long; its uid.
std::optional<PrepPanelSeeded> prepPanelSeed(const QString& title, qint64 start, int minutes, std::string& error)
{
    const ProcessResult seeded = runProcess(systemPython,
        {QDir(prepPanelSourceDir).filePath("scripts/seed-calendar.py"), "--meeting", title, "--at", QString::number(start),
            "--minutes", QString::number(minutes)},
        {}, std::nullopt, 60000);
    const auto uid = QRegularExpression(QStringLiteral("^event (\\S+)$"), QRegularExpression::MultilineOption)
                         .match(QString::fromUtf8(seeded.standardOutput));
    if (!seeded.finished || seeded.exitCode != 0 || !uid.hasMatch()) {
        error = seeded.standardError.toStdString() + seeded.standardOutput.toStdString();
        return std::nullopt;
    }
    return PrepPanelSeeded{.eventUID = uid.captured(1)};
}

QString prepPanelTimeLine(qint64 start, int minutes)
{
    return MeetingBriefReaderDocument::metadataLine(Instant::fromUnixSeconds(double(start)),
        Instant::fromUnixSeconds(double(start + minutes * 60)), QTimeZone::systemTimeZone(), QLocale());
}

// The program's private home: config, data, runtime and a folder to save into.
void prepPanelHome(const QTemporaryDir& home)
{
    for (const char* folder : {"config", "data", "runtime", "saved"})
        QDir(home.path()).mkpath(QString::fromLatin1(folder));
    QFile::setPermissions(home.filePath("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// Starts the program in `home` with meeting briefs off and everything else
// as a first start has it: "Meeting prep" prepares on this computer.
bool prepPanelLaunch(const QTemporaryDir& home, RunningProcess& program)
{
    if (!writeProgramPreferences(home, {briefsOffPreference(home)}))
        return false;
    program.process.setProcessEnvironment(accessibleProgramEnvironment(home, true));
    program.process.start(QStringLiteral(PELLMOOR_APP_PROGRAM), {});
    return program.process.waitForStarted();
}

// Runs one driver beside the running program; whether every check held.
void prepPanelDrive(const char* driver, const QJsonObject& plan, RunningProcess& program)
{
    const ProcessResult driven = runProcess(systemPython,
        {QDir(prepPanelSourceDir).filePath(QStringLiteral("tests/TarnwickUnified/main/") + QString::fromLatin1(driver)),
            QString::fromUtf8(QJsonDocument(plan).toJson(QJsonDocument::Compact))},
        {}, std::nullopt, 420000);
    std::cout << driven.standardOutput.toStdString();
    EXPECT_EQ(program.process.state(), QProcess::Running) << program.process.readAllStandardError().toStdString();
    EXPECT_TRUE(driven.finished);
    EXPECT_EQ(driven.exitCode, 0) << driven.standardOutput.toStdString() << driven.standardError.toStdString();
}

} // namespace prep_panel_process_tests

using namespace prep_panel_process_tests;

TEST(PrepPanelProcess, OnTheXServerTheAdaptiveChecklistCopiesSavesKeepsNotesAndFollowsTheCalendar)
{
    if (const auto missing = missingForDriving(true))
        PELLMOOR_SKIP() << *missing;
    QDBusConnection session = QDBusConnection::sessionBus();
    // After the other process tests' meetings (10 to 90 minutes on) in the
    // shared store, none overlapping another: an overlap opens the chooser.
    const int minutes = 8;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const qint64 start = now + 92 * 60;
    const qint64 moved = now + 104 * 60;
    const qint64 hostileStart = now + 116 * 60;
    const qint64 oneToOneStart = now + 156 * 60; // after the rail and settings tests' meetings
    if (QDateTime::fromSecsSinceEpoch(oneToOneStart + minutes * 60).date() != QDate::currentDate())
        PELLMOOR_SKIP() << "the meetings would end after midnight";

    RunningProcess launcher;
    ASSERT_TRUE(ensureAccessibilityBus(session, launcher));

    QTemporaryDir home;
    prepPanelHome(home);

    const QString title = QStringLiteral("Prep panel %1").arg(QCoreApplication::applicationPid());
    std::string error;
    const auto seeded = prepPanelSeed(title, start, minutes, error);
    if (!seeded)
        PELLMOOR_SKIP() << "no calendar store to seed: " << error;

    // A file of the user's that the hostile title names; nothing may open it.
    const QString secret = home.filePath(QStringLiteral("secret.png"));
    {
        QFile file(secret);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("not an image") > 0);
    }
    const QString hostilePrefix = QStringLiteral("Q&A %1 ").arg(QCoreApplication::applicationPid());
    QString hostile = hostilePrefix + QStringLiteral("<b>x</b><img src=\"file://%1\"> R&D ").arg(secret);
    hostile += QString(2000 - hostile.size(), u'w');
    ASSERT_TRUE(prepPanelSeed(hostile, hostileStart, minutes, error)) << error;
    const QString oneToOne = QStringLiteral("1:1 with Ines %1").arg(QCoreApplication::applicationPid());
    ASSERT_TRUE(prepPanelSeed(oneToOne, oneToOneStart, minutes, error)) << error;
    FileReadWatch secretReads(secret);
    ASSERT_TRUE(secretReads.valid());

    RunningProcess program;
    ASSERT_TRUE(prepPanelLaunch(home, program));

    const QJsonObject plan{
        {"title", title},
        {"uid", seeded->eventUID},
        {"seeder", QDir(prepPanelSourceDir).filePath("scripts/seed-calendar.py")},
        {"moved", QString::number(moved)},
        {"time", prepPanelTimeLine(start, minutes)},
        {"movedTime", prepPanelTimeLine(moved, minutes)},
        {"saveFolder", home.filePath("saved")},
        {"hostile", hostile},
        {"hostilePrefix", hostilePrefix},
        {"oneToOne", oneToOne},
    };
    prepPanelDrive("prep-panel-driver.py", plan, program);
    EXPECT_FALSE(secretReads.read()) << "the program read the file the meeting's title names";
}

TEST(PrepPanelProcess, OnTheXServerTheRailNamesTheMeetingWidensAndRestores)
{
    if (const auto missing = missingForDriving(false))
        PELLMOOR_SKIP() << *missing;
    QDBusConnection session = QDBusConnection::sessionBus();
    // After the other process tests' meetings in the shared store.
    const int minutes = 8;
    const qint64 start = QDateTime::currentSecsSinceEpoch() + 130 * 60;
    if (QDateTime::fromSecsSinceEpoch(start + minutes * 60).date() != QDate::currentDate())
        PELLMOOR_SKIP() << "the meeting would end after midnight";

    RunningProcess launcher;
    ASSERT_TRUE(ensureAccessibilityBus(session, launcher));
    QTemporaryDir home;
    prepPanelHome(home);
    const QString title = QStringLiteral("Quarry budget walkthrough");
    std::string error;
    if (!prepPanelSeed(title, start, minutes, error))
        PELLMOOR_SKIP() << "no calendar store to seed: " << error;

    RunningProcess program;
    ASSERT_TRUE(prepPanelLaunch(home, program));
    prepPanelDrive("prep-rail-driver.py",
        {{"title", title}, {"timeLabel", QDateTime::fromSecsSinceEpoch(start).toString(QStringLiteral("HH:mm"))}},
        program);
}
