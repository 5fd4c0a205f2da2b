// The running program's meeting reminders, heard by a stand-in notification
// service on the session bus: a meeting moved while the program runs to
// start on a half minute, shown on the strip as the minute before, is
// reminded exactly one minute before it starts, and one moved to a start
// less than a minute on is not reminded late.

#include "AccessibleProgram.h"
#include "AppModel/PreferenceDomain.h"
#include "MeetingBriefs/BriefConfiguration.h"
#include "TestSupport/ProcessRun.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>
#include "TestSupport/Skips.h"

#include <cstdio>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace brief_reminder_process_tests {

const QString reminderSourceDir = QStringLiteral(PELLMOOR_SOURCE_DIR);

// One seeded meeting, in a calendar of its own.
struct SeededReminderMeeting {
    Event event;
    QString calendar;
};

std::optional<SeededReminderMeeting> seedReminderMeeting(const QString& title, qint64 start, std::string& failure)
{
    const qint64 end = start + 10 * 60;
    const ProcessResult seeded = runProcess(systemPython,
        {QDir(reminderSourceDir).filePath("scripts/seed-calendar.py"), "--meeting", title, "--at", QString::number(start),
            "--minutes", "10"},
        {}, std::nullopt, 60000);
    const auto calendar = QRegularExpression(QStringLiteral("into (\\S+)")).match(QString::fromUtf8(seeded.standardOutput));
    if (!seeded.finished || seeded.exitCode != 0 || !calendar.hasMatch()) {
        failure = "no calendar store to seed: " + seeded.standardError.toStdString();
        return std::nullopt;
    }
    return SeededReminderMeeting{seededMeeting(calendar.captured(1), title, start, end), calendar.captured(1)};
}

// The posts the stand-in service heard: Unix time and summary.
std::vector<std::pair<double, QString>> heardPosts(const QByteArray& output)
{
    std::vector<std::pair<double, QString>> posts;
    for (const QByteArray& line : output.split('\n')) {
        const qsizetype tab = line.indexOf('\t');
        if (tab > 0)
            posts.emplace_back(line.left(tab).toDouble(), QString::fromUtf8(line.mid(tab + 1)));
    }
    return posts;
}

} // namespace brief_reminder_process_tests

using namespace brief_reminder_process_tests;

