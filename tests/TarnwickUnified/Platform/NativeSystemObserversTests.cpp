/*
 * Checks which observers nativeSystemObservers() fills in: a null notification source leaves
 * calendarStore empty and a true last argument leaves network empty, while the clock, time zone
 * and sleep sources exist in both cases.
 */
#include "Platform/NativeSystemObservers.h"

#include "Platform/ManualSystemObservers.h"

#include <gtest/gtest.h>

using namespace tarnwick;

TEST(NativeSystemObservers, ACheckRunHasNoNetworkSourceAndMissingObjectsNoSource)
{
    const SystemObservers full = nativeSystemObservers(std::make_unique<ManualNotificationSource>(), nullptr, false);
    EXPECT_TRUE(full.calendarStore && full.clockSet && full.timeZone && full.sleepWake && full.network);
    EXPECT_FALSE(full.activation) << "no GUI application in this test";

    const SystemObservers check = nativeSystemObservers(nullptr, nullptr, true);
    EXPECT_FALSE(check.network);
    EXPECT_FALSE(check.calendarStore);
    EXPECT_TRUE(check.clockSet && check.timeZone && check.sleepWake);
}
