#include "TimelineViews/CurrentTimeMarker.h"

#include "TimelineViews/TimelineColor.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tarnwick {

using Control = CurrentTimeAppearance::Control;
using namespace TimelineEffects;

QRectF CurrentTimeGeometry::markerRect() const
{
    const double k = metrics.scale;
    const double d = appearance.value(Control::dotSize) * k;
    double top = metrics.timedLanesTop();
    if (metrics.hasBlockers && !metrics.hasTimedEvents) {
        top = metrics.rulerPosition == TimeRulerPosition::top ? metrics.rulerRect().bottom() : metrics.rulerTop() - d;
    } else if (metrics.usesTopGap()) {
        top = metrics.markerAnchorY() - d / 2;
    }
    return {x - d / 2, top, d, d};
}

QRectF CurrentTimeGeometry::lineRect() const
{
    const double k = metrics.scale;
    const double t = CurrentTimeReadability::thickness(thickness);
    const QRectF marker = markerRect();
    const bool fromBottom = style == CurrentTimeStyle::hollowDot || style == CurrentTimeStyle::triangle;
    const double top = fromBottom ? marker.bottom() : marker.center().y();
    const double bottom =
        metrics.rulerPosition == TimeRulerPosition::bottom ? metrics.rulerLabelTop() : metrics.belowLanesY() - k;
    const bool blockersOnly = metrics.hasBlockers && !metrics.hasTimedEvents;
    const double height = (bottom - top >= 0 && !blockersOnly) ? bottom - top : 0;
    return {x - t * k / 2, top, t * k, height};
}

QRectF CurrentTimeGeometry::plotBand() const
{
    double top = 0;
    double limit = metrics.contentHeight();
    if (metrics.rulerPosition == TimeRulerPosition::top) {
        top = metrics.rulerRect().bottom();
        limit = std::min(metrics.belowLanesY() + metrics.collapsedStripHeight(), metrics.contentHeight());
    }
    const double height = lineRect().height() > 0 ? std::max(std::min(limit, metrics.height()) - top, 0.0) : 0;
    return {0, top, metrics.width, height};
}

QPainterPath CurrentTimeGeometry::markerPath() const
{
    const QRectF r = markerRect();
    QPainterPath path;
    if (style == CurrentTimeStyle::triangle) {
        path.moveTo(r.left(), r.top());
        path.lineTo(r.right(), r.top());
        path.lineTo(x, r.bottom());
        path.closeSubpath();
    } else {
        path.addEllipse(r);
    }
    return path;
}

CurrentTimeMarker::Pop CurrentTimeMarker::pop(int phase, bool reduceMotion) const
{
    if (phase != 1 || reduceMotion)
        return {};
    return {1.35, -5 * metrics.scale};
}

CurrentTimeMarker::Pop CurrentTimeMarker::popAt(double elapsed, bool reduceMotion) const
{
    if (reduceMotion || !(elapsed >= 0) || elapsed >= popDuration)
        return {};
    const Pop peak = pop(1, false);
    // How far from rest towards the peak, 0 ... 1.
    double lift = 0;
    if (elapsed < popRise) {
        const double u = elapsed / popRise;
        lift = 1 - (1 - u) * (1 - u);
    } else {
        // A damped spring released at the peak with no speed.
        constexpr double response = 0.28;
        constexpr double damping = 0.8;
        const double omega = 2 * std::numbers::pi / response;
        const double decay = damping * omega;
        const double ringing = omega * std::sqrt(1 - damping * damping);
        const double t = elapsed - popRise;
        lift = std::exp(-decay * t) * (std::cos(ringing * t) + decay / ringing * std::sin(ringing * t));
    }
    return {1 + (peak.scale - 1) * lift, peak.offsetY * lift};
}

void CurrentTimeMarker::paint(QPainter& painter, int phase, bool reduceMotion) const
{
    paint(painter, pop(phase, reduceMotion));
}

