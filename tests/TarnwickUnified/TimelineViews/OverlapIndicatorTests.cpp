/*
 * Checks the overlap mark first by its computed sizes and then by its pixels. Width decides
 * between dots alone and dots with a dashed line on either side, scale multiplies the sizes, and a
 * very low height caps them. The pixel tests paint onto a clear image, so any alpha found comes
 * from the mark.
 */
#include "TimelineViews/OverlapIndicator.h"

#include "ImageStatistics.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(OverlapIndicator, FormFollowsWidth)
{
    struct Case {
        double width, height, scale;
        bool wide, line;
        double dot, lineWidth;
    };
    const Case cases[] = {
        {7.9, 10, 1, false, false, 1.5, 0.65},
        {8, 10, 1, true, false, 1.5, 0.65},   // gap fills the width: dots only
        {40, 10, 1, true, true, 1.5, 0.65},
        {40, 0.5, 1, true, true, 0.5, 0.5},   // very flat
        {40, 10, 2, true, true, 3, 1.3},
    };
    for (const auto& c : cases) {
        const OverlapIndicator indicator{.width = c.width, .height = c.height, .scale = c.scale};
        EXPECT_EQ(indicator.isWide(), c.wide) << c.width;
        EXPECT_EQ(indicator.drawsLine(), c.line) << c.width;
        EXPECT_DOUBLE_EQ(indicator.dotDiameter(), c.dot);
        EXPECT_DOUBLE_EQ(indicator.lineWidth(), c.lineWidth);
    }
}

QImage render(const OverlapIndicator& indicator)
{
    // Sizes below 1 are raised to 1, since an image without pixels cannot be painted on.
    QImage image = testing::clearImage(std::max(1, int(indicator.width)), std::max(1, int(indicator.height)));
    QPainter painter(&image);
    indicator.paint(painter);
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

TEST(OverlapIndicator, DotsAndDashedLineInTheInk)
{
    // Scale 4 so dots (6 px) and dashes (8 px) are easy to read.
    const QColor ink = QColor(0xEF, 0xF5, 0xFA);
    const QImage image = render({.width = 120, .height = 20, .scale = 4, .ink = ink, .highContrast = true});
    EXPECT_TRUE(testing::near(image.pixel(60, 10), ink, 2));   // centre dot
    EXPECT_TRUE(testing::near(image.pixel(70, 10), ink, 2));   // next dot at +10
    // The centre dot reaches only from y 7 to 13, so this pixel above it must stay clear.
    EXPECT_EQ(qAlpha(image.pixel(60, 2)), 0);
    // The dashes: on and off in 8 px steps left of the gap.
    int transitions = 0;
    for (int x = 1; x < 40; ++x)
        transitions += (qAlpha(image.pixel(x, 10)) > 128) != (qAlpha(image.pixel(x - 1, 10)) > 128) ? 1 : 0;
    // Steps of 8 px over the first 40 px change at 8, 16, 24 and 32.
    EXPECT_GE(transitions, 4);

    const QImage soft = render({.width = 120, .height = 20, .scale = 4, .ink = ink});
    // Outside high contrast the ink is drawn at 0.9 opacity, about 230 of 255.
    EXPECT_NEAR(qAlpha(soft.pixel(60, 10)), 0.9 * 255, 3);
}

TEST(OverlapIndicator, NothingWithoutArea)
{
    for (const auto& indicator : {OverlapIndicator{.width = 0, .height = 10, .ink = Qt::white},
                                  OverlapIndicator{.width = 10, .height = -1, .ink = Qt::white}}) {
        QImage image = testing::clearImage(10, 10);
        QPainter painter(&image);
        indicator.paint(painter);
        painter.end();
        EXPECT_EQ(testing::boxStatistic(image, image.rect(), testing::alpha).mean, 0);
    }
    const QImage narrow = render({.width = 6, .height = 10, .scale = 1, .ink = Qt::white, .highContrast = true});
    // A round 1.5 px dot centred on (3, 5) covers only about 0.44 of this pixel, an alpha near
    // 113, so full ink cannot be asked for.
    EXPECT_GT(qAlpha(narrow.pixel(3, 5)), 100);
}

} // namespace
} // namespace tarnwick
