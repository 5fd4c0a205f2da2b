/*
 * Checks which meeting reminders a BriefFeature plans, for what time, and what becomes of pending
 * ones when reminders are switched off, refused or stopped. A test builds a RemindersRig, which
 * points the home and XDG variables at a temporary directory, loads meetings into a fake host,
 * makes the feature and then gives it briefs. Reminders are then triggered through the
 * configuration, the notification switch or a direct update, and settle() waits for the scheduler
 * before results are read from the in-memory centre. Host changes that the feature must see while
 * being made go through the rig's beforeMaking hook.
 */
#include "BriefFeatureHostFake.h"
#include "TaskGate.h"

#include "Briefs/MemoryBriefReminderCenter.h"
#include "TestSupport/ScopedEnvironment.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <utility>
#include <vector>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// Both texts are compared whole with the feature's message(), so a change of wording there has to
// be made here too.
const QString remindersNotScheduled =
    QStringLiteral("A meeting reminder could not be scheduled. Check notification settings and try again.");
const QString remindersPermissionUnavailable = QStringLiteral("Notification permission is unavailable.");

// Meetings "a" … "e", one an hour from two hours after the fake host's now,
// so that even the longest lead fires ahead of it.
std::vector<Event> remindersMeetings()
{
    std::vector<Event> meetings;
    // Hours run from 2 to 6: "a" starts 7200 seconds after now and "e" 21600. The now comes from a
    // separate fake host, so these times fit a rig only while every fake begins with the same now.
    for (int hour = 2; const char* id : {"a", "b", "c", "d", "e"}) {
        Event event = budgetReview(QString::fromLatin1(id), QStringLiteral("Review ") + QString::fromLatin1(id));
        event.start = BriefFeatureHostFake{}.now + 3600.0 * hour++;
        event.end = event.start + 1800;
        meetings.push_back(std::move(event));
    }
    return meetings;
}

// A feature in a temporary home over the five meetings, each with a saved
// brief unless it is named in `withoutBrief`.
struct RemindersRig {
    // Members are destroyed in reverse order, so the rig goes first, then the environment, and the
    // directory is removed last.
    QTemporaryDir home;
    ScopedEnvironment environment;
    BriefFeatureRig rig;

