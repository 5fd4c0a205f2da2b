#pragma once

#include "AdaptiveStorage/SecretKey.h"

#include "AdaptivePrep/AdaptiveError.h"
#include "MeetingBriefs/MeetingContextError.h"
#include "Support/Result.h"

#include <QCoro/QCoroTask>
#include <QUuid>

#include <stop_token>
#include <variant>

namespace tarnwick {

// The caller stopped the request before a key was handed over.
struct KeyRequestCancelled {
    bool operator==(const KeyRequestCancelled&) const = default;
};

// Why a provider gave no key. Each provider fails in its own terms: the
// in-memory one and the adaptive history's keyring one with
// `AdaptiveError::locked`, the meeting-context store's with
// `MeetingContextError::locked`; each ends a stopped request with
// `KeyRequestCancelled`.
using AdaptiveKeyError = std::variant<AdaptiveError, MeetingContextError, KeyRequestCancelled>;

// A provider of per-owner keys: a workspace's for adaptive preparation, an
// account namespace's for the meeting-context store.
class AdaptiveKeys {
public:
    virtual ~AdaptiveKeys() = default;

    // The owner's 32 key bytes. A new key is made only with `create` and only
    // where the owner has none; an existing key is never replaced. The owner
    // is taken by value: the task may outlive the caller's variable.
    virtual QCoro::Task<Result<SecretKey, AdaptiveKeyError>> key(QUuid owner, bool create, std::stop_token stop) = 0;
};

} // namespace tarnwick
