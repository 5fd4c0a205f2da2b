#pragma once

#include <QImage>
#include <QPainter>
#include <QRectF>

#include <functional>

namespace tarnwick {

// An offscreen group: what is painted into it is composited onto the target
// as one image, so group-wide effects (saturation, opacity, masks) apply to
// the whole of it at once. The layer has the target's device scale, so it
// stays sharp at scale 2.
class PaintLayer {
public:
    // A clear layer covering `rect` of the target painter's user space.
    PaintLayer(const QPainter& target, const QRectF& rect);

    // Paints into the layer in the target's user coordinates.
    void paint(const std::function<void(QPainter&)>& draw);

    QImage& image() { return m_image; }
    const QRectF& rect() const { return m_rect; }

    // Draws the layer at its rect with the given opacity.
    void composite(QPainter& target, double opacity = 1.0) const;

private:
    QRectF m_rect;
    double m_scale = 1;
    QImage m_image;
};

// The scale from user space to device pixels of a painter without rotation.
double deviceScale(const QPainter& painter);

} // namespace tarnwick
