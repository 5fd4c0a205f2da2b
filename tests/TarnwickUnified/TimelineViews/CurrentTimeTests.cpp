/*
 * Checks the now line in three parts: the geometry that places line, marker shape and plot band,
 * the marker that paints them and pops briefly, and the halo that glows around the line. All of
 * them work from TimelineMetrics, so dayMetrics() decides whether a test has a timed plot to draw
 * in. Painted results are read back from images as pixels or alpha means. The halo painter reuses
 * its blurred image while the inputs stay equal, so the order of paint calls matters in its test.
 */
#include "TimelineViews/CurrentTimeMarker.h"

#include "ImageStatistics.h"

#include <QPainter>

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TimelineMetrics dayMetrics(TimeRulerPosition ruler = TimeRulerPosition::bottom, bool timed = true, bool blockers = false)
{
    return {.width = 400, .scale = 1, .rulerPosition = ruler, .hasBlockers = blockers, .hasTimedEvents = timed};
}

TEST(CurrentTimeGeometry, LineStartsByStyle)
{
    struct Case {
        CurrentTimeStyle style;
        bool fromBottom;
    };
    const Case cases[] = {{CurrentTimeStyle::solidDot, false}, {CurrentTimeStyle::leadingShadow, false},
                          {CurrentTimeStyle::hollowDot, true}, {CurrentTimeStyle::triangle, true}};
    for (const auto& c : cases) {
        const CurrentTimeGeometry g{.style = c.style, .x = 100, .metrics = dayMetrics(), .thickness = 2};
        const QRectF marker = g.markerRect();
        // Solid dot and leading shadow start the line at the marker's centre; hollow dot and
        // triangle start it at the marker's bottom, which keeps it out of the shape.
        EXPECT_DOUBLE_EQ(g.lineRect().top(), c.fromBottom ? marker.bottom() : marker.center().y());
        EXPECT_DOUBLE_EQ(g.lineRect().width(), 2);
        EXPECT_DOUBLE_EQ(g.lineRect().center().x(), 100);
        EXPECT_DOUBLE_EQ(marker.width(), 6.75);
        EXPECT_GT(g.lineRect().height(), 0);
        EXPECT_GT(g.plotBand().height(), 0);
    }
}

TEST(CurrentTimeGeometry, BlockersOnlyDayHasAShapeButNoLineOrBand)
{
    for (const auto ruler : {TimeRulerPosition::top, TimeRulerPosition::bottom}) {
        const auto metrics = dayMetrics(ruler, false, true);
        // With all-day blockers and no timed events there is no plot for the line to cross, so
        // just the shape remains. It sits against the ruler, below a top one and above a bottom
        // one.
        const CurrentTimeGeometry g{.x = 50, .metrics = metrics};
        EXPECT_DOUBLE_EQ(g.lineRect().height(), 0);
        EXPECT_DOUBLE_EQ(g.plotBand().height(), 0);
        if (ruler == TimeRulerPosition::top)
            EXPECT_DOUBLE_EQ(g.markerRect().top(), metrics.rulerRect().bottom());
        else
            EXPECT_DOUBLE_EQ(g.markerRect().bottom(), metrics.rulerTop());
        const CurrentTimeHalo halo{.x = 50, .metrics = metrics};
        EXPECT_TRUE(halo.drawsNothing());
    }
}

TEST(CurrentTimeMarker, PaintsLineAndShapeInTheMarkerRed)
{
    const auto metrics = dayMetrics();
    // At x 100.5 a 3-point line covers 99 to 102, so pixel column 100 is fully covered and its
    // colour is not thinned by antialiasing. Column 120 lies well outside line and marker.
    const CurrentTimeMarker marker{.style = CurrentTimeStyle::solidDot, .x = 100.5, .metrics = metrics, .thickness = 3};
    QImage image = testing::clearImage(400, int(metrics.height()));
    QPainter painter(&image);
    marker.paint(painter);
    painter.end();
    const CurrentTimeGeometry g{.x = 100.5, .metrics = metrics, .thickness = 3};
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    EXPECT_TRUE(testing::near(argb.pixel(100, int(g.lineRect().center().y())), QColor(0xFF625B), 2));
    EXPECT_TRUE(testing::near(argb.pixel(100, int(g.markerRect().center().y())), QColor(0xFF625B), 2));
    EXPECT_EQ(qAlpha(argb.pixel(120, int(g.lineRect().center().y()))), 0);
}

