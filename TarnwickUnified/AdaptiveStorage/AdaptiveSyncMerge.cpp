/*
 * Takes envelopes received from another computer into one local workspace and stores them in
 * batches. `add` checks the partition, epoch and account, drops repeats and hands the rest to
 * `fold`, which decodes the payload, adapts it to this computer and puts it in the workspace copy
 * or the record list; `save` writes both in one store call. Two merge states run side by side:
 * `m_state` runs ahead with what is folded, `m_saved` follows once storage has succeeded, and
 * `discardFolded` goes back to it. The calls share this state across suspensions, so they run one
 * after another, with `save` last.
 */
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

using VoidResult = Result<void, AdaptiveSyncError>;

const Failure<AdaptiveSyncError> outOfScope{AdaptiveError::scope};

// Reads the payload bytes in place through a string_view, so the payload must outlive the call. A
// decode error is widened to the sync error type.
template <class T>
Result<T, AdaptiveSyncError> decodePayload(const QByteArray& payload)
{
    auto decoded = json::decode<T>(std::string_view(payload.constData(), std::size_t(payload.size())));
    if (!decoded)
        return Failure<AdaptiveSyncError>{decoded.error()};
    return std::move(*decoded);
}

// Compares revisions, not records: another revision of a recipe or rule already held does not
// match, and `fold` adds it beside the older one.
template <class Items>
bool holdsRevision(const Items& items, const QUuid& revision)
{
    return std::any_of(items.begin(), items.end(), [&](const auto& item) { return item.revisionID == revision; });
}

// Folds an envelope that the state admitted.
VoidResult received(SyncConflictState& state, const SyncEnvelope& envelope, const QUuid& partition)
{
    // The merge state has its own error variant; the visit rebuilds whichever case it holds as an
    // AdaptiveSyncError.
    if (auto folded = state.receive(envelope, partition); !folded)
        return std::visit([](const auto& error) { return Failure<AdaptiveSyncError>{error}; }, folded.error());
    return Success{};
}

} // namespace

// Members are initialized in the order the class declares them, `m_saved` before `m_state`. So the
// copy of `state` is taken before it is moved from; swapping the two declarations would copy an
// emptied state.
AdaptiveSyncMerge::AdaptiveSyncMerge(QPointer<PrepHistoryStore> store, QUuid workspaceID, PrepSyncPolicy policy,
    SyncConflictState state, Instant now, std::optional<QString> earlierNamespace)
    : m_store(std::move(store))
    , m_workspaceID(workspaceID)
    , m_policy(std::move(policy))
    , m_now(now)
    , m_earlierNamespace(std::move(earlierNamespace))
    , m_saved(state)
    , m_state(std::move(state))
{
}

QCoro::Task<VoidResult> AdaptiveSyncMerge::add(SyncEnvelope envelope)
{
    // 1-3. Only this partition and epoch.
    const QUuid partition = m_policy.partitionID.value_or(m_workspaceID);
    if (envelope.workspaceID != partition || envelope.epoch != m_policy.epoch)
        co_return outOfScope;
    // Renamed before the merge state looks at it, since `admits` below refuses a foreign account.
    if (m_earlierNamespace && envelope.accountNamespace == *m_earlierNamespace)
        envelope.accountNamespace = m_state.namespace_;
    // 4. The merge state first: it refuses what is malformed, another account or epoch.
    // Checked here and folded only once the envelope is taken: a copy of
    // the state per envelope would cost as much as the whole state.
    const bool news = envelope.operation == QLatin1String("delete") || m_state.isNews(envelope);
    // Runs for repeats too, so a known revision that is not admitted ends in its error and not in
    // a silent success.
    if (auto admitted = m_state.admits(envelope, partition); !admitted)
        co_return std::visit([](const auto& error) { return Failure<AdaptiveSyncError>{error}; }, admitted.error());
    // A revision merged before, seen again: nothing to take.
    if (!news)
        co_return Success{};
    if (!m_store)
        co_return Failure<AdaptiveSyncError>{AdaptiveError::storage};

    // 5. A deletion takes the record's dependents with it and keeps
    // tombstones; what was folded before it is stored first.
    if (envelope.operation == QLatin1String("delete")) {
        auto saving = save();
        if (auto saved = co_await std::move(saving); !saved)
            co_return saved;
        // The store can go away while the save is suspended, so the pointer is tested again before
        // it is used.
        if (!m_store)
            co_return Failure<AdaptiveSyncError>{AdaptiveError::storage};
        auto deleting = m_store->deleteRecords(m_workspaceID, {envelope.recordID}, m_now, uuidText(m_policy.epoch));
        if (auto deleted = co_await std::move(deleting); !deleted)
            co_return Failure<AdaptiveSyncError>{deleted.error()};
        // A record deleted here may be one the workspace read before holds.
        m_expected.reset();
        m_workspace.reset();
        if (auto taken = received(m_state, envelope, partition); !taken)
            co_return taken;
        // The deletion is already in the store, so the saved state moves up at once. Otherwise a
        // later failed `save` would roll the merge state back to before it.
        m_saved = m_state;
        ++m_merged;
        co_return Success{};
    }
    // 6. What was deleted elsewhere does not come back.
    if (!m_state.deleted.contains(envelope.recordID)) {
        // Runs before the state records the envelope: if folding fails, the revision stays news
        // and can be offered again.
        auto folding = fold(envelope);
        if (auto folded = co_await std::move(folding); !folded)
            co_return folded;
    }
    if (auto taken = received(m_state, envelope, partition); !taken)
        co_return taken;
    // Also counts envelopes that changed no workspace content, such as those for deleted records
    // or of unknown kinds, so that `save` still moves the saved state past them.
    ++m_folded;
    co_return Success{};
}

