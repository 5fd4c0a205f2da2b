#pragma once

#include "OnDevice/IntelligenceFailure.h"
#include "OnDevice/OnDeviceAlarms.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace tarnwick {

// Races `operation` against a time limit. The operation gets a stop token
// that fires when the limit passes or the caller stops; the race always waits
// for the operation to end, so nothing it started outlives the race. When the
// limit passed first the result is `unavailable`, whatever the operation
// answered late. `alarms` must outlive the task.
template <class T>
QCoro::Task<IntelligenceResult<T>> withOnDeviceDeadline(OnDeviceAlarms& alarms, std::chrono::seconds limit,
                                                        std::function<QCoro::Task<IntelligenceResult<T>>(std::stop_token)> operation,
                                                        std::stop_token caller = {})
{
    auto race = std::make_shared<std::stop_source>();
    auto timedOut = std::make_shared<bool>(false);
    std::optional<std::stop_callback<std::function<void()>>> forward;
    forward.emplace(caller, std::function<void()>([race] { race->request_stop(); }));
    std::unique_ptr<OnDeviceAlarm> alarm = alarms.arm(limit, [race, timedOut] {
        *timedOut = true;
        race->request_stop();
    });
    QCoro::Task<IntelligenceResult<T>> running = operation(race->get_token());
    IntelligenceResult<T> result = co_await std::move(running);
    alarm.reset();
    forward.reset();
    // A caller who stopped gets its own cancellation, even when the limit
    // passed while the operation was winding down.
    if (*timedOut && !caller.stop_requested())
        co_return Failure{IntelligenceError{IntelligenceFailure::unavailable}};
    co_return result;
}

} // namespace tarnwick
