#include "CalendarSources/StageTimingLog.h"

namespace tarnwick {

// Qt's categories are single names; the system log's subsystem and category
// are joined with a dot.
Q_LOGGING_CATEGORY(calendarLoadingLog, "local.tarnwick.calendar.Loading", QtInfoMsg)

double stageMilliseconds(std::chrono::steady_clock::duration elapsed)
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    const auto fraction = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - seconds);
    return double(seconds.count()) * 1000.0 + double(fraction.count()) / 1e6;
}

void recordStageTiming(const QString& stage, std::chrono::steady_clock::time_point start,
    std::optional<int> status, const std::function<void(const LoadTiming&)>& timing)
{
    const double milliseconds = stageMilliseconds(std::chrono::steady_clock::now() - start);
    if (timing)
        timing(LoadTiming{.stage = stage, .milliseconds = milliseconds, .status = status});
    if (!calendarLoadingLog().isInfoEnabled())
        return;
    const QByteArray stageText = stage.toUtf8();
    qCInfo(calendarLoadingLog, "Calendar stage %s: %f ms; status %ld", stageText.constData(), milliseconds,
        long(status.value_or(0)));
}

} // namespace tarnwick