    explicit RemindersRig(const std::set<QString>& withoutBrief = {},
        const std::function<void(BriefFeatureHostFake&)>& beforeMaking = {})
    {
        environment.set("HOME", home.path().toUtf8());
        environment.set("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
        environment.set("XDG_STATE_HOME", (home.path() + "/state").toUtf8());
        environment.set("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
        // The hook runs after the meetings are loaded, so it can change or drop them, and before
        // the briefs are built, so these match the changed meetings.
        rig.host->loaded = remindersMeetings();
        if (beforeMaking)
            beforeMaking(*rig.host);
        rig.make();
        std::map<QString, BriefDocument> documents;
        for (const Event& event : rig.host->loaded) {
            if (!withoutBrief.contains(event.id))
                documents.emplace(event.id, savedTeamBrief(event, BriefWriter::claude));
        }
        feature().contentState().setDocuments(std::move(documents));
    }

    BriefFeature& feature() { return *rig.feature; }
    BriefFeatureHostFake& host() { return *rig.host; }
    // Needs a host with a centre; a test that sets reminders to null must hold the pointer itself.
    MemoryBriefReminderCenter& center() { return *rig.host->reminders; }

    // Reminders on with `lead`, as the settings' switch and field store them.
    void switchOn(std::int64_t lead = 10)
    {
        // Changes a copy of the current configuration, so the other settings keep their values.
        // Unlike setNotificationsEnabled(true), this route asks the desktop for no permission.
        BriefConfiguration configuration = feature().configuration();
        configuration.notifications = true;
        configuration.notificationLeadMinutes = lead;
        feature().setConfiguration(std::move(configuration));
    }
    void settle()
    {
        // Queued events run before the scheduler is looked up. A null scheduler means nothing was
        // planned, so there is nothing to wait for.
        QCoreApplication::processEvents();
        if (const auto* scheduler = feature().reminderScheduler())
            briefPumpUntil([scheduler] { return scheduler->idle(); });
    }
    // The meeting and fire time of every reminder handed to the centre.
    std::vector<std::pair<QString, Instant>> added() const
    {
        // Reads the attempts, including those the centre refused; reminders still pending are in
        // the centre's requests instead.
        std::vector<std::pair<QString, Instant>> reminders;
        for (const BriefReminder& reminder : rig.host->reminders->adds)
            reminders.emplace_back(reminder.event.id, reminder.fireDate);
        return reminders;
    }
    // The id must be that of a loaded meeting, as the search result is dereferenced without a
    // check.
    Instant start(const QString& id) const { return std::ranges::find(rig.host->loaded, id, &Event::id)->start; }
};

} // namespace

TEST(BriefFeatureReminders, PlansOneReminderForEachOfTheNextThreeMeetingsWithABriefNotSkipped)
{
    struct Case {
        const char* name;
        std::int64_t lead;
        std::set<QString> withoutBrief;
        std::set<QString> skipped;
        std::vector<QString> meetings;
        // The lead expected after limiting it to 0 to 60 minutes, so a lead of 90 gives 3600 here,
        // not 5400.
        double secondsBeforeStart;
    };
    // The three places are given out before briefs and skips are looked at: with "b" left out, the
    // result is "a" and "c", and "d" does not move up. With a lead of 10, the reminder for "a"
    // fires 7200 - 600 = 6600 seconds after now.
    const std::vector<Case> cases{
        {"five meetings with briefs give three reminders", 10, {}, {}, {"a", "b", "c"}, 600},
        {"a lead of 90 minutes is held to 60", 90, {}, {}, {"a", "b", "c"}, 3600},
        {"a negative lead fires at the start", -5, {}, {}, {"a", "b", "c"}, 0},
        {"a meeting without a brief gets none", 10, {"b"}, {}, {"a", "c"}, 600},
        {"a skipped meeting gets none", 10, {}, {"b"}, {"a", "c"}, 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RemindersRig rig(c.withoutBrief);
        for (const QString& id : c.skipped)
            rig.feature().skipNotifications(id);

        rig.switchOn(c.lead);
        rig.settle();

        std::vector<std::pair<QString, Instant>> expected;
        for (const QString& id : c.meetings)
            expected.emplace_back(id, rig.start(id) - c.secondsBeforeStart);
        EXPECT_EQ(rig.added(), expected);
        EXPECT_EQ(rig.feature().message(), QString());
    }
}

// A meeting added 3.5 minutes ahead of a whole minute starts on a half
// minute, which the strip shows as the minute before: its reminder of one
// minute comes at the half minute, to the second, and never late: planned
// (its brief saved) once that time has passed, it gives none.
TEST(BriefFeatureReminders, AMeetingStartingOnAHalfMinuteIsRemindedItsLeadBeforeToTheSecond)
{
    struct Case {
        const char* name;
        double plannedBeforeStart;
        std::vector<std::pair<QString, double>> expectedBeforeStart;
    };
    // With a lead of one minute the reminder is due 60 seconds before the start. Planned at 61 it
    // is still a second ahead and is added; at 60 the due time equals now, which already counts as
    // passed.
    const std::vector<Case> cases{
        {"planned 3.5 minutes ahead", 210, {{"a", 60}}},
        {"planned a second before the reminder is due", 61, {{"a", 60}}},
        {"planned as the reminder is due", 60, {}},
        {"planned half a minute before the start", 30, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RemindersRig rig({}, [](BriefFeatureHostFake& host) {
            host.loaded.resize(1);
            host.loaded[0].start = host.now + 210;
            host.loaded[0].end = host.loaded[0].start + 1800;
        });
        // Guards the premise: 210 seconds is three minutes and a half, so the start falls on
        // second 30 only if the fake's now is a whole minute.
        ASSERT_EQ(std::fmod(rig.start("a").unixSeconds(), 60.0), 30.0);
        // Moves the clock rather than the meeting, so the start stays on its half minute in every
        // case. It must happen before reminders are switched on, which plans against this now.
        rig.host().now = rig.start("a") - c.plannedBeforeStart;

        rig.switchOn(1);
        rig.settle();

        std::vector<std::pair<QString, Instant>> expected;
        for (const auto& [id, before] : c.expectedBeforeStart)
            expected.emplace_back(id, rig.start(id) - before);
        EXPECT_EQ(rig.added(), expected);
    }
}

// A meeting under way is past its reminder and must not take the place of
// one still ahead: with two under way, the third ahead still gets its own.
TEST(BriefFeatureReminders, MeetingsUnderWayLeaveTheirPlaceToTheNextOnesAhead)
{
    // "a" and "b" began ten minutes ago and have twenty left. If they took places, only "c" would
    // be reminded.
    RemindersRig rig({}, [](BriefFeatureHostFake& host) {
        for (Event& event : host.loaded) {
            if (event.id == u"a" || event.id == u"b") {
                event.start = host.now - 600;
                event.end = host.now + 1200;
            }
        }
    });

    rig.switchOn(10);
    rig.settle();

    const std::vector<std::pair<QString, Instant>> expected{
        {"c", rig.start("c") - 600}, {"d", rig.start("d") - 600}, {"e", rig.start("e") - 600}};
    EXPECT_EQ(rig.added(), expected);
}

TEST(BriefFeatureReminders, RemindersOnWhileMeetingPreparationIsOffWithdrawsThePendingOnes)
{
    RemindersRig rig;
    rig.host().currentSettings.meetingPrepEnabled = false;
    // Stands for a reminder left from an earlier plan, its id being the meeting's id behind a
    // prefix.
    rig.center().requests = {{QStringLiteral("meeting-brief:a"), QStringLiteral("old")}};

    rig.switchOn();
    rig.settle();

    // The exact list also shows that no permission was queried and nothing was added on the way.
    EXPECT_EQ(rig.center().calls, (std::vector<QString>{"pending", "remove"}));
    EXPECT_TRUE(rig.center().requests.empty());
}

TEST(BriefFeatureReminders, WithoutALiveModelOutsideDemoModeAndACentreNothingIsPlanned)
{
    struct Case {
        const char* name;
        std::function<void(BriefFeatureHostFake&)> beforeMaking;
        bool endModel;
    };
    const std::vector<Case> cases{
        {"demo mode", [](BriefFeatureHostFake& host) { host.demoMode = true; }, false},
        {"the start-up check", [](BriefFeatureHostFake& host) { host.check = true; }, false},
        {"no notification centre", [](BriefFeatureHostFake& host) { host.reminders = nullptr; }, false},
        {"the model ended", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RemindersRig rig({}, c.beforeMaking);
        // Copied as a pointer because one case has no centre, where center() would dereference
        // null.
        const std::shared_ptr<MemoryBriefReminderCenter> center = rig.host().reminders;
        if (center)
            center->requests = {{QStringLiteral("meeting-brief:a"), QStringLiteral("old")}};
        if (c.endModel)
            rig.rig.end();

        rig.feature().updateReminders();
        rig.settle();

        // No scheduler is made at all, so the old request stays pending, unlike with meeting
        // preparation off, where it is withdrawn.
        EXPECT_EQ(rig.feature().reminderScheduler(), nullptr);
        if (center) {
            EXPECT_TRUE(center->calls.empty());
            EXPECT_EQ(center->requests.size(), 1u);
        }
    }
}

TEST(BriefFeatureReminders, ARefusedReminderShowsWhyInTheStatusLine)
{
    RemindersRig rig;
    rig.center().failAdds = true;

    rig.switchOn();
    rig.settle();

    // All three are attempted: the first refusal does not end the round.
    EXPECT_EQ(rig.added().size(), 3u);
    EXPECT_EQ(rig.feature().message(), remindersNotScheduled);
}

TEST(BriefFeatureReminders, SwitchingOnStoresTheDesktopsAnswerAndAnUnansweredRequestOnlyShowsWhy)
{
    struct Case {
        const char* name;
        // Holds three outcomes: true for granted, false for refused, and a Failure when no answer
        // came.
        Result<bool, QString> answer;
        bool notifications;
        QString message;
        std::size_t reminders;
    };
    // The failure's own text does not reach the status line; the fixed permission sentence is
    // shown in its place.
    const std::vector<Case> cases{
        {"granted: on, and the reminders follow", true, true, QString(), 3},
        {"refused: off, without a message", false, false, QString(), 0},
        {"unanswered: unchanged, with the reason", Failure{QStringLiteral("No notification server.")}, false,
            remindersPermissionUnavailable, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RemindersRig rig;
        rig.center().authorizationAnswer = c.answer;

        rig.feature().setNotificationsEnabled(true);
        rig.settle();

        EXPECT_EQ(std::ranges::count(rig.center().calls, QStringLiteral("requestAuthorization")), 1);
        EXPECT_EQ(rig.feature().configuration().notifications, c.notifications);
        EXPECT_EQ(rig.feature().message(), c.message);
        EXPECT_EQ(rig.added().size(), c.reminders);
    }
}

TEST(BriefFeatureReminders, SwitchingOffIsStoredAtOnceAndWithdrawsTheReminders)
{
    RemindersRig rig;
    rig.switchOn();
    rig.settle();
    // Makes sure there is something to withdraw, or the empty list at the end would prove nothing.
    ASSERT_EQ(rig.center().requests.size(), 3u);

    rig.feature().setNotificationsEnabled(false);
    rig.settle();

    EXPECT_FALSE(rig.feature().configuration().notifications);
    // Counts over the whole test, so neither the rig's switchOn() nor switching off may ask for
    // permission.
    EXPECT_EQ(std::ranges::count(rig.center().calls, QStringLiteral("requestAuthorization")), 0);
    EXPECT_TRUE(rig.center().requests.empty());
}

TEST(BriefFeatureReminders, InDemoModeSwitchingOnAsksNothingAndPlansNothing)
{
    RemindersRig rig({}, [](BriefFeatureHostFake& host) { host.demoMode = true; });

    rig.feature().setNotificationsEnabled(true);
    rig.settle();

    // The choice is still stored, although the centre is never called.
    EXPECT_TRUE(rig.feature().configuration().notifications);
    EXPECT_TRUE(rig.center().calls.empty());
    EXPECT_EQ(rig.feature().reminderScheduler(), nullptr);
}

TEST(BriefFeatureReminders, StoppingCancelsTheUpdateInProgressAndKeepsTheScheduler)
{
    RemindersRig rig;
    TaskGate gate;
    // Holds the centre's answer until the gate opens, so the update is caught halfway. The gate is
    // captured by reference and must outlive every waiting call.
    rig.center().beforeAnswer = [&gate](QString) -> QCoro::Task<> { co_await gate.wait(); };
    rig.switchOn();
    const BriefReminderScheduler* scheduler = rig.feature().reminderScheduler();
    ASSERT_NE(scheduler, nullptr);

    // Stopping comes before the gate opens; in the other order the update could run on to its end.
    rig.feature().stop();
    gate.open();
    rig.settle();

    // Only the first query was made: once answered, the cancelled update goes on neither to the
    // pending list nor to adding.
    EXPECT_EQ(rig.center().calls, (std::vector<QString>{"authorized"}));
    EXPECT_EQ(rig.feature().reminderScheduler(), scheduler);
}
