#pragma once

#include "Briefs/PrepCacheError.h"
#include "PreparationContract/ValidatedBrief.h"
#include "Support/Instant.h"
#include "Support/Result.h"

#include <QCoro/QCoroTask>

#include <optional>
#include <stop_token>

namespace tarnwick {

// Where validated agent briefs are kept under their cache keys. A serial
// object: its operations run one after another, awaited from the main thread.
class PrepCaching {
public:
    virtual ~PrepCaching() = default;
    // The brief under `key` whose `expiresAt` is later than `now`; one that
    // expires exactly at `now` counts as expired.
    virtual QCoro::Task<Result<std::optional<ValidatedBrief>, PrepCacheError>> brief(QString key, Instant now) = 0;
    // A stop asked for before the brief is sealed ends the store `cancelled`.
    virtual QCoro::Task<Result<void, PrepCacheError>> store(ValidatedBrief brief, std::stop_token stop = {}) = 0;
    virtual QCoro::Task<Result<void, PrepCacheError>> removeAll() = 0;
};

} // namespace tarnwick
