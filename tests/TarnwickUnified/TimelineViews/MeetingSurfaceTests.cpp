/*
 * Checks how a meeting block's colour becomes a grained, readable surface. The first tests work on
 * numbers alone: hue shifts, the luminance cap and lift applied by tone, and the seed hashed from
 * a text. The surface tests then paint whole blocks and compare pixels or box statistics with
 * colours taken from the same palette function, so palette and painting are held to each other.
 * The last test covers the grey lead drawn over the elapsed part of a meeting.
 */
#include "TimelineViews/MeetingBlockSurface.h"
#include "TimelineViews/MeetingGrain.h"
#include "TimelineViews/TimelineColor.h"

#include "ImageStatistics.h"

#include <QPainter>

#include <cmath>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using MeetingGrain::Components;
using testing::boxStatistic;
using testing::clearImage;

// Drops the alpha and keeps red, green and blue in the range 0 to 1, the form that the luminance
// function takes.
Components componentsOf(const QColor& c) { return {c.redF(), c.greenF(), c.blueF()}; }

TEST(MeetingGrain, HueBandsPickTheShifts)
{
    struct Case {
        double hue;
        double saturation;
        MeetingGrain::HueShifts expected;
    };
    const Case cases[] = {
        {0.0, 0.8, {0.028, -0.035, 0.006}},   // red: warm band
        {0.17, 0.8, {0.028, -0.035, 0.006}},
        {0.18, 0.8, {0.045, -0.035, 0.006}},  // from 0.18 the middle band
        {0.5, 0.8, {0.045, -0.035, 0.006}},   // 0.5 itself is not above 0.5
        {0.51, 0.8, {-0.065, 0.055, 0.006}},  // blues and purples
        {0.6, 0.119, {0, 0, 0}},              // near grey: no shifts
        {0.6, 0.12, {-0.065, 0.055, 0.006}},
    };
    // The shifts are compared exactly, without a tolerance, so they must come back as the plain
    // constants of their band.
    for (const auto& c : cases)
        EXPECT_EQ(MeetingGrain::hueShifts(c.hue, c.saturation), c.expected) << c.hue << " " << c.saturation;
}

TEST(MeetingGrain, NearGreyColoursKeepTheBaseHue)
{
    // A pure grey has saturation 0, below the limit of 0.12, so no hue shift may tint its accents.
    // Equal channels within 0.002 show that.
    const auto p = MeetingGrain::palette(QStringLiteral("808080"), Appearance::highContrast);
    // All three accents are greys like the base.
    for (const QColor& c : {p.cool, p.warm, p.bloom}) {
        EXPECT_NEAR(c.redF(), c.greenF(), 0.002);
        EXPECT_NEAR(c.greenF(), c.blueF(), 0.002);
    }
}

TEST(MeetingGrain, LuminanceCapScalesComponentsByTheGammaRatio)
{
    struct Case {
        QColor color;
        Components base;
        double amount;
        double cap;
        double expected; // every component
    };
    // The second row mixes white half into black, giving 0.5 with luminance 0.214. That exceeds
    // 0.11, so each component is scaled by (0.11 / 0.214)^(1/2.2) = 0.739 and ends at 0.37. The
    // third row mixes to 0.1, whose luminance of about 0.01 is under the cap.
    const Case cases[] = {
        // White at luminance 1, cap 0.065: components times 0.065^(1/2.2).
        {Qt::white, {1, 1, 1}, 1.0, 0.065, std::pow(0.065, 1 / 2.2)},
        {Qt::white, {0, 0, 0}, 0.5, 0.11, 0.5 * std::pow(0.11 / 0.21404114048223255, 1 / 2.2)},
        // Below the cap: left as mixed.
        {Qt::white, {0, 0, 0}, 0.1, 0.065, 0.1},
    };
    for (const auto& c : cases) {
        const QColor toned = MeetingGrain::tone(c.color, c.base, c.amount, std::nullopt, c.cap);
        EXPECT_NEAR(toned.redF(), c.expected, 0.0005);
        EXPECT_NEAR(toned.blueF(), c.expected, 0.0005);
    }
    // Every light-text colour of a bright event colour ends near its cap.
    const auto bright = MeetingGrain::palette(QStringLiteral("FFFFFF"), Appearance::lightText);
    // The limits sit a little above the caps because scaling with a 2.2 exponent only approximates
    // the luminance curve, so the result doesn't land exactly on the cap.
    EXPECT_LT(MeetingGrain::relativeLuminance(componentsOf(bright.shadow)), 0.075);
    EXPECT_LT(MeetingGrain::relativeLuminance(componentsOf(bright.bloom)), 0.16);
}

