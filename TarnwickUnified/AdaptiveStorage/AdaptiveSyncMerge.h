#pragma once

#include "AdaptiveStorage/AdaptiveSyncError.h"
#include "AdaptiveStorage/PrepHistoryStore.h"

#include "AdaptivePrep/AdaptiveWorkspace.h"
#include "AdaptivePrep/HistoryRecord.h"
#include "AdaptivePrep/SyncConflictState.h"
#include "AdaptivePrep/SyncEnvelope.h"
#include "Support/Instant.h"

#include <QPointer>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <optional>
#include <vector>

namespace tarnwick {

// Applies envelopes received from another computer to this workspace:
// recipes arrive as inactive imports, rules switched off, history items as
// records of this computer's binding, deletions with their dependents.
// What is merged is never queued to be sent back.
//
// Envelopes are folded in memory and stored together by `save`, one write
// for a whole fetch; a deletion first saves what was folded before it.
class AdaptiveSyncMerge final {
public:
    // `state`: the merge state as last stored. `earlierNamespace`: the name
    // an earlier version gave the same account; what it sent is taken as
    // this account's.
    AdaptiveSyncMerge(QPointer<PrepHistoryStore> store, QUuid workspaceID, PrepSyncPolicy policy,
        SyncConflictState state, Instant now, std::optional<QString> earlierNamespace = std::nullopt);

    // `scope` for an envelope of another partition or epoch, or an item that
    // does not belong here; the merge state's and the store's failures as
    // they come. On failure nothing of this envelope is folded in.
    QCoro::Task<Result<void, AdaptiveSyncError>> add(SyncEnvelope envelope);
    // Stores what was folded since the last save. On failure none of it is
    // kept: the merge state and the count fall back to the last save.
    QCoro::Task<Result<void, AdaptiveSyncError>> save();

    // As of the last save (or deletion):
    const SyncConflictState& state() const { return m_saved; }
    // The state as of the last save, moved out: a merge state holds an
    // envelope per record, and the merge is done with it.
    SyncConflictState takeState() && { return std::move(m_saved); }
    std::size_t merged() const { return m_merged; }
    const std::optional<AdaptiveWorkspace>& written() const { return m_written; } // the workspace as last saved
    bool unsupportedKind() const { return m_unsupportedKind; } // a kind this program does not take was skipped

private:
    QCoro::Task<Result<void, AdaptiveSyncError>> fold(const SyncEnvelope& envelope);
    void discardFolded();

    QPointer<PrepHistoryStore> m_store;
    QUuid m_workspaceID;
    PrepSyncPolicy m_policy;
    Instant m_now;
    std::optional<QString> m_earlierNamespace;

    SyncConflictState m_saved;
    std::size_t m_merged = 0;
    std::optional<AdaptiveWorkspace> m_written;
    bool m_unsupportedKind = false;

    // Folded, not yet stored.
    SyncConflictState m_state;
    std::size_t m_folded = 0;
    std::optional<AdaptiveWorkspace> m_expected; // as stored; the save refuses if it changed meanwhile
    std::optional<AdaptiveWorkspace> m_workspace;
    std::vector<HistoryRecord> m_records;
};

} // namespace tarnwick
