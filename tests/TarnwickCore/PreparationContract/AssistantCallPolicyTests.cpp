/*
 * Tests the ledger that decides whether an AI call may start, without storage or a real clock:
 * operations that depend on the time are handed it. begin either adds a running record or answers
 * with a block that gives the reason and, for some reasons, when to try again. finish and
 * reportFailure feed failures into the stop and cool-down of that pool, and permits reserved
 * beforehand let a call pass certain full windows. The later tests cover the JSON form, the
 * validity rules and the handling of running calls after a restart.
 */
#include "PreparationContract/AssistantCallPolicy.h"
#include "Support/JsonUuid.h"

#include <gtest/gtest.h>

#include <tuple>

using namespace tarnwick;

namespace {

using Pool = AssistantCallPool;
using Reason = AssistantCallBlock::Reason;
using Outcome = AssistantCallPolicy::Outcome;

// 2026-03-02 00:00:00 UTC plus a wall-clock offset.
constexpr Instant midnight{794102400};
// Hours may run past 24 to reach the next day: at(25) is 01:00 and at(33) is 09:00 on the
// following day.
Instant at(int h, int m = 0, double s = 0) { return midnight + h * 3600.0 + m * 60.0 + s; }

QUuid uuid(int n) { return QUuid(uint(n), 0, 0, 0, 0, 0, 0, 0, 0, 0, 1); }

struct Ledger {
    AssistantCallPolicy policy;
    int next = 1;

    Result<QUuid, AssistantCallBlock> start(Pool pool, Instant now, std::optional<QUuid> morning = {}, std::optional<QUuid> meeting = {})
    {
        return policy.begin(pool, now, uuid(next++), morning, meeting);
    }
    // Puts finished calls into the windows. They end as successes after one second, so they use up
    // rate limits without counting as failures or staying in progress. A failed ASSERT here leaves
    // fill, not the calling test.
    void fill(Pool pool, Instant from, int count, double spacing)
    {
        for (int i = 0; i < count; ++i) {
            auto id = start(pool, from + i * spacing);
            ASSERT_TRUE(id) << i;
            policy.finish(*id, Outcome::succeeded, from + i * spacing + 1);
        }
    }
};

} // namespace

