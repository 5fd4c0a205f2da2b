/*
 * Checks the reminder centre from planning to the user's answer: a reminder waits for its instant,
 * goes out as a desktop notification with a PDF page, and its actions come back as responses. Most
 * tests use a rig with a private bus, a recording notification server and a clock moved by hand,
 * so due times need no real waiting. Bus traffic still needs the event loop, hence the waits for
 * settled posts and the short runs that show nothing more arrives. The last tests use the real
 * alarm and a real notification server.
 */
#include "Platform/NativeBriefReminderCenter.h"
#include "Platform/RealtimeAlarm.h"

#include "Briefs/BriefReminderScheduler.h"

#include "MeetingBriefs/BriefRules.h"

#include "EventLoopWait.h"
#include "PdfFacts.h"
#include "PrivateBus.h"
#include "RecordingNotificationServer.h"
#include "TestSupport/AwaitTask.h"
#include "TestSupport/ScopedEnvironment.h"

#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include "TestSupport/Skips.h"

using namespace tarnwick;
using tarnwick::testing::await;
using tarnwick::testing::PrivateBus;
using tarnwick::testing::RecordingNotificationServer;
using tarnwick::testing::runEventsFor;
using tarnwick::testing::runEventsUntil;

namespace {

constexpr Instant reminderNoon = Instant::fromUnixSeconds(1767268800); // 2026-01-01 12:00 UTC

// The wall clock, moved by the test. Like the real alarm it rings when the
// clock reaches the instant and whenever the clock is set.
class HandWallClock final : public WallClockAlarm {
public:
    Instant now() const override { return m_now; }
    // A refusal returns before anything is changed, so the earlier alarm stays set. An instant
    // still ahead starts no timer; it rings through runTo() or setClock().
    Result<void, QString> set(Instant at, Ring ring) override
    {
        if (refuse)
            return Failure{QStringLiteral("refused")};
        m_at = at;
        m_ring = std::move(ring);
        // An instant already reached rings from the event loop, not inside set(), so the caller is
        // not re-entered. The captured generation cancels this ring if the alarm has been cleared,
        // has rung or has been set to another past instant meanwhile.
        if (at <= m_now)
            QTimer::singleShot(0, &m_context, [this, generation = ++m_generation] {
                if (generation == m_generation)
                    ringNow();
            });
        return Success{};
    }
    void clear() override
    {
        m_ring = nullptr;
        // Makes a ring already queued in the event loop find a different generation and do
        // nothing.
        ++m_generation;
    }

    // Time passes up to `to`.
    void runTo(Instant to)
    {
        // The time moves before the ring, so a handler that asks now() sees the new time and can
        // tell what is due.
        m_now = to;
        if (m_ring && m_at <= to)
            ringNow();
    }
    // Someone sets the clock, either way.
    void setClock(Instant to)
    {
        m_now = to;
        // Rings whether or not the instant was reached. The owner has to work out what is due and
        // set the alarm again.
        ringNow();
    }

    bool refuse = false;

private:
    void ringNow()
    {
        ++m_generation;
        // The handler is taken out before it is called, because it may call set() from inside;
        // clearing afterwards would lose the new ring. It also means one ring for each set().
        if (Ring ring = std::exchange(m_ring, nullptr))
            ring();
    }

    Instant m_now = reminderNoon;
    Instant m_at;
    Ring m_ring;
    int m_generation = 0;
    QObject m_context; // no ring after the clock is gone
};

// A meeting from 13:00 to 13:30 UTC, an hour after the clock's starting time.
Event reminderMeeting(const QString& id, const QString& title)
{
    return Event{.id = id, .title = title, .start = reminderNoon + 3600, .end = reminderNoon + 5400};
}

// The first line under the first heading is what the tests expect as the notification's body; the
// default has <, > and & in it to show whether they are escaped.
BriefDocument reminderBrief(const Event& event, const QString& firstLine = QStringLiteral("Ask <Ben> & Ana about the budget."))
{
    return BriefDocument{.eventUID = event.id, .title = event.title, .generatedAt = reminderNoon - 600,
        .body = QStringLiteral("## Why this meeting\n") + firstLine + QStringLiteral("\n\n## Agenda\n- Numbers for Q3")};
}

// The fire date is given directly and is not derived from the meeting's start, so a test can place
// it anywhere.
BriefReminder reminderAt(Instant fireDate, const QString& id = QStringLiteral("evt-1"),
    const QString& title = QStringLiteral("Budget review"))
{
    const Event event = reminderMeeting(id, title);
    return BriefReminder{.event = event, .document = reminderBrief(event), .fireDate = fireDate};
}

QString reminderPageName(const QString& eventID) { return BriefRules::fileKey(eventID) + QStringLiteral(".pdf"); }

// A notification server (or none) on a private bus, and a centre on the same
// bus whose clock the test holds, keeping its pages under a folder of the
// test's own.
struct ReminderCenterRig {
    // No capabilities means that no server is put on the bus, which differs from a server that
    // announces an empty list.
    explicit ReminderCenterRig(std::optional<QStringList> capabilities = QStringList{QStringLiteral("actions"),
                                   QStringLiteral("body"), QStringLiteral("body-markup")},
        std::chrono::milliseconds snoozeDelay = std::chrono::milliseconds(50))
        : server(capabilities.value_or(QStringList()))
    {
        // Without a bus no centre is made, and ready() then tells the test to skip.
        if (!bus.started())
            return;
        if (capabilities)
            serving = server.serve(bus.connect(QStringLiteral("notifications")));
        // Started after the server has its name, so the centre finds it from the beginning.
        start(snoozeDelay);
    }

