#include "CalendarSources/Desktop/EdsSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <type_traits>

namespace tarnwick {
namespace {

TEST(EdsSupport, AnErrorSlotOwnsItsErrorAndCannotBeCopied)
{
    // A copy would free the same GError twice.
    EXPECT_FALSE(std::is_copy_constructible_v<eds::ErrorSlot>);
    EXPECT_FALSE(std::is_copy_assignable_v<eds::ErrorSlot>);

    eds::ErrorSlot error;
    EXPECT_FALSE(error);
    g_set_error_literal(error.out(), G_IO_ERROR, G_IO_ERROR_CANCELLED, "stopped");
    EXPECT_TRUE(error.cancelled());
    EXPECT_EQ(error.message(), QStringLiteral("stopped"));
}

} // namespace
} // namespace tarnwick

// Under a bound the calls share one call limit: time spent waiting wears it
// down, and an answer gives back at most a prompt answer's wait (a
// fiftieth of the limit), so a store that answers every call late still
// costs one wait while one that answers each at once is never cut short.
TEST(EdsSupport, ABoundCallBudgetGivesBackOnlyPromptAnswersWaits)
{
    using namespace std::chrono_literals;
    const tarnwick::eds::CallBudget unbound(1000ms);
    unbound.answered(5ms);
    EXPECT_FALSE(unbound.bounded()) << "an answer outside a bound binds nothing";
    EXPECT_EQ(unbound.timeoutMs(), 1000);

    tarnwick::eds::CallBudget budget(1000ms);
    budget.bind();
    std::this_thread::sleep_for(300ms);
    const auto left = [&] { return budget.timeoutMs().value_or(-1); };
    EXPECT_NEAR(left(), 700, 80);
    budget.answered(300ms); // a late answer: a prompt one's 20 ms back
    EXPECT_NEAR(left(), 720, 80);
    for (int i = 0; i < 100; ++i)
        budget.answered(20ms); // answered at once, many times over
    EXPECT_GE(left(), 990) << "a whole limit again";
    EXPECT_LE(left(), 1000) << "never more";
    std::this_thread::sleep_for(1100ms);
    EXPECT_FALSE(budget.timeoutMs().has_value()) << "silent for a whole limit";
}
