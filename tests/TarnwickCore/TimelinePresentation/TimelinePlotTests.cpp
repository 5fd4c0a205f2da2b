#include "TimelinePresentation/OverlapBadgeGeometry.h"
#include "TimelinePresentation/TimelineInk.h"
#include "TimelinePresentation/TimelinePlot.h"

#include "PresentationFixtures.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tarnwick;
using namespace tarnwick::testing;

TEST(TimelinePlot, InsetAndShortcutReserve)
{
    EXPECT_DOUBLE_EQ(TimelinePlot::horizontalInset(WidgetBackground::transparent, 400, 1), 0);
    EXPECT_DOUBLE_EQ(TimelinePlot::horizontalInset(WidgetBackground::clearGlass, 400, 1), 4);
    EXPECT_DOUBLE_EQ(TimelinePlot::horizontalInset(WidgetBackground::dockGlass, 16, 1), 2);

    const Viewport viewport{.start = monday(9), .end = monday(13)};
    TimelinePlot::ShortcutRoom room{.shortcutVisible = true, .viewport = viewport, .now = monday(9)};
    struct Case {
        const char* name;
        Instant now;
        double widgetWidth;
        double expected;
    };
    const Case cases[] = {
        {"now at the start: f = 0", monday(9), 400, 36},
        // P = 392, f = 0.25: (40 − 4 − 98) / 0.75 < 0.
        {"now far enough in already", monday(10), 400, 0},
        // P = 92, f = 0.25: (36 − 23) / 0.75.
        {"narrow widget", monday(10), 100, 13.0 / 0.75},
        {"capped to leave one point of plot", monday(9), 10, 6.5},
        {"now at the end", monday(13), 400, 0},
        {"now before the start", monday(8), 400, 0},
    };
    for (const Case& c : cases) {
        room.now = c.now;
        const double inset = TimelinePlot::horizontalInset(WidgetBackground::clearGlass, c.widgetWidth, 1);
        EXPECT_NEAR(TimelinePlot::morningShortcutReserve(room, c.widgetWidth, inset), c.expected, 1e-9) << c.name;
    }

    room.now = monday(9);
    for (bool TimelinePlot::ShortcutRoom::*blocker : {&TimelinePlot::ShortcutRoom::previewing,
             &TimelinePlot::ShortcutRoom::showsEmptyDayState, &TimelinePlot::ShortcutRoom::dayZoomActive}) {
        TimelinePlot::ShortcutRoom blocked = room;
        blocked.*blocker = true;
        EXPECT_EQ(TimelinePlot::morningShortcutReserve(blocked, 400, 4), 0);
    }
    TimelinePlot::ShortcutRoom notSetUp = room;
    notSetUp.calendarSetUp = false;
    EXPECT_EQ(TimelinePlot::morningShortcutReserve(notSetUp, 400, 4), 0);

    EXPECT_EQ(TimelinePlot::livePlot(400, 4, 36), (TimelinePlot::PlotPlacement{.minX = 40, .width = 356}));
    EXPECT_EQ(TimelinePlot::livePlot(6, 4, 0).width, 1) << "never narrower than one point";
    EXPECT_EQ(TimelinePlot::previewPlot(QRectF(20, 0, 0.5, 10)), (TimelinePlot::PlotPlacement{.minX = 20, .width = 1}));
}

TEST(TimelinePlot, MetricsFollowSettingsAndResize)
{
    Settings settings;
    settings.compact = false;
    settings.showFooter = true;
    settings.eventBlockHeight = 30;
    settings.timeRulerPosition = TimeRulerPosition::top;
    const TimelineMetrics m = TimelinePlot::metrics(300, 2, 90, settings, std::nullopt, true, false);
    EXPECT_EQ(m, (TimelineMetrics{.width = 300, .scale = 2, .compact = false, .fittedHeight = 90.0,
                     .footerEnabled = true, .blockHeight = 30, .rulerPosition = TimeRulerPosition::top,
                     .hasBlockers = true, .hasTimedEvents = false}));
    EXPECT_EQ(TimelinePlot::metrics(300, 2, 90, settings, 44.0, true, false).blockHeight, 44);

    const Viewport viewport{.start = monday(9), .end = monday(12)};
    Event allDay = timed("a", mondayStart, mondayStart + 86400);
    allDay.allDay = true;
    EXPECT_FALSE(TimelinePlot::hasTimedEvents({allDay, timed("early", monday(8), monday(9))}, viewport));
    EXPECT_TRUE(TimelinePlot::hasTimedEvents({timed("late", monday(11, 59), monday(13))}, viewport));
}

