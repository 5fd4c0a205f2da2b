#include "TimelineGeometry/DayOverviewGeometry.h"
#include "TimelineGeometry/TimelineInactivity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tarnwick;

namespace {

void expectRect(const QRectF& actual, const QRectF& expected, const char* name)
{
    EXPECT_NEAR(actual.x(), expected.x(), 1e-9) << name;
    EXPECT_NEAR(actual.y(), expected.y(), 1e-9) << name;
    EXPECT_NEAR(actual.width(), expected.width(), 1e-9) << name;
    EXPECT_NEAR(actual.height(), expected.height(), 1e-9) << name;
}

} // namespace

TEST(DayOverviewGeometry, WideOverviewAtScaleOne)
{
    const DayOverviewGeometry g(1000, 100, 1, 2);
    EXPECT_DOUBLE_EQ(g.statusWidth(), 400);
    EXPECT_DOUBLE_EQ(g.overviewInset(), 30);
    EXPECT_DOUBLE_EQ(g.previewLeadingWidth(), 136);
    EXPECT_DOUBLE_EQ(g.previewTrailingWidth(), 8);

    struct Case {
        const char* name;
        QRectF actual;
        QRectF expected;
    } cases[] = {
        {"today", g.todayRect(), {30, 0, 340, 100}},
        {"up next", g.upNextRect(), {430, 17, 540, 66}},
        {"plot", g.previewPlotRect(), {136, 0, 856, 100}},
        {"back", g.backRect(), {8, 37, 26, 26}},
        {"divider", g.previewDividerRect(), {40, 18, 0.6, 64}},
        {"context", g.previewContextRect(), {47.6, 30, 82.4, 40}},
        {"first day", g.dayRects()[0], {408, 5, 288, 90}},
        {"second day", g.dayRects()[1], {704, 5, 288, 90}},
    };
    for (const auto& c : cases)
        expectRect(c.actual, c.expected, c.name);
}

TEST(DayOverviewGeometry, DayCountIsClampedAndColumnsTileTheTrailingSide)
{
    struct Case {
        int requested;
        int stored;
    } cases[] = {{-1, 2}, {0, 2}, {2, 2}, {3, 3}, {5, 3}};
    for (const auto& c : cases) {
        const DayOverviewGeometry g(1000, 100, 2, c.requested);
        EXPECT_EQ(g.dayCount, c.stored) << c.requested;
        const auto rects = g.dayRects();
        ASSERT_EQ(int(rects.size()), c.stored);
        const double slot = (1000 - 416) / double(c.stored);
        for (int k = 0; k < c.stored; ++k) {
            EXPECT_DOUBLE_EQ(rects[k].x(), 416 + slot * k);
            EXPECT_DOUBLE_EQ(rects[k].width(), slot - 16);
        }
    }
}

TEST(DayOverviewGeometry, TinyOverviewKeepsEveryRectangleDrawable)
{
    for (const DayOverviewGeometry g : {DayOverviewGeometry(0, 0, 1, 3), DayOverviewGeometry(4, 6, 3, 2)}) {
        EXPECT_GE(g.todayRect().width(), 1);
        EXPECT_GE(g.upNextRect().width(), 1);
        EXPECT_GE(g.previewPlotRect().width(), 1);
        EXPECT_GE(g.previewContextRect().width(), 1);
        EXPECT_GE(g.previewDividerRect().width(), 0.5);
        for (const QRectF& day : g.dayRects()) {
            EXPECT_GE(day.width(), 1);
            EXPECT_GE(day.height(), 1);
        }
    }
    EXPECT_DOUBLE_EQ(DayOverviewGeometry(100, 10, 0.1, 2).previewDividerRect().width(), 0.5);
}

TEST(DayOverviewGeometry, LowOverviewUsesItsFullHeight)
{
    const DayOverviewGeometry g(800, 24, 1, 2);
    expectRect(g.upNextRect(), {350, 0, 420, 24}, "up next");
    // Lower than 40 points: the label area starts at the top and is as high as the overview.
    EXPECT_DOUBLE_EQ(g.previewContextRect().y(), 0);
    EXPECT_DOUBLE_EQ(g.previewContextRect().height(), 24);
    // At 40 points, 66 % would be 26.4: the 32-point floor wins.
    EXPECT_DOUBLE_EQ(DayOverviewGeometry(800, 40, 1, 2).upNextRect().height(), 32);
}

TEST(DayPreviewZoom, MovesAndGrowsLinearlyIntoTheTarget)
{
    const QRectF target(100, 50, 400, 200);
    const QPointF origin(20, 30);
    const QSizeF source(40, 20);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double progress;
        QRectF expected;
    } cases[] = {
        {-1, {0, 20, 40, 20}},
        {nan, {0, 20, 40, 20}},
        {0, {0, 20, 40, 20}},
        {0.5, {50, 35, 220, 110}},
        {1, target},
        {2, target},
    };
    for (const auto& c : cases)
        expectRect(DayPreviewZoom::frame(target, origin, source, c.progress), c.expected, "zoom");
}

TEST(TimelineInactivity, ExpiresAfterTwentyQuietSeconds)
{
    const Instant last{1000};
    struct Case {
        std::optional<Instant> lastInteraction;
        double elapsed;
        bool busy;
        bool expired;
    } cases[] = {
        {last, 19.9, false, false},
        {last, 20, false, true},
        {last, 300, false, true},
        {last, 300, true, false},
        {std::nullopt, 300, false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TimelineInactivity::expired(c.lastInteraction, last + c.elapsed, c.busy), c.expired) << c.elapsed;
}
