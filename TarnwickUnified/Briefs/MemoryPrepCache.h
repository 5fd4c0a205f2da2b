#pragma once

#include "Briefs/PrepCaching.h"

#include <map>

namespace tarnwick {

// Briefs in a plain table; an expired entry is left in place. Main thread.
class MemoryPrepCache final : public PrepCaching {
public:
    QCoro::Task<Result<std::optional<ValidatedBrief>, PrepCacheError>> brief(QString key, Instant now) override
    {
        const auto found = values.find(key);
        if (found == values.end() || !(found->second.expiresAt > now))
            co_return std::optional<ValidatedBrief>();
        co_return std::optional<ValidatedBrief>(found->second);
    }
    QCoro::Task<Result<void, PrepCacheError>> store(ValidatedBrief brief, std::stop_token = {}) override
    {
        values[brief.cacheKey] = std::move(brief);
        co_return Success{};
    }
    QCoro::Task<Result<void, PrepCacheError>> removeAll() override
    {
        values.clear();
        co_return Success{};
    }

    std::map<QString, ValidatedBrief> values;
};

} // namespace tarnwick
