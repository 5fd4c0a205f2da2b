#pragma once

#include "MeetingBriefs/WriterReadiness.h"

namespace tarnwick {

class BriefFeature;

// The feature's last check of each writer, as the settings rules read it.
WriterReadinessMap writerReadinessRecords(const BriefFeature& feature);

} // namespace tarnwick
