#pragma once

#include "Briefs/PrepCacheError.h"
#include "PreparationContract/CachedTimelineContext.h"
#include "Support/Instant.h"
#include "Support/Result.h"

#include <QCoro/QCoroTask>

#include <optional>
#include <set>

namespace tarnwick {

// Where the timeline's generated context lines are kept, seven days each. A
// serial object awaited from the main thread.
class TimelineContextCaching {
public:
    virtual ~TimelineContextCaching() = default;
    // The entry for `key` while `generatedAt` + 7 days is later than `now`.
    virtual QCoro::Task<Result<std::optional<CachedTimelineContext>, PrepCacheError>> context(QString key, Instant now) = 0;
    // Replaces any earlier entry under the entry's own key.
    virtual QCoro::Task<Result<void, PrepCacheError>> store(CachedTimelineContext entry) = 0;
    // Drops every entry whose key is not kept.
    virtual QCoro::Task<Result<void, PrepCacheError>> prune(std::set<QString> keeping) = 0;
};

} // namespace tarnwick
