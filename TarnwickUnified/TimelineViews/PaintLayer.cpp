/*
 * Draws content into a transparent off-screen image at the target's scale, then puts it back as
 * one picture with one opacity. The constructor fixes the size and scale, and paint must run
 * before composite for anything to show.
 */
#include "TimelineViews/PaintLayer.h"

#include <QPaintDevice>

#include <algorithm>
#include <cmath>

namespace tarnwick {

double deviceScale(const QPainter& painter)
{
    const QTransform t = painter.deviceTransform();
    // The length of the transformed x unit vector, so rotation does not change it. The lower bound
    // below keeps composite from dividing by zero.
    const double scale = std::sqrt(t.m11() * t.m11() + t.m12() * t.m12());
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    return std::max(scale * ratio, 0.01);
}

PaintLayer::PaintLayer(const QPainter& target, const QRectF& rect)
    : m_rect(rect)
    , m_scale(deviceScale(target))
{
    // Rounded up so a partial pixel still fits: 10.2 units at scale 2 need 21 pixels.
    const int width = std::max(1, int(std::ceil(rect.width() * m_scale)));
    const int height = std::max(1, int(std::ceil(rect.height() * m_scale)));
    m_image = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
    m_image.fill(Qt::transparent);
}

void PaintLayer::paint(const std::function<void(QPainter&)>& draw)
{
    QPainter painter(&m_image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.scale(m_scale, m_scale);
    painter.translate(-m_rect.topLeft());
    draw(painter);
}

void PaintLayer::composite(QPainter& target, double opacity) const
{
    if (opacity <= 0)
        return;
    target.save();
    target.setOpacity(target.opacity() * std::min(opacity, 1.0));
    // The size comes from the image, not m_rect, so those 21 pixels cover 10.5 units and are not
    // squeezed.
    target.drawImage(QRectF(m_rect.topLeft(), QSizeF(m_image.width() / m_scale, m_image.height() / m_scale)),
                     m_image);
    target.restore();
}

} // namespace tarnwick
