#pragma once

#include "DomainModel/TimelineLayoutRecords.h"
#include "Support/Instant.h"

#include <QString>

#include <optional>
#include <utility>

// The single-entry caches of derived timeline data and the keys they are
// kept under; compared only, never hashed.
namespace tarnwick {

// What the day summaries were built from. Declined meetings are keyed only
// where the result depends on them (the up-next meeting).
struct DayCacheKey {
    int revision = 0;
    Instant day;
    QString zone;
    std::optional<bool> includeDeclined;

    bool operator==(const DayCacheKey&) const = default;
};

// What an expensive timeline computation (lane layout, overlap stacks,
// blocker segments) was computed for. `now` is the reference time: frozen
// while the user interacts, else the ticking clock, so an entry lives at
// most one tick outside an interaction. `lanes` is 0 without lanes.
struct TimelineCacheKey {
    int revision = 0;
    Viewport viewport;
    Instant now;
    double width = 0;
    int lanes = 0;

    bool operator==(const TimelineCacheKey&) const = default;
};

// A cache of one entry: a read with another key rebuilds and replaces it.
template <typename Key, typename Value>
class SingleEntryCache {
public:
    template <typename Build>
    const Value& get(const Key& key, Build&& build)
    {
        if (!m_entry || m_entry->first != key)
            m_entry.emplace(key, std::forward<Build>(build)());
        return m_entry->second;
    }
    void clear() { m_entry.reset(); }

private:
    std::optional<std::pair<Key, Value>> m_entry;
};

} // namespace tarnwick
