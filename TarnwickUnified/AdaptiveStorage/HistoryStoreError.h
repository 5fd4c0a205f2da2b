#pragma once

#include "AdaptivePrep/AdaptiveError.h"
#include "Platform/PrivateFiles.h"
#include "Support/Json.h"
#include "Support/Result.h"

#include <variant>

namespace tarnwick {

// Why a history store operation failed: one of the adaptive cases (the
// store's own refusals: `budget`, `scope`, `storage`, `locked`, `corrupt`,
// `stale`), the system's refusal of a folder or mode change, or a payload
// whose JSON could not be written or read. None carries a payload.
using HistoryStoreError = std::variant<AdaptiveError, PrivateFiles::FileError, json::DecodeError, json::EncodeError>;

template <class T>
using HistoryStoreResult = Result<T, HistoryStoreError>;

inline Failure<HistoryStoreError> historyFailure(AdaptiveError error) { return Failure<HistoryStoreError>{error}; }

} // namespace tarnwick