// The envelope may be passed by reference because it lives in the frame of `add`, which stays
// suspended until this task ends.
QCoro::Task<VoidResult> AdaptiveSyncMerge::fold(const SyncEnvelope& envelope)
{
    // 7. The workspace as stored now; the save refuses if it changes
    // meanwhile, so a local edit is never overwritten with an older copy.
    if (!m_workspace) {
        if (!m_store)
            co_return Failure<AdaptiveSyncError>{AdaptiveError::storage};
        auto reading = m_store->workspace(m_workspaceID);
        auto read = co_await std::move(reading);
        if (!read)
            co_return Failure<AdaptiveSyncError>{read.error()};
        // Copied before the move on the next line: this is the baseline the store compares with,
        // while the other copy takes the edits.
        m_expected = *read;
        m_workspace = std::move(*read);
    }
    AdaptiveWorkspace& workspace = *m_workspace;

    // 8. By kind.
    const QString& kind = envelope.kind;
    if (kind == QLatin1String("recipe")) {
        auto recipe = decodePayload<MeetingRecipe>(envelope.payload);
        if (!recipe)
            co_return Failure<AdaptiveSyncError>{recipe.error()};
        auto valid = recipe->validated();
        if (!valid)
            co_return Failure<AdaptiveSyncError>{valid.error()};
        // Set after validation, so the recipe is checked as it was sent and then made inactive
        // here.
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
        // The item may name the partition or this workspace; either way it is rewritten to the
        // local workspace below.
        if (item.workspaceID != envelope.workspaceID && item.workspaceID != m_workspaceID)
            co_return outOfScope;
        item.workspaceID = m_workspaceID;
        item.calendarBinding = workspace.calendarBinding;
        // The envelope's kind and record ID drove the checks so far, so the payload has to agree
        // with both.
        if (rawText(item.kind) != kind || item.id != envelope.recordID)
            co_return outOfScope;
        // An expiry decides whenever there is one: an item expiring exactly at `m_now` is refused,
        // even when pinned. Without an expiry, it must be pinned.
        const bool inDate = item.expiresAt ? *item.expiresAt > m_now : item.pinned;
        if (!inDate)
            co_return outOfScope;
        item.eligibleProfiles.clear();
        // Built last, so the record holds the item with its local workspace, calendar binding and
        // emptied profile list.
        auto record = HistoryRecord::make(item.id, m_workspaceID, item.kind, item, item.expiresAt, item.createdAt, {},
            item.revisionID);
        if (!record)
            co_return std::visit([](const auto& error) { return Failure<AdaptiveSyncError>{HistoryStoreError{error}}; },
                record.error());
        m_records.push_back(std::move(*record));
    } else {
        // Not a failure: the envelope still enters the merge state, and later envelopes go on
        // being merged.
        m_unsupportedKind = true;
    }
    co_return Success{};
}

QCoro::Task<VoidResult> AdaptiveSyncMerge::save()
{
    if (m_folded == 0)
        co_return Success{};
    // Without a workspace, what was folded touched no content, and just the merge state moves on.
    if (m_workspace) {
        if (!m_store) {
            discardFolded();
            co_return Failure<AdaptiveSyncError>{AdaptiveError::storage};
        }
        // The record list is emptied as it is handed over, so a later save cannot store it twice.
        // The last argument, the envelopes to send, stays empty.
        auto saving = m_store->save(*m_workspace, m_expected, std::exchange(m_records, {}), {});
        if (auto saved = co_await std::move(saving); !saved) {
            discardFolded();
            co_return Failure<AdaptiveSyncError>{saved.error()};
        }
        // What was just written is the baseline for further folding, which goes on without reading
        // the workspace again.
        m_expected = m_workspace;
        m_written = m_workspace;
    }
    m_saved = m_state;
    m_merged += std::exchange(m_folded, 0);
    co_return Success{};
}

// Returns to the last save. Dropping the workspace makes the next `fold` read it afresh;
// `m_merged` and `m_written` stay, since they describe what was stored.
void AdaptiveSyncMerge::discardFolded()
{
    m_state = m_saved;
    m_folded = 0;
    m_records.clear();
    m_expected.reset();
    m_workspace.reset();
}

} // namespace tarnwick