    bool ready() const { return bus.started() && center; }

    // Can be called again after the centre was reset, to play a new run of the program over the
    // same folder. Each start uses a new connection name, such as center-1 and then center-2.
    void start(std::chrono::milliseconds snoozeDelay = std::chrono::milliseconds(50))
    {
        auto hand = std::make_unique<HandWallClock>();
        // The centre owns the clock; this pointer is for moving it and is valid only as long as
        // that centre lives.
        clock = hand.get();
        center = std::make_unique<NativeBriefReminderCenter>(bus.connect(QStringLiteral("center-%1").arg(++starts)),
            std::move(hand), folder(), snoozeDelay);
        center->setResponder([this](const BriefReminderResponse& response) { responses.push_back(response); });
        // Counts posts that came to an end, not notifications shown: without a server a post
        // settles too.
        QObject::connect(center.get(), &NativeBriefReminderCenter::postSettled, [this] { ++settled; });
    }

    QString folder() const { return root.filePath(QStringLiteral("runtime/brief-notifications")); }
    QString page(const QString& eventID = QStringLiteral("evt-1")) const { return folder() + u'/' + reminderPageName(eventID); }

    // The count runs over the rig's whole life, so a test's second post is awaited with 2, not
    // with 1 again.
    bool waitForPosts(int count) { return runEventsUntil([&] { return settled >= count; }); }

