#pragma once

#include "CalendarSources/CalendarProvider.h"

#include <QLoggingCategory>

#include <chrono>
#include <functional>
#include <optional>

namespace tarnwick {

// The log of calendar stage timings: subsystem "local.tarnwick.calendar",
// category "Loading". Durations only; no calendar titles, account addresses
// or access tokens are recorded.
Q_DECLARE_LOGGING_CATEGORY(calendarLoadingLog)

// A stage's elapsed time on the monotonic clock, in fractional milliseconds.
double stageMilliseconds(std::chrono::steady_clock::duration elapsed);

// Reports one measured stage of a Google load or sign-in: hands it to
// `timing` when there is one and writes one info line to the log. `start` is
// taken from std::chrono::steady_clock.
void recordStageTiming(const QString& stage, std::chrono::steady_clock::time_point start,
    std::optional<int> status, const std::function<void(const LoadTiming&)>& timing);

} // namespace tarnwick
