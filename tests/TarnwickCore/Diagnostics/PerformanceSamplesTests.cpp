#include "Diagnostics/PerformanceSamples.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using namespace tarnwick;

namespace {

std::vector<double> kept(const PerformanceSamples& samples)
{
    return {samples.milliseconds().begin(), samples.milliseconds().end()};
}

} // namespace

TEST(PerformanceSamples, KeepsTheNewestWithinCapacityAndCountsEverything)
{
    PerformanceSamples samples(8, 3);
    for (double value : {5.0, 1.0, 9.0, 7.0})
        samples.record(value);
    EXPECT_EQ(kept(samples), (std::vector<double>{1, 9, 7}));
    EXPECT_EQ(samples.total(), 4);
    EXPECT_EQ(samples.slow(), 1);
}

TEST(PerformanceSamples, IgnoresInvalidTimingsAndCountsZero)
{
    PerformanceSamples samples(8, 3);
    for (double value : {-1.0, std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
             std::numeric_limits<double>::quiet_NaN()})
        samples.record(value);
    EXPECT_EQ(samples, PerformanceSamples(8, 3));

    samples.record(0);
    samples.record(-0.0);
    samples.record(8); // at the budget: not slow
    samples.record(8.001);
    EXPECT_EQ(kept(samples), (std::vector<double>{-0.0, 8, 8.001}));
    EXPECT_EQ(samples.total(), 4);
    EXPECT_EQ(samples.slow(), 1);
}

TEST(PerformanceSamples, CapacityBelowOneKeepsTheLatest)
{
    for (int capacity : {0, -4}) {
        PerformanceSamples samples(10, capacity);
        EXPECT_EQ(samples.capacity(), 1);
        samples.record(3);
        samples.record(4);
        EXPECT_EQ(kept(samples), (std::vector<double>{4})) << capacity;
        EXPECT_EQ(samples.total(), 2);
    }
}

TEST(PerformanceSamples, P95IsTheNearestRankOfTheWindow)
{
    const auto p95 = [](std::vector<double> values, int capacity = 100) {
        PerformanceSamples samples(10, capacity);
        for (double value : values)
            samples.record(value);
        return samples.p95();
    };
    std::vector<double> twenty;
    std::vector<double> hundred;
    for (int i = 20; i >= 1; --i) // recorded out of order
        twenty.push_back(i);
    for (int i = 1; i <= 100; ++i)
        hundred.push_back(i);

    EXPECT_EQ(p95({}), 0);
    EXPECT_EQ(p95({42}), 42);
    EXPECT_EQ(p95(twenty), 19);
    EXPECT_EQ(p95(hundred), 95);
    EXPECT_EQ(p95({3, 1, 2}), 3); // rank ceil(2.85) = 3
    // Only the window counts: the early outlier has left it.
    EXPECT_EQ(p95({1000, 1, 2, 3, 4}, 4), 4);
}