    // Members are destroyed in reverse order, so the centre ends while the bus, the server and the
    // folder with its pages still exist.
    PrivateBus bus;
    RecordingNotificationServer server;
    bool serving = false;
    QTemporaryDir root;
    HandWallClock* clock = nullptr;
    std::unique_ptr<NativeBriefReminderCenter> center;
    std::vector<BriefReminderResponse> responses;
    int settled = 0;
    int starts = 0;
};

// Uses lstat, so a link is described as itself and not as its target. The mask drops the file
// type: 0100600 becomes 0600. A missing file gives 0, which fails the comparisons with 0600 and
// 0700.
mode_t reminderFileMode(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

} // namespace

TEST(NativeBriefReminderCenter, PostsAReminderAtItsFireDateWithItsPage)
{
    ReminderCenterRig rig;
    if (!rig.ready())
        PELLMOOR_SKIP() << "needs dbus-daemon";
    ASSERT_TRUE(rig.serving);
    const BriefReminder reminder = reminderAt(reminderNoon + 600);
    ASSERT_TRUE(await(rig.center->add(reminder)));
    // Pending reminders are listed as identifier and signature, which lets a planner see whether
    // the waiting one is still current.
    EXPECT_EQ(await(rig.center->pending()), (std::map<QString, std::optional<QString>>{{reminder.identifier(), reminder.signature()}}));

    // One second short of the fire date, so nothing may go out yet.
    rig.clock->runTo(reminderNoon + 599);
    runEventsFor(100);
    EXPECT_TRUE(rig.server.notified.empty());

    rig.clock->runTo(reminderNoon + 600);
    ASSERT_TRUE(rig.waitForPosts(1));
    ASSERT_EQ(rig.server.notified.size(), 1u);
    const auto& shown = rig.server.notified[0];
    EXPECT_EQ(shown.appName, "Pellmoor Calendar");
    // Zero asks the server for a new notification instead of replacing one.
    EXPECT_EQ(shown.replaces, 0u);
    EXPECT_EQ(shown.appIcon, "");
    EXPECT_EQ(shown.summary, "Budget review");
    // The rig's server announces body-markup, so the text has to be escaped; otherwise <Ben> would
    // be read as a tag.
    EXPECT_EQ(shown.body, "Ask &lt;Ben&gt; &amp; Ana about the budget.");
    // The list alternates keys and labels, so these eight strings are four actions. The key
    // "default" is the one a server invokes for a click on the notification itself.
    EXPECT_EQ(shown.actions, (QStringList{"default", "Open brief", "OPEN_BRIEF", "Open brief", "SNOOZE_BRIEF",
                                 "Snooze 5 minutes", "SKIP_BRIEF", "Skip this meeting"}));
    // With -1 the server uses its own timeout.
    EXPECT_EQ(shown.expireTimeout, -1);
    // The notification specification wants the urgency as a byte, and a server may ignore an int;
    // hence the check of the type beside the value, where 1 is normal.
    EXPECT_EQ(shown.hints.value("urgency").metaType(), QMetaType::fromType<uchar>());
    EXPECT_EQ(shown.hints.value("urgency").toInt(), 1);
    EXPECT_EQ(shown.hints.value("suppress-sound"), QVariant(true));
    EXPECT_EQ(shown.hints.value("desktop-entry"), QVariant(QStringLiteral("pellmoor-calendar")));
    EXPECT_EQ(shown.hints.value("x-kde-urls").toStringList(), QStringList{QUrl::fromLocalFile(rig.page()).toString()});
    // Exactly the four hints checked above, so an added one has to be considered here.
    EXPECT_EQ(shown.hints.size(), 4);

    EXPECT_TRUE(await(rig.center->pending()).empty());
    EXPECT_EQ(await(rig.center->delivered()), std::set<QString>{reminder.identifier()});
    // The page is the brief, this user's alone.
    EXPECT_EQ(reminderFileMode(rig.page()), 0600u);
    EXPECT_EQ(reminderFileMode(rig.folder()), 0700u);
    // The page's text is checked only where the tools for reading a PDF are installed.
    if (tarnwick::testing::hasPdfTools()) {
        const auto pdf = tarnwick::testing::readPdf(rig.page());
        ASSERT_TRUE(pdf);
        EXPECT_TRUE(pdf->text.contains("Budget review"));
        EXPECT_TRUE(pdf->text.contains("Numbers for Q3"));
    }
}

// A meeting made 3.5 minutes before 12:00 starts at 12:03:30, shown as 12:03:
// its reminder of one minute is posted at 12:02:30 to the second, neither at
// the whole minute before nor at the one after.
TEST(NativeBriefReminderCenter, AHalfMinuteStartIsPostedItsLeadBeforeToTheSecond)
{
    ReminderCenterRig rig;
    if (!rig.ready())
        PELLMOOR_SKIP() << "needs dbus-daemon";
    Event meeting = reminderMeeting(QStringLiteral("evt-1"), QStringLiteral("Budget review"));
    meeting.start = reminderNoon + 210;
    meeting.end = meeting.start + 1800;
    // The last argument is the lead in minutes: a start at 210 seconds less 60 gives the 150
    // expected below.
    const auto reminder = BriefReminder::plan(meeting, reminderBrief(meeting), 1);
    ASSERT_TRUE(reminder);
    EXPECT_EQ(reminder->fireDate, reminderNoon + 150);
    ASSERT_TRUE(await(rig.center->add(*reminder)));

    // 120 seconds is 12:02:00, where a start cut to the whole minute would put the reminder;
    // 149.999 catches a comparison that rounds up.
    for (const double early : {120.0, 149.0, 149.999}) {
        rig.clock->runTo(reminderNoon + early);
        runEventsFor(50);
        EXPECT_TRUE(rig.server.notified.empty()) << early;
    }
    rig.clock->runTo(reminderNoon + 150);
    ASSERT_TRUE(rig.waitForPosts(1));
    ASSERT_EQ(rig.server.notified.size(), 1u);
    EXPECT_EQ(rig.server.notified[0].summary, "Budget review");
}

// The scheduler reads the model's clock, up to a second behind the wall
// clock: planning just as a reminder rings, before the server has answered,
// it would see the reminder as neither pending nor delivered, and still ahead.
TEST(NativeBriefReminderCenter, APlanningPassWhileAReminderGoesOutDoesNotPostItTwice)
{
    ReminderCenterRig rig;
    if (!rig.ready())
        PELLMOOR_SKIP() << "needs dbus-daemon";
    const BriefReminder reminder = reminderAt(reminderNoon + 600);
    ASSERT_TRUE(await(rig.center->add(reminder)));
    // The empty deleter leaves ownership with the rig. The scheduler is declared after the rig and
    // so is gone before the centre is destroyed.
    BriefReminderScheduler scheduler(std::shared_ptr<BriefReminderCenter>(rig.center.get(), [](BriefReminderCenter*) {}),
        [] { return reminderNoon + 599.5; });

    rig.clock->runTo(reminderNoon + 600);
    // Called without running the event loop after the ring, so the server's answer cannot have
    // been handled yet. By its own clock at 599.5 the scheduler still sees the fire date of 600
    // ahead.
    scheduler.update({reminder}, true, [] {});
    ASSERT_TRUE(runEventsUntil([&] { return scheduler.idle(); }));
    ASSERT_TRUE(rig.waitForPosts(1));
    // A second post would come after the first has settled, so the loop runs on before counting.
    runEventsFor(200);
    EXPECT_EQ(rig.server.notified.size(), 1u);
    EXPECT_EQ(await(rig.center->delivered()), std::set<QString>{reminder.identifier()});
}

// Every planning pass reads what was delivered; a meeting moved later once
// its reminder came is still not reminded again, however many passes follow.
TEST(NativeBriefReminderCenter, ADeliveredReminderStaysDeliveredThroughEveryPlanningPass)
{
    ReminderCenterRig rig;
    if (!rig.ready())
        PELLMOOR_SKIP() << "needs dbus-daemon";
    const BriefReminder reminder = reminderAt(reminderNoon + 600);
    ASSERT_TRUE(await(rig.center->add(reminder)));
    rig.clock->runTo(reminderNoon + 600);
    ASSERT_TRUE(rig.waitForPosts(1));

    // The copy keeps the event's id and moves the start and the fire date by half an hour, the
    // latter from 600 to 2400.
    BriefReminder later = reminder;
    later.event.start = later.event.start + 1800;
    later.fireDate = later.fireDate + 1800;
    // At 601 the new fire date of 2400 is still ahead, so only the record of delivery can keep the
    // scheduler from adding the reminder again.
    BriefReminderScheduler scheduler(std::shared_ptr<BriefReminderCenter>(rig.center.get(), [](BriefReminderCenter*) {}),
        [] { return reminderNoon + 601; });
    for (int pass = 0; pass < 3; ++pass) {
        scheduler.update({later}, true, [] {});
        ASSERT_TRUE(runEventsUntil([&] { return scheduler.idle(); }));
    }
    EXPECT_TRUE(await(rig.center->pending()).empty());
    EXPECT_EQ(await(rig.center->delivered()), std::set<QString>{reminder.identifier()});
    // Reaches the moved fire date, where a reminder wrongly added by one of the passes would go
    // out.
    rig.clock->runTo(reminderNoon + 2400);
    runEventsFor(200);
    EXPECT_EQ(rig.server.notified.size(), 1u);
}

TEST(NativeBriefReminderCenter, AClockSetNeitherLosesNorRepeatsAReminder)
{
    ReminderCenterRig rig;
    if (!rig.ready())
        PELLMOOR_SKIP() << "needs dbus-daemon";
    const BriefReminder first = reminderAt(reminderNoon + 600, "evt-1", "First");
    const BriefReminder second = reminderAt(reminderNoon + 1200, "evt-2", "Second");
    // The later reminder is added first, so the alarm must move forward when an earlier one joins.
    ASSERT_TRUE(await(rig.center->add(second)));
    ASSERT_TRUE(await(rig.center->add(first)));

    // Set forward past the first: it goes at once, the second waits.
    rig.clock->setClock(reminderNoon + 900);
    // At 900 the reminder of 600 is overdue and that of 1200 is not, so one post is expected.
    ASSERT_TRUE(rig.waitForPosts(1));
    ASSERT_EQ(rig.server.notified.size(), 1u);
    EXPECT_EQ(rig.server.notified[0].summary, "First");
    EXPECT_EQ(await(rig.center->pending()).count(second.identifier()), 1u);

    // Set back before both: the first is not posted again.
    rig.clock->setClock(reminderNoon);
    // The clock is now before the first fire date again; a centre that went by time alone would
    // wait for it and post it once more.
    runEventsFor(100);
    EXPECT_EQ(rig.server.notified.size(), 1u);

    rig.clock->runTo(reminderNoon + 1200);
    ASSERT_TRUE(rig.waitForPosts(2));
    // With both posted, the clock goes back and passes both fire dates a second time; the count
    // must stay at 2.
    rig.clock->setClock(reminderNoon);
    rig.clock->runTo(reminderNoon + 1300);
    runEventsFor(100);
    ASSERT_EQ(rig.server.notified.size(), 2u);
    EXPECT_EQ(rig.server.notified[1].summary, "Second");
    EXPECT_EQ(await(rig.center->delivered()), (std::set<QString>{first.identifier(), second.identifier()}));
}

TEST(NativeBriefReminderCenter, AddReplacesUnderTheIdentifierAndRemoveDropsOnlyPending)
{
    ReminderCenterRig rig;
    if (!rig.ready())
        PELLMOOR_SKIP() << "needs dbus-daemon";
    const BriefReminder posted = reminderAt(reminderNoon + 60, "evt-1", "Posted");
    ASSERT_TRUE(await(rig.center->add(posted)));
    rig.clock->runTo(reminderNoon + 60);
    ASSERT_TRUE(rig.waitForPosts(1));

    // A newer brief replaces the pending reminder of its meeting.
    BriefReminder waiting = reminderAt(reminderNoon + 600, "evt-2", "Waiting");
    ASSERT_TRUE(await(rig.center->add(waiting)));
    // Only the brief's time changes. The pending map must then hold a single entry carrying the
    // changed reminder's signature, not one for each add.
    waiting.document.generatedAt = reminderNoon;
    ASSERT_TRUE(await(rig.center->add(waiting)));
    EXPECT_EQ(await(rig.center->pending()), (std::map<QString, std::optional<QString>>{{waiting.identifier(), waiting.signature()}}));

    // Removing both: the pending one goes and is never posted; the posted
    // one stays on screen and delivered.
    rig.center->remove({posted.identifier(), waiting.identifier()});
    EXPECT_TRUE(await(rig.center->pending()).empty());
    // Far past the removed reminder's fire date of 600, so it would be posted here if removal had
    // only hidden it.
    rig.clock->runTo(reminderNoon + 3600);
    runEventsFor(100);
    EXPECT_EQ(rig.server.notified.size(), 1u);
    EXPECT_TRUE(rig.server.closed.empty());
    EXPECT_EQ(await(rig.center->delivered()), std::set<QString>{posted.identifier()});

    // An alarm the system refuses: the add fails and the earlier reminder stays.
    const BriefReminder kept = reminderAt(reminderNoon + 7200, "evt-3", "Kept");
    ASSERT_TRUE(await(rig.center->add(kept)));
    rig.clock->refuse = true;
    BriefReminder refused = kept;
    // The fire date differs from the kept one, so the centre has to set the alarm anew or would
    // lose the old reminder if it replaced it before asking the clock.
    refused.fireDate = reminderNoon + 7300;
    const auto added = await(rig.center->add(refused));
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error(), "refused");
    // The signature is that of the kept reminder, which shows that the refused one left no trace
    // under the shared identifier.
    EXPECT_EQ(await(rig.center->pending()), (std::map<QString, std::optional<QString>>{{kept.identifier(), kept.signature()}}));
}