TEST(AssistantCallLimits, ValidityBounds)
{
    // The upper bounds of 1000, 5000 and 10000 are inclusive, and zero is too low. The windows are
    // not compared with each other: 50 in ten minutes with only 10 an hour is still valid.
    struct Case {
        AssistantCallLimits limits;
        bool valid;
    } cases[] = {
        {{1000, 5000, 10000}, true}, {{6, 30, 80}, true}, {{120, 600, 2000}, true}, {{50, 10, 20}, true},
        {{1001, 5000, 10000}, false}, {{1000, 5001, 10000}, false}, {{1000, 5000, 10001}, false},
        {{0, 30, 80}, false}, {{6, 0, 80}, false}, {{6, 30, -1}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.limits.valid(), c.valid) << c.limits.tenMinutes << "/" << c.limits.hour << "/" << c.limits.day;
}

TEST(AssistantCallBlock, SentencesEndWithTheAdvice)
{
    const QString advice = QStringLiteral(" See AI Assistant \u2192 Activity in Settings. Saved briefs remain available.");
    EXPECT_EQ((AssistantCallBlock{Reason::rate, Pool::onDevice, {}}).errorDescription(),
              QStringLiteral("On-device AI reached Pellmoor\u2019s local rolling run limit.") + advice);
    EXPECT_EQ((AssistantCallBlock{Reason::failures, Pool::external, {}}).errorDescription(),
              QStringLiteral("Claude / Codex is cooling down after repeated failures.") + advice);
    EXPECT_EQ((AssistantCallBlock{Reason::manual, Pool::onDevice, at(9)}).errorDescription(), QStringLiteral("All AI calls are paused.") + advice);
    EXPECT_EQ((AssistantCallBlock{Reason::storage, Pool::external, at(9)}).errorDescription(),
              QStringLiteral("AI calls are paused because their safety ledger could not be saved or read.") + advice);
    EXPECT_EQ((AssistantCallBlock{Reason::busy, Pool::external, {}}).errorDescription(),
              QStringLiteral("Claude / Codex is already at its simultaneous-run limit.") + advice);

    const auto withTime = AssistantCallBlock{Reason::failures, Pool::external, at(9, 24)}.errorDescription(QLocale::c(), QTimeZone::utc());
    EXPECT_TRUE(withTime.contains(QStringLiteral("failures. One recovery attempt is allowed after "))) << withTime.toStdString();
    EXPECT_TRUE(withTime.contains(QStringLiteral("09:24:00."))) << withTime.toStdString();
    EXPECT_NE((AssistantCallBlock{Reason::rate, Pool::external, {}}), (AssistantCallBlock{Reason::rate, Pool::external, at(9)}));
}

TEST(AssistantCallPolicy, SeventhStartInTenMinutesWaitsForTheFirstToLeave)
{
    // The default external limit is 6 in ten minutes. Starts at 10:00 to 10:05 fill it, so the try
    // at 10:06 has to wait for the 10:00 start to turn ten minutes old.
    Ledger l;
    for (int m = 0; m < 6; ++m)
        ASSERT_TRUE(l.start(Pool::external, at(10, m)));
    const auto refused = l.start(Pool::external, at(10, 6));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), (AssistantCallBlock{Reason::rate, Pool::external, at(10, 10)}));
    EXPECT_EQ(refused.error().errorDescription(QLocale::c(), QTimeZone::utc()),
              QStringLiteral("Claude / Codex reached Pellmoor\u2019s local rolling run limit. Try again after 2 Mar 2026 10:10:00."
                             " See AI Assistant \u2192 Activity in Settings. Saved briefs remain available."));
    // A start exactly ten minutes old no longer counts, so the announced moment itself is already
    // late enough.
    EXPECT_TRUE(l.start(Pool::external, at(10, 10)));
    // The other pool has its own windows.
    EXPECT_TRUE(l.start(Pool::onDevice, at(10, 10)));
}

TEST(AssistantCallPolicy, FullDayWindowDominatesAndEveryOutcomeCounts)
{
    Ledger l;
    // Two calls in ten minutes and three in a day are allowed. The calls at 01:00, 10:00 and 10:02
    // fill both windows, and the later of the two release times is reported.
    l.policy.externalLimits = {2, 30, 3};
    l.fill(Pool::external, at(1), 1, 0);
    auto a = l.start(Pool::external, at(10));
    l.policy.finish(*a, Outcome::failed, at(10, 1));
    auto b = l.start(Pool::external, at(10, 2));
    l.policy.finish(*b, Outcome::cancelled, at(10, 3));
    const auto refused = l.policy.block(Pool::external, at(10, 4));
    ASSERT_TRUE(refused);
    // Ten-minute window lifts at 10:10, the day window at 01:00 tomorrow.
    EXPECT_EQ(refused->until, at(25));
    EXPECT_EQ(l.policy.count(Pool::external, 600, at(10, 4)), 2);
    EXPECT_EQ(l.policy.count(Pool::external, 86400, at(10, 4)), 3);
}

TEST(AssistantCallPolicy, ClockSetBackIsEvaluatedAtTheLatestObservedTime)
{
    Ledger l;
    // The call at 12:00 moves the ledger's latest observed time there. A question at 11:00 is
    // answered as if it were 12:00, so turning the clock back neither hides the call nor gives a
    // new record an earlier start.
    ASSERT_TRUE(l.start(Pool::external, at(12)));
    EXPECT_EQ(l.policy.count(Pool::external, 600, at(11)), 1);
    ASSERT_TRUE(l.start(Pool::external, at(11)));
    EXPECT_EQ(l.policy.records.back().started, at(12));
}

