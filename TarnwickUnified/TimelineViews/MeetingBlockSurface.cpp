/*
 * Paints the coloured background of a meeting block and, separately, greys the elapsed part of a
 * block. The surface fills a layer with either plain gradients or a textured mix of gradient,
 * blooms and noise, alters the layer image when the block is past, and composites it through a
 * rounded clip at the group opacity. The elapsed treatment renders its callback into a layer and
 * lays an adjusted copy over the leading part. No state is kept between calls: each paint works
 * from the fields alone.
 */
#include "TimelineViews/MeetingBlockSurface.h"

#include "TimelineViews/MeetingGrain.h"
#include "TimelineViews/PaintLayer.h"
#include "TimelineViews/TimelineEffects.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace tarnwick {

using namespace TimelineEffects;

namespace {

struct Bloom {
    QColor color;
    double kx, ky, px, py, opacity;
};

// The gradient is a circle of radius 50 in local units; the transform moves it to (px, py), given
// as fractions of the rect, and stretches it to kx and ky times the sides. With kx 0.9, a 200-wide
// rect gets a scale of 1.8 and a bloom 180 across.
void paintBloom(QPainter& painter, const QRectF& rect, const Bloom& bloom)
{
    if (bloom.opacity <= 0)
        return;
    // The floor of 1 keeps the scale off zero for very thin blocks, as the transform has to be
    // inverted below.
    const double w = std::max(rect.width(), 1.0);
    const double h = std::max(rect.height(), 1.0);
    QTransform local;
    local.translate(rect.left() + rect.width() * bloom.px, rect.top() + rect.height() * bloom.py);
    local.scale(w * bloom.kx / 100, h * bloom.ky / 100);
    const QGradientStops stops{{0, bloom.color}, {0.45, withOpacity(bloom.color, 0.7)}, {1, withOpacity(bloom.color, 0)}};
    painter.save();
    painter.setTransform(local, true);
    // Multiplied, because setOpacity replaces the painter's current value instead of adding to it.
    painter.setOpacity(painter.opacity() * bloom.opacity);
    painter.setPen(Qt::NoPen);
    painter.setBrush(radialGradient(QPointF(0, 0), 50, stops));
    // The clear edge pads out, so the bloom covers the whole block.
    painter.drawRect(local.inverted().mapRect(rect));
    painter.restore();
}

} // namespace

// The order of the checks is the precedence: a past block under high contrast still gets 0.99, and
// one that is both past and current gets 1.0.
double MeetingBlockSurface::opacity() const
{
    if (appearance == Appearance::highContrast)
        return 0.99;
    if (past)
        return 1.0;
    return current ? 0.98 : 0.96;
}

void MeetingBlockSurface::paint(QPainter& painter, const QRectF& rect) const
{
    if (rect.isEmpty())
        return;
    const bool highContrast = appearance == Appearance::highContrast;
    const MeetingGrain::Palette p = MeetingGrain::palette(color, appearance);
    PaintLayer layer(painter, rect);
    layer.paint([&](QPainter& g) {
        g.fillRect(rect, p.base);
        if (meetingBlockStyle == MeetingBlockStyle::grain) {
            const double e = std::clamp(eventGradient, 0.0, 1.0);
            // The small exponent makes weak settings count: 0.1 already gives about 0.60. Zero
            // drops the gradient and the blooms, leaving the base and the noise.
            const double opacity = std::pow(e, 0.22) * (highContrast ? 0.35 : 1.0);
            if (opacity > 0) {
                g.save();
                g.setOpacity(opacity);
                g.fillRect(rect, linearGradient(rect, UnitPoint::topLeading(), UnitPoint::bottomTrailing(),
                                                {{0, p.cool}, {0.5, p.shadow}, {1, p.warm}}));
                g.restore();
            }
            // The shift runs from 0 to 0.16, so the cool bloom sits between 0.12 and 0.28 of the
            // width and the warm one between 0.88 and 0.72. Equal variants give equal placement.
            const double j = double(MeetingGrain::variantSeed(variant) % 17) / 100;
            g.save();
            g.setClipRect(rect);
            paintBloom(g, rect, {p.cool, 1.0, 2.0, 0.12 + j, 0.10, opacity});
            paintBloom(g, rect, {p.warm, 0.9, 1.8, 0.88 - j, 0.25, opacity});
            paintBloom(g, rect, {p.bloom, 0.85, 1.7, 0.48, 1.05, 0.8 * opacity});
            g.restore();
            // Noise at scale 2 (128 points per tile), tiled, no interpolation.
            paintSoftLight(g, [&](QPainter& s) {
                s.save();
                s.setRenderHint(QPainter::SmoothPixmapTransform, false);
                s.setOpacity(highContrast ? 0.2 : 0.36);
                s.translate(rect.topLeft());
                s.scale(0.5, 0.5);
                s.fillRect(QRectF(0, 0, rect.width() * 2, rect.height() * 2), QBrush(noiseImage()));
                s.restore();
            });
        } else {
            // The stored gradient strength, deliberately unclamped here.
            const double e = eventGradient;
            g.save();
            // Limited only after scaling, so a strength of 1.5 gives 0.975 here, not 0.65.
            g.setOpacity(std::clamp(e * 0.65, 0.0, 1.0));
            g.fillRect(rect, linearGradient(rect, UnitPoint::top(), UnitPoint::bottom(),
                                            {{0, withOpacity(p.shadow, 0)}, {1, p.shadow}}));
            g.restore();
            const QColor highlight = withOpacity(Qt::white, std::clamp(e * 0.05, 0.0, 1.0));
            g.fillRect(rect, linearGradient(rect, UnitPoint::topLeading(), UnitPoint::bottomTrailing(),
                                            {{0, highlight}, {1, withOpacity(Qt::white, 0)}}));
        }
    });

    // Group effects: saturation, then the grey overlay of a past block.
    if (past)
        adjustSaturationAndBrightness(layer.image(), 0, 0);
    if (past && !highContrast)
        layer.image().fill(QColor::fromRgbF(0.36f, 0.36f, 0.36f));

    painter.save();
    QPainterPath clip;
    clip.addRoundedRect(rect, radius, radius);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipPath(clip, Qt::IntersectClip);
    // Opacity applies once to the finished image, so the overlapping fills fade as one.
    layer.composite(painter, opacity());
    painter.restore();
}

void ElapsedMeetingTreatment::paint(QPainter& painter, const QRectF& rect,
                                    const std::function<void(QPainter&)>& content) const
{
    if (width <= 0) {
        content(painter);
        return;
    }
    PaintLayer layer(painter, rect);
    layer.paint(content);
    if (width >= totalWidth) {
        adjustSaturationAndBrightness(layer.image(), 0, 0.04);
        layer.composite(painter);
        return;
    }
    layer.composite(painter);
    PaintLayer grey(painter, rect);
    // Reuses the rendered pixels, so `content` runs only once.
    grey.image() = layer.image().copy();
    adjustSaturationAndBrightness(grey.image(), 0, 0.04);
    painter.save();
    painter.setClipRect(QRectF(rect.left(), rect.top(), width, rect.height()), Qt::IntersectClip);
    grey.composite(painter);
    painter.restore();
}

} // namespace tarnwick
