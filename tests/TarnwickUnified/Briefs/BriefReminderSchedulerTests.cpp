/*
 * Checks how the scheduler brings the centre's pending requests in line with a list of wanted
 * reminders. An enabled update asks for authorization, reads the pending and the delivered
 * reminders, withdraws what is stale and then adds what is lacking; a disabled one only reads and
 * withdraws. The centre in memory logs these calls in order, and the tests compare that log and
 * the remaining requests with what they expect. The later tests hold one call open with a gate, so
 * that a cancel, a newer update or the scheduler's end falls in the middle of an update.
 */
#include "BriefFeatureHostFake.h"
#include "TaskGate.h"

#include "Briefs/BriefReminderScheduler.h"
#include "Briefs/MemoryBriefReminderCenter.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// A fixed instant instead of the real clock, so past and future fire dates come out the same on
// each run.
const Instant schedulerNow{1'800'000'000};

// A reminder of meeting `id` firing `fireOffset` seconds after the test's
// now; `line` changes what the brief shows, and so the signature.
BriefReminder schedulerReminder(const QString& id, double fireOffset, const QString& line = QStringLiteral("Because."))
{
    Event event = budgetReview(id);
    // The meeting starts 600 seconds after its reminder fires. With an offset of -60 the reminder
    // is a minute late while the meeting is still 540 seconds ahead.
    event.start = schedulerNow + fireOffset + 600;
    event.end = event.start + 1800;
    return BriefReminder{.event = event, .document = savedTeamBrief(event, BriefWriter::claude, line),
        .fireDate = schedulerNow + fireOffset};
}

// The identifier depends on the meeting's id, so the offset of 0 is only a filler.
QString schedulerIdentifier(const QString& id) { return schedulerReminder(id, 0).identifier(); }

// A scheduler over a centre in memory whose clock is `now`, which a test may move.
struct SchedulerRig {
    std::shared_ptr<MemoryBriefReminderCenter> center = std::make_shared<MemoryBriefReminderCenter>();
    Instant now = schedulerNow;
    // Optional so that a test can destroy the scheduler or put another in its place. The clock
    // captures this, so the rig must stay where it was built and not be copied or moved.
    std::optional<BriefReminderScheduler> scheduler{std::in_place, center, [this] { return now; }};
    int failures = 0;

    void update(std::vector<BriefReminder> reminders, bool enabled)
    {
        // The callback runs once for each refused add, which makes failures a count of refusals.
        scheduler->update(std::move(reminders), enabled, [this] { ++failures; });
    }
    void settle() const
    {
        // A test may have destroyed the scheduler; then there is nothing to wait for and only the
        // events are run.
        if (scheduler)
            briefPumpUntil([this] { return scheduler->idle(); });
        QCoreApplication::processEvents();
    }
    // Lists attempts in the order made, including those the centre refused.
    std::vector<QString> addedIDs() const
    {
        std::vector<QString> ids;
        for (const BriefReminder& reminder : center->adds)
            ids.push_back(reminder.identifier());
        return ids;
    }
};

} // namespace

TEST(BriefReminderScheduler, DisabledWithdrawsEveryPendingReminderButKeepsSnoozesAndAsksNothing)
{
    SchedulerRig rig;
    const BriefReminder wanted = schedulerReminder(QStringLiteral("a"), 600);
    const QString snooze = QStringLiteral("meeting-brief-snooze:") + BriefRules::fileKey(QStringLiteral("a"));
    // The request for "a" matches the wanted reminder exactly, signature included, and still has
    // to go, because being disabled outweighs being wanted.
    rig.center->requests = {{wanted.identifier(), wanted.signature()},
        {schedulerIdentifier(QStringLiteral("b")), QStringLiteral("old")}, {snooze, std::nullopt}};

    rig.update({wanted}, false);
    rig.settle();

    EXPECT_EQ(rig.center->calls, (std::vector<QString>{"pending", "remove"}));
    ASSERT_EQ(rig.center->removes.size(), 1u);
    // Compared as sets, since the order of the identifiers within one withdrawal does not matter.
    EXPECT_EQ(std::set<QString>(rig.center->removes.front().begin(), rig.center->removes.front().end()),
        (std::set<QString>{wanted.identifier(), schedulerIdentifier(QStringLiteral("b"))}));
    EXPECT_EQ(rig.center->requests, (std::map<QString, std::optional<QString>>{{snooze, std::nullopt}}));
}