TEST(NativeBriefReminderCenter, EachActionOnItsOwnNotificationReachesTheResponder)
{
    ReminderCenterRig rig;
    if (!rig.ready())
        PELLMOOR_SKIP() << "needs dbus-daemon";
    // Due at the clock's present time, so it is posted from the event loop without moving the
    // clock.
    ASSERT_TRUE(await(rig.center->add(reminderAt(reminderNoon, "evt-7"))));
    ASSERT_TRUE(rig.waitForPosts(1));
    const quint32 id = rig.server.notified.at(0).id;

    struct Case {
        quint32 id;
        QString action;
        QString token;
        // No value means that the responder must not be called: for an action the centre does not
        // know, or a notification that is not its own.
        std::optional<BriefReminderResponse> expected;
    };
    const Case cases[] = {
        {id, "default", "", BriefReminderResponse{.eventID = "evt-7", .action = BriefReminderAction::open}},
        {id, "OPEN_BRIEF", "token-1",
            BriefReminderResponse{.eventID = "evt-7", .action = BriefReminderAction::open, .activationToken = "token-1"}},
        {id, "SNOOZE_BRIEF", "", BriefReminderResponse{.eventID = "evt-7", .action = BriefReminderAction::snooze}},
        {id, "SKIP_BRIEF", "", BriefReminderResponse{.eventID = "evt-7", .action = BriefReminderAction::skip}},
        {id, "SOMETHING_ELSE", "", std::nullopt},
        {id + 100, "OPEN_BRIEF", "token-2", std::nullopt}, // another program's notification
    };
    for (const Case& c : cases) {
        // Emptied for each case, so an answer to the previous action cannot satisfy this one.
        rig.responses.clear();
        rig.server.invoke(c.id, c.action, c.token);
        if (c.expected) {
            ASSERT_TRUE(runEventsUntil([&] { return !rig.responses.empty(); })) << qPrintable(c.action);
            EXPECT_EQ(rig.responses, std::vector{*c.expected}) << qPrintable(c.action);
        } else {
            // A signal that should be ignored leaves nothing to wait for, so the loop runs for a
            // fixed time instead.
            runEventsFor(100);
            EXPECT_TRUE(rig.responses.empty()) << qPrintable(c.action);
        }
    }
}

