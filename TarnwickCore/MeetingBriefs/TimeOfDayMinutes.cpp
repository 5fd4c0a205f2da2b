/*
 * Splits a stored count of minutes into a clock time and a day offset, and turns a chosen time
 * back into minutes.
 */
#include "MeetingBriefs/TimeOfDayMinutes.h"

namespace tarnwick::TimeOfDayMinutes {

namespace {

constexpr std::int64_t minutesPerDay = 24 * 60;

} // namespace

Shown shown(std::int64_t minutes)
{
    // Floored, so -15 is 23:45 of the day before.
    std::int64_t days = minutes / minutesPerDay;
    std::int64_t within = minutes % minutesPerDay;
    // Division rounds towards zero: -15 gives 0 days and -15 minutes, corrected here to -1 and
    // 1425.
    if (within < 0) {
        within += minutesPerDay;
        --days;
    }
    return Shown{QTime(int(within / 60), int(within % 60)), int(days)};
}

std::int64_t stored(QTime time)
{
    return std::int64_t(time.hour()) * 60 + time.minute();
}

} // namespace tarnwick::TimeOfDayMinutes
