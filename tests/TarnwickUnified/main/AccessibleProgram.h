#pragma once

// What the process tests that read the running program through the
// accessibility bus share: the tools they need and a process ended with its
// scope.

#include "AppModel/PreferenceDomain.h"
#include "DomainModel/CalendarInfo.h"
#include "DomainModel/Settings.h"
#include "MeetingBriefs/BriefConfiguration.h"
#include "MeetingBriefs/BriefDocument.h"
#include "MeetingBriefs/BriefRules.h"
#include "Support/AppStorageNamespace.h"
#include "Support/Json.h"
#include "TestSupport/ProcessRun.h"
#include "TestSupport/ScopedEnvironment.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <csignal>

namespace tarnwick::testing {

inline const QString systemPython = QStringLiteral("/usr/bin/python3");
inline const QString accessibilityBusLauncher = QStringLiteral("/usr/libexec/at-spi-bus-launcher");

// Whether the system's python3 has pyatspi, which the readers use.
inline bool pythonHasPyatspi()
{
    if (!QFile::exists(systemPython))
        return false;
    const ProcessResult result = runProcess(systemPython, {"-c", "import pyatspi"}, {}, std::nullopt, 15000);
    return result.finished && result.exitCode == 0;
}

// A started process, ended with SIGTERM (then SIGKILL) on scope exit.
struct RunningProcess {
    ~RunningProcess()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(process.processId()), SIGTERM);
        if (!process.waitForFinished(15000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    QProcess process;
};

// The program's folders under `root`: "config", "data" and a "runtime" only
// the user may enter; false when one could not be made.
inline bool makeProgramFolders(const QString& root)
{
    for (const char* folder : {"config", "data", "runtime"})
        if (!QDir(root).mkpath(QString::fromLatin1(folder)))
            return false;
    return QFile::setPermissions(
        QDir(root).filePath("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// The program's environment in a private home's config, data and runtime
// folders (and HOME itself with `ownHome`), the accessibility bridge on, on
// the X display.
inline QProcessEnvironment accessibleProgramEnvironment(const QTemporaryDir& home, bool ownHome)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (ownHome)
        environment.insert("HOME", home.path());
    environment.insert("XDG_CONFIG_HOME", home.filePath("config"));
    environment.insert("XDG_DATA_HOME", home.filePath("data"));
    environment.insert("XDG_RUNTIME_DIR", home.filePath("runtime"));
    environment.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    environment.remove("QT_QPA_PLATFORM");
    environment.remove("WAYLAND_DISPLAY");
    // libxkbcommon-x11 hands strndup keymap names without a terminating NUL.
    environment.insert("ASAN_OPTIONS", environment.value("ASAN_OPTIONS").replace("strict_string_checks=1", "strict_string_checks=0"));
    return environment;
}

// The variables a driver opens the running program's link with: its home,
// folders and runtime folder.
inline QJsonObject programLinkEnvironment(const QTemporaryDir& home)
{
    const QProcessEnvironment environment = accessibleProgramEnvironment(home, true);
    QJsonObject link;
    for (const char* variable : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"})
        link.insert(QString::fromLatin1(variable), environment.value(QString::fromLatin1(variable)));
    return link;
}

// The preference entry of meeting briefs off, and nothing prepared by
// itself: what shows the adaptive preparation of "Meeting prep".
inline std::pair<std::string, json::Value> briefsOffPreference(const QTemporaryDir& home)
{
    BriefConfiguration configuration;
    configuration.enabled = false;
    configuration.automatic = false;
    configuration.root = home.filePath("MeetingPrep");
    return {BriefConfiguration::preferenceKey.toStdString(), json::Codec<BriefConfiguration>::encode(configuration)};
}

// Why a driver cannot act as a user here: no display, no pyatspi, a tool
// missing (xdotool, and xclip when `clipboard`), no accessibility bus
// launcher or no D-Bus session; none when everything is there.
inline std::optional<std::string> missingForDriving(bool clipboard)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return "needs an X display (scripts/with-session.sh starts one)";
    if (!pythonHasPyatspi())
        return "needs python3 with pyatspi (python3-pyatspi)";
    for (const char* tool : {"xdotool", "xclip"}) {
        if ((clipboard || QLatin1String(tool) != QLatin1String("xclip"))
            && QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return std::string("needs ") + tool;
    }
    if (!QFile::exists(accessibilityBusLauncher))
        return "needs the accessibility bus launcher (at-spi2-core)";
    if (!QDBusConnection::sessionBus().isConnected())
        return "needs a D-Bus session (scripts/with-session.sh starts one)";
    return std::nullopt;
}

// Starts the accessibility bus in `launcher` unless the session runs one
// already; whether it is there afterwards.
inline bool ensureAccessibilityBus(QDBusConnection& session, RunningProcess& launcher)
{
    const auto registered = [&] { return session.interface()->isServiceRegistered(QStringLiteral("org.a11y.Bus")).value(); };
    if (registered())
        return true;
    launcher.process.start(accessibilityBusLauncher, {"--launch-immediately"});
    if (!launcher.process.waitForStarted())
        return false;
    const QDeadlineTimer up(10000);
    while (!registered() && !up.hasExpired())
        QThread::msleep(50);
    return registered();
}

// Seeds a meeting named `title` into a calendar of the same name in the
// session's calendar store: the calendar's id, or what the seeder said.
inline std::optional<QString> seedOwnCalendar(const QString& title, qint64 start, int minutes, std::string& failure,
    const std::optional<QString>& address = std::nullopt)
{
    QStringList arguments{QDir(QStringLiteral(PELLMOOR_SOURCE_DIR)).filePath("scripts/seed-calendar.py"), "--meeting", title, "--at",
        QString::number(start), "--minutes", QString::number(minutes), "--calendar", title};
    if (address)
        arguments << QStringLiteral("--address") << *address;
    const ProcessResult seeded = runProcess(systemPython, arguments, {}, std::nullopt, 60000);
    const auto calendar = QRegularExpression(QStringLiteral("into (\\S+)")).match(QString::fromUtf8(seeded.standardOutput));
    if (!seeded.finished || seeded.exitCode != 0 || !calendar.hasMatch()) {
        failure = seeded.standardError.toStdString() + seeded.standardOutput.toStdString();
        return std::nullopt;
    }
    return calendar.captured(1);
}

// The settings of a user past the welcome whose meetings are in `calendar`
// and whose whole day is working time, so any hour shows them.
inline json::Value meetingCalendarChoices(const QString& calendar)
{
    Settings settings;
    settings.roles[calendar] = CalendarRole::meeting;
    json::Value chosen = json::Value::object();
    chosen["onboardingSeen"] = true;
    chosen["roles"] = json::Codec<Settings>::encode(settings)["roles"];
    chosen["workStart"] = 0;
    chosen["workEnd"] = 24;
    return chosen;
}

// The settings' "meetingContextDomains" that leave the account of a seeded
// calendar to no context domain, so that its briefs live in the briefs
// root's own folders; none when the calendar has no account to bind.
inline std::optional<json::Value> unassignedContextDomains(const QString& calendar)
{
    Settings settings;
    const CalendarInfo seeded{.id = calendar, .accountID = QStringLiteral("local-stub")};
    const auto account = seeded.contextBinding(settings.calendarSource);
    if (!account)
        return std::nullopt;
    settings.meetingContextDomains[*account] = MeetingContextDomain::unassigned;
    return json::Codec<Settings>::encode(settings)["meetingContextDomains"];
}

// The one meeting seed-calendar.py put into `calendar`, as the desktop
// source names it: account, calendar and the seeded component's uid.
inline Event seededMeeting(const QString& calendar, const QString& title, qint64 start, qint64 end)
{
    Event meeting;
    meeting.id = QStringLiteral("local-stub|%1|measure-0-%1").arg(calendar);
    meeting.calendarID = calendar;
    meeting.title = title;
    meeting.start = Instant::fromUnixSeconds(double(start));
    meeting.end = Instant::fromUnixSeconds(double(end));
    return meeting;
}

// Writes `bytes` to `path`, readable by the user alone.
inline bool writePrivateFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return false;
    return file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// Saves `body` as Claude's brief of `meeting`, written ten minutes ago, in
// the day's folder under the briefs `root`, where the program reads it;
// empty when saved, else what failed.
inline std::string saveMeetingBrief(const QString& root, const Event& meeting, const QString& body)
{
    const BriefDocument brief = BriefDocument::fromEvent(meeting, BriefMeetingType::unknown, BriefWriter::claude, body,
        Instant::fromUnixSeconds(double(QDateTime::currentSecsSinceEpoch() - 600)), 12, {}, QStringLiteral("meeting-brief"));
    const auto markdown = brief.markdown();
    if (!markdown || !BriefDocument::parse(*markdown))
        return "the brief does not read back: " + (markdown ? markdown->toStdString() : std::string());
    const QString day = QDateTime::fromSecsSinceEpoch(qint64(meeting.start.unixSeconds())).date().toString(QStringLiteral("yyyy-MM-dd"));
    const QString briefs = root + QStringLiteral("/briefs/") + day;
    if (!QDir().mkpath(briefs))
        return "no folder " + briefs.toStdString();
    // The program keeps its briefs' folders to the user alone.
    for (QString folder = briefs; folder.startsWith(root); folder = QFileInfo(folder).path())
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (!writePrivateFile(briefs + u'/' + BriefRules::fileKey(meeting.id) + QStringLiteral(".md"), markdown->toUtf8()))
        return "the brief could not be written";
    return {};
}

// Writes preference entries where the program run in `home` reads them.
inline bool writeProgramPreferences(const QTemporaryDir& home, std::vector<std::pair<std::string, json::Value>> entries)
{
    ScopedEnvironment scoped;
    scoped.set("XDG_CONFIG_HOME", QFile::encodeName(home.filePath("config")));
    PreferenceDomain preferences(AppStorageNamespace::preferencesPath());
    return bool(preferences.set(std::move(entries)));
}

// What a driver beside the running program saw.
struct DrivenProgram {
    ProcessResult driven;
    // Whether the program still ran when the driver ended, and its errors.
    bool programRan = false;
    std::string programErrors;
    bool programEnded = false;
};

// Starts the program in `home`, runs the driver script `driver` (under this
// folder) with `plan` as its one argument, then ends the program.
inline DrivenProgram driveRunningProgram(const QTemporaryDir& home, const QString& driver, const QJsonObject& plan, int milliseconds)
{
    DrivenProgram run;
    RunningProcess program;
    program.process.setProcessEnvironment(accessibleProgramEnvironment(home, true));
    program.process.start(QStringLiteral(PELLMOOR_APP_PROGRAM), {});
    if (!program.process.waitForStarted())
        return run;
    run.driven = runProcess(systemPython,
        {QDir(QStringLiteral(PELLMOOR_SOURCE_DIR)).filePath(QStringLiteral("tests/TarnwickUnified/main/") + driver),
            QString::fromUtf8(QJsonDocument(plan).toJson(QJsonDocument::Compact))},
        {}, std::nullopt, milliseconds);
    // A program that ended is reaped only here.
    program.process.waitForFinished(1000);
    run.programRan = program.process.state() == QProcess::Running;
    run.programErrors = program.process.readAllStandardError().toStdString();
    ::kill(pid_t(program.process.processId()), SIGTERM);
    run.programEnded = program.process.waitForFinished(30000);
    return run;
}

} // namespace tarnwick::testing
