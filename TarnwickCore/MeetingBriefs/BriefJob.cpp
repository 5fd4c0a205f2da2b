#include "MeetingBriefs/BriefJob.h"

#include <algorithm>

namespace tarnwick {

std::int64_t BriefJob::timeoutFor(const BriefConfiguration& config)
{
    return std::clamp(config.timeout, minimumTimeout, maximumTimeout);
}

BriefJob BriefJob::repair(const QString& repairPrompt) const
{
    BriefJob job = *this;
    job.prompt = repairPrompt;
    return job;
}

} // namespace tarnwick