TEST(AssistantCallPolicy, ThreeFailuresInTenMinutesStopThePool)
{
    {
        // The three failures span eleven minutes, so the first has left the window when the third
        // arrives.
        AssistantCallPolicy p;
        p.reportFailure(Pool::external, at(9));
        p.reportFailure(Pool::external, at(9, 5));
        p.reportFailure(Pool::external, at(9, 11));
        EXPECT_TRUE(p.failureStops.empty());
    }
    // Now the span is nine minutes. The stop begins with the third failure, at 09:09, and lasts 15
    // minutes from there, to 09:24.
    AssistantCallPolicy p;
    p.reportFailure(Pool::external, at(9));
    p.reportFailure(Pool::external, at(9, 5));
    p.reportFailure(Pool::external, at(9, 9));
    EXPECT_EQ(p.block(Pool::external, at(9, 10)), (AssistantCallBlock{Reason::failures, Pool::external, at(9, 24)}));
    EXPECT_FALSE(p.block(Pool::onDevice, at(9, 10)));

    // After a stop one more failure is enough to extend it. 09:30 plus 45 minutes gives 10:15,
    // 11:00 plus two hours gives 13:00, and the third step shows that backoff stays at 2 and the
    // wait at two hours.
    struct Step {
        Instant failure;
        Instant until;
        std::int64_t backoff;
    } steps[] = {{at(9, 30), at(10, 15), 1}, {at(11), at(13), 2}, {at(14), at(16), 2}};
    for (const auto& s : steps) {
        p.reportFailure(Pool::external, s.failure);
        EXPECT_EQ(p.recovery(Pool::external).until, s.until);
        EXPECT_EQ(p.recovery(Pool::external).backoff, s.backoff);
    }
}

TEST(AssistantCallPolicy, RecoveryAllowsOneAttemptAndOnlyALaterStartLiftsTheStop)
{
    Ledger l;
    const auto early = l.start(Pool::external, at(8, 59));
    for (int m : {0, 1, 2})
        l.policy.reportFailure(Pool::external, at(9, m));
    ASSERT_EQ(l.policy.recovery(Pool::external).until, at(9, 17));
    // A call that began before the stop succeeds after the cool-down: still stopped.
    l.policy.finish(*early, Outcome::succeeded, at(9, 20));
    EXPECT_EQ(l.policy.failureStops.count(Pool::external), 1u);

    const auto attempt = l.start(Pool::external, at(9, 21));
    ASSERT_TRUE(attempt);
    // While the recovery attempt runs, a second call is turned away as busy, and the block carries
    // no time to try again.
    EXPECT_EQ(l.start(Pool::external, at(9, 22)).error(), (AssistantCallBlock{Reason::busy, Pool::external, {}}));
    l.policy.finish(*attempt, Outcome::succeeded, at(9, 23));
    EXPECT_TRUE(l.policy.failureStops.empty());
    EXPECT_TRUE(l.policy.failures.empty());
    // Success clears the stop, the collected failures and the backoff. The recoveries map stays
    // present but empty, which is not the same as the unset value of a fresh policy.
    ASSERT_TRUE(l.policy.recoveries);
    EXPECT_TRUE(l.policy.recoveries->empty());
}

TEST(AssistantCallPolicy, CancelledCallOfAStoppedPoolPushesTheCoolDown)
{
    // The cool-down becomes the later of its present end and 60 seconds after the cancellation:
    // 09:16:40 gives 09:17:40, later than 09:17, while 09:07 gives 09:08, which changes nothing.
    struct Case {
        Instant cancelAt;
        Instant until;
    } cases[] = {
        {at(9, 16, 40), at(9, 17, 40)}, // until was 20 s away
        {at(9, 7), at(9, 17)},          // ten minutes away: unchanged
    };
    for (const auto& c : cases) {
        Ledger l;
        const auto call = l.start(Pool::external, at(8, 59));
        for (int m : {0, 1, 2})
            l.policy.reportFailure(Pool::external, at(9, m));
        l.policy.finish(*call, Outcome::cancelled, c.cancelAt);
        EXPECT_EQ(l.policy.recovery(Pool::external).until, c.until);
    }
    // Cancelled in the recovery state: cooling again for 60 seconds.
    Ledger l;
    for (int m : {0, 1, 2})
        l.policy.reportFailure(Pool::external, at(9, m));
    const auto attempt = l.start(Pool::external, at(9, 20));
    l.policy.finish(*attempt, Outcome::cancelled, at(9, 21));
    EXPECT_EQ(l.policy.block(Pool::external, at(9, 21))->reason, Reason::failures);
    EXPECT_EQ(l.policy.block(Pool::external, at(9, 21))->until, at(9, 22));
}

