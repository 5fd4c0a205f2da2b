/*
 * Tests the guard that AI calls must pass and that keeps their ledger in storage. Constructing a
 * guard reads the stored document or writes an initial one; begin then has to save a running
 * record before it allows the call, and finish closes it. A document that cannot be accepted
 * blocks both pools until reset. Storage and clock live outside the guard, so a test restarts by
 * building a new guard over the same pair and moves time by hand between calls.
 */
#include "DomainModel/PrepAssistant.h"
#include "PreparationContract/AssistantCallGuard.h"
#include "Support/JsonUuid.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

using Pool = AssistantCallPool;
using Reason = AssistantCallBlock::Reason;
using Outcome = AssistantCallPolicy::Outcome;

constexpr Instant start{794134800}; // 2026-03-02 09:00:00 UTC

// A clock the test moves forward by hand.
class SteppedClock final : public Clock {
public:
    Instant now() const override { return m_now; }
    // The guard works with this same clock object, so advancing it after the guard is built
    // changes what the guard sees; set can also move it backwards.
    void advance(double seconds) { m_now += seconds; }
    void set(Instant instant) { m_now = instant; }

private:
    Instant m_now = start;
};

QUuid uuid(int n) { return QUuid(uint(n), 0, 0, 0, 0, 0, 0, 0, 0, 0, 2); }

const QString storageSentence = QStringLiteral(
    "AI calls are paused because their safety ledger could not be saved or read. See AI Assistant \u2192 Activity in Settings. Saved briefs remain available.");

// Makes one change to an otherwise valid default policy, so a test knows what the guard is
// reacting to. The change is a plain function pointer, so the lambdas passed in cannot capture and
// rely on constants such as start.
QByteArray document(void (*change)(json::Value&))
{
    auto value = json::toValue(AssistantCallPolicy{});
    change(value);
    return QByteArray::fromStdString(*json::serialize(value));
}

} // namespace

TEST(AssistantCallGuard, FreshStartWritesTheInitialDocument)
{
    InMemoryAssistantCallGuardStorage storage;
    SteppedClock clock;
    AssistantCallGuard guard(storage, clock);
    ASSERT_TRUE(guard.trusted());
    ASSERT_TRUE(storage.bytes);
    EXPECT_EQ(*storage.bytes,
              R"({"schemaVersion":1,"externalLimits":{"tenMinutes":6,"hour":30,"day":80},"localLimits":{"tenMinutes":120,"hour":600,"day":2000},)"
              R"("paused":false,"failureStops":[],"records":[],"lastObserved":-63114076800.0,"failuresAcknowledgedAt":-63114076800.0,"failures":[]})");
    EXPECT_EQ(AssistantCallGuardStorage::fileName, "assistant-call-guard.json");
}

TEST(AssistantCallGuard, UntrustedDocumentRefusesEveryCallUntilReset)
{
    // Each document breaks one rule. 12001 records is one more than the policy accepts, and the
    // last one claims an observation 400 days ahead of the clock, whereas one hour ahead is
    // accepted in the next test.
    struct Case {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"future schema", document([](json::Value& v) { v["schemaVersion"] = 2; })},
        {"zero limits", document([](json::Value& v) { v["externalLimits"]["tenMinutes"] = 0; })},
        {"12001 records", document([](json::Value& v) {
             for (int i = 0; i < 12001; ++i)
                 v["records"].push_back({{"id", json::toValue(uuid(i))}, {"pool", "onDevice"}, {"started", 0.0}, {"outcome", "succeeded"}});
         })},
        {"duplicate ids", document([](json::Value& v) {
             for (int i = 0; i < 2; ++i)
                 v["records"].push_back({{"id", json::toValue(uuid(7))}, {"pool", "external"}, {"started", 0.0}, {"outcome", "failed"}});
         })},
        {"missing key", document([](json::Value& v) { v.erase("paused"); })},
        {"not JSON", QByteArray("{\"schemaVersion\":1,")},
        {"observed far ahead", document([](json::Value& v) { v["lastObserved"] = start.secondsSinceReferenceDate + 86400 * 400; })},
    };
    for (const auto& c : cases) {
        InMemoryAssistantCallGuardStorage storage;
        storage.bytes = c.bytes;
        SteppedClock clock;
        AssistantCallGuard guard(storage, clock);
        EXPECT_FALSE(guard.trusted()) << c.name;
        for (const auto pool : {Pool::external, Pool::onDevice}) {
            const auto refused = guard.begin(pool, uuid(1));
            ASSERT_FALSE(refused) << c.name;
            EXPECT_EQ(refused.error().errorDescription(), storageSentence) << c.name;
        }
        EXPECT_FALSE(guard.reserveMorningRun()) << c.name;
        EXPECT_EQ(storage.bytes, c.bytes) << c.name << ": an untrusted document is left for the user to see";

        ASSERT_TRUE(guard.reset()) << c.name;
        EXPECT_TRUE(guard.begin(Pool::external, uuid(1))) << c.name;
    }
}