TEST(NativeBriefReminderCenter, ASnoozeIsPostedAfterItsDelayWithoutPageAndReplacesTheEarlierOne)
{
    ReminderCenterRig rig(QStringList{QStringLiteral("actions")}, std::chrono::milliseconds(200));
    if (!rig.ready())
        PELLMOOR_SKIP() << "needs dbus-daemon";
    const Event event = reminderMeeting("evt-9", "Design sync");
    // A snooze has an identifier of its own, built from the meeting's file key, and is reported as
    // delivered under it.
    const QString identifier = QStringLiteral("meeting-brief-snooze:") + BriefRules::fileKey("evt-9");

    QElapsedTimer waited;
    waited.start();
    ASSERT_TRUE(await(rig.center->snooze(event, reminderBrief(event))));
    // Snoozed again before it came: still one notification, the delay anew.
    runEventsFor(100);
    ASSERT_TRUE(await(rig.center->snooze(event, reminderBrief(event, "Second thoughts."))));
    ASSERT_TRUE(rig.waitForPosts(1));
    // About 100 ms of waiting plus a fresh delay of 200 ms make 300, and 290 leaves room for
    // coarse timers. Had the first snooze kept running, the post would have come after about 200.
    EXPECT_GE(waited.elapsed(), 290);
    // Long enough for a leftover first snooze to appear as a second notification.
    runEventsFor(300);
    ASSERT_EQ(rig.server.notified.size(), 1u);
    // A copy, because the server's list grows with the next post and a reference into it could
    // dangle.
    const auto first = rig.server.notified[0];
    EXPECT_EQ(first.summary, "Design sync");
    EXPECT_EQ(first.body, "Second thoughts.");
    EXPECT_EQ(first.hints.value("urgency").toInt(), 1);
    EXPECT_FALSE(first.hints.contains("x-kde-urls"));
    EXPECT_EQ(first.actions.size(), 8);
    EXPECT_FALSE(QFileInfo::exists(rig.page("evt-9")));
    EXPECT_TRUE(await(rig.center->pending()).empty());
    EXPECT_EQ(await(rig.center->delivered()), std::set<QString>{identifier});

    // A later snooze of the meeting replaces the shown one, and answers for it.
    ASSERT_TRUE(await(rig.center->snooze(event, reminderBrief(event))));
    ASSERT_TRUE(rig.waitForPosts(2));
    ASSERT_EQ(rig.server.notified.size(), 2u);
    // The replacement is shown under the first notification's id, so the action sent below with
    // that id must still lead to this meeting.
    EXPECT_EQ(rig.server.notified[1].replaces, first.id);
    rig.server.invoke(first.id, "OPEN_BRIEF");
    ASSERT_TRUE(runEventsUntil([&] { return !rig.responses.empty(); }));
    EXPECT_EQ(rig.responses[0], (BriefReminderResponse{.eventID = "evt-9", .action = BriefReminderAction::open}));
}

TEST(NativeBriefReminderCenter, AServerWithoutActionsGetsNoButtonsAndPlainText)
{
    // This server announces neither actions nor body-markup, so the buttons are left out and the
    // text must arrive unescaped; escaped text would show &lt; to the user.
    ReminderCenterRig rig(QStringList{QStringLiteral("body")});
    if (!rig.ready())
        PELLMOOR_SKIP() << "needs dbus-daemon";
    ASSERT_TRUE(await(rig.center->authorized()));
    ASSERT_TRUE(await(rig.center->add(reminderAt(reminderNoon))));
    ASSERT_TRUE(rig.waitForPosts(1));
    ASSERT_EQ(rig.server.notified.size(), 1u);
    EXPECT_TRUE(rig.server.notified[0].actions.isEmpty());
    EXPECT_EQ(rig.server.notified[0].body, "Ask <Ben> & Ana about the budget.");
}