TEST(AssistantCallPolicy, ResumeForgetsEarlierFailures)
{
    AssistantCallPolicy p;
    for (int m : {0, 1, 2})
        p.reportFailure(Pool::external, at(9, m));
    p.pause();
    EXPECT_EQ(p.block(Pool::onDevice, at(9, 3))->reason, Reason::manual);
    p.resume();
    // resume lifts the failure stop too, not only the pause, although the cool-down would have
    // lasted to 09:17.
    EXPECT_FALSE(p.block(Pool::external, at(9, 3)));
    // By 09:05 five failures would lie within ten minutes if the old three still counted. Only
    // those after resume do, so the third one comes at 09:06.
    p.reportFailure(Pool::external, at(9, 4));
    p.reportFailure(Pool::external, at(9, 5));
    EXPECT_TRUE(p.failureStops.empty());
    p.reportFailure(Pool::external, at(9, 6));
    EXPECT_EQ(p.failureStops.count(Pool::external), 1u);
}

TEST(AssistantCallPolicy, PermitsWaiveOnlyTheirWindows)
{
    // Both permits: an inconsistent request.
    {
        Ledger l;
        EXPECT_EQ(l.start(Pool::external, at(9), uuid(90), uuid(91)).error().reason, Reason::storage);
    }
    // A meeting permit on the device pool is never valid.
    {
        Ledger l;
        const auto token = *l.policy.reserveManualMeeting(at(9));
        EXPECT_EQ(l.start(Pool::onDevice, at(9), {}, token).error(), (AssistantCallBlock{Reason::rate, Pool::onDevice, at(9, 10)}));
    }
    // A meeting permit passes a full ten-minute window but not a full hour.
    {
        Ledger l;
        // Six calls within 50 seconds fill the ten-minute window, which the permit then waives at
        // the cost of one of its four uses. With these seven calls the hour limit of 7 is full,
        // and the refused call leaves the count at 3.
        l.fill(Pool::external, at(9), 6, 10);
        const auto token = **l.policy.reserveManualMeeting(at(9, 2));
        EXPECT_TRUE(l.start(Pool::external, at(9, 2), {}, token));
        EXPECT_EQ(l.policy.meetingAllowance->remaining, 3);
        l.policy.externalLimits.hour = 7;
        EXPECT_EQ(l.start(Pool::external, at(9, 3), {}, token).error().reason, Reason::rate);
        EXPECT_EQ(l.policy.meetingAllowance->remaining, 3);
    }
    // A morning permit passes every full window, but not a pause or a stop.
    {
        Ledger l;
        l.policy.externalLimits = {1, 1, 1};
        // Reserved before the windows are filled, because a reservation can itself be refused for
        // a full window.
        const auto token = *l.policy.reserveMorningRun(at(9));
        l.fill(Pool::external, at(9), 1, 0);
        EXPECT_TRUE(l.start(Pool::external, at(9, 1), token));
        l.policy.pause();
        EXPECT_EQ(l.start(Pool::external, at(9, 2), token).error().reason, Reason::manual);
        l.policy.resume();
        for (int m : {3, 4, 5})
            l.policy.reportFailure(Pool::external, at(9, m));
        EXPECT_EQ(l.start(Pool::external, at(9, 6), token).error().reason, Reason::failures);
    }
    // An invalid morning permit is no permit, and no refusal by itself.
    {
        Ledger l;
        EXPECT_TRUE(l.start(Pool::external, at(9), uuid(77)));
    }
}