TEST(BriefReminderProcess, AHalfMinuteStartIsRemindedOneMinuteBeforeAndAPassedReminderNotAtAll)
{
    if (const auto missing = missingForDriving(false))
        PELLMOOR_SKIP() << *missing;
    QDBusConnection session = QDBusConnection::sessionBus();
    RunningProcess launcher;
    ASSERT_TRUE(ensureAccessibilityBus(session, launcher));

    // The notification service, before the program asks for it.
    RunningProcess recorder;
    recorder.process.start(systemPython, {QDir(reminderSourceDir).filePath("tests/TarnwickUnified/main/notification-recorder.py")});
    ASSERT_TRUE(recorder.process.waitForReadyRead(20000)) << recorder.process.readAllStandardError().toStdString();
    ASSERT_EQ(recorder.process.readLine().trimmed(), "ready");

    // Two meetings an hour and two on, each with its brief; the program
    // plans their reminders once it runs, and they are moved meanwhile.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QString pid = QString::number(QCoreApplication::applicationPid());
    std::string failure;
    const auto ahead = seedReminderMeeting(QStringLiteral("Half-minute review %1").arg(pid), now + 3600, failure);
    ASSERT_TRUE(ahead) << failure;
    const auto moved = seedReminderMeeting(QStringLiteral("Moved meeting %1").arg(pid), now + 7200, failure);
    ASSERT_TRUE(moved) << failure;

    QTemporaryDir home;
    ASSERT_TRUE(makeProgramFolders(home.path()));
    BriefConfiguration configuration;
    configuration.root = home.filePath("MeetingPrep");
    configuration.automatic = false;
    configuration.morningMinutes = 23 * 60 + 59;
    configuration.notifications = true;
    configuration.notificationLeadMinutes = 1;
    json::Value chosen = meetingCalendarChoices(ahead->calendar);
    Settings roles;
    roles.roles[ahead->calendar] = CalendarRole::meeting;
    roles.roles[moved->calendar] = CalendarRole::meeting;
    chosen["roles"] = json::Codec<Settings>::encode(roles)["roles"];
    json::Value domains = json::Value::object();
    for (const QString& calendar : {ahead->calendar, moved->calendar}) {
        const auto unassigned = unassignedContextDomains(calendar);
        ASSERT_TRUE(unassigned);
        domains.update(*unassigned);
    }
    chosen["meetingContextDomains"] = domains;
    ASSERT_TRUE(writeProgramPreferences(home, {{PreferenceKey::settings, chosen},
        {BriefConfiguration::preferenceKey.toStdString(), json::Codec<BriefConfiguration>::encode(configuration)}}));
    // Saved in the day folder of the minutes to come, where both will start.
    for (const auto* meeting : {&*ahead, &*moved}) {
        Event soon = meeting->event;
        soon.start = Instant::fromUnixSeconds(double(now + 150));
        soon.end = soon.start + 600;
        const std::string saved = saveMeetingBrief(configuration.root, soon,
            QStringLiteral("## Why this meeting\n- Settle the budget. [calendar]\n"));
        ASSERT_TRUE(saved.empty()) << saved;
    }

    RunningProcess program;
    program.process.setProcessEnvironment(accessibleProgramEnvironment(home, true));
    program.process.start(QStringLiteral(PELLMOOR_APP_PROGRAM), {});
    ASSERT_TRUE(program.process.waitForStarted());

    // What the service hears until `until` (Unix seconds), or until `done`;
    // the program's errors are read on the way, so that it never waits on a
    // full pipe.
    QByteArray heard;
    QByteArray programErrors;
    const auto listen = [&](double until, const std::function<bool()>& done) {
        while (double(QDateTime::currentMSecsSinceEpoch()) / 1000 < until && program.process.state() == QProcess::Running
            && !done()) {
            QEventLoop loop;
            QTimer::singleShot(50, &loop, &QEventLoop::quit);
            loop.exec();
            heard += recorder.process.readAllStandardOutput();
            programErrors += program.process.readAllStandardError();
        }
    };
    const auto moveMeeting = [](const QString& title, qint64 start) {
        return runProcess(systemPython,
            {QDir(reminderSourceDir).filePath("scripts/seed-calendar.py"), "--move", title, "--at", QString::number(start)},
            {}, std::nullopt, 60000);
    };
    // The program plans its reminders once it has read the calendar and the
    // briefs, asking the service first.
    listen(double(QDateTime::currentSecsSinceEpoch() + 180), [&] { return heard.contains("asked"); });
    ASSERT_TRUE(heard.contains("asked")) << programErrors.toStdString();

    // Moved to the first half minute at least 80 s on, shown on the strip as
    // the minute before; its reminder is due 20 s on at the least.
    const qint64 soon = QDateTime::currentSecsSinceEpoch() + 80;
    const qint64 halfMinute = soon + (((30 - soon) % 60) + 60) % 60;
    const ProcessResult first = moveMeeting(ahead->event.title, halfMinute);
    ASSERT_TRUE(first.finished && first.exitCode == 0) << first.standardError.toStdString();
    const double due = double(halfMinute - 60);
    const auto aheadPosts = [&] {
        std::vector<double> times;
        for (const auto& [at, title] : heardPosts(heard)) {
            if (title == ahead->event.title)
                times.push_back(at);
        }
        return times;
    };
    // Until the reminder comes, or well after it should have.
    listen(due + 45, [&] { return !aheadPosts().empty(); });

    // The other moved to 40 s on: its reminder time has passed.
    const qint64 movedStart = QDateTime::currentSecsSinceEpoch() + 40;
    const ProcessResult second = moveMeeting(moved->event.title, movedStart);
    ASSERT_TRUE(second.finished && second.exitCode == 0) << second.standardError.toStdString();
    listen(double(movedStart + 5), [] { return false; });
    ASSERT_EQ(program.process.state(), QProcess::Running) << (programErrors + program.process.readAllStandardError()).toStdString();

    for (const auto& [at, title] : heardPosts(heard)) {
        EXPECT_NE(title, moved->event.title) << "its reminder came " << at - double(movedStart - 60) << " s late";
    }
    const std::vector<double> posted = aheadPosts();
    ASSERT_EQ(posted.size(), 1u) << heard.toStdString();
    // Its second, not the strip's minute: neither at hh:mm:00 nor 30 s late.
    EXPECT_GE(posted[0], due);
    EXPECT_LT(posted[0], due + 2) << "posted " << posted[0] - due << " s after its time";
    std::printf("reminder due at %.0f (start %lld, seconds %lld), posted %.3f s after\n", due, halfMinute,
        halfMinute % 60, posted[0] - due);
}
