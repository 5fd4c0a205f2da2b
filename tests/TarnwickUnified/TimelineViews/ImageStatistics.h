#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

#include <cmath>
#include <functional>

namespace tarnwick::testing {

// Mean and variance of one value per pixel over a box: a statistic in place
// of golden images, so small rasterisation differences do not matter.
struct BoxStatistic {
    double mean = 0;
    double variance = 0;
};

inline BoxStatistic boxStatistic(const QImage& image, const QRect& box, const std::function<double(QRgb)>& value)
{
    double sum = 0, squares = 0;
    int count = 0;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            const double v = value(argb.pixel(x, y));
            sum += v;
            squares += v * v;
            ++count;
        }
    if (count == 0)
        return {};
    const double mean = sum / count;
    return {mean, squares / count - mean * mean};
}

inline double red(QRgb p) { return qRed(p); }
inline double alpha(QRgb p) { return qAlpha(p); }

// True when the unpremultiplied pixel is within `tolerance` (0...255) of
// `expected` on every channel, alpha included.
inline bool near(QRgb pixel, const QColor& expected, int tolerance = 3)
{
    return std::abs(qRed(pixel) - expected.red()) <= tolerance && std::abs(qGreen(pixel) - expected.green()) <= tolerance
        && std::abs(qBlue(pixel) - expected.blue()) <= tolerance && std::abs(qAlpha(pixel) - expected.alpha()) <= tolerance;
}

inline QImage clearImage(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

} // namespace tarnwick::testing