TEST(AssistantCallPolicy, RefusedBeginSpendsNoPermit)
{
    // In both cases begin fails for a reason unrelated to the permit passed to it. Those checks
    // must come before the permit is charged, or a call that never ran would cost one use.
    struct Case {
        const char* name;
        bool fullLedger;
    } cases[] = {{"full ledger", true}, {"repeated id", false}};
    for (const auto& c : cases) {
        AssistantCallPolicy p;
        const auto meeting = **p.reserveManualMeeting(at(9));
        const auto morning = *p.reserveMorningRun(at(9));
        if (c.fullLedger) {
            p.localLimits = {1000, 5000, 10000};
            // The records are added directly, since 12000 calls are more than the highest daily
            // limit of 10000 lets through. Their ids start at 1000 and so stay clear of uuid(1).
            for (std::size_t i = 0; i < AssistantCallPolicy::maximumRecords; ++i)
                p.records.push_back({uuid(int(i) + 1000), Pool::onDevice, at(9), {}, Outcome::running});
        } else {
            ASSERT_TRUE(p.begin(Pool::external, at(9), uuid(1)));
        }
        const QUuid id = uuid(1);
        EXPECT_EQ(p.begin(Pool::external, at(9, 1), id, {}, meeting).error().reason, Reason::storage) << c.name;
        EXPECT_EQ(p.begin(Pool::external, at(9, 1), id, morning).error().reason, Reason::storage) << c.name;
        EXPECT_EQ(p.meetingAllowance->remaining, 4) << c.name;
        EXPECT_EQ(p.morningRunAllowance->remaining, 8) << c.name;
    }
}

TEST(AssistantCallPolicy, FinishIsOnceAndRefusalsStillAdvanceAndPrune)
{
    Ledger l;
    const auto id = *l.start(Pool::external, at(9));
    l.policy.finish(id, Outcome::running, at(9, 1));
    EXPECT_EQ(l.policy.records[0].outcome, Outcome::running);
    l.policy.finish(id, Outcome::succeeded, at(9, 2));
    // The second finish comes too late: the outcome, the end time of 09:02 and the empty failure
    // list stay as they are.
    l.policy.finish(id, Outcome::failed, at(9, 3));
    EXPECT_EQ(l.policy.records[0].outcome, Outcome::succeeded);
    EXPECT_EQ(l.policy.records[0].finished, at(9, 2));
    EXPECT_TRUE(l.policy.failures.empty());

    l.policy.pause();
    // This is 24 hours after the call. Though the pause refuses the start, begin still moves the
    // observed time forward and drops the record that has left the day window.
    EXPECT_FALSE(l.start(Pool::external, at(33)));
    EXPECT_EQ(l.policy.lastObserved, at(33));
    EXPECT_TRUE(l.policy.records.empty());
}

TEST(AssistantCallAllowances, ManualMeeting)
{
    Ledger l;
    l.fill(Pool::external, at(9), 6, 10);
    const auto first = l.policy.reserveManualMeeting(at(9, 2));
    ASSERT_TRUE(first);
    ASSERT_TRUE(*first);
    // No refusal, but no permit either: the result holds an empty optional while the allowance
    // from 09:02 is less than ten minutes old. At 09:12 a new one is issued.
    EXPECT_EQ(*l.policy.reserveManualMeeting(at(9, 7)), std::nullopt);
    const auto third = l.policy.reserveManualMeeting(at(9, 12));
    ASSERT_TRUE(third && *third);
    EXPECT_NE(**third, **first);

    l.policy.externalLimits.hour = 6;
    EXPECT_EQ(l.policy.reserveManualMeeting(at(9, 30)).error().reason, Reason::rate);
    // The hour limit is still used up, so the next two answers also show precedence: a pause and a
    // failure stop are each reported before the rate.
    l.policy.pause();
    EXPECT_EQ(l.policy.reserveManualMeeting(at(9, 30)).error().reason, Reason::manual);
    l.policy.resume();
    for (int m : {31, 32, 33})
        l.policy.reportFailure(Pool::external, at(9, m));
    EXPECT_EQ(l.policy.reserveManualMeeting(at(9, 34)).error().reason, Reason::failures);
}