void CurrentTimeMarker::paint(QPainter& painter, Pop p) const
{
    const CurrentTimeGeometry g{.style = style, .x = x, .metrics = metrics, .thickness = thickness,
                                .appearance = appearance};
    const double k = metrics.scale;
    const double t = CurrentTimeReadability::thickness(thickness);
    const QRectF line = g.lineRect();
    const QPainterPath marker = g.markerPath();
    const QColor red = Color::fromHex(currentTimeRed);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (p.scale != 1 || p.offsetY != 0) {
        const QPointF anchor(x, g.markerRect().center().y());
        painter.translate(anchor.x(), anchor.y() + p.offsetY);
        painter.scale(p.scale, p.scale);
        painter.translate(-anchor);
    }
    if (overlapOutlineEnabled) {
        for (const auto& accent : accents) {
            painter.save();
            painter.setClipRect(accent.rect, Qt::IntersectClip);
            const QColor colour = Color::fromHex(accent.color);
            if (line.height() > 0) {
                const double r = k + t * k / 2;
                painter.setPen(Qt::NoPen);
                painter.setBrush(colour);
                painter.drawRoundedRect(line.adjusted(-k, 0, k, 0), r, r);
            }
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(colour, style == CurrentTimeStyle::hollowDot ? k * 3.5 : k * 2));
            painter.drawPath(marker);
            painter.restore();
        }
    }
    if (line.height() > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(red);
        painter.drawRoundedRect(line, t * k / 2, t * k / 2);
    }
    if (style == CurrentTimeStyle::hollowDot) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(red, 1.5 * k));
    } else {
        painter.setPen(Qt::NoPen);
        painter.setBrush(red);
    }
    painter.drawPath(marker);
    painter.restore();
}

std::array<double, 33> CurrentTimeHalo::falloff(double f)
{
    std::array<double, 33> table{};
    const double rim = std::exp(-f);
    for (size_t i = 0; i < table.size(); ++i) {
        const double u = double(i) / 32;
        table[i] = (std::exp(-f * u * u) - rim) / (1 - rim);
    }
    return table;
}

QColor CurrentTimeHalo::glowColor(double u, double w)
{
    const double green = (100 * u * u + 120 - 80 * w) / 255;
    const double blue = (110 * u * u + 125 - 96 * w) / 255;
    return QColor::fromRgbF(1.0f, float(std::clamp(green, 0.0, 1.0)), float(std::clamp(blue, 0.0, 1.0)));
}

bool CurrentTimeHalo::drawsNothing() const
{
    if (highContrast || reducedTransparency || systemReducedTransparency || increasedContrast)
        return true;
    const CurrentTimeGeometry g{style, x, metrics, thickness, blur, spread, appearance};
    if (g.plotBand().height() <= 0)
        return true;
    const double k = metrics.scale;
    const double b = CurrentTimeReadability::blur(blur);
    const double s = CurrentTimeReadability::spread(spread);
    return k * ((appearance.value(Control::redWidth) - 20) * s + 2 * b) <= 0;
}

double CurrentTimeHalo::effectiveOpacity() const
{
    return std::isfinite(opacity) ? std::clamp(opacity, 0.0, 1.0) : 0.42;
}

double CurrentTimeHalo::blurRadiusX() const
{
    return metrics.scale * (CurrentTimeReadability::blur(blur) / 10) * appearance.value(Control::horizontalSoftness);
}

double CurrentTimeHalo::blurRadiusY() const
{
    return metrics.scale * (CurrentTimeReadability::blur(blur) / 10) * appearance.value(Control::verticalSoftness);
}

