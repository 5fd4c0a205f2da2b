#pragma once

#include "Briefs/PrepCaching.h"

#include <map>

namespace tarnwick {

// Briefs in a plain table; an expired entry is left in place.
class MemoryPrepCache final : public PrepCaching {
public:
    Result<std::optional<ValidatedBrief>, PrepCacheError> brief(const QString& key, Instant now) override
    {
        const auto found = values.find(key);
        if (found == values.end() || !(found->second.expiresAt > now))
            return std::optional<ValidatedBrief>();
        return std::optional<ValidatedBrief>(found->second);
    }
    Result<void, PrepCacheError> store(const ValidatedBrief& brief) override
    {
        values[brief.cacheKey] = brief;
        return Success{};
    }
    Result<void, PrepCacheError> removeAll() override
    {
        values.clear();
        return Success{};
    }

    std::map<QString, ValidatedBrief> values;
};

} // namespace tarnwick
