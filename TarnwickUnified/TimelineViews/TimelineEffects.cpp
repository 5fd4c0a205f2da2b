/*
 * Gradient, compositing and pixel helpers for painting the timeline. The gradient builders return
 * brushes in the painter's coordinates, while the image effects work on the CPU over premultiplied
 * pixels, where no colour channel may exceed its alpha. Saturation and the trailing fade edit the
 * image they are given, whereas the blur leaves its input alone and returns a new image. The blur
 * runs one pass along the rows and one along the columns, handing float buffers from one to the
 * other.
 */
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
    // Qt's conical gradient runs counter-clockwise from its start angle, here twelve o'clock.
    // Mirroring each position to 1 - p makes the caller's stops run clockwise instead. Walking
    // them backwards keeps the positions ascending: 0, 0.25, 1 becomes 0, 0.75, 1.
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
    // Scales the alpha the colour already has rather than replacing it: 0.5 at opacity 0.5 gives
    // 0.25.
    color.setAlphaF(float(std::clamp(color.alphaF() * opacity, 0.0, 1.0)));
    return color;
}

void paintSoftLight(QPainter& painter, const std::function<void(QPainter&)>& draw)
{
    // Only the composition mode is put back afterwards; any pen, brush or transform that the
    // callback changes stays on the painter.
    const auto previous = painter.compositionMode();
    painter.setCompositionMode(QPainter::CompositionMode_SoftLight);
    draw(painter);
    painter.setCompositionMode(previous);
}

void adjustSaturationAndBrightness(QImage& image, double saturation, double brightness)
{
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
    // Saturation can only be reduced here: 0 gives grey, and 1 or more leaves the colour as it is.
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
            // Channels are premultiplied, so the lift must shrink with alpha: brightness 0.1 adds
            // 25.5 to an opaque pixel but 12.8 at alpha 128. Clamping to alpha below keeps the
            // pixel valid.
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
    // The fixed seed makes every run produce the same grain. The generator relies on unsigned
    // arithmetic wrapping at 32 bits.
    quint32 x = 218911198u;
    for (int row = 0; row < side; ++row) {
        uchar* line = image.scanLine(row);
        for (int column = 0; column < side; ++column) {
            x = x * 1664525u + 1013904223u;
            // Two bytes of the state are added and centred, giving -255 to 255 with values near
            // zero the most frequent. Dividing by 3 and adding 128 keeps the grey between 43 and
            // 213.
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
    // Written as a negation so that NaN also lands here, along with zero and negative values. The
    // single weight tells gaussianBlur to skip that axis.
    if (!(sigma > 0))
        return {1.0f};
    // Three sigmas on each side: sigma 2 gives a half width of 6 and 13 weights. Dividing by their
    // total makes them sum to one, so the blur does not brighten or darken the interior.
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

// One pass over four interleaved float channels, along rows (step 4) or
// columns (step 4 × width); taps beyond the edge count as clear.
void blurPass(const std::vector<float>& source, std::vector<float>& target, int width, int height,
              const std::vector<float>& weights, bool horizontal)
{
    // Source and target must be different buffers, since later pixels still read the unblurred
    // neighbours of earlier ones.
    const int half = int(weights.size() / 2);
    const int lines = horizontal ? height : width;
    const int length = horizontal ? width : height;
    const size_t stride = horizontal ? 4 : size_t(4) * size_t(width);
    for (int line = 0; line < lines; ++line) {
        const size_t base = horizontal ? size_t(line) * size_t(width) * 4 : size_t(line) * 4;
        for (int i = 0; i < length; ++i) {
            // Trims the window to the line: at i = 0 it starts at the centre weight. The remaining
            // weights are not rescaled, so content touching the border fades out there.
            const int lo = std::max(-half, -i);
            const int hi = std::min(half, length - 1 - i);
            float acc0 = 0, acc1 = 0, acc2 = 0, acc3 = 0;
            const float* w = weights.data() + half;
            for (int k = lo; k <= hi; ++k) {
                const float* p = source.data() + base + size_t(i + k) * stride;
                acc0 += w[k] * p[0];
                acc1 += w[k] * p[1];
                acc2 += w[k] * p[2];
                acc3 += w[k] * p[3];
            }
            float* out = target.data() + base + size_t(i) * stride;
            out[0] = acc0;
            out[1] = acc1;
            out[2] = acc2;
            out[3] = acc3;
        }
    }
}

} // namespace

const QImage& noiseImage()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const QImage image = buildNoise();
    return image;
}

void applyTrailingFade(QImage& layer, double fadeStart, double fadeEnd)
{
    QPainter painter(&layer);
    // DestinationIn multiplies the layer by the alpha of what is drawn, so the gradient's black
    // counts only as opaque. The layer needs an alpha channel for the fade to show.
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    // With no room for a ramp, the fade becomes a hard cut: everything from fadeStart rightwards
    // is cleared and the rest is untouched.
    if (fadeEnd <= fadeStart) {
        painter.fillRect(QRectF(fadeStart, 0, layer.width() - fadeStart, layer.height()), Qt::transparent);
        return;
    }
    QLinearGradient gradient(QPointF(fadeStart, 0), QPointF(fadeEnd, 0));
    gradient.setColorAt(0, Qt::black);
    gradient.setColorAt(1, Qt::transparent);
    // The gradient holds its end colours outside the ramp, so one fill keeps the left side, fades
    // the middle and clears the right. With a ramp from 80 to 100, x = 90 keeps half its alpha.
    painter.fillRect(QRectF(0, 0, layer.width(), layer.height()), gradient);
}

QImage gaussianBlur(const QImage& image, double radiusX, double radiusY)
{
    // Premultiplied input weights each colour by its alpha, so clear pixels cannot bleed their
    // hidden colour into the result.
    const QImage source = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int width = source.width();
    const int height = source.height();
    if (width == 0 || height == 0)
        return source;
    std::vector<float> planes(size_t(width) * size_t(height) * 4);
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        float* out = planes.data() + size_t(y) * size_t(width) * 4;
        for (int x = 0; x < width; ++x) {
            out[4 * x + 0] = float(qAlpha(row[x]));
            out[4 * x + 1] = float(qRed(row[x]));
            out[4 * x + 2] = float(qGreen(row[x]));
            out[4 * x + 3] = float(qBlue(row[x]));
        }
    }
    std::vector<float> scratch(planes.size());
    const std::vector<float> kx = kernel(radiusX);
    const std::vector<float> ky = kernel(radiusY);
    // After each pass the swap puts the newest pixels back in planes, so the next pass and the
    // final write read the right buffer whichever passes were skipped.
    if (kx.size() > 1) {
        blurPass(planes, scratch, width, height, kx, true);
        planes.swap(scratch);
    }
    if (ky.size() > 1) {
        blurPass(planes, scratch, width, height, ky, false);
        planes.swap(scratch);
    }
    QImage result(source.size(), QImage::Format_ARGB32_Premultiplied);
    const auto channel = [](float v) { return std::clamp(int(v + 0.5f), 0, 255); };
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(result.scanLine(y));
        const float* in = planes.data() + size_t(y) * size_t(width) * 4;
        for (int x = 0; x < width; ++x) {
            const int a = channel(in[4 * x]);
            // Float sums and rounding could leave a colour one step above its alpha, so each is
            // capped to keep the pixel validly premultiplied.
            row[x] = qRgba(std::min(channel(in[4 * x + 1]), a), std::min(channel(in[4 * x + 2]), a),
                           std::min(channel(in[4 * x + 3]), a), a);
        }
    }
    return result;
}

} // namespace tarnwick::TimelineEffects