TEST(MeetingGrain, DarkTextLiftsByTwelveBisectionSteps)
{
    // Black base, white source at 0.28: mixed grey 0.28 lies far below 0.40.
    const QColor lifted = MeetingGrain::tone(Qt::white, {0, 0, 0}, 0.28, 0.40);
    // The result must reach the minimum but barely pass it, which bounds the lift from both sides.
    // The 0.0002 allows for the rounding of stored colour components.
    const double l = MeetingGrain::relativeLuminance(componentsOf(lifted));
    EXPECT_GE(l, 0.40 - 0.0002);
    EXPECT_LT(l, 0.40 + 0.002);
    // The lift is the bisection's upper bound, a multiple of 1/4096.
    const double hi = (lifted.redF() - 0.28) / 0.72;
    EXPECT_NEAR(hi * 4096, std::round(hi * 4096), 0.2);
    // One step less would stay below the minimum.
    const double below = 0.28 + (hi - 1.0 / 4096) * 0.72;
    EXPECT_LT(MeetingGrain::relativeLuminance({below, below, below}), 0.40);

    for (const char* hex : {"000000", "FF625B", "1A73E8", ""}) {
        const auto p = MeetingGrain::palette(QString::fromLatin1(hex), Appearance::darkText);
        EXPECT_GE(MeetingGrain::relativeLuminance(componentsOf(p.shadow)), 0.40 - 0.0002) << hex;
        EXPECT_GE(MeetingGrain::relativeLuminance(componentsOf(p.bloom)), 0.50 - 0.0002) << hex;
    }
    // Already bright enough: no lift.
    const QColor kept = MeetingGrain::tone(Qt::white, {1, 1, 1}, 0.5, 0.40);
    // The mask removes the alpha, so only the colour is compared with white.
    EXPECT_EQ(kept.rgb() & 0xFFFFFF, 0xFFFFFFu);
}

TEST(MeetingGrain, VariantSeedHashesUtf8Bytes)
{
    // The seed starts at 0 and becomes seed × 31 + byte for each byte: "ab" gives 97 × 31 + 98 =
    // 3105. The accented letter is two bytes in UTF-8 and gives 195 × 31 + 169 = 6214, whereas
    // hashing its single UTF-16 unit would give 233.
    EXPECT_EQ(MeetingGrain::variantSeed(QString()), 0u);
    EXPECT_EQ(MeetingGrain::variantSeed(QStringLiteral("a")), 97u);
    EXPECT_EQ(MeetingGrain::variantSeed(QStringLiteral("ab")), 97u * 31u + 98u);
    EXPECT_EQ(MeetingGrain::variantSeed(QStringLiteral("é")), 0xC3u * 31u + 0xA9u);
}

// The surface fills the whole image without a margin, so image and block coordinates agree. At the
// default size, pixel (60, 20) is the centre.
QImage render(const MeetingBlockSurface& surface, QSize size = {120, 40})
{
    QImage image = clearImage(size.width(), size.height());
    QPainter painter(&image);
    surface.paint(painter, QRectF(0, 0, size.width(), size.height()));
    return image;
}

TEST(MeetingBlockSurface, PastBlocksAreFlatGreyExceptUnderHighContrast)
{
    MeetingBlockSurface surface{.color = QStringLiteral("FF625B"), .eventGradient = 0.5,
                                .meetingBlockStyle = MeetingBlockStyle::grain, .past = true, .radius = 6};
    // Being past must win over both the grain style and the gradient of 0.5, which would otherwise
    // vary the colour.
    for (const Appearance a : {Appearance::lightText, Appearance::darkText}) {
        surface.appearance = a;
        const QImage image = render(surface);
        EXPECT_TRUE(testing::near(image.pixel(60, 20), QColor(92, 92, 92), 1));
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0); // the rounded corner
    }
    surface.appearance = Appearance::highContrast;
    const QImage image = render(surface);
    const QRgb p = image.pixel(60, 20);
    // Under high contrast the past block keeps that appearance's opacity and loses only its
    // colour: the channels must agree, but no fixed grey is required.
    EXPECT_NEAR(qAlpha(p), 252, 1);
    EXPECT_NEAR(qRed(p), qGreen(p), 2);
    EXPECT_NEAR(qGreen(p), qBlue(p), 2);
}

