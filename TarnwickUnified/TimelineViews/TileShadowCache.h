#pragma once

#include "DomainModel/AppearanceOptions.h"

#include <QImage>
#include <QRgb>

#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <string>

namespace tarnwick {

// Images keyed by what they depend on, the least recently used dropped once
// `capacity` is reached.
template <typename Key>
class LruImageCache {
public:
    explicit LruImageCache(std::size_t capacity)
        : m_capacity(capacity > 0 ? capacity : 1)
    {
    }

    const QImage& get(const Key& key, const std::function<QImage()>& build)
    {
        if (const auto found = m_index.find(key); found != m_index.end()) {
            m_entries.splice(m_entries.begin(), m_entries, found->second);
            return m_entries.front().image;
        }
        QImage image = build();
        ++m_builds;
        if (m_entries.size() >= m_capacity) {
            m_index.erase(m_entries.back().key);
            m_entries.pop_back();
        }
        m_entries.push_front({key, std::move(image)});
        m_index.emplace(key, m_entries.begin());
        return m_entries.front().image;
    }

    std::size_t size() const { return m_entries.size(); }
    int builds() const { return m_builds; }
    void clear()
    {
        m_entries.clear();
        m_index.clear();
    }

private:
    struct Entry {
        Key key;
        QImage image;
    };
    std::size_t m_capacity;
    std::list<Entry> m_entries; // most recently used first
    std::map<Key, typename std::list<Entry>::iterator> m_index;
    int m_builds = 0;
};

// What the tiles of a strip keep between paints: blurred drop shadows and the
// rendered card fill and border. The strip that paints the tiles owns one, so
// a repaint redraws only the text of unchanged tiles.
class TileShadowCache {
public:
    struct Key {
        int pixelWidth = 0;
        int pixelHeight = 0;
        double radius = 0;
        QRgb color = 0;
        double scale = 1;
        double deviceScale = 1;

        auto operator<=>(const Key&) const = default;
    };

    enum class CardPart { fill, border };

    struct CardKey {
        CardPart part = CardPart::fill;
        std::string color;
        MeetingBlockStyle style = MeetingBlockStyle::luminous;
        double width = 0;
        double height = 0;
        double scale = 1;
        double deviceScale = 1;
        bool past = false;
        bool highContrast = false;
        bool preserveSourceColor = false;
        bool declined = false;

        auto operator<=>(const CardKey&) const = default;
    };

    explicit TileShadowCache(std::size_t capacity = 256)
        : m_shadows(capacity)
        , m_cards(2 * capacity)
    {
    }

    const QImage& get(const Key& key, const std::function<QImage()>& build) { return m_shadows.get(key, build); }
    const QImage& card(const CardKey& key, const std::function<QImage()>& build) { return m_cards.get(key, build); }

    std::size_t size() const { return m_shadows.size(); }
    // Blurred shadows made so far.
    int builds() const { return m_shadows.builds(); }
    int cardBuilds() const { return m_cards.builds(); }
    void clear()
    {
        m_shadows.clear();
        m_cards.clear();
    }

private:
    LruImageCache<Key> m_shadows;
    LruImageCache<CardKey> m_cards;
};

} // namespace tarnwick
