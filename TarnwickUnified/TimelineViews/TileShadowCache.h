#pragma once

#include "DomainModel/AppearanceOptions.h"

#include <QHash>
#include <QImage>
#include <QRgb>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <string>
#include <utility>

namespace tarnwick {

// Images keyed by what they depend on, the least recently used dropped once
// `capacity` images are kept or they hold more than `maxBytes` together (the
// newest always stays). Each is kept as its pixels, without the paint engine
// of the image it was painted in.
template <typename Key>
class LruImageCache {
public:
    explicit LruImageCache(std::size_t capacity, std::size_t maxBytes = defaultMaxBytes)
        : m_capacity(capacity > 0 ? capacity : 1)
        , m_maxBytes(maxBytes)
    {
    }

    static constexpr std::size_t defaultMaxBytes = 4 << 20;

    const QImage& get(const Key& key, const std::function<QImage()>& build)
    {
        if (const auto found = m_index.find(key); found != m_index.end()) {
            m_entries.splice(m_entries.begin(), m_entries, found->second);
            return m_entries.front().image;
        }
        // Its pixels alone: an image painted on keeps its paint engine for
        // as long as it lives, which the count of bytes would not see.
        QImage image = build().copy();
        ++m_builds;
        const auto bytes = std::size_t(std::max<qsizetype>(image.sizeInBytes(), 0));
        while (!m_entries.empty() && (m_entries.size() >= m_capacity || m_bytes + bytes > m_maxBytes)) {
            m_bytes -= std::size_t(std::max<qsizetype>(m_entries.back().image.sizeInBytes(), 0));
            m_index.erase(m_entries.back().key);
            m_entries.pop_back();
        }
        m_bytes += bytes;
        m_entries.push_front({key, std::move(image)});
        m_index.emplace(key, m_entries.begin());
        return m_entries.front().image;
    }

    std::size_t size() const { return m_entries.size(); }
    std::size_t bytes() const { return m_bytes; }
    int builds() const { return m_builds; }
    void clear()
    {
        m_entries.clear();
        m_index.clear();
        m_bytes = 0;
    }

private:
    struct Entry {
        Key key;
        QImage image;
    };
    std::size_t m_capacity;
    std::size_t m_maxBytes;
    std::size_t m_bytes = 0;
    std::list<Entry> m_entries; // most recently used first
    std::map<Key, typename std::list<Entry>::iterator> m_index;
    int m_builds = 0;
};

// What the tiles of a strip keep between paints: blurred drop shadows, the
// rendered card fill and border, and labels fitted to their width. The strip
// that paints the tiles owns one, so a repaint of unchanged tiles only draws.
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
        int pixelWidth = 0;
        int pixelHeight = 0;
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
        , m_labelCapacity(16 * capacity)
    {
    }

    // `atEdge`: the tile is cut by the strip's edge, and its width moves as
    // time does; such images are kept apart, a few at a time, so that sizes
    // never drawn again do not fill the cache of the others.
    const QImage& get(const Key& key, const std::function<QImage()>& build, bool atEdge = false)
    {
        return (atEdge ? m_edgeShadows : m_shadows).get(key, build);
    }
    const QImage& card(const CardKey& key, const std::function<QImage()>& build, bool atEdge = false)
    {
        return (atEdge ? m_edgeCards : m_cards).get(key, build);
    }
    // A shadow laid `copies` times on itself.
    const QImage& stacked(const Key& key, int copies, const std::function<QImage()>& build)
    {
        return m_stacked.get({key, copies}, build);
    }

    // A symbol drawn at a pixel size in a colour.
    const QImage& symbol(const QString& name, int pixels, QRgb color, const std::function<QImage()>& build)
    {
        return m_symbols.get(SymbolKey{name.toStdString(), pixels, color}, build);
    }

    // A label fitted to a width in a font (named by `QFont::key`).
    QString fitted(const QString& text, double width, const QString& font, const std::function<QString()>& fit)
    {
        const LabelKey key{text, width, font};
        if (const auto found = m_labels.constFind(key); found != m_labels.cend())
            return *found;
        if (m_labels.size() >= qsizetype(m_labelCapacity))
            m_labels.clear();
        return *m_labels.insert(key, fit());
    }

    std::size_t size() const { return m_shadows.size(); }
    // Images kept of tiles cut by the edge, shadows and cards.
    std::size_t edgeSize() const { return m_edgeShadows.size() + m_edgeCards.size(); }
    // Blurred shadows made so far.
    int builds() const { return m_shadows.builds() + m_edgeShadows.builds(); }
    int cardBuilds() const { return m_cards.builds() + m_edgeCards.builds(); }
    void clear()
    {
        m_shadows.clear();
        m_stacked.clear();
        m_cards.clear();
        m_edgeShadows.clear();
        m_edgeCards.clear();
        m_symbols.clear();
        m_labels.clear();
    }

private:
    struct SymbolKey {
        std::string name;
        int pixels = 0;
        QRgb color = 0;

        auto operator<=>(const SymbolKey&) const = default;
    };
    struct LabelKey {
        QString text;
        double width = 0;
        QString font;

        bool operator==(const LabelKey&) const = default;
        friend std::size_t qHash(const LabelKey& key, std::size_t seed = 0)
        {
            return qHashMulti(seed, key.text, key.width, key.font);
        }
    };
    LruImageCache<Key> m_shadows;
    LruImageCache<std::pair<Key, int>> m_stacked{64};
    LruImageCache<CardKey> m_cards;
    // Both edges of a strip or two, and a frame's worth of change.
    LruImageCache<Key> m_edgeShadows{8};
    LruImageCache<CardKey> m_edgeCards{16};
    LruImageCache<SymbolKey> m_symbols{64};
    std::size_t m_labelCapacity;
    QHash<LabelKey, QString> m_labels;
};

} // namespace tarnwick