TEST(MeetingBlockSurface, OpacityFollowsTheBlocksState)
{
    struct Case {
        bool current;
        Appearance appearance;
        int alpha;
    };
    // An ordinary block has opacity 0.96, and 0.96 × 255 = 244.8 gives 245. The current one is
    // slightly more opaque, and high contrast is the most opaque even when the block isn't
    // current.
    const Case cases[] = {
        {true, Appearance::lightText, 250},
        {false, Appearance::lightText, 245},
        {false, Appearance::highContrast, 252},
    };
    for (const auto& c : cases) {
        const MeetingBlockSurface surface{.color = QStringLiteral("1A73E8"), .appearance = c.appearance,
                                          .current = c.current};
        EXPECT_NEAR(qAlpha(render(surface).pixel(60, 20)), c.alpha, 1);
    }
}

TEST(MeetingBlockSurface, SmoothWithoutGradientIsThePlainBase)
{
    const MeetingBlockSurface surface{.color = QStringLiteral("1A73E8"), .eventGradient = 0};
    const QImage image = render(surface).convertToFormat(QImage::Format_ARGB32);
    QColor base = MeetingGrain::palette(QStringLiteral("1A73E8"), Appearance::lightText).base;
    base.setAlphaF(0.96f);
    // Two points near opposite corners must both match the base, since a leftover diagonal
    // gradient would show as a difference between them.
    EXPECT_TRUE(testing::near(image.pixel(5, 5), base, 2));
    EXPECT_TRUE(testing::near(image.pixel(115, 35), base, 2));
}

TEST(MeetingBlockSurface, GrainWithoutGradientKeepsFillAndNoise)
{
    const MeetingBlockSurface surface{.color = QStringLiteral("1A73E8"), .eventGradient = 0,
                                      .meetingBlockStyle = MeetingBlockStyle::grain,
                                      .appearance = Appearance::darkText};
    // The larger size gives the statistic 32768 pixels, enough that single grains don't decide it.
    const QImage flat = render(surface, {256, 128});
    const QColor base = MeetingGrain::palette(QStringLiteral("1A73E8"), Appearance::darkText).base;
    const auto red = [](QRgb p) { return double(qRed(p)); };
    const auto stat = boxStatistic(flat, QRect(0, 0, 256, 128), red);
    // Soft light of mid-grey noise keeps the mean near the fill, with grain.
    EXPECT_NEAR(stat.mean, base.red() * 0.96, 10);
    // A flat fill would have variance 0; more than 4 means a spread of over two colour levels, so
    // the noise is really there.
    EXPECT_GT(stat.variance, 4);
    // A full gradient (above 1 reads as 1) adds blooms and the diagonal.
    MeetingBlockSurface graded = surface;
    graded.eventGradient = 3;
    const QImage full = render(graded, {256, 128});
    MeetingBlockSurface one = surface;
    one.eventGradient = 1;
    EXPECT_EQ(full, render(one, {256, 128}));
    // Sums the absolute channel differences between the flat and the graded image. Divided by the
    // number of channel values, the average must exceed one level, so the gradient changes the
    // block as a whole. The noise alone can't be told apart by looking at one pixel.
    double difference = 0;
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 256; ++x) {
            const QRgb a = flat.pixel(x, y), b = full.pixel(x, y);
            difference += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
        }
    EXPECT_GT(difference / (256 * 128 * 3), 1.0);
}

TEST(ElapsedMeetingTreatment, GreysOnlyTheElapsedLead)
{
    // The treatment takes the drawing as a callback, so the same red content can appear once in
    // colour and once in grey.
    const auto paintRed = [](QPainter& p) { p.fillRect(QRectF(0, 0, 100, 20), QColor(255, 0, 0)); };
    const auto draw = [&](double width) {
        QImage image = clearImage(100, 20);
        QPainter painter(&image);
        ElapsedMeetingTreatment{.width = width, .totalWidth = 100}.paint(painter, QRectF(0, 0, 100, 20), paintRed);
        return image;
    };
    // Red has luminance 0.2126, and (0.2126 + 0.04) × 255 = 64.4 gives 64 on each channel.
    const QColor grey(64, 64, 64); // luminance of red plus 0.04
    EXPECT_TRUE(testing::near(draw(0).pixel(10, 10), QColor(255, 0, 0), 1));
    EXPECT_TRUE(testing::near(draw(100).pixel(90, 10), grey, 1));
    // Half the width is elapsed, so the samples at 10 and 90 lie well clear of the boundary at 50
    // and don't depend on how the edge itself is drawn.
    const QImage half = draw(50);
    EXPECT_TRUE(testing::near(half.pixel(10, 10), grey, 1));
    EXPECT_TRUE(testing::near(half.pixel(90, 10), QColor(255, 0, 0), 1));
}

} // namespace
} // namespace tarnwick
