#pragma once

#include "MeetingBriefs/BriefConfiguration.h"
#include "MeetingBriefs/BriefDocument.h"

#include <optional>

// The due schedule's rules over saved briefs.
namespace tarnwick::BriefSchedule {

// Whether a meeting's brief should still be written by an assistant: always
// without a brief or over a calendar-only one; otherwise only when Claude is
// the first usable writer and did not write it. With Codex or the on-device
// writer first, any assistant's brief stays.
bool needsAssistant(const std::optional<BriefDocument>& saved, const BriefConfiguration& config);

} // namespace tarnwick::BriefSchedule
