// The running program as a new user meets it, driven with xdotool and read
// over AT-SPI by settings-driver.py beside it: the welcome at the first
// launch over a seeded calendar store, the settings window through the
// program's link, a calendar unticked and ticked again with its meetings
// leaving and returning, the Google source without an OAuth client, the
// General page by keyboard and "Title only" chosen; then, after a restart,
// no welcome and the choice kept, in the window and in the stored settings.

#include "AccessibleProgram.h"
#include "AppModel/PreferenceDomain.h"
#include "AppModel/PreferencesStore.h"
#include "Support/AppStorageNamespace.h"
#include "TestSupport/ProcessRun.h"
#include "TestSupport/ScopedEnvironment.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <iostream>
#include "TestSupport/Skips.h"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace settings_process_tests {

const QString settingsSourceDir = QStringLiteral(PELLMOOR_SOURCE_DIR);

bool settingsLaunch(const QTemporaryDir& home, RunningProcess& program)
{
    program.process.setProcessEnvironment(accessibleProgramEnvironment(home, true));
    program.process.start(QStringLiteral(PELLMOOR_APP_PROGRAM), {});
    return program.process.waitForStarted();
}

// The program ends as a logout ends it: its settings are written first.
void settingsQuit(RunningProcess& program)
{
    ::kill(pid_t(program.process.processId()), SIGTERM);
    EXPECT_TRUE(program.process.waitForFinished(30000));
}

// What the program saved in its home.
std::optional<Settings> settingsStored(const QTemporaryDir& home)
{
    ScopedEnvironment scoped;
    scoped.set("XDG_CONFIG_HOME", QFile::encodeName(home.filePath("config")));
    PreferencesStore store(PreferenceDomain(AppStorageNamespace::preferencesPath()));
    if (!store.hasSavedSettings())
        return std::nullopt;
    return store.load().settings;
}

void settingsDrive(QJsonObject plan, const QString& phase, RunningProcess& program,
    const std::optional<QProcessEnvironment>& environment = std::nullopt)
{
    plan.insert("phase", phase);
    const ProcessResult driven = runProcess(systemPython,
        {QDir(settingsSourceDir).filePath(QStringLiteral("tests/TarnwickUnified/main/settings-driver.py")),
            QString::fromUtf8(QJsonDocument(plan).toJson(QJsonDocument::Compact))},
        {}, environment, 420000);
    std::cout << driven.standardOutput.toStdString();
    EXPECT_EQ(program.process.state(), QProcess::Running) << program.process.readAllStandardError().toStdString();
    EXPECT_TRUE(driven.finished);
    EXPECT_EQ(driven.exitCode, 0) << driven.standardOutput.toStdString() << driven.standardError.toStdString();
}

// A session bus of the test's own whose services are only those put in its
// folder: the desktop calendar store cannot start on it until the test
// puts the store's services there.
struct PrivateSessionBus {
    bool start()
    {
        if (!folder.isValid() || !QDir(folder.path()).mkpath("services"))
            return false;
        QFile config(folder.filePath("bus.conf"));
        if (!config.open(QIODevice::WriteOnly))
            return false;
        config.write(QStringLiteral(
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
            "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>session</type><keep_umask/><listen>unix:tmpdir=%1</listen>"
            "<servicedir>%2</servicedir><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
            "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                         .arg(folder.path(), services())
                         .toUtf8());
        config.close();
        // The store it starts keeps its own folders: two stores over one set
        // of files would disturb the session's store and the tests after.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
            const QString place = folder.filePath(QString::fromLatin1(variable));
            if (!QDir().mkpath(place))
                return false;
            environment.insert(QString::fromLatin1(variable), place);
        }
        daemon.process.setProcessEnvironment(environment);
        daemon.process.start(QStringLiteral("dbus-daemon"),
            {"--config-file=" + config.fileName(), "--nofork", "--print-address=1"});
        if (!daemon.process.waitForStarted() || !daemon.process.waitForReadyRead(10000))
            return false;
        address = QString::fromUtf8(daemon.process.readLine()).trimmed();
        return !address.isEmpty();
    }
    QString services() const { return folder.filePath("services"); }

    QTemporaryDir folder;
    RunningProcess daemon;
    QString address;
};

} // namespace settings_process_tests

using namespace settings_process_tests;

