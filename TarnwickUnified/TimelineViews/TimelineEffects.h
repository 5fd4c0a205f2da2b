#pragma once

#include <QColor>
#include <QConicalGradient>
#include <QGradientStops>
#include <QImage>
#include <QLinearGradient>
#include <QPointF>
#include <QRadialGradient>
#include <QRectF>

#include <functional>
#include <optional>

class QPainter;

namespace tarnwick::TimelineEffects {

// A point in a rectangle's unit space: (0, 0) top-leading, (1, 1)
// bottom-trailing.
struct UnitPoint {
    double x = 0;
    double y = 0;

    static constexpr UnitPoint topLeading() { return {0, 0}; }
    static constexpr UnitPoint top() { return {0.5, 0}; }
    static constexpr UnitPoint bottom() { return {0.5, 1}; }
    static constexpr UnitPoint bottomTrailing() { return {1, 1}; }
    static constexpr UnitPoint leading() { return {0, 0.5}; }
    static constexpr UnitPoint trailing() { return {1, 0.5}; }

    QPointF in(const QRectF& rect) const { return {rect.left() + x * rect.width(), rect.top() + y * rect.height()}; }
};

QLinearGradient linearGradient(const QRectF& rect, UnitPoint start, UnitPoint end, const QGradientStops& stops);

QRadialGradient radialGradient(QPointF center, double endRadius, const QGradientStops& stops);

// An angular gradient: its first stop at 12 o'clock, running clockwise.
// QConicalGradient runs counter-clockwise from 3 o'clock, so it starts at 90
// degrees with its stops mirrored.
QConicalGradient angularGradient(QPointF center, const QGradientStops& stops);

// The colour at opacity `opacity` times its own.
QColor withOpacity(QColor color, double opacity);

// Sets the soft-light blend for what `draw` paints, then puts the previous
// mode back.
void paintSoftLight(QPainter& painter, const std::function<void(QPainter&)>& draw);

// Per pixel in place: mixes each colour toward its luminance (weights 0.2126,
// 0.7152, 0.0722) by 1 - saturation, then adds `brightness` to every channel
// (scaled by alpha, the image being premultiplied).
void adjustSaturationAndBrightness(QImage& image, double saturation, double brightness);

// The 256 x 256 grey noise tile: a 32-bit LCG (x * 1664525 + 1013904223,
// seeded 218911198) advanced once per pixel in row order; grey
// ((x >> 24) + ((x >> 8) & 255) - 255) / 3 + 128, opaque. Built once.
const QImage& noiseImage();

// Keeps the layer as is up to `fadeStart` (x) and fades it to clear at
// `fadeEnd`, by painting the mask with DestinationIn. Right of the fade is
// cleared.
void applyTrailingFade(QImage& layer, double fadeStart, double fadeEnd);

// Separable Gaussian blur with separate radii (sigma) per axis, in pixels.
// The image is taken as premultiplied ARGB32; edges are treated as clear.
QImage gaussianBlur(const QImage& image, double radiusX, double radiusY);

// A single-entry cache for an expensive image, such as the now-marker halo,
// keyed by everything it depends on.
template <typename Key>
class ImageCache {
public:
    const QImage& get(const Key& key, const std::function<QImage()>& build)
    {
        if (!m_key || !(*m_key == key)) {
            m_image = build();
            m_key = key;
            ++m_builds;
        }
        return m_image;
    }

    int builds() const { return m_builds; }
    void clear()
    {
        m_key.reset();
        m_image = {};
    }

private:
    std::optional<Key> m_key;
    QImage m_image;
    int m_builds = 0;
};

} // namespace tarnwick::TimelineEffects