// A reminder is a normal notice that the server's own timeout takes away,
// and its body is the brief's line as the server can show it: Markdown read,
// in markup only where the server takes markup.
TEST(NativeBriefReminderCenter, AReminderIsANormalNoticeWithItsMarkdownRead)
{
    const QStringList markup{QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("body-markup")};
    const QStringList plain{QStringLiteral("actions"), QStringLiteral("body")};
    struct Case {
        QStringList capabilities;
        QString line;
        QString body;
    };
    // The same line appears with and without markup: emphasis becomes <b> and <i> or just its
    // words, while a link is reduced to its text in both. A closing tag such as [calendar] is
    // dropped, but the [x] inside a sentence stays.
    const Case cases[] = {
        {markup, QStringLiteral("**Decide** the *Q3* budget with <Ben> & [Ana](https://x.test/a?b=1&c=2) [calendar]"),
            QStringLiteral("<b>Decide</b> the <i>Q3</i> budget with &lt;Ben&gt; &amp; Ana")},
        {plain, QStringLiteral("**Decide** the *Q3* budget with <Ben> & [Ana](https://x.test/a?b=1&c=2) [calendar]"),
            QStringLiteral("Decide the Q3 budget with <Ben> & Ana")},
        // The calendar's text as the prompt cleaner left it: the link's
        // address and closing parenthesis gone. Links read as their text,
        // source tags go; a task box is no tag.
        {plain, QStringLiteral("Decide **beta** scope. See [notes]([link omitted] [calendar]"),
            QStringLiteral("Decide beta scope. See notes")},
        {plain, QStringLiteral("See [notes]([link omitted]) and [Slack, Mar 3] [suggestion] first."),
            QStringLiteral("See notes and first.")},
        {plain, QStringLiteral("- [ ] Bring the [x] form [inference]"), QStringLiteral("Bring the [x] form")},
        {markup, QStringLiteral("- Run `make <all>` before ![the chart](chart.png)"),
            QStringLiteral("Run make &lt;all&gt; before the chart")},
        {plain, QStringLiteral("### Numbers 1 < 2"), QStringLiteral("Numbers 1 < 2")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        // The capabilities are fixed when the rig is made, so each case needs its own.
        ReminderCenterRig rig(c.capabilities);
        if (!rig.ready())
            PELLMOOR_SKIP() << "needs dbus-daemon";
        const Event event = reminderMeeting(QStringLiteral("evt-1"), QStringLiteral("Budget review"));
        // The line goes out both as a planned reminder and as a snooze. They have different
        // identifiers, so two notifications are expected, and both must carry the same body.
        ASSERT_TRUE(await(rig.center->add(
            BriefReminder{.event = event, .document = reminderBrief(event, c.line), .fireDate = reminderNoon})));
        ASSERT_TRUE(await(rig.center->snooze(event, reminderBrief(event, c.line))));
        ASSERT_TRUE(rig.waitForPosts(2));
        ASSERT_EQ(rig.server.notified.size(), 2u);
        for (const auto& shown : rig.server.notified) {
            // Compared as standard strings so that a failure prints readable text.
            EXPECT_EQ(shown.body.toStdString(), c.body.toStdString());
            EXPECT_EQ(shown.hints.value("urgency").metaType(), QMetaType::fromType<uchar>());
            EXPECT_EQ(shown.hints.value("urgency").toInt(), 1);
            EXPECT_EQ(shown.expireTimeout, -1);
        }
    }
}

TEST(NativeBriefReminderCenter, WithoutAServerNothingIsPostedAndTheReasonIsGiven)
{
    ReminderCenterRig rig(std::nullopt);
    if (!rig.ready())
        PELLMOOR_SKIP() << "needs dbus-daemon";
    EXPECT_FALSE(await(rig.center->authorized()));
    const auto asked = await(rig.center->requestAuthorization());
    ASSERT_FALSE(asked);
    // The reason names the missing service, so the user can tell what to install or start.
    EXPECT_TRUE(asked.error().contains("org.freedesktop.Notifications")) << qPrintable(asked.error());

    ASSERT_TRUE(await(rig.center->add(reminderAt(reminderNoon))));
    // The post settles although nobody could show it; without that signal a caller would wait for
    // ever. It must not count as delivered, nor leave a page behind.
    ASSERT_TRUE(rig.waitForPosts(1));
    EXPECT_TRUE(await(rig.center->delivered()).empty());
    EXPECT_FALSE(QFileInfo::exists(rig.page()));

    // Without a session bus at all.
    NativeBriefReminderCenter offline(QDBusConnection(QStringLiteral("no-such-connection")), std::make_unique<HandWallClock>(),
        rig.folder());
    EXPECT_FALSE(await(offline.authorized()));
    const auto refused = await(offline.requestAuthorization());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "no session bus");
}