TEST(CurrentTimeMarker, PopsOnlyInPhaseOneAndNeverUnderReduceMotion)
{
    CurrentTimeMarker marker{.metrics = dayMetrics()};
    marker.metrics.scale = 2;
    EXPECT_DOUBLE_EQ(marker.pop(1, false).scale, 1.35);
    // The lift is 5 points times the metrics scale, here 5 × 2 = 10, and negative because y grows
    // downward.
    EXPECT_DOUBLE_EQ(marker.pop(1, false).offsetY, -10);
    for (const int phase : {0, 2}) {
        EXPECT_DOUBLE_EQ(marker.pop(phase, false).scale, 1);
        EXPECT_DOUBLE_EQ(marker.pop(phase, false).offsetY, 0);
    }
    EXPECT_DOUBLE_EQ(marker.pop(1, true).scale, 1);
    EXPECT_DOUBLE_EQ(marker.pop(1, true).offsetY, 0);
}

TEST(CurrentTimeHalo, FalloffRunsFromOneToZero)
{
    const auto table = CurrentTimeHalo::falloff(2.27);
    EXPECT_DOUBLE_EQ(table.front(), 1);
    EXPECT_NEAR(table.back(), 0, 1e-12);
    for (size_t i = 1; i < table.size(); ++i)
        EXPECT_LT(table[i], table[i - 1]);
    // Lighter toward the rim, deeper with warmth.
    EXPECT_LT(CurrentTimeHalo::glowColor(0, 0.67).greenF(), CurrentTimeHalo::glowColor(1, 0.67).greenF());
    EXPECT_LT(CurrentTimeHalo::glowColor(0.5, 1).blueF(), CurrentTimeHalo::glowColor(0.5, 0).blueF());
}

TEST(CurrentTimeHalo, DisplayOptionsAndContrastRemoveIt)
{
    const CurrentTimeHalo base{.x = 100, .metrics = dayMetrics()};
    EXPECT_FALSE(base.drawsNothing());
    // Copies the base and sets a single flag through a member pointer, so the loop proves that
    // each of the four is enough by itself to remove the halo.
    const auto with = [&](bool CurrentTimeHalo::*field) {
        CurrentTimeHalo halo = base;
        halo.*field = true;
        return halo;
    };
    for (const auto field : {&CurrentTimeHalo::highContrast, &CurrentTimeHalo::reducedTransparency,
                             &CurrentTimeHalo::systemReducedTransparency, &CurrentTimeHalo::increasedContrast})
        EXPECT_TRUE(with(field).drawsNothing());
    CurrentTimeHalo nan = base;
    // NaN compares false with everything, so a plain clamp would pass it on; the halo falls back
    // to 0.42 instead. An opacity of 3 is an ordinary number and is clamped to 1.
    nan.opacity = std::numeric_limits<double>::quiet_NaN();
    EXPECT_DOUBLE_EQ(nan.effectiveOpacity(), 0.42);
    CurrentTimeHalo strong = base;
    strong.opacity = 3;
    EXPECT_DOUBLE_EQ(strong.effectiveOpacity(), 1);
}

