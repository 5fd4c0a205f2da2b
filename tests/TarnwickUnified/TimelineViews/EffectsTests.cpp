/*
 * Checks the drawing helpers of the timeline by their pixels: noise, gradients, soft light, colour
 * adjustment, a trailing fade and blur, plus the cache that keeps a built image until its key
 * changes. Most tests paint or filter a small image and compare single pixels, or the mean and
 * variance of a region, with values worked out from the formula. Tolerances leave room for
 * rounding to 8 bits and for sampling at pixel centres.
 */
#include "TimelineViews/TimelineEffects.h"

#include "ImageStatistics.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using namespace TimelineEffects;
using testing::boxStatistic;
using testing::clearImage;

TEST(NoiseImage, IsTheSeededGreyTextureBuiltOnce)
{
    const QImage& noise = noiseImage();
    ASSERT_EQ(noise.size(), QSize(256, 256));
    // Compares addresses, not contents: both calls must hand out the same image.
    EXPECT_EQ(&noise, &noiseImage());

    // First pixel by hand: x1 = 218911198 * 1664525 + 1013904223 mod 2^32.
    const quint32 x1 = 218911198u * 1664525u + 1013904223u;
    // Two bytes of the state are added and 255 taken off, giving −255 to 255; a third of that is
    // −85 to 85, and adding 128 gives 43 to 213, the bounds checked below.
    const int first = (int(x1 >> 24) + int((x1 >> 8) & 255u) - 255) / 3 + 128;
    EXPECT_EQ(qRed(noise.pixel(0, 0)), first);

    int lowest = 255, highest = 0;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const QRgb p = noise.pixel(x, y);
            ASSERT_EQ(qRed(p), qGreen(p));
            ASSERT_EQ(qRed(p), qBlue(p));
            ASSERT_EQ(qAlpha(p), 255);
            lowest = std::min(lowest, qRed(p));
            highest = std::max(highest, qRed(p));
        }
    EXPECT_GE(lowest, 43);
    EXPECT_LE(highest, 213);
    // Two uniform bytes: mean about 128, variance 2 * (256^2 - 1) / 12 / 9.
    const auto stat = boxStatistic(noise, noise.rect(), testing::red);
    EXPECT_NEAR(stat.mean, 128, 1.5);
    EXPECT_NEAR(stat.variance, 1213, 60);
}

TEST(Gradients, LinearRunsBetweenUnitPoints)
{
    QImage image = clearImage(256, 16);
    QPainter painter(&image);
    painter.fillRect(image.rect(), linearGradient(image.rect(), UnitPoint::leading(), UnitPoint::trailing(),
                                                  {{0, Qt::black}, {1, Qt::white}}));
    painter.end();
    const auto left = boxStatistic(image, QRect(0, 0, 16, 16), testing::red);
    // Columns 120 to 135 are centred on x = 128, half of the width, so their mean is half of 255.
    // The first 16 columns average about 255 × 8 / 256 = 8, under the limit of 16.
    const auto middle = boxStatistic(image, QRect(120, 0, 16, 16), testing::red);
    const auto whole = boxStatistic(image, image.rect(), testing::red);
    EXPECT_LT(left.mean, 16);
    EXPECT_NEAR(middle.mean, 127.5, 4);
    EXPECT_NEAR(whole.mean, 127.5, 2);
    // A ramp over 0...255 has variance 255^2 / 12.
    EXPECT_NEAR(whole.variance, 255.0 * 255.0 / 12, 150);
}

TEST(Gradients, AngularStartsAtTwelveAndRunsClockwise)
{
    QImage image = clearImage(200, 200);
    QPainter painter(&image);
    painter.fillRect(image.rect(), angularGradient(QPointF(100, 100), {{0, Qt::black}, {1, Qt::white}}));
    painter.end();
    const auto at = [&](int x, int y) { return qRed(image.pixel(x, y)); };
    // Three pixels right of the vertical is about 2 degrees, so the value is near 2 of 255; the
    // mirrored point is as close to the end of the sweep. Together they fix both the seam and the
    // direction.
    EXPECT_LT(at(103, 10), 12);                 // just past 12 o'clock
    EXPECT_GT(at(97, 10), 243);                 // just before it, the last stop
    EXPECT_NEAR(at(190, 100), 0.25 * 255, 8);   // 3 o'clock
    EXPECT_NEAR(at(100, 190), 0.5 * 255, 8);    // 6 o'clock
    EXPECT_NEAR(at(10, 100), 0.75 * 255, 8);    // 9 o'clock
}

TEST(Gradients, RadialFadesFromItsCentre)
{
    QImage image = clearImage(100, 100);
    QPainter painter(&image);
    painter.fillRect(image.rect(), radialGradient(QPointF(50, 50), 50, {{0, Qt::white}, {1, Qt::transparent}}));
    painter.end();
    EXPECT_GT(qAlpha(image.pixel(50, 50)), 245);
    // A point 25 from the centre is halfway along the radius of 50, hence about half alpha. The
    // corner pixel lies some 67 away, past the radius, where the last stop goes on.
    EXPECT_NEAR(qAlpha(image.pixel(75, 50)), 128, 8);
    EXPECT_EQ(qAlpha(image.pixel(2, 2)), 0);
}

