#include "AdaptiveStorage/AdaptiveSyncMerge.h"

#include "AdaptivePrep/HistoryRecord.h"
#include "AdaptivePrep/LocalHistoryItem.h"
#include "AdaptivePrep/MeetingRecipe.h"
#include "AdaptivePrep/MeetingRule.h"
#include "Support/Enum.h"
#include "Support/JsonUuid.h"

#include <algorithm>

namespace tarnwick {

namespace {

using MergeResult = Result<AdaptiveSyncMerge::Outcome, AdaptiveSyncError>;

const Failure<AdaptiveSyncError> outOfScope{AdaptiveError::scope};

template <class T>
Result<T, AdaptiveSyncError> decodePayload(const QByteArray& payload)
{
    auto decoded = json::decode<T>(std::string_view(payload.constData(), std::size_t(payload.size())));
    if (!decoded)
        return Failure<AdaptiveSyncError>{decoded.error()};
    return std::move(*decoded);
}

template <class Items>
bool holdsRevision(const Items& items, const QUuid& revision)
{
    return std::any_of(items.begin(), items.end(), [&](const auto& item) { return item.revisionID == revision; });
}

} // namespace

QCoro::Task<MergeResult> AdaptiveSyncMerge::merge(QPointer<PrepHistoryStore> store, QUuid workspaceID, PrepSyncPolicy policy,
    SyncConflictState state, SyncEnvelope envelope, Instant now, std::optional<AdaptiveWorkspace> known)
{
    // 1-3. Only this partition and epoch.
    const QUuid partition = policy.partitionID.value_or(workspaceID);
    if (envelope.workspaceID != partition || envelope.epoch != policy.epoch)
        co_return outOfScope;
    // 4. The merge state first: it refuses what is malformed, another account or epoch.
    if (auto folded = state.receive(envelope, partition); !folded)
        co_return std::visit([](const auto& error) { return Failure<AdaptiveSyncError>{error}; }, folded.error());
    Outcome outcome{.state = std::move(state)};
    if (!store)
        co_return Failure<AdaptiveSyncError>{AdaptiveError::storage};

    // 5. A deletion takes the record's dependents with it and keeps tombstones.
    if (envelope.operation == QLatin1String("delete")) {
        auto deleting = store->deleteRecords(workspaceID, {envelope.recordID}, now, uuidText(policy.epoch));
        if (auto deleted = co_await std::move(deleting); !deleted)
            co_return Failure<AdaptiveSyncError>{deleted.error()};
        co_return outcome;
    }
    // 6. What was deleted elsewhere does not come back.
    if (outcome.state.deleted.contains(envelope.recordID))
        co_return outcome;

    // 7. The workspace as stored now; the save below refuses if it changes
    // meanwhile, so a local edit is never overwritten with an older copy.
    if (!known || known->id != workspaceID) {
        auto reading = store->workspace(workspaceID);
        auto read = co_await std::move(reading);
        if (!read)
            co_return Failure<AdaptiveSyncError>{read.error()};
        known = std::move(*read);
    }
    const AdaptiveWorkspace expected = *known;
    AdaptiveWorkspace workspace = std::move(*known);
    std::vector<HistoryRecord> records;

    // 8. By kind.
    const QString& kind = envelope.kind;
    if (kind == QLatin1String("recipe")) {
        auto recipe = decodePayload<MeetingRecipe>(envelope.payload);
        if (!recipe)
            co_return Failure<AdaptiveSyncError>{recipe.error()};
        auto valid = recipe->validated();
        if (!valid)
            co_return Failure<AdaptiveSyncError>{valid.error()};
        valid->learningMode = PrepLearning::off;
        valid->author = QStringLiteral("imported");
        if (!holdsRevision(workspace.recipes, valid->revisionID))
            workspace.recipes.push_back(std::move(*valid));
    } else if (kind == QLatin1String("rule")) {
        auto rule = decodePayload<MeetingRule>(envelope.payload);
        if (!rule)
            co_return Failure<AdaptiveSyncError>{rule.error()};
        if (auto valid = rule->validate(); !valid)
            co_return Failure<AdaptiveSyncError>{valid.error()};
        rule->enabled = false;
        if (!holdsRevision(workspace.rules, rule->revisionID))
            workspace.rules.push_back(std::move(*rule));
    } else if (kind == QLatin1String("outcome") || kind == QLatin1String("followup") || kind == QLatin1String("artifact")) {
        auto decoded = decodePayload<LocalHistoryItem>(envelope.payload);
        if (!decoded)
            co_return Failure<AdaptiveSyncError>{decoded.error()};
        LocalHistoryItem item = std::move(*decoded);
        if (item.workspaceID != envelope.workspaceID && item.workspaceID != workspaceID)
            co_return outOfScope;
        item.workspaceID = workspaceID;
        item.calendarBinding = workspace.calendarBinding;
        if (rawText(item.kind) != kind || item.id != envelope.recordID)
            co_return outOfScope;
        const bool inDate = item.expiresAt ? *item.expiresAt > now : item.pinned;
        if (!inDate)
            co_return outOfScope;
        item.eligibleProfiles.clear();
        auto record = HistoryRecord::make(item.id, workspaceID, item.kind, item, item.expiresAt, item.createdAt, {},
            item.revisionID);
        if (!record)
            co_return std::visit([](const auto& error) { return Failure<AdaptiveSyncError>{HistoryStoreError{error}}; },
                record.error());
        records.push_back(std::move(*record));
    } else {
        outcome.unsupportedKind = true;
        co_return outcome;
    }

    auto saving = store->save(workspace, expected, std::move(records), {});
    if (auto saved = co_await std::move(saving); !saved)
        co_return Failure<AdaptiveSyncError>{saved.error()};
    outcome.written = std::move(workspace);
    co_return outcome;
}

} // namespace tarnwick
