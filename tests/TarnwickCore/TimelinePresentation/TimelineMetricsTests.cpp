#include "TimelinePresentation/TimelineMetrics.h"
#include "TimelinePresentation/TimelinePlot.h"

#include "PresentationFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

TimelineMetrics twoLanes(TimeRulerPosition ruler = TimeRulerPosition::bottom)
{
    return {.width = 400, .scale = 1, .compact = false, .fittedHeight = 92.0, .footerEnabled = true,
        .blockHeight = 30, .rulerPosition = ruler, .hasBlockers = false, .hasTimedEvents = true};
}

RenderedEvent rendered(const QString& id, double x, double width, int lane = 0, bool pin = false)
{
    const Instant start = monday(9);
    return {.event = timed(id, start, pin ? start : start + 1800), .x = x, .width = width, .lane = lane};
}

} // namespace

TEST(TimelineMetrics, NaturalHeightsFollowLanesAndFooter)
{
    struct Case {
        bool compact;
        bool footer;
        double scale;
        double expected;
    };
    const Case cases[] = {
        {false, true, 1, 92}, {false, false, 1, 82}, {true, true, 1, 63}, {true, false, 1, 47}, {false, true, 2, 184},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(TimelineMetrics::preferredHeight(c.compact, c.footer, 30, c.scale), c.expected)
            << c.compact << c.footer << c.scale;
}

TEST(TimelineMetrics, FooterShowsOnlyFromFortyEightPointsWhateverTheScale)
{
    TimelineMetrics compact{.width = 300, .compact = true, .footerEnabled = true, .blockHeight = 30};
    EXPECT_TRUE(compact.showsFooter());
    EXPECT_DOUBLE_EQ(compact.footerHeight(), 13);
    EXPECT_DOUBLE_EQ(compact.contentHeight(), 50);
    EXPECT_EQ(compact.footerAccessoryRect(), QRectF(280, 50, 20, 13));

    compact.fittedHeight = 40;
    EXPECT_FALSE(compact.showsFooter());
    EXPECT_DOUBLE_EQ(compact.contentHeight(), 40);
    EXPECT_EQ(compact.footerAccessoryRect().height(), 0);

    compact.scale = 0.5;
    EXPECT_FALSE(compact.showsFooter()) << "the threshold is 48 points, not 24";
}

TEST(TimelineMetrics, BottomRulerWithTopGap)
{
    const TimelineMetrics m = twoLanes();
    EXPECT_DOUBLE_EQ(m.contentHeight(), 79);
    EXPECT_DOUBLE_EQ(m.rulerLabelTop(), 67);
    EXPECT_EQ(m.rulerRect(), QRectF(0, 66, 400, 13));
    EXPECT_DOUBLE_EQ(m.laneFloor(), 63);
    EXPECT_TRUE(m.usesTopGap());
    EXPECT_DOUBLE_EQ(m.laneTop(), 12);
    EXPECT_DOUBLE_EQ(m.laneHeight(), 24.5);
    EXPECT_DOUBLE_EQ(m.laneY(0), 12);
    EXPECT_DOUBLE_EQ(m.laneY(1), 38.5);
    EXPECT_DOUBLE_EQ(m.belowLanesY(), 64);
    EXPECT_DOUBLE_EQ(m.markerAnchorY(), 7);
    const Overflow overflow{.start = monday(9), .end = monday(10)};
    const QRectF marker = m.overflowRect(overflow, Viewport{.start = monday(8), .end = monday(12)});
    EXPECT_EQ(marker, QRectF(100, 64, 100, 3));
}

TEST(TimelineMetrics, TopRulerAndBlockerBand)
{
    TimelineMetrics m = twoLanes(TimeRulerPosition::top);
    EXPECT_DOUBLE_EQ(m.laneTop(), 15);
    EXPECT_DOUBLE_EQ(m.laneFloor(), 76);
    EXPECT_DOUBLE_EQ(m.laneHeight(), 29.5);
    EXPECT_DOUBLE_EQ(m.laneY(1), 46.5);
    EXPECT_EQ(m.rulerRect(), QRectF(0, 0, 400, 13));

    m.hasBlockers = true;
    EXPECT_DOUBLE_EQ(m.blockerHeight(), 15);
    EXPECT_DOUBLE_EQ(m.timedLanesTop(), 31);
    EXPECT_DOUBLE_EQ(m.laneHeight(), 21.5);
    EXPECT_DOUBLE_EQ(m.markerAnchorY(), 31 + 3.375);
    const AllDayBlockerSegment segment{.x = 10, .width = 50};
    EXPECT_EQ(m.blockerRect(segment), QRectF(10, 15, 50, 15));

    m.hasTimedEvents = false;
    EXPECT_DOUBLE_EQ(m.laneTop(), 21);
    EXPECT_DOUBLE_EQ(m.blockerHeight(), 76 - 21) << "blockers alone fill the room under a top ruler";

    TimelineMetrics bottom = twoLanes();
    bottom.hasBlockers = true;
    bottom.hasTimedEvents = false;
    EXPECT_DOUBLE_EQ(bottom.laneTop(), 2);
    EXPECT_DOUBLE_EQ(bottom.blockerHeight(), 63 - 2 - 8);
}

TEST(TimelineMetrics, AnAllDayBandBesideMeetingsTakesHalfTheRoomUnlessTheLanesWouldHoldNoTitle)
{
    // Compact strips at their natural height for the block (b + 17), the
    // default one shrunk to 38 points, and a tall two-lane one. The band
    // takes half the room after a gap, at most 15; only where that leaves a
    // lane under 10 does it give the lane 10, down to a thin bar.
    struct Case {
        const char* name;
        bool compact;
        double block;
        double height;
        double scale;
        double expectedBand;
        double expectedLane;
    };
    const std::vector<Case> cases{
        {"a block of 28, 45 high: half and half", true, 28, 45, 1, 13.5, 13.5},
        {"the default block of 34 at its natural 51: the cap", true, 34, 51, 1, 15, 18},
        {"38 high, shrunk to scale 0.85: half and half", true, 34, 38, 0.85, 11.35, 11.35},
        {"two lanes, 92 high: the cap", false, 34, 92, 1, 15, 28},
        {"a block of 20, 37 high: the lane keeps 10", true, 20, 37, 1, 9, 10},
        {"too low for any title: a thin bar stays", true, 34, 24, 1, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TimelineMetrics m{.width = 380, .scale = c.scale, .compact = c.compact, .fittedHeight = c.height,
            .footerEnabled = false, .blockHeight = c.block, .rulerPosition = TimeRulerPosition::bottom,
            .hasBlockers = true, .hasTimedEvents = true};
        EXPECT_NEAR(m.blockerHeight(), c.expectedBand, 1e-9);
        EXPECT_NEAR(m.laneHeight(), c.expectedLane, 1e-9);
    }
}

TEST(TimelineMetrics, TheFreeTailLiesBelowTheAllDayBandWithALineOfItsOwn)
{
    // The default widget, 38 high (scale 0.85), 380 and 580 wide less its
    // insets; now at 9:00, the tail from now or from a meeting's end at 11:00.
    const double s = 0.85;
    const Instant now = monday(9);
    const Viewport viewport = Viewport::near(now, 240);
    const AllDayBlockerSegment segment{.x = 0, .width = 300};
    struct Case {
        const char* name;
        double width;
        bool timed;
        bool topRuler = false;
    };
    const std::vector<Case> cases{
        {"all-day events only, 380 wide", 380 - 8 * s, false},
        {"all-day events only, 580 wide", 580 - 8 * s, false},
        {"meetings and an all-day event, 380 wide", 380 - 8 * s, true},
        {"meetings and an all-day event, 580 wide", 580 - 8 * s, true},
        {"all-day events only under a top ruler", 380 - 8 * s, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DayFreeTail tail{.hasAllDayCommitment = true, .start = c.timed ? monday(11) : now, .end = monday(24)};
        const TimelineMetrics plain{.width = c.width, .scale = s, .compact = true, .fittedHeight = 38.0,
            .footerEnabled = false, .blockHeight = 34,
            .rulerPosition = c.topRuler ? TimeRulerPosition::top : TimeRulerPosition::bottom, .hasBlockers = true,
            .hasTimedEvents = c.timed};
        const TimelineMetrics m = TimelinePlot::withFreeTail(plain, tail, viewport, {});
        EXPECT_EQ(m.hasFreeTail, !c.timed) << "only beside all-day events alone does the band make room";
        const auto rect = m.freeTailRect(tail, viewport, {});
        ASSERT_TRUE(rect.has_value());
        const QRectF band = m.blockerRect(segment);
        EXPECT_GE(rect->top() + 1e-9, band.bottom()) << "not on the all-day bar";
        EXPECT_NEAR(rect->bottom(), m.laneFloor(), 1e-9);
        // A line of the label's 11-point text, with its leading.
        EXPECT_GE(rect->height(), 13 * s) << "a line for the label";
        EXPECT_GE(band.height() + 1e-9, 3 * s) << "the bar stays";
    }

    // Without a free tail the band keeps the whole room, as before.
    const TimelineMetrics alone{.width = 372, .scale = s, .compact = true, .fittedHeight = 38.0, .blockHeight = 34,
        .hasBlockers = true};
    EXPECT_FALSE(TimelinePlot::withFreeTail(alone, std::nullopt, viewport, {}).hasFreeTail);
    EXPECT_NEAR(alone.blockerHeight(), alone.laneFloor() - alone.laneTop() - 8 * s, 1e-9);
}

TEST(TimelineMetrics, TinyHeightNeverGivesNegativeLanes)
{
    TimelineMetrics m = twoLanes();
    m.fittedHeight = 5;
    EXPECT_DOUBLE_EQ(m.laneHeight(), 0);
    m.hasBlockers = true;
    EXPECT_GE(m.blockerHeight(), 0);
}

TEST(TimelineMetrics, OverflowMarkersStayInsideTheTrailingEdge)
{
    const TimelineMetrics m = twoLanes();
    const Viewport viewport{.start = monday(8), .end = monday(12)};
    const Overflow thin{.start = monday(9), .end = monday(9, 0, 30)};
    EXPECT_DOUBLE_EQ(m.overflowRect(thin, viewport).width(), 1);
    const Overflow past{.start = monday(11), .end = monday(13)};
    const QRectF marker = m.overflowRect(past, viewport);
    EXPECT_DOUBLE_EQ(marker.right(), 400);
    EXPECT_DOUBLE_EQ(marker.width(), 200);
}

TEST(TimelineMetrics, ZeroLengthViewportDoesNotDivideByZero)
{
    const TimelineMetrics m = twoLanes();
    const Viewport empty{.start = monday(9), .end = monday(9)};
    const QRectF marker = m.overflowRect(Overflow{.start = monday(9), .end = monday(9, 1)}, empty);
    EXPECT_TRUE(std::isfinite(marker.x()));
    EXPECT_DOUBLE_EQ(marker.width(), 400) << "read as a one-minute window";
    EXPECT_DOUBLE_EQ(viewportFraction(empty, monday(9, 0, 30)), 0.5);
}

TEST(TimelineMetrics, EventFramesPinsAndStacks)
{
    const TimelineMetrics m = twoLanes();
    EXPECT_EQ(m.eventRect(rendered("a", 50, 80, 1)), QRectF(50, 38.5, 80, 24.5));
    EXPECT_EQ(m.eventRect(rendered("pin", 50, 0, 0, true)), QRectF(46, 12, 8, 17));

    RenderedEvent stacked = rendered("s", 50, 80);
    stacked.stackDepth = 1;
    stacked.stackLevels = 2;
    const double step = std::min(24.5 * 0.125, 4.0);
    EXPECT_EQ(m.eventRect(stacked), QRectF(50, 12 + step, 80, 24.5 - 2 * step));
}

TEST(TimelineMetrics, AnnotationsTakeTheFirstFreeLaneOrTheCollapsedStrip)
{
    const TimelineMetrics m = twoLanes();
    const std::vector<RenderedEvent> laidOut{rendered("m", 100, 100, 0)};
    // Sorted by x then id: "b" (x 120) goes to lane 1, "c" (x 150) finds both
    // lanes taken, "d" touches the meeting's trailing edge only.
    const std::vector<RenderedEvent> annotations{rendered("c", 150, 40), rendered("b", 120, 40),
        rendered("d", 200, 30), rendered("p", 300, 0, 0, true)};
    const auto frames = m.eventFrames(laidOut, annotations);
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_FALSE(frames.contains("m"));
    EXPECT_EQ(frames.at("b"), QRectF(120, 38.5, 40, 24.5));
    EXPECT_EQ(frames.at("c"), QRectF(150, 64, 40, 2));
    EXPECT_EQ(frames.at("d"), QRectF(200, 12, 30, 24.5));
    EXPECT_EQ(frames.at("p"), QRectF(296, 12, 8, 17));

    TimelineMetrics compact = m;
    compact.compact = true;
    const auto collapsed = compact.eventFrames(laidOut, {rendered("x", 120, 20)});
    EXPECT_EQ(collapsed.at("x").height(), 1) << "one lane: the strip is 1 × scale high";
    EXPECT_TRUE(m.eventFrames(laidOut, {}).empty());
}
