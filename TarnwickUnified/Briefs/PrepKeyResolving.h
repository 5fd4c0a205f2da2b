#pragma once

#include "AdaptiveStorage/SecretKey.h"
#include "PreparationContract/AgentPrepFailure.h"
#include "Support/Result.h"

#include <optional>

namespace tarnwick {

// Where the prep caches' key comes from. Both calls block (the keyring is on
// the session bus): the key store makes them on its worker, one at a time.
// The bytes are whatever the store holds; the key store checks their length.
class PrepKeyResolving {
public:
    virtual ~PrepKeyResolving() = default;
    // The stored key, made and stored first when there is none.
    virtual Result<SecretKey, AgentPrepFailure> loadOrCreateKey() = 0;
    // The stored key, or none; never makes one.
    virtual Result<std::optional<SecretKey>, AgentPrepFailure> existingKey() = 0;
};

} // namespace tarnwick
