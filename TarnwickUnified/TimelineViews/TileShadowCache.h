#pragma once

#include <QImage>
#include <QRgb>

#include <cstddef>
#include <functional>
#include <list>
#include <map>

namespace tarnwick {

// Blurred tile shadows kept between paints. The strip that paints the tiles
// owns one, so a repaint reuses every shadow whose inputs did not change; the
// oldest unused entries go once `capacity` is reached.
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

    explicit TileShadowCache(std::size_t capacity = 256);

    const QImage& get(const Key& key, const std::function<QImage()>& build);

    std::size_t size() const { return m_entries.size(); }
    int builds() const { return m_builds; }
    void clear();

private:
    struct Entry {
        Key key;
        QImage image;
    };
    std::size_t m_capacity;
    std::list<Entry> m_entries; // most recently used first
    std::map<Key, std::list<Entry>::iterator> m_index;
    int m_builds = 0;
};

} // namespace tarnwick
