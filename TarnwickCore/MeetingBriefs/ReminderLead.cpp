#include "MeetingBriefs/ReminderLead.h"

#include <algorithm>

namespace tarnwick::ReminderLead {

std::vector<std::int64_t> options(std::int64_t current)
{
    std::vector<std::int64_t> minutes{0, 1, 2, 5, 10, 15, 30, 60, current};
    std::ranges::sort(minutes);
    const auto repeated = std::ranges::unique(minutes);
    minutes.erase(repeated.begin(), repeated.end());
    return minutes;
}

QString label(std::int64_t minutes)
{
    if (minutes == 0)
        return QStringLiteral("At start");
    return QStringLiteral("%1 minute%2 before").arg(minutes).arg(minutes == 1 ? QString() : QStringLiteral("s"));
}

} // namespace tarnwick::ReminderLead
