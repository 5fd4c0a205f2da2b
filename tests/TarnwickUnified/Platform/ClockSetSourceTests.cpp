#include "Platform/ClockSetSource.h"

#include "EventLoopWait.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include "TestSupport/Skips.h"

using namespace tarnwick;
using tarnwick::testing::runEventsFor;
using tarnwick::testing::runEventsUntil;

namespace {

// Sets the wall clock to what it reads, which the kernel still counts as a
// change; the clock moves by well under a millisecond. Needs CAP_SYS_TIME.
bool setClockToNow()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return ::clock_settime(CLOCK_REALTIME, &now) == 0;
}

} // namespace

TEST(ClockSetSource, ReportsEachTimeTheClockIsSetAndNothingElse)
{
    ClockSetSource source;
    int notified = 0;
    auto token = source.observe([&] { ++notified; });
    // The machine's own time sync may set the clock now and then; a source
    // that reports a running clock would report in every quiet window.
    bool quiet = false;
    for (int window = 0; window < 3 && !quiet; ++window) {
        notified = 0;
        runEventsFor(100);
        quiet = notified == 0;
    }
    EXPECT_TRUE(quiet) << "a clock that runs normally is not a change";
    notified = 0;

    if (!setClockToNow())
        PELLMOOR_SKIP() << "setting the clock is not permitted here (" << std::strerror(errno)
                     << "); it needs CAP_SYS_TIME";
    ASSERT_TRUE(runEventsUntil([&] { return notified == 1; }, 2000));
    ASSERT_TRUE(setClockToNow());
    ASSERT_TRUE(runEventsUntil([&] { return notified == 2; }, 2000)) << "the watch is armed again after a report";

    token.reset();
    ASSERT_TRUE(setClockToNow());
    runEventsFor(100);
    EXPECT_EQ(notified, 2);
}
