#include "PreparationContract/AdaptiveArtifacts.h"

#include "Support/Json.h"

namespace tarnwick::AdaptiveArtifacts {

std::optional<LocalHistoryItem> historyItem(const HistoryRecord& record)
{
    const std::string_view data(record.data.constData(), std::size_t(record.data.size()));
    // 1. A saved note or follow-up.
    if (auto item = json::decode<LocalHistoryItem>(data))
        return std::move(*item);
    // 2. A saved preparation; anything else has no place in a plan.
    auto artifact = json::decode<PrepArtifactV2>(data);
    if (!artifact)
        return std::nullopt;
    // 3. Its summary as a hint for the same meeting, eligible for the profile it was made with.
    const QString summary = artifact->briefV1 ? artifact->briefV1->candidate.summary.text : artifact->summary;
    QStringList eligible;
    if (artifact->plan.profileBinding)
        eligible.append(*artifact->plan.profileBinding);
    LocalHistoryItem item = LocalHistoryItem::make(artifact->plan.scope, HistoryKind::artifact,
        QLatin1String(hintPrefix) + summary, artifact->createdAt, hintRetentionDays, false, std::move(eligible), {});
    // 4. Under the record's identity, expiring with the preparation.
    item.id = record.id;
    item.revisionID = record.revisionID;
    item.expiresAt = artifact->expiresAt;
    return item;
}

bool isCurrent(const PrepArtifactV2& artifact, const Event& event, const CompiledPrepPlan& plan,
               Participation participation, Instant now)
{
    const CompiledPrepPlan& saved = artifact.plan;
    return saved.scope.occurrenceID == event.id && saved.profileBinding == plan.profileBinding
        && saved.participation.value_or(Participation::unknown) == participation && saved.promptHash == plan.promptHash
        && artifact.expiresAt > now;
}

Result<HistoryRecord, HistoryRecordError> record(const PrepArtifactV2& artifact, const QUuid& workspaceID)
{
    std::vector<QUuid> dependencies;
    dependencies.reserve(artifact.plan.context.items.size());
    for (const LocalHistoryItem& item : artifact.plan.context.items)
        dependencies.push_back(item.id);
    return HistoryRecord::make(artifact.id, workspaceID, HistoryKind::artifact, artifact, artifact.expiresAt,
        artifact.createdAt, std::move(dependencies));
}

} // namespace tarnwick::AdaptiveArtifacts
