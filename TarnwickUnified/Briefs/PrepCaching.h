#pragma once

#include "Briefs/PrepCacheError.h"
#include "PreparationContract/ValidatedBrief.h"
#include "Support/Instant.h"
#include "Support/Result.h"

#include <optional>

namespace tarnwick {

// Where validated agent briefs are kept under their cache keys.
class PrepCaching {
public:
    virtual ~PrepCaching() = default;
    // The brief under `key` whose `expiresAt` is later than `now`; one that
    // expires exactly at `now` counts as expired.
    virtual Result<std::optional<ValidatedBrief>, PrepCacheError> brief(const QString& key, Instant now) = 0;
    virtual Result<void, PrepCacheError> store(const ValidatedBrief& brief) = 0;
    virtual Result<void, PrepCacheError> removeAll() = 0;
};

} // namespace tarnwick