TEST(NativeBriefReminderCenter, APageLastsAsLongAsItsNotification)
{
    ReminderCenterRig rig;
    if (!rig.ready())
        PELLMOOR_SKIP() << "needs dbus-daemon";
    // A page left by an earlier run goes at start, with the centre's own.
    ASSERT_TRUE(QDir().mkpath(rig.folder()));
    const QString stale = rig.folder() + QStringLiteral("/stale.pdf");
    // Opening for writing is enough to create the empty file; the temporary QFile closes it at
    // once.
    QFile(stale).open(QIODevice::WriteOnly);
    rig.center.reset();
    rig.start();
    EXPECT_FALSE(QFileInfo::exists(stale));

    // Closed by the server: the page goes.
    ASSERT_TRUE(await(rig.center->add(reminderAt(reminderNoon, "evt-1"))));
    ASSERT_TRUE(rig.waitForPosts(1));
    ASSERT_TRUE(QFileInfo::exists(rig.page("evt-1")));
    // The page is deleted when the server's closing signal arrives, so the test waits for the file
    // to go.
    rig.server.dismiss(rig.server.notified[0].id);
    ASSERT_TRUE(runEventsUntil([&] { return !QFileInfo::exists(rig.page("evt-1")); }));

    // Replaced: the newer notification carries a page of the newer brief.
    ASSERT_TRUE(await(rig.center->add(reminderAt(reminderNoon, "evt-2", "Old title"))));
    ASSERT_TRUE(rig.waitForPosts(2));
    // Same meeting, so the same page name: the file must hold the new brief after the replacement,
    // and must not be deleted along with the old notification.
    ASSERT_TRUE(await(rig.center->add(reminderAt(reminderNoon, "evt-2", "New title"))));
    ASSERT_TRUE(rig.waitForPosts(3));
    ASSERT_EQ(rig.server.notified.size(), 3u);
    EXPECT_EQ(rig.server.notified[2].replaces, rig.server.notified[1].id);
    if (tarnwick::testing::hasPdfTools()) {
        const auto pdf = tarnwick::testing::readPdf(rig.page("evt-2"));
        ASSERT_TRUE(pdf);
        EXPECT_TRUE(pdf->text.contains("New title"));
        EXPECT_FALSE(pdf->text.contains("Old title"));
    }
    // The newer one closed: its page goes too.
    rig.server.dismiss(rig.server.notified[2].id);
    ASSERT_TRUE(runEventsUntil([&] { return !QFileInfo::exists(rig.page("evt-2")); }));

    // Still shown when the centre ends: its page goes with the centre.
    ASSERT_TRUE(await(rig.center->add(reminderAt(reminderNoon, "evt-3"))));
    ASSERT_TRUE(rig.waitForPosts(4));
    ASSERT_TRUE(QFileInfo::exists(rig.page("evt-3")));
    // No closing signal comes in this case, so the centre's end is what has to remove the page.
    rig.center.reset();
    EXPECT_FALSE(QFileInfo::exists(rig.page("evt-3")));
    // Hidden files are listed too, so a leftover temporary file would be noticed.
    EXPECT_TRUE(QDir(rig.folder()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST(NativeBriefReminderCenter, ALinkInPlaceOfThePageFolderIsNeverFollowed)
{
    ReminderCenterRig rig;
    if (!rig.ready())
        PELLMOOR_SKIP() << "needs dbus-daemon";
    // The first centre ends before the link is made, since a link can be created only where the
    // name is free.
    rig.center.reset();
    // Someone else's folder, with a page of theirs, behind a link in ours.
    const QString elsewhere = rig.root.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    QFile(elsewhere + QStringLiteral("/theirs.pdf")).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QDir().mkpath(rig.root.filePath(QStringLiteral("runtime"))));
    ASSERT_TRUE(QFile::link(elsewhere, rig.folder()));
    rig.start();

    ASSERT_TRUE(await(rig.center->add(reminderAt(reminderNoon))));
    ASSERT_TRUE(rig.waitForPosts(1));
    ASSERT_EQ(rig.server.notified.size(), 1u);
    // The reminder itself still goes out and counts as delivered; it merely lacks the page.
    EXPECT_FALSE(rig.server.notified[0].hints.contains("x-kde-urls"));
    EXPECT_EQ(await(rig.center->delivered()).size(), 1u);
    rig.center.reset();
    // The link stays and the other folder holds its one file as before, so neither the start nor
    // the end of the centre cleaned or wrote through it.
    EXPECT_TRUE(QFileInfo(rig.folder()).isSymLink());
    EXPECT_EQ(QDir(elsewhere).entryList(QDir::Files), QStringList{"theirs.pdf"});
}

TEST(NativeBriefReminderCenter, PagesLiveInTheRuntimeFolderOnlyWhenItIsTheUsersAlone)
{
    QTemporaryDir root;
    const QString runtime = root.filePath(QStringLiteral("runtime"));
    const QString cache = root.filePath(QStringLiteral("cache"));
    ASSERT_TRUE(QDir().mkpath(runtime));
    struct Case {
        const char* name;
        std::optional<QFile::Permissions> runtimeMode; // absent: no runtime variable
        QString expectedBase;
    };
    // Mode 0700. The second case adds read and enter rights for others, 0705, which is enough to
    // turn the folder down.
    const QFile::Permissions owner = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    const Case cases[] = {
        {"a private runtime folder", owner, runtime},
        {"a runtime folder others may enter", owner | QFile::ReadOther | QFile::ExeOther, cache},
        {"no runtime folder", std::nullopt, cache},
    };
    for (const Case& c : cases) {
        tarnwick::testing::ScopedEnvironment environment;
        // Set in every case, so the fallback points into the test's own folder and not the user's
        // cache.
        environment.set("XDG_CACHE_HOME", QFile::encodeName(cache));
        if (c.runtimeMode) {
            environment.set("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
            QFile::setPermissions(runtime, *c.runtimeMode);
        } else {
            environment.unset("XDG_RUNTIME_DIR");
        }
        // Each edition has a folder name of its own, so one running beside another does not clear
        // its pages.
        EXPECT_EQ(NativeBriefReminderCenter::pdfFolder(BuildIdentity{}), c.expectedBase + "/Pellmoor Calendar/brief-notifications")
            << c.name;
        EXPECT_EQ(NativeBriefReminderCenter::pdfFolder(BuildIdentity{.edition = "unified"}),
            c.expectedBase + "/local.tarnwick.unified.preview/brief-notifications")
            << c.name;
    }
}

TEST(RealtimeAlarm, RingsWhenTheWallClockReachesTheInstant)
{
    RealtimeAlarm alarm;
    int rings = 0;
    QElapsedTimer waited;
    waited.start();
    const Instant due = alarm.now() + 0.3;
    ASSERT_TRUE(alarm.set(due, [&] { ++rings; }));
    ASSERT_TRUE(runEventsUntil([&] { return rings == 1; }));
    // Anything on the machine that sets the clock rings the alarm early too,
    // and its owner then sets it again, as here, until the instant comes.
    while (alarm.now() < due && waited.elapsed() < 5000) {
        // The count starts again because an early ring has used up the alarm: each set() gives one
        // ring.
        rings = 0;
        ASSERT_TRUE(alarm.set(due, [&] { ++rings; }));
        ASSERT_TRUE(runEventsUntil([&] { return rings == 1; }));
    }
    // The elapsed timer is monotonic while the alarm follows the wall clock, so the limit is a
    // little under the 300 ms asked for.
    EXPECT_GE(waited.elapsed(), 250);

    // An instant already past rings at once; a cleared alarm never.
    ASSERT_TRUE(alarm.set(alarm.now() - 60, [&] { ++rings; }));
    ASSERT_TRUE(runEventsUntil([&] { return rings == 2; }, 1000));
    ASSERT_TRUE(alarm.set(alarm.now() + 0.1, [&] { ++rings; }));
    alarm.clear();
    // The cleared alarm was due after 100 ms, so it would have rung well within this wait.
    runEventsFor(300);
    EXPECT_EQ(rings, 2);
}

// A real notification server: dunst on the test's display and private bus.
TEST(NativeBriefReminderCenter, ARealServerShowsTheReminderAndAnswersItsActions)
{
    const QString dunst = QStandardPaths::findExecutable(QStringLiteral("dunst"));
    const QString dunstctl = QStandardPaths::findExecutable(QStringLiteral("dunstctl"));
    if (dunst.isEmpty() || dunstctl.isEmpty() || qEnvironmentVariableIsEmpty("DISPLAY"))
        PELLMOOR_SKIP() << "needs dunst and a display (scripts/with-session.sh)";
    PrivateBus bus;
    if (!bus.started())
        PELLMOOR_SKIP() << "needs dbus-daemon";
    QTemporaryDir root;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Points dunst, and dunstctl below, at the private bus, so that the user's own notification
    // service is neither used nor disturbed.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    const QString config = root.filePath(QStringLiteral("dunstrc"));
    QFile(config).open(QIODevice::WriteOnly); // defaults only, not the user's
    QProcess server;
    server.setProcessEnvironment(environment);
    server.start(dunst, {QStringLiteral("-config"), config});
    QDBusConnection client = bus.connect(QStringLiteral("dunst-client"));
    // Starting the process is not enough: the centre can reach dunst only once it owns the service
    // name.
    const bool up = runEventsUntil([&] {
        return client.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications")).value();
    });
    const auto dunstctlSays = [&](const QStringList& arguments) {
        return tarnwick::testing::runProcess(dunstctl, arguments, {}, environment, 10000);
    };
    if (!up) {
        // Ended and waited for before skipping, so its error output is complete and no process
        // outlives the test.
        server.kill();
        server.waitForFinished();
        PELLMOOR_SKIP() << "dunst did not start: " << server.readAllStandardError().toStdString();
    }

    {
        // This block ends the centre while dunst is still running, before the server is stopped
        // below.
        NativeBriefReminderCenter center(client, std::make_unique<RealtimeAlarm>(), root.filePath(QStringLiteral("pages")));
        std::vector<BriefReminderResponse> responses;
        center.setResponder([&](const BriefReminderResponse& response) { responses.push_back(response); });
        int settled = 0;
        QObject::connect(&center, &NativeBriefReminderCenter::postSettled, [&] { ++settled; });
        EXPECT_TRUE(await(center.authorized()));

        // The real alarm follows the real clock, so the fire date is one second from now and not
        // tied to the fixed noon.
        const BriefReminder reminder = reminderAt(Instant::now() + 1, "evt-real", "Quarterly planning");
        ASSERT_TRUE(await(center.add(reminder)));
        ASSERT_TRUE(runEventsUntil([&] { return settled == 1; }));
        EXPECT_EQ(await(center.delivered()), std::set<QString>{reminder.identifier()});
        // Asks dunst itself, since the centre's own record proves only that the call was answered.
        EXPECT_TRUE(runEventsUntil([&] { return dunstctlSays({"count", "displayed"}).standardOutput.trimmed() == "1"; }));

        // Its default action, as a click on it: the brief opens.
        const auto clicked = dunstctlSays({"action", "0"});
        EXPECT_EQ(clicked.exitCode, 0) << clicked.standardError.toStdString();
        ASSERT_TRUE(runEventsUntil([&] { return !responses.empty(); }));
        EXPECT_EQ(responses[0].eventID, "evt-real");
        EXPECT_EQ(responses[0].action, BriefReminderAction::open);

        // Closed there: its page goes, and the history keeps the reminder.
        dunstctlSays({"close-all"});
        EXPECT_TRUE(runEventsUntil([&] { return !QFileInfo::exists(root.filePath("pages/" + reminderPageName("evt-real"))); }));
        const auto history = dunstctlSays({"history"});
        EXPECT_TRUE(history.standardOutput.contains("Quarterly planning")) << history.standardOutput.toStdString();
        // Either form is accepted, as the history may give the body as it was sent or with its
        // markup read.
        EXPECT_TRUE(history.standardOutput.contains("Ask &lt;Ben&gt; &amp; Ana about the budget.")
            || history.standardOutput.contains("Ask <Ben> & Ana about the budget."))
            << history.standardOutput.toStdString();
    }
    server.terminate();
    server.waitForFinished(5000);
}