TEST(AssistantCallAllowances, MorningOfTheDay)
{
    const QTimeZone berlin("Europe/Berlin");
    // 07:00 in Berlin (UTC+1 in March) is 06:00 UTC.
    Ledger l;
    // The six calls keep the ten-minute window full until 06:05. An ordinary morning reservation
    // at 06:00 is refused for that, whereas the empty-morning one is granted.
    l.fill(Pool::external, at(5, 55), 6, 10);
    EXPECT_EQ(l.policy.reserveMorningRun(at(6)).error().reason, Reason::rate);
    const auto token = **l.policy.reserveEmptyMorning(at(6), berlin, false);
    // The allowance lasts one hour. The day ends at midnight in Berlin, which is 23:00 UTC.
    EXPECT_EQ(l.policy.morningAllowance->expires, at(7));
    EXPECT_EQ(l.policy.morningAllowance->dayEnd, at(23));
    EXPECT_EQ(*l.policy.reserveEmptyMorning(at(6, 5), berlin, false), std::nullopt);
    // Manual recovery: the same token while unused, then one fresh allowance.
    EXPECT_EQ(**l.policy.reserveEmptyMorning(at(6, 5), berlin, true), token);
    ASSERT_TRUE(l.start(Pool::external, at(6, 6), token));
    const auto fresh = **l.policy.reserveEmptyMorning(at(6, 7), berlin, true);
    EXPECT_NE(fresh, token);
    EXPECT_EQ(**l.policy.reserveEmptyMorning(at(6, 8), berlin, true), fresh);
    ASSERT_TRUE(l.start(Pool::external, at(6, 9), fresh));
    // Both the first and the fresh allowance have been used, so even a manual request gets nothing
    // more that day.
    EXPECT_EQ(*l.policy.reserveEmptyMorning(at(6, 10), berlin, true), std::nullopt);
    // After midnight in the zone: a new day, a new allowance.
    const auto next = l.policy.reserveEmptyMorning(at(23), berlin, false);
    ASSERT_TRUE(next && *next);

    AssistantCallPolicy late;
    // One hour from 22:30 would be 23:30, past the Berlin midnight, so the expiry is cut to the
    // end of the day.
    ASSERT_TRUE(late.reserveEmptyMorning(at(22, 30), berlin, false));
    EXPECT_EQ(late.morningAllowance->expires, at(23));
}

TEST(AssistantCallPolicyStorage, FreshPolicyRoundTripsWithoutOptionalKeys)
{
    const AssistantCallPolicy fresh;
    const auto text = json::encode(fresh);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text,
              R"({"schemaVersion":1,"externalLimits":{"tenMinutes":6,"hour":30,"day":80},"localLimits":{"tenMinutes":120,"hour":600,"day":2000},)"
              R"("paused":false,"failureStops":[],"records":[],"lastObserved":-63114076800.0,"failuresAcknowledgedAt":-63114076800.0,"failures":[]})");
    const auto back = json::decode<AssistantCallPolicy>(*text);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, fresh);
    EXPECT_TRUE(back->valid());
}

TEST(AssistantCallPolicyStorage, RecordsAndRecoveriesForm)
{
    Ledger l;
    const auto a = *l.start(Pool::external, at(9));
    std::ignore = l.start(Pool::external, at(9, 1));
    l.policy.finish(a, Outcome::succeeded, at(9, 2));
    // recoveries is stored as a flat list in which a pool name is followed by its value, so this
    // single entry gives two elements.
    l.policy.recoveries = std::map<Pool, AssistantCallPolicy::Recovery>{{Pool::external, {at(10), 1}}};
    const auto value = json::toValue(l.policy);
    EXPECT_TRUE(value["records"][0].contains("finished"));
    EXPECT_FALSE(value["records"][1].contains("finished"));
    ASSERT_EQ(value["recoveries"].size(), 2u);
    EXPECT_EQ(value["recoveries"][0], "external");
    EXPECT_EQ(value["recoveries"][1]["backoff"], 1);
    EXPECT_EQ(*json::fromValue<AssistantCallPolicy>(value), l.policy);

    auto withoutPaused = value;
    withoutPaused.erase("paused");
    EXPECT_FALSE(json::fromValue<AssistantCallPolicy>(withoutPaused));
    auto oddRecoveries = value;
    // A pool name without a value after it makes the list odd, and the whole document is refused.
    oddRecoveries["recoveries"].push_back("onDevice");
    EXPECT_FALSE(json::fromValue<AssistantCallPolicy>(oddRecoveries));
    auto withoutRecoveries = value;
    withoutRecoveries.erase("recoveries");
    EXPECT_EQ(json::fromValue<AssistantCallPolicy>(withoutRecoveries)->recoveries, std::nullopt);
}

