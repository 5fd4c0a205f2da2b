#include "Support/ThreadAffinity.h"
#include "TestSupport/Skips.h"

#include <gtest/gtest.h>

#include <thread>

using namespace tarnwick;

TEST(ThreadAffinity, OnlyTheOwningThreadPasses)
{
#ifdef QT_NO_DEBUG
    PELLMOOR_SKIP_UNLESS_ASKED() << "the check is compiled out of release builds";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const ThreadAffinity affinity;
    affinity.check();
    EXPECT_DEATH(std::thread([&] { affinity.check(); }).join(), "thread other than its owner");
#endif
}
