/*
 * Races a small polling operation against an on-device limit whose alarms run on a shortened
 * scale, 10 s passing in about 10 ms. The operation receives a stop token and reports through a
 * flag whether it was stopped. The tests tell apart three endings: its own answer, a passed limit
 * and a caller's stop.
 */
#include "OnDevice/OnDeviceDeadline.h"

#include "TestSupport/AwaitTask.h"
#include "TestSupport/ScaledOnDeviceAlarms.h"

#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace std::chrono_literals;

namespace {

// Answers 7 after `work`, or, once stopped, the model's cancellation after
// `windDown` more.
QCoro::Task<IntelligenceResult<int>> deadlineOperation(std::chrono::milliseconds work, std::chrono::milliseconds windDown,
                                                       std::stop_token stop, bool* sawStop)
{
    const auto until = std::chrono::steady_clock::now() + work;
    // The token is polled every 2 ms, so a stop is noticed with a short lag; with no work the loop
    // is skipped.
    while (!stop.stop_requested() && std::chrono::steady_clock::now() < until)
        co_await QCoro::sleepFor(2ms);
    // Asked again after the loop, so a stop that arrives as the work ends still wins over the
    // answer.
    if (!stop.stop_requested())
        co_return 7;
    *sawStop = true;
    co_await QCoro::sleepFor(windDown);
    co_return Failure{IntelligenceError{LanguageModelError{.kind = LanguageModelError::Kind::cancelled}}};
}

} // namespace

TEST(OnDeviceDeadline, AnAnswerBeforeTheLimitPassesThroughAndDisarmsTheAlarm)
{
    tarnwick::testing::ScaledOnDeviceAlarms alarms;
    bool sawStop = false;
    const auto result = tarnwick::testing::await(withOnDeviceDeadline<int>(
        alarms, 10s, [&](std::stop_token stop) { return deadlineOperation(0ms, 0ms, stop, &sawStop); }));
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, 7);
    EXPECT_FALSE(sawStop);
    // The alarms record the limit as it was asked for, before scaling.
    EXPECT_EQ(alarms.armed, (std::vector<std::chrono::milliseconds>{10s}));
}

TEST(OnDeviceDeadline, APassedLimitStopsTheOperationWaitsForItAndIsUnavailable)
{
    tarnwick::testing::ScaledOnDeviceAlarms alarms;
    bool sawStop = false;
    const auto result = tarnwick::testing::await(withOnDeviceDeadline<int>(
        alarms, 10s, [&](std::stop_token stop) { return deadlineOperation(5s, 20ms, stop, &sawStop); }));
    ASSERT_FALSE(result);
    // The operation itself ends with a cancellation; the deadline must replace that, because
    // nobody asked to cancel.
    EXPECT_EQ(result.error(), IntelligenceError{IntelligenceFailure::unavailable});
    EXPECT_TRUE(sawStop);
}

TEST(OnDeviceDeadline, ACallerWhoStoppedGetsItsCancellationEvenWhenTheLimitPassesMeanwhile)
{
    // The limit (10 ms scaled) passes while the stopped operation winds down.
    tarnwick::testing::ScaledOnDeviceAlarms alarms;
    std::stop_source caller;
    bool sawStop = false;
    // Order of events: the caller stops at about 1 ms, the limit passes at about 10 ms, and the
    // operation, winding down for 60 ms, ends last. The earlier stop decides the error.
    QTimer::singleShot(1ms, [&] { caller.request_stop(); });
    const auto result = tarnwick::testing::await(withOnDeviceDeadline<int>(
        alarms, 10s, [&](std::stop_token stop) { return deadlineOperation(5s, 60ms, stop, &sawStop); }, caller.get_token()));
    ASSERT_FALSE(result);
    EXPECT_TRUE(isCancellation(result.error()));
    EXPECT_TRUE(sawStop);
}
