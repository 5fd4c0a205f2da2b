#pragma once

#include "DomainModel/TimelineLayoutRecords.h"
#include "Support/Instant.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// The single-entry caches of derived timeline data and the keys they are
// kept under; compared only, never hashed.
namespace tarnwick {

// What the day summaries were built from. Declined meetings are keyed only
// where the result depends on them (the up-next meeting).
struct DayCacheKey {
    qint64 revision = 0;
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
    qint64 revision = 0;
    Viewport viewport;
    Instant now;
    double width = 0;
    int lanes = 0;

    bool operator==(const TimelineCacheKey&) const = default;
};

// A cache of one entry: a read with another key rebuilds and replaces it.
// The old entry goes before the new one is built, so that the two never
// share the heap (a lane layout of a crowded day is megabytes, rebuilt each
// tick); a build must not read the entry it replaces.
template <typename Key, typename Value>
class SingleEntryCache {
public:
    template <typename Build>
    const Value& get(const Key& key, Build&& build)
    {
        if (!m_entry || m_entry->first != key) {
            m_entry.reset();
            m_entry.emplace(key, std::forward<Build>(build)());
        }
        return m_entry->second;
    }
    void clear() { m_entry.reset(); }
    bool holds(const Key& key) const { return m_entry && m_entry->first == key; }

private:
    std::optional<std::pair<Key, Value>> m_entry;
};

// The help and spoken texts of overflow and conflict markers. Entries belong
// to one render revision and one zone (the texts carry times) and are dropped
// together when either moves; a full cache empties on its next miss, so it
// never holds more than `limit` texts.
class OverlapDescriptionCache {
public:
    static constexpr int limit = 256;

    struct Key {
        QStringList ids; // order matters
        bool hidden = false;

        bool operator==(const Key&) const = default;
    };

    template <typename Build>
    const QString& get(qint64 revision, const QString& zone, const Key& key, Build&& build)
    {
        if (revision != m_revision || zone != m_zone) {
            m_entries.clear();
            m_revision = revision;
            m_zone = zone;
        }
        if (!m_entries.isEmpty()) {
            const auto found = m_entries.constFind(key);
            if (found != m_entries.cend())
                return *found;
            if (m_entries.size() >= limit)
                m_entries.clear();
        }
        ++m_builds;
        return *m_entries.insert(key, std::forward<Build>(build)());
    }

    int builds() const { return m_builds; }
    qsizetype size() const { return m_entries.size(); }

private:
    qint64 m_revision = -1;
    QString m_zone;
    QHash<Key, QString> m_entries;
    int m_builds = 0;
};

inline size_t qHash(const OverlapDescriptionCache::Key& key, size_t seed = 0)
{
    size_t hash = qHashMulti(seed, key.ids.size());
    for (const QString& id : key.ids)
        hash = qHashMulti(hash, id);
    return qHashMulti(hash, key.hidden);
}

} // namespace tarnwick