TEST(SettingsProcess, OnTheXServerANewUserChoosesCalendarsAndTheSettingsKeepTheirChoices)
{
    if (const auto missing = missingForDriving(false))
        PELLMOOR_SKIP() << *missing;
    QDBusConnection session = QDBusConnection::sessionBus();
    // After the other process tests' meetings in the shared store.
    const int minutes = 8;
    const qint64 start = QDateTime::currentSecsSinceEpoch() + 142 * 60;
    if (QDateTime::fromSecsSinceEpoch(start + minutes * 60).date() != QDate::currentDate())
        PELLMOOR_SKIP() << "the meeting would end after midnight";

    RunningProcess launcher;
    ASSERT_TRUE(ensureAccessibilityBus(session, launcher));
    QTemporaryDir home;
    makeProgramFolders(home.path());
    const QString calendar = QStringLiteral("Settings walk %1").arg(QCoreApplication::applicationPid());
    const QString title = QStringLiteral("Onboarding review %1").arg(QCoreApplication::applicationPid());
    const ProcessResult seeded = runProcess(systemPython,
        {QDir(settingsSourceDir).filePath("scripts/seed-calendar.py"), "--meeting", title, "--at", QString::number(start),
            "--minutes", QString::number(minutes), "--calendar", calendar},
        {}, std::nullopt, 60000);
    if (!seeded.finished || seeded.exitCode != 0)
        PELLMOOR_SKIP() << "no calendar store to seed: " << seeded.standardError.toStdString();

    const QJsonObject plan{
        {"calendar", calendar},
        {"title", title},
        {"program", QStringLiteral(PELLMOOR_APP_PROGRAM)},
        {"environment", programLinkEnvironment(home)},
    };

    {
        RunningProcess program;
        ASSERT_TRUE(settingsLaunch(home, program));
        settingsDrive(plan, "first", program);
        settingsQuit(program);
    }
    const auto first = settingsStored(home);
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(first->onboardingSeen);
    EXPECT_FALSE(first->eventShowTime);
    EXPECT_FALSE(first->eventShowContext) << "Title only was chosen";

    {
        RunningProcess program;
        ASSERT_TRUE(settingsLaunch(home, program));
        settingsDrive(plan, "second", program);
        settingsQuit(program);
    }
    const auto second = settingsStored(home);
    ASSERT_TRUE(second.has_value());
    EXPECT_FALSE(second->eventShowTime);
    EXPECT_FALSE(second->eventShowContext) << "Title only survives a restart";
}

TEST(SettingsProcess, OnTheXServerWithoutACalendarStoreTheRowOffersTheChooserAndTheDesktopCalendarConnects)
{
    if (const auto missing = missingForDriving(false))
        PELLMOOR_SKIP() << *missing;
    const QStringList storeServices =
        QDir(QStringLiteral("/usr/share/dbus-1/services")).entryList({"org.gnome.evolution.dataserver.*.service"}, QDir::Files);
    if (storeServices.isEmpty() || QStandardPaths::findExecutable("dbus-daemon").isEmpty())
        PELLMOOR_SKIP() << "needs dbus-daemon and the calendar store's services";

    PrivateSessionBus bus;
    ASSERT_TRUE(bus.start());
    QProcessEnvironment onBus = QProcessEnvironment::systemEnvironment();
    onBus.insert("DBUS_SESSION_BUS_ADDRESS", bus.address);
    // Its own runtime folder: the accessibility bus's socket is named after
    // the display, and the session's own must outlive this one.
    ASSERT_TRUE(QDir(bus.folder.path()).mkpath("runtime"));
    QFile::setPermissions(bus.folder.filePath("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    onBus.insert("XDG_RUNTIME_DIR", bus.folder.filePath("runtime"));
    // The accessibility bus of this session, for the program and the driver.
    RunningProcess launcher;
    launcher.process.setProcessEnvironment(onBus);
    launcher.process.start(accessibilityBusLauncher, {"--launch-immediately"});
    ASSERT_TRUE(launcher.process.waitForStarted());
    {
        QDBusConnection privateBus = QDBusConnection::connectToBus(bus.address, QStringLiteral("settings-private-bus"));
        const QDeadlineTimer up(10000);
        while (!privateBus.interface()->isServiceRegistered(QStringLiteral("org.a11y.Bus")).value() && !up.hasExpired())
            QThread::msleep(50);
        ASSERT_TRUE(privateBus.interface()->isServiceRegistered(QStringLiteral("org.a11y.Bus")).value());
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("settings-private-bus"));

    QTemporaryDir home;
    makeProgramFolders(home.path());
    RunningProcess program;
    QProcessEnvironment environment = accessibleProgramEnvironment(home, true);
    environment.insert("DBUS_SESSION_BUS_ADDRESS", bus.address);
    program.process.setProcessEnvironment(environment);
    program.process.start(QStringLiteral(PELLMOOR_APP_PROGRAM), {});
    ASSERT_TRUE(program.process.waitForStarted());

    QJsonArray files;
    for (const QString& service : storeServices)
        files.append(QStringLiteral("/usr/share/dbus-1/services/") + service);
    settingsDrive({{"serviceDir", bus.services()}, {"serviceFiles", files}}, "nostore", program, onBus);
    settingsQuit(program);
}