TEST(SoftLight, MidGreyLeavesTheBaseAndWhiteLightensIt)
{
    QImage image = clearImage(20, 10);
    QPainter painter(&image);
    painter.fillRect(image.rect(), QColor(40, 100, 200));
    // Middle grey is the neutral value of soft light, so the left half must keep its colour, while
    // white on the right must lighten it. The painter has to come back in its normal mode, or
    // whatever is drawn next would be blended too.
    paintSoftLight(painter, [](QPainter& p) {
        p.fillRect(QRect(0, 0, 10, 10), QColor(128, 128, 128));
        p.fillRect(QRect(10, 0, 10, 10), Qt::white);
    });
    EXPECT_EQ(painter.compositionMode(), QPainter::CompositionMode_SourceOver);
    painter.end();
    EXPECT_TRUE(testing::near(image.pixel(5, 5), QColor(40, 100, 200), 3));
    const QRgb lit = image.pixel(15, 5);
    EXPECT_GT(qRed(lit), 60);
    EXPECT_GT(qGreen(lit), 120);
    EXPECT_GT(qBlue(lit), 210);
}

TEST(SaturationAndBrightness, UsesLuminanceWeights)
{
    struct Case {
        QColor input;
        double saturation;
        double brightness;
        QColor expected;
    };
    // With no saturation a colour becomes its luminance: 0.2126 × 255 = 54 for red, 182 for green
    // and 18 for blue. Brightness then adds a share of 255, so 0.04 lifts 54 to 64, and white
    // stays at 255 instead of overflowing.
    const Case cases[] = {
        {QColor(255, 0, 0), 0, 0, QColor(54, 54, 54)},
        {QColor(0, 255, 0), 0, 0, QColor(182, 182, 182)},
        {QColor(0, 0, 255), 0, 0, QColor(18, 18, 18)},
        {QColor(255, 0, 0), 0, 0.04, QColor(64, 64, 64)},
        {QColor(255, 0, 0), 1, 0, QColor(255, 0, 0)},
        {QColor(100, 150, 200), 1, 0.04, QColor(110, 160, 210)},
        {QColor(255, 255, 255), 0, 0.04, QColor(255, 255, 255)},
    };
    for (const auto& c : cases) {
        QImage image(2, 2, QImage::Format_ARGB32_Premultiplied);
        image.fill(c.input);
        adjustSaturationAndBrightness(image, c.saturation, c.brightness);
        EXPECT_TRUE(testing::near(image.pixel(1, 1), c.expected, 1)) << c.input.name().toStdString();
    }
    QImage clear = clearImage(2, 2);
    // Brightening must not give colour to an empty pixel: its alpha stays 0.
    adjustSaturationAndBrightness(clear, 0, 0.5);
    EXPECT_EQ(qAlpha(clear.pixel(0, 0)), 0);
}

TEST(TrailingFade, KeepsTheLeadOpaqueAndClearsTheTail)
{
    QImage image(100, 4, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::red);
    // The fade runs from x = 80 to x = 100. Pixel 79 is still untouched, pixel 90 is about
    // halfway, and pixel 99 is nearly gone.
    applyTrailingFade(image, 80, 100);
    EXPECT_EQ(qAlpha(image.pixel(40, 2)), 255);
    EXPECT_EQ(qAlpha(image.pixel(79, 2)), 255);
    EXPECT_NEAR(qAlpha(image.pixel(90, 2)), 128, 12);
    EXPECT_LT(qAlpha(image.pixel(99, 2)), 16);
}

TEST(GaussianBlur, SpreadsAnImpulseWithSeparateRadii)
{
    QImage image = clearImage(101, 101);
    // A bright 3x3 block so rounding does not drown the tails.
    for (int y = 49; y <= 51; ++y)
        for (int x = 49; x <= 51; ++x)
            image.setPixel(x, y, qRgba(255, 255, 255, 255));
    const QImage blurred = gaussianBlur(image, 8, 3);
    // Sums the alpha and its squared distances from the block's centre at 50, so that each axis
    // gives its own variance. The image reaches 50 pixels each way, over six times the larger
    // radius, so hardly any of the spread is cut off.
    double total = 0, mx = 0, my = 0;
    for (int y = 0; y < 101; ++y)
        for (int x = 0; x < 101; ++x) {
            const double a = qAlpha(blurred.pixel(x, y));
            total += a;
            mx += a * (x - 50) * (x - 50);
            my += a * (y - 50) * (y - 50);
        }
    // Mass is kept; second moments are sigma^2 plus the block's own (2/3).
    EXPECT_NEAR(total, 9 * 255, 9 * 255 * 0.05);
    EXPECT_NEAR(mx / total, 64 + 2.0 / 3, 64 * 0.12);
    EXPECT_NEAR(my / total, 9 + 2.0 / 3, 9 * 0.15);
    const auto box = boxStatistic(blurred, QRect(40, 40, 21, 21), testing::alpha);
    EXPECT_GT(box.mean, 0);
    EXPECT_GT(box.variance, 0);
}

TEST(ImageCache, RebuildsOnlyWhenItsKeyChanges)
{
    // The cache compares keys as a whole, so a change in any field counts, here the radius alone.
    struct Key {
        int width;
        double radius;
        bool operator==(const Key&) const = default;
    };
    ImageCache<Key> cache;
    const auto build = [] { return clearImage(4, 4); };
    cache.get({10, 2}, build);
    cache.get({10, 2}, build);
    EXPECT_EQ(cache.builds(), 1);
    cache.get({10, 3}, build);
    EXPECT_EQ(cache.builds(), 2);
    // Clearing forgets the key along with the image, so the same key as before has to build again.
    cache.clear();
    cache.get({10, 3}, build);
    EXPECT_EQ(cache.builds(), 3);
}

} // namespace
} // namespace tarnwick