void CurrentTimeHalo::paintGlow(QPainter& painter) const
{
    if (drawsNothing())
        return;
    const CurrentTimeGeometry g{style, x, metrics, thickness, blur, spread, appearance};
    const QRectF band = g.plotBand();
    const double k = metrics.scale;
    const double b = CurrentTimeReadability::blur(blur);
    const double s = CurrentTimeReadability::spread(spread);
    const double R = k * ((appearance.value(Control::redWidth) - 20) * s + 2 * b);
    const double o = effectiveOpacity();
    const auto table = falloff(appearance.value(Control::redFalloff));
    const bool leadingShadow = style == CurrentTimeStyle::leadingShadow;

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // 2. The band, grown by the blur above and below.
    painter.setClipRect(QRectF(-leadingInset, band.top() - b * k, leadingInset + band.width(),
                               band.height() + 2 * b * k),
                        Qt::IntersectClip);

    // 4. The dark shade of the leading-shadow style.
    if (leadingShadow) {
        painter.save();
        painter.translate(x + k * appearance.value(Control::shadeOffset),
                          band.top() + band.height() * appearance.value(Control::shadePosition));
        painter.scale(k * ((appearance.value(Control::shadeWidth) - 10) * s + b),
                      band.height() * appearance.value(Control::shadeHeight));
        const QColor shade = Color::fromHex(currentTimeShade);
        const double strength = std::min(o * appearance.value(Control::shadeIntensity), 0.3);
        QGradientStops stops;
        for (size_t i = 0; i < table.size(); ++i)
            stops.append({double(i) / 32, withOpacity(shade, strength * table[i])});
        painter.setBrush(radialGradient(QPointF(0, 0), 1, stops));
        painter.drawEllipse(QRectF(-1, -1, 2, 2));
        painter.restore();
    }

    // 5. Two halves, each in two quarters.
    const double intensity = std::min(o * appearance.value(Control::redIntensity), 1.0);
    const double warmth = appearance.value(Control::redWarmth);
    QGradientStops glowStops;
    for (size_t i = 0; i < table.size(); ++i) {
        const double u = double(i) / 32;
        glowStops.append({u, withOpacity(glowColor(u, warmth), intensity * table[i])});
    }
    const double verticalRadius =
        appearance.value(Control::redHeight) * (band.height() * 0.78 * s + k * b * 0.6);
    for (const bool leading : {true, false}) {
        const double from = leading ? -leadingInset : x;
        const double width = leading ? std::max(leadingInset + x, 0.0) : std::max(metrics.width - x, 0.0);
        if (width <= 0)
            continue;
        const double horizontal = (!leading && leadingShadow) ? k * (1.25 * s + 0.1 * b) : R;
        const double shear = (leading && leadingShadow) ? -appearance.value(Control::redSweep) * band.height() : 0;
        for (const bool upper : {true, false}) {
            painter.save();
            painter.setClipRect(QRectF(from, band.top() - b * k, width, band.height() + 2 * b * k), Qt::IntersectClip);
            painter.translate(x, band.top() + band.height() * appearance.value(Control::redPosition));
            const double m = upper ? 1.45 : 1.25;
            painter.setTransform(QTransform(horizontal, shear, 0, m * verticalRadius, 0, 0), true);
            painter.setClipRect(QRectF(-1, upper ? -1 : 0, 2, 1), Qt::IntersectClip);
            painter.setBrush(radialGradient(QPointF(0, 0), 1, glowStops));
            painter.drawEllipse(QRectF(-1, -1, 2, 2));
            painter.restore();
        }
    }
    painter.restore();
}

QImage CurrentTimeHaloPainter::render(const CurrentTimeHalo& halo)
{
    // The glow is soft everywhere, so one pixel per point is enough.
    const int width = std::max(1, int(std::ceil(halo.metrics.width + halo.leadingInset)));
    const int height = std::max(1, int(std::ceil(halo.metrics.height())));
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.translate(halo.leadingInset, 0);
        halo.paintGlow(painter);
    }
    return gaussianBlur(image, halo.blurRadiusX(), halo.blurRadiusY());
}

void CurrentTimeHaloPainter::paint(QPainter& painter, const CurrentTimeHalo& halo)
{
    if (halo.drawsNothing())
        return;
    const QImage& image = m_cache.get(halo, [&] { return render(halo); });
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(-halo.leadingInset, 0, image.width(), image.height()), image);
    painter.restore();
}

} // namespace tarnwick
