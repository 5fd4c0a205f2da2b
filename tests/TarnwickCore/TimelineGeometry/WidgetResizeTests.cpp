#include "TimelineGeometry/WidgetResize.h"

#include "TarnwickCore/TimelineGeometry/GeometryPrinters.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tarnwick;
using tarnwick::testing::bounds;
using tarnwick::testing::frame;

namespace {

using Edge = WidgetResizeEdge;

const Point start{.x = 1000, .y = 30};

Point moved(double dx, double dy) { return {.x = start.x + dx, .y = start.y + dy}; }

} // namespace

TEST(WidgetResizeEdge, RawValuesAndProperties)
{
    EXPECT_EQ(allCases<Edge>(), (std::vector{Edge::left, Edge::right, Edge::top, Edge::bottom}));
    EXPECT_EQ(enumFromRaw<Edge>(std::string_view("bottom")), Edge::bottom);
    EXPECT_EQ(enumFromRaw<Edge>(std::string_view("Left")), std::nullopt);
    EXPECT_TRUE(horizontal(Edge::left));
    EXPECT_FALSE(horizontal(Edge::top));
    EXPECT_EQ(dwell(Edge::right), 0.5);
    EXPECT_EQ(dwell(Edge::bottom), 1.5);
}

TEST(WidgetResizeEdge, HitFindsTheEdgeUnderAPointMeasuredFromTheTop)
{
    const Size size{.width = 600, .height = 60};
    struct Case {
        Point point;
        std::optional<Edge> expected;
    } cases[] = {
        {{3, 30}, Edge::left},
        {{597, 30}, Edge::right},
        {{594, 30}, Edge::right},
        {{300, 2}, Edge::top},
        {{300, 57}, Edge::bottom},
        {{2, 2}, Edge::left},
        {{598, 58}, Edge::right},
        {{300, 30}, std::nullopt},
        {{-1, 30}, std::nullopt},
        {{600, 30}, std::nullopt},
        {{300, 60}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hitResizeEdge(c.point, size), c.expected) << c.point.x << ", " << c.point.y;
}

TEST(WidgetResizeHover, ActivatesAnEdgeAfterItsDwell)
{
    struct Step {
        std::optional<Edge> edge;
        double now;
        bool immediate;
        std::optional<Edge> expected;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"top waits 1.5 s", {{Edge::top, 10, false, {}}, {Edge::top, 11.4, false, {}}, {Edge::top, 11.5, false, Edge::top}}},
        {"left waits 0.5 s", {{Edge::left, 3, false, {}}, {Edge::left, 3.49, false, {}}, {Edge::left, 3.5, false, Edge::left}}},
        {"immediate", {{Edge::bottom, 1, true, Edge::bottom}}},
        {"another edge restarts the wait",
            {{Edge::left, 0, false, {}}, {Edge::right, 0.4, false, {}}, {Edge::right, 0.8, false, {}}, {Edge::right, 0.9, false, Edge::right}}},
        {"leaving the edges", {{Edge::left, 0, false, {}}, {Edge::left, 1, false, Edge::left}, {std::nullopt, 2, false, {}},
            {Edge::left, 2.2, false, {}}}},
        {"clock going back restarts the wait",
            {{Edge::top, 10, false, {}}, {Edge::top, 5, false, {}}, {Edge::top, 6.4, false, {}}, {Edge::top, 6.5, false, Edge::top}}},
    };
    for (const auto& c : cases) {
        WidgetResizeHover hover;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const auto& step = c.steps[i];
            EXPECT_EQ(hover.update(step.edge, step.now, step.immediate), step.expected) << c.name << " step " << i;
        }
    }
}

