/*
 * Checks the record that a profile's morning runs share: the run in progress, the last failure,
 * the day's automatic attempt, the prompt versions and the saved publications. The first tests
 * cover the changes that may be refused, and compare the whole ledger before and after to show
 * that a refusal alters nothing. The later ones cover the stored JSON: which members are written,
 * in what order, and which must be present for a ledger to be read back.
 */
#include "MorningBrief/MorningLedger.h"

#include "Support/JsonUuid.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

// This is 08:00 UTC on 5 January 2026, or 09:00 in Berlin, so it falls on the day used by the run
// and the attempts below.
const Instant ledgerNow = Instant::fromUnixSeconds(1767600000);

MorningCandidate::Run ledgerRunWithToken(const QString& token)
{
    auto run = MorningCandidate::Run::make("A1B2C3D4-0000-4000-8000-000000000001", "2026-01-05", "Europe/Berlin",
                                           MorningPromptVersion::make("Be brief.", ledgerNow, false), ledgerNow);
    // Replaces the token from make() with a known one, so that a test can present the matching
    // token or a different one.
    run.generation_token = token;
    return run;
}

MorningRunFailure ledgerFailureAt(Instant date, const QString& code = "SYNTHESIS_FAILED")
{
    // Two failures built with the same date and code are equal, which lets the tests compare a
    // whole failure instead of its fields.
    return MorningRunFailure{.date = date, .stage = "synthesis", .provider = BriefWriter::claude, .summary = "The assistant stopped.", .code = code};
}

MorningAutomaticAttempt ledgerAttemptOf(int count, bool stopped = false)
{
    auto attempt = MorningAutomaticAttempt::make("2026-01-05|Europe/Berlin", count, ledgerNow);
    attempt.stopped = stopped;
    return attempt;
}

} // namespace

// A failure is accepted in two situations: its token matches the run in progress, or there is
// neither a token nor a run. This keeps a late report from an earlier run from being attached to
// the current one.
TEST(MorningLedger, AFailureIsRecordedOnlyForTheStateItBelongsTo)
{
    const QString token = "5E1A7C20-0000-4000-8000-00000000000A";
    struct Case {
        const char* name;
        bool runInProgress;
        std::optional<QString> token;
        bool recorded;
    } cases[] = {
        {"the run's own token", true, token, true},
        {"another run's token", true, QString("5E1A7C20-0000-4000-8000-00000000000B"), false},
        {"a token while no run is in progress", false, token, false},
        {"no token while a run is in progress", true, std::nullopt, false},
        {"no token and no run", false, std::nullopt, true},
    };
    for (const auto& c : cases) {
        MorningLedger ledger;
        if (c.runInProgress)
            ledger.run = ledgerRunWithToken(token);
        // Copied before the call, so that a refused failure can be shown to leave every compared
        // member as it was. An accepted one must still leave the run in place.
        const auto before = ledger;
        EXPECT_EQ(ledger.recordFailure(ledgerFailureAt(ledgerNow), c.token), c.recorded) << c.name;
        if (c.recorded) {
            EXPECT_EQ(ledger.lastFailure, ledgerFailureAt(ledgerNow)) << c.name;
            EXPECT_EQ(ledger.run, before.run) << c.name << ": the run stays";
        } else {
            EXPECT_EQ(ledger, before) << c.name;
        }
    }
}

TEST(MorningLedger, AnOlderFailureNeverReplacesANewerOneButAnEquallyDatedOneDoes)
{
    MorningLedger ledger;
    ASSERT_TRUE(ledger.recordFailure(ledgerFailureAt(ledgerNow, "FIRST"), std::nullopt));
    // The older date is refused and "FIRST" stays. Below, an equal date is accepted, so of two
    // failures at the same moment the one recorded last is kept.
    EXPECT_FALSE(ledger.recordFailure(ledgerFailureAt(ledgerNow - 1, "OLDER"), std::nullopt));
    EXPECT_EQ(ledger.lastFailure->code, "FIRST");
    EXPECT_TRUE(ledger.recordFailure(ledgerFailureAt(ledgerNow, "SAME_MOMENT"), std::nullopt));
    EXPECT_EQ(ledger.lastFailure->code, "SAME_MOMENT");
}