TEST(BriefReminderScheduler, UnauthorizedLeavesEveryRequestAsItIs)
{
    SchedulerRig rig;
    rig.center->isAuthorized = false;
    rig.center->requests = {{schedulerIdentifier(QStringLiteral("gone")), QStringLiteral("old")}};
    const auto before = rig.center->requests;

    rig.update({schedulerReminder(QStringLiteral("a"), 600)}, true);
    rig.settle();

    // The update ends at the refused authorization, before the pending requests are even read, so
    // the stale one stays.
    EXPECT_EQ(rig.center->calls, (std::vector<QString>{"authorized"}));
    EXPECT_EQ(rig.center->requests, before);
}

TEST(BriefReminderScheduler, BringsPendingRemindersInLineWithTheWantedOnes)
{
    const BriefReminder ahead = schedulerReminder(QStringLiteral("a"), 600);
    // Same meeting and time as the one above but another brief, so it shares the identifier and
    // differs in signature.
    const BriefReminder regenerated = schedulerReminder(QStringLiteral("a"), 600, QStringLiteral("A new brief."));
    const BriefReminder past = schedulerReminder(QStringLiteral("p"), -60);
    const BriefReminder second = schedulerReminder(QStringLiteral("b"), 1200);
    using Pending = std::map<QString, std::optional<QString>>;
    struct Case {
        const char* name;
        Pending pending;
        // Identifiers of reminders already shown to the user, which must not be posted a second
        // time.
        std::set<QString> delivered;
        std::vector<BriefReminder> wanted;
        // A request that is merely replaced is not listed here: adding under the same identifier
        // overwrites it. Only requests with no valid successor are withdrawn.
        std::vector<QString> removed;
        std::vector<QString> added;
    };
    const std::vector<Case> cases{
        {"a new reminder is added", {}, {}, {ahead, second}, {}, {ahead.identifier(), second.identifier()}},
        {"an unchanged one is left alone", {{ahead.identifier(), ahead.signature()}}, {}, {ahead}, {}, {}},
        {"a new signature replaces it under its identifier", {{ahead.identifier(), ahead.signature()}}, {},
            {regenerated}, {}, {ahead.identifier()}},
        {"a posted one is neither withdrawn nor added again", {}, {ahead.identifier()}, {ahead}, {}, {}},
        {"a past one pending as it is stays", {{past.identifier(), past.signature()}}, {}, {past}, {}, {}},
        {"a past one pending with another signature goes and is not added",
            {{past.identifier(), QStringLiteral("old")}}, {}, {past}, {past.identifier()}, {}},
        {"a past one not pending is not added", {}, {}, {past}, {}, {}},
        {"a meeting no longer wanted is withdrawn", {{second.identifier(), second.signature()}}, {}, {ahead},
            {second.identifier()}, {ahead.identifier()}},
        {"a request without a signature counts as another one", {{ahead.identifier(), std::nullopt}}, {}, {ahead},
            {}, {ahead.identifier()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SchedulerRig rig;
        rig.center->requests = c.pending;
        rig.center->posted = c.delivered;

        rig.update(c.wanted, true);
        rig.settle();

        // The withdrawal is made even when it names nothing.
        EXPECT_EQ(rig.center->removes, (std::vector<std::vector<QString>>{c.removed}));
        // Compared as lists, so additions must also follow the order of the wanted reminders.
        EXPECT_EQ(rig.addedIDs(), c.added);
        for (const BriefReminder& reminder : c.wanted) {
            // For an added reminder the centre must hold the new signature, which shows that an
            // old request under that identifier was overwritten.
            if (std::ranges::find(c.added, reminder.identifier()) != c.added.end()) {
                EXPECT_EQ(rig.center->requests[reminder.identifier()], reminder.signature());
            }
        }
        EXPECT_EQ(rig.failures, 0);
    }
}

TEST(BriefReminderScheduler, AReminderWhoseTimePassesDuringTheUpdateIsNotAdded)
{
    SchedulerRig rig;
    // Fires 30 seconds after the start, so it is still ahead when the update begins but past once
    // the clock reads 60. The other one, at 600, remains ahead and is added.
    const BriefReminder soon = schedulerReminder(QStringLiteral("a"), 30);
    const BriefReminder later = schedulerReminder(QStringLiteral("b"), 600);
    // The clock moves a minute on once the withdrawal was made.
    rig.scheduler.emplace(rig.center, [&rig] { return rig.center->removes.empty() ? rig.now : rig.now + 60; });

    rig.update({soon, later}, true);
    rig.settle();

    EXPECT_EQ(rig.addedIDs(), (std::vector<QString>{later.identifier()}));
}

TEST(BriefReminderScheduler, ARefusedReminderIsReportedAndTheOthersStillGo)
{
    SchedulerRig rig;
    rig.center->failAdds = true;

    rig.update({schedulerReminder(QStringLiteral("a"), 600), schedulerReminder(QStringLiteral("b"), 1200)}, true);
    rig.settle();

    // Both attempts are logged although both fail, so the first refusal did not end the update.
    EXPECT_EQ(rig.addedIDs().size(), 2u);
    EXPECT_EQ(rig.failures, 2);
}

TEST(BriefReminderScheduler, ANewUpdateCancelsTheRunningOneAndStartsOnlyOnceItEnded)
{
    SchedulerRig rig;
    TaskGate gate;
    // Each call is logged before it waits here, so the log shows how far an update has come while
    // the gate is shut.
    rig.center->beforeAnswer = [&gate](QString) -> QCoro::Task<> { co_await gate.wait(); };
    const BriefReminder first = schedulerReminder(QStringLiteral("a"), 600);
    const BriefReminder second = schedulerReminder(QStringLiteral("b"), 600);

    rig.update({first}, true);
    rig.update({second}, true);
    // Gives the second update ample chance to start too early, which would show as another entry
    // in the log.
    for (int round = 0; round < 5; ++round)
        QCoreApplication::processEvents();
    // The first still waits for its authorization; the second has not begun.
    EXPECT_EQ(rig.center->calls, (std::vector<QString>{"authorized"}));

    gate.open();
    rig.settle();

    // The first stops after its authorization; only the second reads and writes.
    EXPECT_EQ(rig.center->calls,
        (std::vector<QString>{"authorized", "authorized", "pending", "delivered", "remove", "add"}));
    EXPECT_EQ(rig.addedIDs(), (std::vector<QString>{second.identifier()}));
}

TEST(BriefReminderScheduler, ACancelledOrEndedSchedulerTouchesNothingMore)
{
    struct Case {
        const char* name;
        // The call that is held at the gate while the scheduler is cancelled or destroyed.
        QString heldCall;
        bool destroy;
        // The log expected at the end: everything up to and including the held call, and nothing
        // after it.
        std::vector<QString> calls;
    };
    const std::vector<Case> cases{
        {"cancelled during the authorization", "authorized", false, {"authorized"}},
        {"cancelled during the pending read", "pending", false, {"authorized", "pending"}},
        {"cancelled during the delivered read", "delivered", false, {"authorized", "pending", "delivered"}},
        {"cancelled during an add", "add", false, {"authorized", "pending", "delivered", "remove", "add"}},
        {"ended during the authorization", "authorized", true, {"authorized"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SchedulerRig rig;
        TaskGate gate;
        const QString held = c.heldCall;
        // A coroutine lambda's captures live in the lambda object, not in the coroutine, so
        // beforeAnswer must not be replaced while a call is held.
        rig.center->beforeAnswer = [&gate, held](QString call) -> QCoro::Task<> {
            if (call == held)
                co_await gate.wait();
        };
        // Makes the held add end in a refusal, which would be counted if a cancelled update still
        // reported.
        rig.center->failAdds = true;

        // Two reminders are wanted so that the case held at "add" can show the second add is never
        // made. No events run before the cancel, so the cases rely on update() reaching the held
        // call before it returns.
        rig.update({schedulerReminder(QStringLiteral("a"), 600), schedulerReminder(QStringLiteral("b"), 1200)}, true);
        if (c.destroy)
            rig.scheduler.reset();
        else
            rig.scheduler->cancel();
        // Opened only after the cancel or the end, so the held call resumes into an update that is
        // already over.
        gate.open();
        rig.settle();
        // After a destroyed scheduler settle() runs a single round of events; these extra rounds
        // let any late work show itself in the log.
        for (int round = 0; round < 5; ++round)
            QCoreApplication::processEvents();

        EXPECT_EQ(rig.center->calls, c.calls);
        // A refusal that arrives after the cancel is not reported.
        EXPECT_EQ(rig.failures, 0);
    }
}