TEST(AssistantCallGuard, ObservedTimeWithinADayAheadIsKept)
{
    InMemoryAssistantCallGuardStorage storage;
    storage.bytes = document([](json::Value& v) { v["lastObserved"] = start.secondsSinceReferenceDate + 3600; });
    SteppedClock clock;
    AssistantCallGuard guard(storage, clock);
    ASSERT_TRUE(guard.trusted());
    EXPECT_EQ(guard.policy()->lastObserved, start + 3600);
}

TEST(AssistantCallGuard, ResetKeepsValidStoredLimits)
{
    InMemoryAssistantCallGuardStorage storage;
    // Schema version 2 makes the document as a whole unacceptable, yet its limits are valid by
    // themselves and are carried over into the new policy.
    storage.bytes = document([](json::Value& v) {
        v["schemaVersion"] = 2;
        v["externalLimits"] = {{"tenMinutes", 2}, {"hour", 3}, {"day", 4}};
    });
    SteppedClock clock;
    AssistantCallGuard guard(storage, clock);
    ASSERT_TRUE(guard.reset());
    EXPECT_EQ(guard.policy()->externalLimits, (AssistantCallLimits{2, 3, 4}));
}

TEST(AssistantCallGuard, InterruptedRunIsRecordedAtTheNextStart)
{
    InMemoryAssistantCallGuardStorage storage;
    SteppedClock clock;
    {
        // The guard is destroyed with the call still running, which leaves the stored record as an
        // abrupt end of the program would.
        AssistantCallGuard guard(storage, clock);
        ASSERT_TRUE(guard.begin(Pool::external, uuid(1)));
    }
    clock.advance(120);
    AssistantCallGuard restarted(storage, clock);
    ASSERT_TRUE(restarted.trusted());
    const auto& record = restarted.policy()->records.at(0);
    EXPECT_EQ(record.outcome, Outcome::interrupted);
    EXPECT_EQ(record.finished, start + 120);
    EXPECT_EQ(json::decode<AssistantCallPolicy>(storage.bytes->toStdString())->records.at(0).outcome, Outcome::interrupted);
}

TEST(AssistantCallGuard, AStartBesideAnotherWriterKeepsItsCallsAndAReloadSeesThem)
{
    InMemoryAssistantCallGuardStorage storage;
    SteppedClock clock;
    AssistantCallGuard first(storage, clock);
    // With keep, a running record is left alone, since another guard may still own the call; the
    // default, seen in the previous test, marks it interrupted.
    AssistantCallGuard second(storage, clock, AssistantCallGuard::LeftRunning::keep);
    ASSERT_TRUE(first.begin(Pool::external, uuid(1)));
    EXPECT_TRUE(second.policy()->records.empty()) << "what it read at its start";

    ASSERT_TRUE(second.reload());
    ASSERT_EQ(second.policy()->records.size(), 1u);
    EXPECT_EQ(second.policy()->records[0].outcome, Outcome::running);
    // After the reload the second guard knows the first one's call, so the document it writes now
    // holds both.
    ASSERT_TRUE(second.begin(Pool::external, uuid(2)));
    EXPECT_EQ(json::decode<AssistantCallPolicy>(storage.bytes->toStdString())->records.size(), 2u);

    storage.bytes = "not json";
    EXPECT_FALSE(second.reload());
    EXPECT_FALSE(second.trusted());
}