// Interrupting releases the day's reservation and takes one off the count, so the broken attempt
// is not charged: 3 becomes 2, and 1 leaves no attempt at all.
TEST(MorningLedger, AnInterruptedAttemptIsGivenBackOneCountLowerUnderANewId)
{
    {
        // The two members come from separate calls to the helper. Only their day has to agree for
        // the attempt to count as the reserved one.
        MorningLedger ledger{.automaticAttempt = ledgerAttemptOf(1).day, .automaticRetry = ledgerAttemptOf(1)};
        EXPECT_TRUE(ledger.interruptAutomatic(ledger.automaticRetry->id));
        EXPECT_FALSE(ledger.automaticRetry) << "a first attempt leaves nothing";
        EXPECT_FALSE(ledger.automaticAttempt) << "the day is due again";
    }
    {
        const auto third = ledgerAttemptOf(3);
        MorningLedger ledger{.automaticAttempt = third.day, .automaticRetry = third};
        EXPECT_TRUE(ledger.interruptAutomatic(third.id));
        ASSERT_TRUE(ledger.automaticRetry);
        EXPECT_EQ(ledger.automaticRetry->count, 2);
        // With a new id, the interrupted attempt's old id no longer names the one that is waiting.
        // The day and the retry time carry over unchanged.
        EXPECT_NE(ledger.automaticRetry->id, third.id);
        EXPECT_EQ(ledger.automaticRetry->day, third.day);
        EXPECT_EQ(ledger.automaticRetry->retryAfter, third.retryAfter);
        EXPECT_FALSE(ledger.automaticRetry->stopped);
        EXPECT_FALSE(ledger.automaticAttempt);
    }
}

// An interruption needs four things: a waiting attempt, its exact id, an attempt that is not
// stopped, and a reserved day equal to the attempt's day. Each row breaks one of them.
TEST(MorningLedger, AnAttemptThatIsNotTheDaysReservedOneIsLeftAlone)
{
    const auto second = ledgerAttemptOf(2);
    struct Case {
        const char* name;
        MorningLedger ledger;
        QUuid id;
    } cases[] = {
        {"no attempt", {.automaticAttempt = second.day}, second.id},
        {"another attempt's id", {.automaticAttempt = second.day, .automaticRetry = second}, QUuid::createUuid()},
        {"a stopped attempt", {.automaticAttempt = second.day, .automaticRetry = ledgerAttemptOf(2, true)}, {}},
        {"no reserved day", {.automaticRetry = second}, second.id},
        {"another day reserved", {.automaticAttempt = QString("2026-01-06|Europe/Berlin"), .automaticRetry = second}, second.id},
    };
    for (auto& c : cases) {
        auto ledger = c.ledger;
        // A null id in a row stands for the attempt's own id, which the row cannot name because it
        // builds that attempt in place. Such a row must have an attempt, since it is dereferenced
        // here.
        const auto id = c.id.isNull() ? ledger.automaticRetry->id : c.id;
        EXPECT_FALSE(ledger.interruptAutomatic(id)) << c.name;
        EXPECT_EQ(ledger, c.ledger) << c.name;
    }
}

TEST(MorningLedger, TheCurrentPromptIsTheLastVersion)
{
    MorningLedger ledger;
    EXPECT_FALSE(ledger.prompt());
    for (const char* text : {"one", "two", "three"})
        ledger.prompts.push_back(MorningPromptVersion::make(text, ledgerNow, false));
    // New versions are appended, so the current prompt depends on list order; all three here have
    // the same date. An empty list gives no prompt.
    EXPECT_EQ(ledger.prompt(), ledger.prompts[2]);
}

