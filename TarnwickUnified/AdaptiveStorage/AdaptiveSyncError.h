#pragma once

#include "AdaptiveStorage/HistoryStoreError.h"
#include "AdaptiveStorage/PrepSyncEngine.h"

#include "AdaptivePrep/AdaptiveError.h"
#include "Support/Json.h"

#include <optional>
#include <variant>

namespace tarnwick {

// Why a sync operation failed: an adaptive case (`provisioning`,
// `accountChanged`, `scope`, `corrupt`, …), the history store's failure, a
// payload that did not decode, or the sync account's own failure.
using AdaptiveSyncError = std::variant<AdaptiveError, HistoryStoreError, json::DecodeError, SyncEngineError>;

// The adaptive case of a failure, wherever it sits; none for other kinds.
inline std::optional<AdaptiveError> adaptiveCase(const AdaptiveSyncError& error)
{
    if (const auto* adaptive = std::get_if<AdaptiveError>(&error))
        return *adaptive;
    if (const auto* stored = std::get_if<HistoryStoreError>(&error)) {
        if (const auto* adaptive = std::get_if<AdaptiveError>(stored))
            return *adaptive;
    }
    return std::nullopt;
}

} // namespace tarnwick