TEST(AssistantCallGuard, FailureStopsAndCoolDownsSurviveARestart)
{
    InMemoryAssistantCallGuardStorage storage;
    SteppedClock clock;
    auto guard = std::make_unique<AssistantCallGuard>(storage, clock);
    int next = 1;
    // One failed call lasting 30 seconds. With the pause of 60 seconds below, the failures come 90
    // seconds apart, well inside ten minutes. A failed ASSERT leaves only this lambda, not the
    // test.
    const auto failCall = [&] {
        const auto id = guard->begin(Pool::external, uuid(next++));
        ASSERT_TRUE(id);
        clock.advance(30);
        ASSERT_TRUE(guard->finish(*id, Outcome::failed));
    };
    for (int i = 0; i < 3; ++i) {
        failCall();
        clock.advance(60);
    }
    // The third failure came at 09:04:30: cooling for 900 seconds.
    const Instant third = start + 2 * 90 + 30;
    // The third failure lies 210 seconds after start, so the cool-down ends 1110 seconds after
    // start.
    EXPECT_EQ(guard->block(Pool::external), (AssistantCallBlock{Reason::failures, Pool::external, third + 900}));

    // The cool-downs grow from 900 to 2700 and then 7200 seconds, where they stay.
    struct Step {
        double coolDown;
    } steps[] = {{2700}, {7200}, {7200}};
    Instant lastFailure = third;
    for (const auto& s : steps) {
        // A restart in the middle of the cool-down keeps it.
        guard.reset();
        // The reset just above belongs to unique_ptr and destroys the guard object; it is not
        // AssistantCallGuard::reset, and the ledger in storage stays as it is.
        guard = std::make_unique<AssistantCallGuard>(storage, clock);
        EXPECT_EQ(guard->block(Pool::external)->reason, Reason::failures);
        EXPECT_EQ(guard->begin(Pool::external, uuid(next++)).error().reason, Reason::failures);
        // The attempt is allowed at exactly the until moment; otherwise the assertion on begin
        // inside failCall would fail.
        clock.set(guard->policy()->recovery(Pool::external).until);
        // The one recovery attempt fails: a longer cool-down.
        failCall();
        lastFailure = clock.now();
        EXPECT_EQ(guard->block(Pool::external)->until, lastFailure + s.coolDown);
    }
    // A successful attempt after the cool-down reopens the pool.
    clock.set(lastFailure + 7200);
    const auto attempt = guard->begin(Pool::external, uuid(next++));
    ASSERT_TRUE(attempt);
    ASSERT_TRUE(guard->finish(*attempt, Outcome::succeeded));
    guard.reset();
    guard = std::make_unique<AssistantCallGuard>(storage, clock);
    EXPECT_EQ(guard->block(Pool::external), std::nullopt);
}

TEST(AssistantCallGuard, UnsavedCallIsRefusedAndNotCounted)
{
    InMemoryAssistantCallGuardStorage storage;
    SteppedClock clock;
    AssistantCallGuard guard(storage, clock);
    // Set only after the guard was built, so the guard is trusted and it is the write of this one
    // call that fails.
    storage.failWrites = true;
    EXPECT_EQ(guard.begin(Pool::external, uuid(1)).error().reason, Reason::storage);
    EXPECT_TRUE(guard.policy()->records.empty());
    storage.failWrites = false;
    // A repeated id would be refused, so success here also shows that the failed attempt left no
    // trace.
    EXPECT_TRUE(guard.begin(Pool::external, uuid(1)));

    InMemoryAssistantCallGuardStorage unreadable;
    unreadable.failReads = true;
    AssistantCallGuard blind(unreadable, clock);
    EXPECT_EQ(blind.block(Pool::onDevice)->reason, Reason::storage);
}

TEST(AssistantCallGuard, ClockThatRanAheadAndCameBackIsNotTrusted)
{
    InMemoryAssistantCallGuardStorage storage;
    SteppedClock clock;
    AssistantCallGuard guard(storage, clock);
    // Six calls use up the default ten-minute limit at a time three days ahead and leave that time
    // as the latest one observed. Once the clock returns, the lead is too large to accept.
    clock.advance(3 * 86400);
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(guard.begin(Pool::external, uuid(i)));
    clock.set(start);
    // Without the check every call would wait for the future window.
    EXPECT_EQ(guard.block(Pool::external)->reason, Reason::storage);
    EXPECT_FALSE(guard.trusted());
    ASSERT_TRUE(guard.reset());
    EXPECT_TRUE(guard.begin(Pool::external, uuid(100)));
}

TEST(AssistantCallGuard, OnDeviceModelIsUnavailableButReadable)
{
    EXPECT_FALSE(isAvailable(Pool::onDevice));
    EXPECT_TRUE(isAvailable(Pool::external));
    EXPECT_FALSE(isAvailable(PrepAssistant::apple));
    EXPECT_TRUE(isAvailable(PrepAssistant::claude));
    // The raw name must still be understood, since a stored ledger can hold on-device records.
    EXPECT_EQ(enumFromRaw<Pool>("onDevice"), Pool::onDevice);
}