TEST(MorningLedger, ANewLedgerIsVersionOneWithNothingInIt)
{
    const MorningLedger ledger;
    EXPECT_EQ(ledger.version, 1);
    EXPECT_EQ(ledger.revision, 0);
    // The two lists are written even when empty, while unset optional members are left out and not
    // written as null.
    EXPECT_EQ(*json::encode(ledger), R"({"version":1,"revision":0,"publications":[],"promptIDs":[]})");
}

// Of the fifteen members set here, activeClaims, coverage and prompts are not written. For prompts
// the stored JSON keeps just promptIDs, so a ledger read back has ids without the versions
// themselves.
TEST(MorningLedger, ItsJsonHasTwelveKeysAndLeavesTheFilledInListsOut)
{
    const auto prompt = MorningPromptVersion::make("Be brief.", ledgerNow, true);
    const auto attempt = ledgerAttemptOf(2);
    const MorningLedger ledger{
        .version = 1,
        .revision = 7,
        .latest = QUuid::createUuid(),
        .publications = {QUuid::createUuid(), QUuid::createUuid()},
        .legacyIDs = std::vector<QUuid>{QUuid::createUuid()},
        .activeClaims = {MorningCandidate::Claim{.claim_id = "c1", .revision_id = "r1", .revision = 1, .lifecycle = "active"}},
        .coverage = {MorningCandidate::Coverage{.system = "slack", .account_scope = "work", .scope = "channels", .status = "complete"}},
        .promptIDs = {prompt.id},
        .prompts = {prompt},
        .run = ledgerRunWithToken("5E1A7C20-0000-4000-8000-00000000000A"),
        .unread = QUuid::createUuid(),
        .notified = QUuid::createUuid(),
        .automaticAttempt = attempt.day,
        .automaticRetry = attempt,
        .lastFailure = ledgerFailureAt(ledgerNow),
    };
    const auto value = json::toValue(ledger);
    std::vector<std::string> keys;
    for (const auto& [key, member] : value.items())
        keys.push_back(key);
    // The comparison includes the order of the keys, so moving a member in the written form fails
    // here even if the set of keys is unchanged.
    EXPECT_EQ(keys, (std::vector<std::string>{"version", "revision", "latest", "publications", "legacyIDs", "promptIDs", "run", "unread",
                                              "notified", "automaticAttempt", "automaticRetry", "lastFailure"}));
    EXPECT_EQ(value["latest"], uuidText(*ledger.latest).toStdString());
    EXPECT_EQ(value["run"]["generation_token"], "5E1A7C20-0000-4000-8000-00000000000A");

    // A round trip must return everything except the three unwritten lists, so those are emptied
    // in the expected copy before comparing.
    auto expected = ledger;
    expected.activeClaims.clear();
    expected.coverage.clear();
    expected.prompts.clear();
    EXPECT_EQ(*json::decode<MorningLedger>(*json::encode(ledger)), expected);
}

TEST(MorningLedger, ReadingNeedsItsFourListsAndCountsButNothingElse)
{
    // One optional member is set so that there is something to remove further down. The others are
    // unset and already absent from this value.
    const auto full = json::toValue(MorningLedger{.lastFailure = ledgerFailureAt(ledgerNow)});
    for (const char* key : {"version", "revision", "publications", "promptIDs"}) {
        auto without = full;
        without.erase(key);
        const auto read = json::fromValue<MorningLedger>(without);
        ASSERT_FALSE(read) << key;
        EXPECT_EQ(read.error().kind, json::DecodeError::Kind::MissingKey) << key;
    }
    auto withoutFailure = full;
    withoutFailure.erase("lastFailure");
    const auto read = json::fromValue<MorningLedger>(withoutFailure);
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->lastFailure);

    auto otherVersion = full;
    // Reading accepts a version other than 1 and reports it as it stands, so a successful read
    // does not by itself mean that the version is the expected one.
    otherVersion["version"] = 2;
    EXPECT_EQ(json::fromValue<MorningLedger>(otherVersion)->version, 2) << "the store tests the version";
}
