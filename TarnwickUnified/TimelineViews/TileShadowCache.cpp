/*
 * Keeps built images in a list ordered by last use, with an index from key to list position for
 * lookup.
 */
#include "TimelineViews/TileShadowCache.h"

#include <algorithm>

namespace tarnwick {

TileShadowCache::TileShadowCache(std::size_t capacity)
    : m_capacity(std::max<std::size_t>(capacity, 1))
{
}

const QImage& TileShadowCache::get(const Key& key, const std::function<QImage()>& build)
{
    if (const auto found = m_index.find(key); found != m_index.end()) {
        // Splicing moves the entry without invalidating the iterator held in the index.
        m_entries.splice(m_entries.begin(), m_entries, found->second);
        return m_entries.front().image;
    }
    QImage image = build();
    ++m_builds;
    if (m_entries.size() >= m_capacity) {
        // The index goes first, since the key is read from the entry about to be removed.
        m_index.erase(m_entries.back().key);
        m_entries.pop_back();
    }
    m_entries.push_front({key, std::move(image)});
    m_index.emplace(key, m_entries.begin());
    return m_entries.front().image;
}

void TileShadowCache::clear()
{
    m_entries.clear();
    m_index.clear();
}

} // namespace tarnwick
