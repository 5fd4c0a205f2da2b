/*
 * Copies each writer's ready flag and reason from the feature into a new map returned by value.
 */
#include "SettingsViews/WriterReadinessRecords.h"

#include "Briefs/BriefFeature.h"

namespace tarnwick {

WriterReadinessMap writerReadinessRecords(const BriefFeature& feature)
{
    WriterReadinessMap records;
    for (const auto& [writer, readiness] : feature.readiness())
        records.emplace(writer, WriterReadiness{readiness.ready, readiness.reason});
    return records;
}

} // namespace tarnwick
