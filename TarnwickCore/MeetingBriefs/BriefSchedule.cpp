#include "MeetingBriefs/BriefSchedule.h"

namespace tarnwick::BriefSchedule {

bool needsAssistant(const std::optional<BriefDocument>& saved, const BriefConfiguration& config)
{
    // 1. and 2. Nothing yet, or only the calendar's own brief.
    if (!saved || saved->provider == BriefWriter::none)
        return true;
    // 3. and 4. No usable writer, or one other than Claude first.
    const auto writers = config.writers();
    if (writers.empty() || writers.front() != BriefWriter::claude)
        return false;
    // 5. Claude first: a brief by another writer is prepared again.
    return saved->provider != BriefWriter::claude;
}

} // namespace tarnwick::BriefSchedule