TEST(CurrentTimeHalo, GlowIsWarmSoftAndCentredOnTheLine)
{
    const CurrentTimeHalo halo{.x = 200, .metrics = dayMetrics(), .opacity = 1};
    const QImage image = CurrentTimeHaloPainter::render(halo);
    const CurrentTimeGeometry g{.x = 200, .metrics = halo.metrics};
    const QRect band = g.plotBand().toAlignedRect();
    // Two boxes of equal size, columns 190 to 209 around the line and 360 to 379 far from it, both
    // limited to the plot band so that their means compare directly.
    const auto near = testing::boxStatistic(image, QRect(190, band.top(), 20, band.height()), testing::alpha);
    const auto far = testing::boxStatistic(image, QRect(360, band.top(), 20, band.height()), testing::alpha);
    EXPECT_GT(near.mean, 40);
    EXPECT_LT(far.mean, near.mean / 3);
    // Red dominates the glow.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    const QRgb centre = argb.pixel(200, int(band.top() + band.height() * 0.4));
    EXPECT_GT(qRed(centre), qGreen(centre) + 60);
    // The blur smooths it: neighbouring columns differ little.
    double step = 0;
    // Walks the band's middle row and keeps the largest alpha jump between neighbours; a hard edge
    // would exceed 12 of 255.
    for (int xx = 150; xx < 250; ++xx)
        step = std::max(step, double(std::abs(qAlpha(argb.pixel(xx + 1, band.center().y())) -
                                              qAlpha(argb.pixel(xx, band.center().y())))));
    EXPECT_LT(step, 12);
}

TEST(CurrentTimeHalo, OnlyTheTrailingHalfAtTheOrigin)
{
    // paintGlow() is called directly, without the painter's blur. With the line at x 0 the image
    // holds just what falls to its right, so the first 60 columns are read.
    const CurrentTimeHalo halo{.x = 0, .metrics = dayMetrics(), .opacity = 1, .leadingInset = 0};
    QImage raw = testing::clearImage(400, int(halo.metrics.height()));
    QPainter painter(&raw);
    halo.paintGlow(painter);
    painter.end();
    const auto right = testing::boxStatistic(raw, QRect(0, 0, 60, raw.height()), testing::alpha);
    EXPECT_GT(right.mean, 5);
}

TEST(CurrentTimeHaloPainter, CachesTheBlurredGlowByItsInputs)
{
    CurrentTimeHaloPainter haloPainter;
    CurrentTimeHalo halo{.x = 120, .metrics = dayMetrics()};
    QImage image = testing::clearImage(400, int(halo.metrics.height()));
    QPainter painter(&image);
    // The second call has equal inputs and reuses the first render. Moving x from 120 to 121 needs
    // a new one; turning on high contrast does not, because that halo draws nothing, so the count
    // stays at 2.
    haloPainter.paint(painter, halo);
    haloPainter.paint(painter, halo);
    EXPECT_EQ(haloPainter.renders(), 1);
    halo.x = 121;
    haloPainter.paint(painter, halo);
    EXPECT_EQ(haloPainter.renders(), 2);
    halo.highContrast = true;
    haloPainter.paint(painter, halo);
    EXPECT_EQ(haloPainter.renders(), 2);
}


TEST(CurrentTimeMarker, ThePopRisesSpringsBackAndComesToRest)
{
    CurrentTimeMarker marker{.metrics = dayMetrics()};
    marker.metrics.scale = 2;
    struct Case {
        double elapsed;
        double minScale;
        double maxScale;
    };
    // The scale climbs from 1 to 1.35 at popRise and is back at 1 by popDuration; a negative time
    // means no pop. The lift follows the growth in proportion: a scale of 1.175, half the growth,
    // gives an offset of -5.
    const std::vector<Case> cases{
        {-1, 1, 1},                                   // no pop running
        {0, 1, 1},                                    // the cue itself
        {0.06, 1.2, 1.3},                             // easing out into the peak
        {CurrentTimeMarker::popRise, 1.3499, 1.35},   // phase 1
        {0.3, 1, 1.1},                                // springing back
        {CurrentTimeMarker::popDuration, 1, 1},       // at rest
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.elapsed);
        const auto pop = marker.popAt(c.elapsed, false);
        EXPECT_GE(pop.scale, c.minScale - 1e-9);
        EXPECT_LE(pop.scale, c.maxScale + 1e-9);
        // It lifts as it grows: 5 × scale at the peak.
        EXPECT_NEAR(pop.offsetY, -10 * (pop.scale - 1) / 0.35, 1e-9);
        EXPECT_DOUBLE_EQ(marker.popAt(c.elapsed, true).scale, 1);
    }
}

} // namespace
} // namespace tarnwick
