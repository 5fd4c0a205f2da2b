#pragma once

#include "AdaptiveStorage/AdaptiveSyncError.h"
#include "AdaptiveStorage/PrepHistoryStore.h"

#include "AdaptivePrep/AdaptiveWorkspace.h"
#include "AdaptivePrep/SyncConflictState.h"
#include "AdaptivePrep/SyncEnvelope.h"
#include "Support/Instant.h"

#include <QPointer>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <optional>

namespace tarnwick {

// Applies one envelope received from another computer to this workspace:
// recipes arrive as inactive imports, rules switched off, history items as
// records of this computer's binding, deletions with their dependents.
// What is merged is never queued to be sent back.
class AdaptiveSyncMerge final {
public:
    struct Outcome {
        SyncConflictState state; // the merge state with the envelope folded in
        bool unsupportedKind = false; // nothing merged: a kind this program does not take
        std::optional<AdaptiveWorkspace> written; // the workspace as the merge saved it
    };

    // `scope` for an envelope of another partition or epoch, or an item that
    // does not belong here; the merge state's and the store's failures as
    // they come. On failure nothing of the envelope was written.
    // `known`: the workspace as the previous merge wrote it, read again otherwise.
    static QCoro::Task<Result<Outcome, AdaptiveSyncError>> merge(QPointer<PrepHistoryStore> store, QUuid workspaceID,
        PrepSyncPolicy policy, SyncConflictState state, SyncEnvelope envelope, Instant now,
        std::optional<AdaptiveWorkspace> known = std::nullopt);
};

} // namespace tarnwick