TEST(AssistantCallPolicyStorage, Validity)
{
    using Policy = AssistantCallPolicy;
    const auto many = [](std::size_t n, bool repeat) {
        std::vector<Policy::Record> records;
        for (std::size_t i = 0; i < n; ++i)
            records.push_back({uuid(repeat ? 1 : int(i)), Pool::external, at(9), at(9), Outcome::succeeded});
        return records;
    };
    struct Case {
        const char* name;
        void (*change)(Policy&);
        bool valid;
    } cases[] = {
        {"fresh", [](Policy&) {}, true},
        {"schema 2", [](Policy& p) { p.schemaVersion = 2; }, false},
        {"zero limit", [](Policy& p) { p.localLimits.hour = 0; }, false},
        {"meeting remaining 5", [](Policy& p) { p.meetingAllowance = Policy::MeetingAllowance{uuid(1), at(9), 5}; }, false},
        {"morning expires after day end", [](Policy& p) { p.morningAllowance = Policy::MorningAllowance{uuid(1), at(9), at(10), 8}; }, false},
        {"backoff 3", [](Policy& p) { p.recoveries = std::map<Pool, Policy::Recovery>{{Pool::onDevice, {at(9), 3}}}; }, false},
        {"infinite until", [](Policy& p) { p.recoveries = std::map<Pool, Policy::Recovery>{{Pool::onDevice, {Instant{INFINITY}, 0}}}; }, false},
    };
    for (const auto& c : cases) {
        Policy p;
        c.change(p);
        EXPECT_EQ(p.valid(), c.valid) << c.name;
    }
    Policy full;
    // Exactly 12000 records is valid but leaves no room, so begin refuses with a storage block;
    // one more makes the policy invalid. The records are only a minute old at that point, so none
    // has left the day window.
    full.records = many(12000, false);
    EXPECT_TRUE(full.valid());
    EXPECT_EQ(full.begin(Pool::onDevice, at(9, 1), uuid(99999)).error().reason, Reason::storage);
    full.records = many(12001, false);
    EXPECT_FALSE(full.valid());
    full.records = many(2, true);
    EXPECT_FALSE(full.valid());
}

TEST(AssistantCallPolicyStorage, RestartInterruptsRunningCalls)
{
    Ledger l;
    const auto done = *l.start(Pool::external, at(9));
    l.policy.finish(done, Outcome::succeeded, at(9, 1));
    std::ignore = l.start(Pool::external, at(9, 2));
    std::ignore = l.start(Pool::onDevice, at(9, 3));
    // The restart time becomes the end of each running call in either pool, while the finished one
    // keeps its outcome and its end at 09:01.
    l.policy.recoverAfterRestart(at(11));
    EXPECT_EQ(l.policy.records[0].outcome, Outcome::succeeded);
    EXPECT_EQ(l.policy.records[0].finished, at(9, 1));
    for (int i : {1, 2}) {
        EXPECT_EQ(l.policy.records[std::size_t(i)].outcome, Outcome::interrupted);
        EXPECT_EQ(l.policy.records[std::size_t(i)].finished, at(11));
    }
    // Nothing is running any more, so a second recovery at a later time has to leave the policy
    // unchanged.
    const auto before = l.policy;
    l.policy.recoverAfterRestart(at(12));
    EXPECT_EQ(l.policy, before);
}