TEST(TimelinePlot, EmptyDayStateNeedsAllSevenConditions)
{
    Event blocker = timed("b", mondayStart, mondayStart + 86400);
    blocker.allDay = true;
    const DaySummary emptyToday{.day = mondayStart, .end = mondayStart + 86400};
    const TimelinePlot::EmptyDayInputs shown{
        .nextDaysOverview = true, .calendarLive = true, .today = &emptyToday, .now = monday(10)};
    ASSERT_TRUE(TimelinePlot::showsEmptyDayState(shown));

    struct Case {
        const char* name;
        std::function<void(TimelinePlot::EmptyDayInputs&, DaySummary&)> change;
        bool expected;
    };
    const Case cases[] = {
        {"overview off", [](auto& in, auto&) { in.nextDaysOverview = false; }, false},
        {"calendar not set up", [](auto& in, auto&) { in.calendarSetUp = false; }, false},
        {"previewing a day", [](auto& in, auto&) { in.previewing = true; }, false},
        {"browsing", [](auto& in, auto&) { in.browsing = true; }, false},
        {"stopped", [](auto& in, auto&) { in.stopped = true; }, false},
        {"data not live", [](auto& in, auto&) { in.calendarLive = false; }, false},
        {"no summaries at all", [](auto& in, auto&) { in.today = nullptr; }, true},
        {"a timed event today", [](auto&, auto& today) { today.context.push_back(timed("c", monday(15), monday(16))); },
            false},
        {"a timed meeting today", [](auto&, auto& today) { today.meetings.push_back(timed("m", monday(8), monday(9))); },
            false},
        {"a running blocker", [&](auto&, auto& today) { today.blockers.push_back(blocker); }, false},
        {"a blocker that has ended", [&](auto&, auto& today) {
             Event ended = blocker;
             ended.end = monday(9);
             today.blockers.push_back(ended);
         },
            true},
    };
    for (const Case& c : cases) {
        DaySummary today = emptyToday;
        TimelinePlot::EmptyDayInputs inputs = shown;
        inputs.today = &today;
        c.change(inputs, today);
        EXPECT_EQ(TimelinePlot::showsEmptyDayState(inputs), c.expected) << c.name;
    }
}

TEST(TimelinePlot, LiveDataAndFreeTail)
{
    EXPECT_TRUE(TimelinePlot::calendarLive(true, false, false, false)) << "demo ignores permission and reads";
    EXPECT_TRUE(TimelinePlot::calendarLive(false, true, true, true));
    EXPECT_FALSE(TimelinePlot::calendarLive(false, false, true, true));
    EXPECT_FALSE(TimelinePlot::calendarLive(false, true, false, true));
    EXPECT_FALSE(TimelinePlot::calendarLive(false, true, true, false));

    EXPECT_TRUE(TimelinePlot::showsFreeTail(true, false, false, false, true));
    EXPECT_FALSE(TimelinePlot::showsFreeTail(false, false, false, false, true));
    EXPECT_FALSE(TimelinePlot::showsFreeTail(true, true, false, false, true));
    EXPECT_FALSE(TimelinePlot::showsFreeTail(true, false, true, false, true));
    EXPECT_FALSE(TimelinePlot::showsFreeTail(true, false, false, true, true));
    EXPECT_FALSE(TimelinePlot::showsFreeTail(true, false, false, false, false));
}

TEST(TimelinePlot, NowMarkerHoverFollowsRunningMeetings)
{
    Event running = timed("r", monday(9), monday(11));
    Event declined = running;
    declined.id = "d";
    declined.attendance = Attendance::declined;
    const std::vector<Event> events{running, declined, timed("later", monday(12), monday(13))};
    EXPECT_TRUE(TimelinePlot::currentTimeMarkerHovered(true, {}, events, monday(10)));
    EXPECT_FALSE(TimelinePlot::currentTimeMarkerHovered(false, {}, events, monday(10)));
    EXPECT_TRUE(TimelinePlot::currentTimeMarkerHovered(false, {"r"}, events, monday(10)));
    EXPECT_FALSE(TimelinePlot::currentTimeMarkerHovered(false, {"d"}, events, monday(10)));
    EXPECT_FALSE(TimelinePlot::currentTimeMarkerHovered(false, {"later"}, events, monday(10)));
}

TEST(OverlapBadgeGeometry, FitsStacksOrCentres)
{
    // Every character is 6 points wide at 10 points.
    const auto measure = [](const QString& text, double pointSize) { return text.size() * 0.6 * pointSize; };
    struct Case {
        const char* name;
        int additional;
        QRectF block;
        double scale;
        bool stacked;
        double width;
        std::optional<QRectF> rect;
    };
    const Case cases[] = {
        {"narrow block pads by 4", 2, QRectF(0, 0, 60, 24), 1, false, 16, QRectF(40, 1.5, 16, 21)},
        {"wide block pads by 8", 2, QRectF(0, 0, 100, 24), 1, false, 20, QRectF(76, 1.5, 20, 21)},
        {"tall and tight: stacked", 2, QRectF(10, 10, 60, 40), 1, true, 16, QRectF(50, 35, 16, 14)},
        {"too narrow", 12, QRectF(0, 0, 29, 24), 1, false, 22, std::nullopt},
        {"short block caps the height", 2, QRectF(0, 0, 100, 12), 1, false, 20, QRectF(76, 0, 20, 12)},
        {"scaled", 2, QRectF(0, 0, 200, 48), 2, false, 40, QRectF(152, 3, 40, 42)},
    };
    for (const Case& c : cases) {
        const auto geometry = OverlapBadgeGeometry::make(c.additional, c.block, c.scale, measure);
        EXPECT_EQ(geometry.cardWidth, c.block.width()) << c.name;
        EXPECT_EQ(geometry.stacked, c.stacked) << c.name;
        EXPECT_DOUBLE_EQ(geometry.width, c.width) << c.name;
        EXPECT_EQ(geometry.rect, c.rect) << c.name;
    }
    EXPECT_EQ(OverlapBadgeGeometry::text(2), "+2");
}

TEST(TimelineInk, DarkTextOnlyTakesTheDarkInk)
{
    const InkColor black{.hex = "000000", .opacity = 0.88};
    const InkColor white{.hex = "FFFFFF", .opacity = 0.94};
    EXPECT_EQ(timelineInk(Appearance::darkText), black);
    EXPECT_EQ(timelineInk(Appearance::lightText), white);
    EXPECT_EQ(timelineInk(Appearance::highContrast), white);
}
