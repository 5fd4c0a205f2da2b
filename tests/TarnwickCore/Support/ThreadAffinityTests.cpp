#include "Support/ThreadAffinity.h"

#include <gtest/gtest.h>

#include <thread>

using namespace tarnwick;

// Release builds compile the check out.
#ifndef QT_NO_DEBUG
TEST(ThreadAffinity, OnlyTheOwningThreadPasses)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const ThreadAffinity affinity;
    affinity.check();
    EXPECT_DEATH(std::thread([&] { affinity.check(); }).join(), "thread other than its owner");
}
#endif
