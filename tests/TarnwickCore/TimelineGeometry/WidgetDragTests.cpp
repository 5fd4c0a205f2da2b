#include "TimelineGeometry/WidgetDrag.h"

#include "TarnwickCore/TimelineGeometry/GeometryPrinters.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using tarnwick::testing::bounds;
using tarnwick::testing::frame;

TEST(WidgetDrag, MovesOnlyAfterFivePointsThenFollowsEveryUpdate)
{
    WidgetDrag drag{.start = {.x = 500, .y = 30}, .initialFrame = frame};
    EXPECT_EQ(drag.update({.x = 504, .y = 30}, bounds), std::nullopt);
    EXPECT_EQ(drag.update({.x = 497, .y = 26.1}, bounds), std::nullopt); // 4.92 points
    EXPECT_FALSE(drag.didDrag);

    EXPECT_EQ(drag.update({.x = 503, .y = 34}, bounds), frame.offsetBy(3, 4));
    EXPECT_TRUE(drag.didDrag);
    EXPECT_EQ(drag.update({.x = 500, .y = 30}, bounds), frame);
    EXPECT_EQ(drag.update({.x = 501, .y = 30}, bounds), frame.offsetBy(1, 0));
}

TEST(WidgetDrag, KeepsTheWidgetInsideTheBounds)
{
    struct Case {
        const char* name;
        Point to;
        Rect bounds;
        Rect expected;
    } cases[] = {
        {"past the right edge", {.x = 1500, .y = 30}, bounds, {.x = 840, .y = 8, .width = 600, .height = 60}},
        {"below the bottom edge", {.x = 450, .y = 0}, bounds, {.x = 350, .y = 0, .width = 600, .height = 60}},
        {"past the top left", {.x = -900, .y = 2000}, bounds, {.x = 0, .y = 815, .width = 600, .height = 60}},
        {"onto a screen left of the main one", {.x = -1000, .y = 30},
            {.x = -1280, .y = 0, .width = 1280, .height = 800}, {.x = -1100, .y = 8, .width = 600, .height = 60}},
        {"bounds narrower than the widget", {.x = 600, .y = 30}, {.x = 0, .y = 0, .width = 500, .height = 875},
            {.x = 0, .y = 8, .width = 500, .height = 60}},
    };
    for (const auto& c : cases) {
        WidgetDrag drag{.start = {.x = 500, .y = 30}, .initialFrame = frame};
        EXPECT_EQ(drag.update(c.to, c.bounds), c.expected) << c.name;
    }
}
