/*
 * Checks the record kept for one automatic attempt: make() derives the retry time from the
 * attempt's count and start, permitsRetry() decides from that record, and the JSON form must carry
 * it over without loss. The tests share one day key and one start time, so an expected time is
 * that start plus a delay in seconds. A day key joins a date and a zone, and both parts count when
 * a retry is asked for.
 */
#include "MorningBrief/MorningAutomaticAttempt.h"

#include "Support/JsonUuid.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

const QString attemptDay = QStringLiteral("2026-03-09|Europe/Berlin");
// This is 07:00 UTC, 08:00 in Berlin, so the start falls on the date in attemptDay.
const Instant attemptStarted = Instant::fromUnixSeconds(1773039600);

} // namespace

TEST(MorningAutomaticAttempt, TheFirstRetryWaitsFifteenMinutesAndLaterOnesFortyFive)
{
    struct Case {
        int count;
        double delay;
    };
    for (const Case& c : {Case{1, 900}, Case{2, 2700}, Case{3, 2700}}) {
        const auto attempt = MorningAutomaticAttempt::make(attemptDay, c.count, attemptStarted);
        EXPECT_EQ(attempt.retryAfter, attemptStarted + c.delay) << c.count;
        EXPECT_EQ(attempt.day, attemptDay);
        EXPECT_EQ(attempt.count, c.count);
        EXPECT_FALSE(attempt.stopped);
        EXPECT_FALSE(attempt.id.isNull());
    }
    // Equal inputs still give two ids, so the id tells apart attempts that match in day, count and
    // start.
    EXPECT_NE(MorningAutomaticAttempt::make(attemptDay, 1, attemptStarted).id, MorningAutomaticAttempt::make(attemptDay, 1, attemptStarted).id);
}

TEST(MorningAutomaticAttempt, ARetryIsPermittedFromItsSecondOnForTheFirstTwoAttemptsOfTheSameDay)
{
    const auto first = MorningAutomaticAttempt::make(attemptDay, 1, attemptStarted);
    auto stopped = first;
    stopped.stopped = true;
    struct Case {
        const char* name;
        MorningAutomaticAttempt attempt;
        QString day;
        Instant now;
        bool permits;
    };
    // The third attempt is asked at its own retryAfter, so its count alone refuses it; likewise
    // the stopped copy is past its time and fails on the flag.
    const Case cases[] = {
        {"a second early", first, attemptDay, first.retryAfter - 1, false},
        {"at retryAfter", first, attemptDay, first.retryAfter, true},
        {"a second late", first, attemptDay, first.retryAfter + 1, true},
        {"another day key", first, QStringLiteral("2026-03-10|Europe/Berlin"), first.retryAfter + 1, false},
        {"the same date in another zone", first, QStringLiteral("2026-03-09|Europe/London"), first.retryAfter + 1, false},
        {"second attempt", MorningAutomaticAttempt::make(attemptDay, 2, attemptStarted), attemptDay, attemptStarted + 2700, true},
        {"third attempt", MorningAutomaticAttempt::make(attemptDay, 3, attemptStarted), attemptDay, attemptStarted + 2700, false},
        {"stopped", stopped, attemptDay, first.retryAfter + 1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.attempt.permitsRetry(c.day, c.now), c.permits) << c.name;
}

TEST(MorningAutomaticAttempt, ItsJsonHoldsTheFiveKeysAndNeedsEachOfThem)
{
    // Half a second is exact in binary, so 794732400.5 + 2700 = 794735100.5 can be compared
    // without a tolerance.
    const auto attempt = MorningAutomaticAttempt::make(attemptDay, 2, Instant{794732400.5});
    const auto value = json::toValue(attempt);
    EXPECT_EQ(value.size(), 5u);
    EXPECT_EQ(value["id"], uuidText(attempt.id).toStdString());
    EXPECT_EQ(value["retryAfter"], 794735100.5);
    EXPECT_EQ(value["stopped"], false);
    EXPECT_EQ(*json::fromValue<MorningAutomaticAttempt>(value), attempt);

    for (const char* key : {"id", "day", "count", "retryAfter", "stopped"}) {
        // A fresh copy per key leaves the other four in place, so the error can only come from the
        // erased one.
        auto missing = value;
        missing.erase(key);
        const auto read = json::fromValue<MorningAutomaticAttempt>(missing);
        ASSERT_FALSE(read) << key;
        EXPECT_EQ(read.error().kind, json::DecodeError::Kind::MissingKey) << key;
    }
}
