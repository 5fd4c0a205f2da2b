#include "MeetingBriefs/ReminderLead.h"

#include <algorithm>

namespace tarnwick::ReminderLead {

std::vector<std::int64_t> options(std::int64_t current)
{
    std::vector<std::int64_t> minutes{0, 1, 2, 5, 10, 15, 30, 60, current};
    // The iterator forms: clang cannot use the subrange std::ranges::unique
    // returns with GCC 12's library, and the fuzz build is clang's.
    std::sort(minutes.begin(), minutes.end());
    minutes.erase(std::unique(minutes.begin(), minutes.end()), minutes.end());
    return minutes;
}

QString label(std::int64_t minutes)
{
    if (minutes == 0)
        return QStringLiteral("At start");
    return QStringLiteral("%1 minute%2 before").arg(minutes).arg(minutes == 1 ? QString() : QStringLiteral("s"));
}

} // namespace tarnwick::ReminderLead