TEST(WidgetResize, ClampsTheMovingEdgeToLimitsAndRoom)
{
    const Rect narrowRoom{.x = 0, .y = 0, .width = 700, .height = 875}; // 300 right of the left edge
    const Rect lowRoom{.x = 0, .y = 0, .width = 1440, .height = 78}; // 70 above the bottom edge
    struct Case {
        const char* name;
        Edge edge;
        Point to;
        Rect bounds;
        std::optional<Rect> expected;
    } cases[] = {
        {"right wider up to 800", Edge::right, moved(1000, 0), bounds, Rect{.x = 400, .y = 8, .width = 800, .height = 60}},
        {"right narrower down to 360", Edge::right, moved(-400, 0), bounds, Rect{.x = 400, .y = 8, .width = 360, .height = 60}},
        {"right within limits", Edge::right, moved(50, 7), bounds, Rect{.x = 400, .y = 8, .width = 650, .height = 60}},
        {"right with less room than the least width", Edge::right, moved(10, 0), narrowRoom,
            Rect{.x = 400, .y = 8, .width = 300, .height = 60}},
        {"left keeps the right edge", Edge::left, moved(-100, 0), bounds, Rect{.x = 300, .y = 8, .width = 700, .height = 60}},
        {"left up to 800", Edge::left, moved(-500, 0), bounds, Rect{.x = 200, .y = 8, .width = 800, .height = 60}},
        {"left limited by the room", Edge::left, moved(-100, 0), {.x = 350, .y = 0, .width = 1090, .height = 875},
            Rect{.x = 350, .y = 8, .width = 650, .height = 60}},
        {"top taller", Edge::top, moved(0, 30), bounds, Rect{.x = 400, .y = 8, .width = 600, .height = 90}},
        {"top up to the greatest height", Edge::top, moved(0, 300), bounds, Rect{.x = 400, .y = 8, .width = 600, .height = 120}},
        {"top limited by the room", Edge::top, moved(0, 40), lowRoom, Rect{.x = 400, .y = 8, .width = 600, .height = 70}},
        {"bottom up keeps the top edge", Edge::bottom, moved(0, 10), bounds, Rect{.x = 400, .y = 18, .width = 600, .height = 50}},
        {"bottom down to the screen's edge", Edge::bottom, moved(0, -20), bounds, Rect{.x = 400, .y = 0, .width = 600, .height = 68}},
        {"bottom down to the least height", Edge::bottom, moved(0, 40), bounds, Rect{.x = 400, .y = 28, .width = 600, .height = 40}},
        {"under five points", Edge::right, moved(4.9, 0), bounds, std::nullopt},
        {"movement across the axis", Edge::right, moved(0, 50), bounds, std::nullopt},
    };
    for (const auto& c : cases) {
        WidgetResize resize{.edge = c.edge, .start = start, .initialFrame = frame};
        EXPECT_EQ(resize.update(c.to, c.bounds, 40, 120), c.expected) << c.name;
        EXPECT_EQ(resize.didResize, c.expected.has_value()) << c.name;
    }
}

TEST(WidgetResize, MovementTheLimitsAbsorbChangesNothing)
{
    const Rect widest{.x = 400, .y = 8, .width = 800, .height = 60};
    WidgetResize resize{.edge = Edge::right, .start = start, .initialFrame = widest};
    EXPECT_EQ(resize.update(moved(100, 0), bounds, 40, 120), std::nullopt);
    EXPECT_FALSE(resize.didResize);

    // A left edge at an awkward x keeps it exactly when the width cannot change.
    const Rect narrowest{.x = 400.1, .y = 8, .width = 360, .height = 60};
    WidgetResize left{.edge = Edge::left, .start = start, .initialFrame = narrowest};
    EXPECT_EQ(left.update(moved(30, 0), bounds, 40, 120), std::nullopt);
}

TEST(WidgetResize, OnceResizedEveryUpdateAnswers)
{
    WidgetResize resize{.edge = Edge::right, .start = start, .initialFrame = frame};
    EXPECT_TRUE(resize.update(moved(50, 0), bounds, 40, 120).has_value());
    EXPECT_EQ(resize.update(start, bounds, 40, 120), frame);
    EXPECT_EQ(resize.update(moved(2, 0), bounds, 40, 120), (Rect{.x = 400, .y = 8, .width = 602, .height = 60}));
}
