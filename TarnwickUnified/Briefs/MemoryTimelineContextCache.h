#pragma once

#include "Briefs/TimelineContextCaching.h"

#include <map>

namespace tarnwick {

// Keeps the lines for this launch only; an expired entry stays in the table.
class MemoryTimelineContextCache final : public TimelineContextCaching {
public:
    QCoro::Task<Result<std::optional<CachedTimelineContext>, PrepCacheError>> context(QString key, Instant now) override
    {
        const auto found = values.find(key);
        if (found == values.end() || !(found->second.expiresAt() > now))
            co_return std::optional<CachedTimelineContext>();
        co_return std::optional<CachedTimelineContext>(found->second);
    }
    QCoro::Task<Result<void, PrepCacheError>> store(CachedTimelineContext entry) override
    {
        QString key = entry.key;
        values.insert_or_assign(std::move(key), std::move(entry));
        co_return Success{};
    }
    QCoro::Task<Result<void, PrepCacheError>> prune(std::set<QString> keeping) override
    {
        std::erase_if(values, [&](const auto& entry) { return !keeping.contains(entry.first); });
        co_return Success{};
    }

    std::map<QString, CachedTimelineContext> values;
};

} // namespace tarnwick
