#include "TimelineGeometry/PanelMotion.h"

#include "TarnwickCore/TimelineGeometry/GeometryPrinters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tarnwick;
using tarnwick::testing::visible;

namespace {

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

const Rect display{.x = 0, .y = 0, .width = 1440, .height = 900};

} // namespace

TEST(PanelMotion, FrameInterpolatesLinearlyWithClampedProgress)
{
    const Rect from{.x = 0, .y = 100, .width = 200, .height = 40};
    const Rect to{.x = 100, .y = 300, .width = 400, .height = 440};
    struct Case {
        double progress;
        Rect expected;
    } cases[] = {
        {-0.5, from},
        {notANumber, from},
        {0.5, {.x = 50, .y = 200, .width = 300, .height = 240}},
        {1.7, to},
        {inf, to},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PanelMotion::frame(from, to, c.progress), c.expected) << c.progress;
}

TEST(PanelMotion, FrameReadsNegativeSizesStandardized)
{
    const Rect flipped{.x = 200, .y = 140, .width = -200, .height = -40}; // covers 0...200 × 100...140
    const Rect to{.x = 100, .y = 100, .width = 100, .height = 40};
    EXPECT_EQ(PanelMotion::frame(flipped, to, 0), (Rect{.x = 0, .y = 100, .width = 200, .height = 40}));
    EXPECT_EQ(PanelMotion::frame(flipped, to, 0.5), (Rect{.x = 50, .y = 100, .width = 150, .height = 40}));
}

TEST(PanelMotion, ContractionCentresOnTheAnchorInsideTheDisplay)
{
    const Rect widget{.x = 400, .y = 8, .width = 600, .height = 60};
    const Rect current{.x = 300, .y = 200, .width = 500, .height = 600};
    const Rect tile{.x = 500, .y = 20, .width = 100, .height = 40};
    const Rect offWidget{.x = 1100, .y = 500, .width = 20, .height = 20};
    struct Case {
        const char* name;
        std::optional<Rect> anchor;
        std::optional<Rect> widget;
        Rect current;
        Rect visible;
        std::optional<Rect> expected;
    } cases[] = {
        {"anchor in widget", tile, widget, current, visible, Rect{.x = 538, .y = 34, .width = 24, .height = 12}},
        {"anchor outside widget uses current", offWidget, widget, {.x = 500, .y = 10, .width = 100, .height = 20}, visible,
            Rect{.x = 538, .y = 14, .width = 24, .height = 12}},
        {"no widget: display is the target", offWidget, std::nullopt, current, visible, Rect{.x = 1098, .y = 504, .width = 24, .height = 12}},
        {"near the left edge", Rect{.x = 0, .y = 400, .width = 10, .height = 10}, std::nullopt, current, visible,
            Rect{.x = 0, .y = 399, .width = 24, .height = 12}},
        {"near the top right corner", Rect{.x = 1436, .y = 898, .width = 4, .height = 2}, std::nullopt, current, visible,
            Rect{.x = 1416, .y = 888, .width = 24, .height = 12}},
        {"current outside widget", std::nullopt, widget, current, visible, std::nullopt},
        {"visible frame off the display", tile, widget, current, {.x = 2000, .y = 0, .width = 100, .height = 100}, std::nullopt},
        {"infinite source", std::nullopt, std::nullopt, {.x = 0, .y = 0, .width = inf, .height = 10}, visible, std::nullopt},
        {"NaN source", std::nullopt, std::nullopt, {.x = 0, .y = 0, .width = 10, .height = notANumber}, visible, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PanelMotion::contraction(c.anchor, c.widget, c.current, c.visible, display), c.expected) << c.name;
}
