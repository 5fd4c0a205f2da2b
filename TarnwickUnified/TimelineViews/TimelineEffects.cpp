#include "TimelineViews/TimelineEffects.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tarnwick::TimelineEffects {

QLinearGradient linearGradient(const QRectF& rect, UnitPoint start, UnitPoint end, const QGradientStops& stops)
{
    QLinearGradient gradient(start.in(rect), end.in(rect));
    gradient.setStops(stops);
    return gradient;
}

QRadialGradient radialGradient(QPointF center, double endRadius, const QGradientStops& stops)
{
    QRadialGradient gradient(center, std::max(endRadius, 0.0));
    gradient.setStops(stops);
    return gradient;
}

QConicalGradient angularGradient(QPointF center, const QGradientStops& stops)
{
    QConicalGradient gradient(center, 90);
    QGradientStops mirrored;
    mirrored.reserve(stops.size());
    for (auto it = stops.rbegin(); it != stops.rend(); ++it)
        mirrored.append({1.0 - it->first, it->second});
    gradient.setStops(mirrored);
    return gradient;
}

QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(float(std::clamp(color.alphaF() * opacity, 0.0, 1.0)));
    return color;
}

void paintSoftLight(QPainter& painter, const std::function<void(QPainter&)>& draw)
{
    const auto previous = painter.compositionMode();
    painter.setCompositionMode(QPainter::CompositionMode_SoftLight);
    draw(painter);
    painter.setCompositionMode(previous);
}

void adjustSaturationAndBrightness(QImage& image, double saturation, double brightness)
{
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
    const double keep = std::clamp(saturation, 0.0, 1.0);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = row[x];
            const int a = qAlpha(p);
            if (a == 0)
                continue;
            const double r = qRed(p), g = qGreen(p), b = qBlue(p);
            const double luma = 0.2126 * r + 0.7152 * g + 0.0722 * b;
            const double lift = brightness * a;
            const auto channel = [&](double c) {
                const double v = luma + keep * (c - luma) + lift;
                return int(std::lround(std::clamp(v, 0.0, double(a))));
            };
            row[x] = qRgba(channel(r), channel(g), channel(b), a);
        }
    }
}

namespace {

QImage buildNoise()
{
    constexpr int side = 256;
    QImage image(side, side, QImage::Format_RGBA8888_Premultiplied);
    image.fill(Qt::white);
    quint32 x = 218911198u;
    for (int row = 0; row < side; ++row) {
        uchar* line = image.scanLine(row);
        for (int column = 0; column < side; ++column) {
            x = x * 1664525u + 1013904223u;
            const int sum = int(x >> 24) + int((x >> 8) & 255u) - 255;
            const auto v = uchar(sum / 3 + 128); // C++ division truncates toward zero
            line[column * 4 + 0] = v;
            line[column * 4 + 1] = v;
            line[column * 4 + 2] = v;
            line[column * 4 + 3] = 255;
        }
    }
    return image;
}

std::vector<float> kernel(double sigma)
{
    if (!(sigma > 0))
        return {1.0f};
    const int half = int(std::ceil(sigma * 3));
    std::vector<float> weights(size_t(2 * half + 1));
    double total = 0;
    for (int i = -half; i <= half; ++i) {
        const double w = std::exp(-(i * i) / (2 * sigma * sigma));
        weights[size_t(i + half)] = float(w);
        total += w;
    }
    for (auto& w : weights)
        w = float(w / total);
    return weights;
}

// One pass along rows (horizontal) or columns, from `source` to `target`.
void blurPass(const QImage& source, QImage& target, const std::vector<float>& weights, bool horizontal)
{
    const int half = int(weights.size() / 2);
    const int width = source.width();
    const int height = source.height();
    for (int y = 0; y < height; ++y) {
        auto* out = reinterpret_cast<QRgb*>(target.scanLine(y));
        for (int x = 0; x < width; ++x) {
            float acc[4] = {0, 0, 0, 0};
            for (int k = -half; k <= half; ++k) {
                const int sx = horizontal ? x + k : x;
                const int sy = horizontal ? y : y + k;
                if (sx < 0 || sy < 0 || sx >= width || sy >= height)
                    continue;
                const QRgb p = reinterpret_cast<const QRgb*>(source.constScanLine(sy))[sx];
                const float w = weights[size_t(k + half)];
                acc[0] += w * qAlpha(p);
                acc[1] += w * qRed(p);
                acc[2] += w * qGreen(p);
                acc[3] += w * qBlue(p);
            }
            const auto c = [](float v) { return std::clamp(int(std::lround(v)), 0, 255); };
            const int a = c(acc[0]);
            out[x] = qRgba(std::min(c(acc[1]), a), std::min(c(acc[2]), a), std::min(c(acc[3]), a), a);
        }
    }
}

} // namespace

const QImage& noiseImage()
{
    static const QImage image = buildNoise();
    return image;
}

void applyTrailingFade(QImage& layer, double fadeStart, double fadeEnd)
{
    QPainter painter(&layer);
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    if (fadeEnd <= fadeStart) {
        painter.fillRect(QRectF(fadeStart, 0, layer.width() - fadeStart, layer.height()), Qt::transparent);
        return;
    }
    QLinearGradient gradient(QPointF(fadeStart, 0), QPointF(fadeEnd, 0));
    gradient.setColorAt(0, Qt::black);
    gradient.setColorAt(1, Qt::transparent);
    painter.fillRect(QRectF(0, 0, layer.width(), layer.height()), gradient);
}

QImage gaussianBlur(const QImage& image, double radiusX, double radiusY)
{
    QImage source = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage middle(source.size(), QImage::Format_ARGB32_Premultiplied);
    blurPass(source, middle, kernel(radiusX), true);
    QImage result(source.size(), QImage::Format_ARGB32_Premultiplied);
    blurPass(middle, result, kernel(radiusY), false);
    return result;
}

} // namespace tarnwick::TimelineEffects
