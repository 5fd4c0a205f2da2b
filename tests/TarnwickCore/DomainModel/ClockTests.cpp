#include "DomainModel/Clock.h"

#include <gtest/gtest.h>

#include <thread>

using namespace tarnwick;

TEST(Clock, FixedClockNeverMoves)
{
    const FixedClock clock(Instant{800'000'000.5});
    const Clock& asClock = clock;
    const auto first = asClock.now();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(asClock.now(), first);
    EXPECT_EQ(clock.date(), Instant{800'000'000.5});
}

TEST(Clock, SystemClockReadsTheSystemTimeAnew)
{
    const SystemClock clock;
    const auto before = Instant::now();
    const auto first = clock.now();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto second = clock.now();
    EXPECT_LE(before, first);
    EXPECT_LT(first, second);
    // Seconds since 2001, not since 1970.
    EXPECT_NEAR(first.unixSeconds(), double(QDateTime::currentSecsSinceEpoch()), 2.0);
}
