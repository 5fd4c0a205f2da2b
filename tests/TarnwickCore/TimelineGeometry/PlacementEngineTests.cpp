#include "TimelineGeometry/PlacementEngine.h"

#include "TarnwickCore/TimelineGeometry/GeometryPrinters.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

const Rect laptop{.x = 0, .y = 0, .width = 1440, .height = 900};
// A 25-point top bar and a 70-point bottom panel.
const Rect laptopVisible{.x = 0, .y = 70, .width = 1440, .height = 805};
const Rect laptopTopBarOnly{.x = 0, .y = 0, .width = 1440, .height = 875};

Rect visibleAbove(const Rect& screen, double strip)
{
    return {.x = screen.x, .y = screen.y + strip, .width = screen.width, .height = screen.height - 25 - strip};
}

} // namespace

TEST(PlacementEngine, TargetScreenHasTheLargestShareOfTheFrame)
{
    const std::vector<Rect> screens{laptop, {.x = 1440, .y = -180, .width = 1920, .height = 1080}};
    struct Case {
        const char* name;
        Rect frame;
        std::optional<std::size_t> expected;
    } cases[] = {
        {"inside the first", {.x = 100, .y = 8, .width = 600, .height = 60}, 0},
        {"mostly on the second", {.x = 1400, .y = 8, .width = 600, .height = 60}, 1},
        {"equal halves keep the first", {.x = 1140, .y = 8, .width = 600, .height = 60}, 0},
        {"off every screen", {.x = 5000, .y = 8, .width = 600, .height = 60}, std::nullopt},
        {"below every screen", {.x = 100, .y = -500, .width = 600, .height = 60}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlacementEngine::targetScreenIndex(c.frame, screens), c.expected) << c.name;
    EXPECT_EQ(PlacementEngine::targetScreenIndex(laptop, {}), std::nullopt);
}

TEST(PlacementEngine, UsableBoundsReachFromTheScreenBottomToTheTopBar)
{
    EXPECT_EQ(PlacementEngine::usableBounds(laptop, laptopVisible), (Rect{.x = 0, .y = 0, .width = 1440, .height = 875}));
    EXPECT_EQ(PlacementEngine::usableBounds(laptop, laptop), laptop);
    // A visible frame at or below the screen's bottom leaves one point.
    EXPECT_EQ(PlacementEngine::usableBounds(laptop, {.x = 0, .y = -100, .width = 1440, .height = 100}),
        (Rect{.x = 0, .y = 0, .width = 1440, .height = 1}));
    EXPECT_EQ(PlacementEngine::usableBounds({.x = 1440, .y = -180, .width = 1920, .height = 1080},
                  {.x = 1440, .y = -120, .width = 1920, .height = 1000}),
        (Rect{.x = 1440, .y = -180, .width = 1920, .height = 1060}));
}

TEST(PlacementEngine, BottomDockHeightFindsOnlyAFullWidthBottomStrip)
{
    struct Case {
        const char* name;
        Rect visible;
        std::optional<double> expected;
    } cases[] = {
        {"70-point strip", laptopVisible, 70},
        {"38 points is enough", visibleAbove(laptop, 38), 38},
        {"37 points is not", visibleAbove(laptop, 37), std::nullopt},
        {"no strip", laptopTopBarOnly, std::nullopt},
        {"just under half the screen", {.x = 0, .y = 449, .width = 1440, .height = 426}, 449},
        {"half the screen", {.x = 0, .y = 450, .width = 1440, .height = 425}, std::nullopt},
        {"panel on the left", {.x = 80, .y = 0, .width = 1360, .height = 875}, std::nullopt},
        {"left inset of 8", {.x = 8, .y = 70, .width = 1432, .height = 805}, std::nullopt},
        {"left inset under 8", {.x = 7.9, .y = 70, .width = 1432.1, .height = 805}, 70},
        {"right inset of 8", {.x = 0, .y = 70, .width = 1432, .height = 805}, std::nullopt},
        {"right inset under 8", {.x = 0, .y = 70, .width = 1432.1, .height = 805}, 70},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlacementEngine::bottomDockHeight(laptop, c.visible), c.expected) << c.name;

    const Rect offset{.x = -1280, .y = 300, .width = 1280, .height = 800};
    EXPECT_EQ(PlacementEngine::bottomDockHeight(offset, visibleAbove(offset, 48)), 48);
}

TEST(PlacementEngine, DockFitKeepsThreePointsClearOfBothEdgesOfTheStrip)
{
    using Fit = PlacementEngine::DockFit;
    struct Case {
        double preferred, strip, bottom;
        Fit expected;
    } cases[] = {
        {80, 70, 8, {.height = 64, .bottom = 3}},
        {40, 70, 8, {.height = 40, .bottom = 8}},
        {40, 70, 0, {.height = 40, .bottom = 3}},
        {40, 70, -20, {.height = 40, .bottom = 3}},
        {60, 70, 20, {.height = 60, .bottom = 7}},
        {40, 44, 8, {.height = 38, .bottom = 3}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlacementEngine::dockFit(c.preferred, c.strip, c.bottom), c.expected) << c.preferred << " in " << c.strip;
}

TEST(PlacementEngine, FramePlacesTheWidgetFromItsSavedPlacement)
{
    const Size size{.width = 600, .height = 60};
    const Placement saved{.screenID = "A", .right = 40, .bottom = 20, .normalizedX = 0.5, .normalizedY = 0.25};
    const Rect second{.x = 1440, .y = -180, .width = 1920, .height = 1080};
    struct Case {
        const char* name;
        Rect screen;
        Size size;
        std::optional<Placement> placement;
        bool matching;
        Rect expected;
    } cases[] = {
        {"bottom right by default", laptop, size, std::nullopt, false, {.x = 824, .y = 8, .width = 600, .height = 60}},
        {"default on an offset screen", second, size, std::nullopt, false, {.x = 2744, .y = -172, .width = 600, .height = 60}},
        {"saved offsets on the same display", laptop, size, saved, true, {.x = 800, .y = 20, .width = 600, .height = 60}},
        {"fractions on another display", laptop, size, saved, false, {.x = 420, .y = 210, .width = 600, .height = 60}},
        {"fractions on an offset display", second, size, saved, false, {.x = 2100, .y = 75, .width = 600, .height = 60}},
        {"larger than the screen", laptop, {.width = 2000, .height = 1000}, saved, true, laptop},
        {"offsets beyond the right and top", laptop, size, Placement{.screenID = "A", .right = -3000, .bottom = 5000}, true,
            {.x = 840, .y = 840, .width = 600, .height = 60}},
        {"offsets beyond the left and bottom", laptop, size, Placement{.screenID = "A", .right = 3000, .bottom = -50}, true,
            {.x = 0, .y = 0, .width = 600, .height = 60}},
        {"fractions outside 0...1", laptop, size, Placement{.screenID = "A", .normalizedX = 4, .normalizedY = -2}, false,
            {.x = 840, .y = 0, .width = 600, .height = 60}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlacementEngine::frame(c.screen, c.size, c.placement, c.matching), c.expected) << c.name;
}

TEST(PlacementEngine, ClampMovesAndShrinksIntoTheBounds)
{
    const Rect bounds{.x = 0, .y = 0, .width = 1440, .height = 875};
    struct Case {
        const char* name;
        Rect rect;
        Rect expected;
    } cases[] = {
        {"inside", {.x = 100, .y = 8, .width = 600, .height = 60}, {.x = 100, .y = 8, .width = 600, .height = 60}},
        {"over the right edge", {.x = 1200, .y = 8, .width = 600, .height = 60}, {.x = 840, .y = 8, .width = 600, .height = 60}},
        {"below and left", {.x = -50, .y = -30, .width = 600, .height = 60}, {.x = 0, .y = 0, .width = 600, .height = 60}},
        {"above the top", {.x = 100, .y = 900, .width = 600, .height = 60}, {.x = 100, .y = 815, .width = 600, .height = 60}},
        {"larger than the bounds", {.x = -10, .y = 5, .width = 2000, .height = 1000}, bounds},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlacementEngine::clamp(c.rect, bounds), c.expected) << c.name;
}

TEST(PlacementEngine, WidgetSitsAboveThePanelStripWhenFitted)
{
    const Size size{.width = 600, .height = 80};
    const Placement here{.screenID = "A", .right = 40, .bottom = 20, .normalizedX = 0.5, .normalizedY = 0};
    const Placement elsewhere{.screenID = "B", .right = 40, .bottom = 20, .normalizedX = 0.5, .normalizedY = 0};
    const Placement created{.screenID = "A", .right = 16, .bottom = 3, .normalizedX = 1, .normalizedY = 0};
    const Rect second{.x = 1440, .y = -180, .width = 1920, .height = 1080};
    struct Case {
        const char* name;
        PlacementEngine::WidgetFrameRequest request;
        PlacementEngine::WidgetFrame expected;
    } cases[] = {
        {"fitted into the strip, placement created",
            {.screen = laptop, .visible = laptopVisible, .screenID = "A", .preferredSize = size, .fitDockHeight = true},
            {.frame = {.x = 824, .y = 3, .width = 600, .height = 64}, .placement = created}},
        {"short widget keeps the default bottom",
            {.screen = laptop, .visible = laptopVisible, .screenID = "A", .preferredSize = {.width = 600, .height = 40},
                .fitDockHeight = true},
            {.frame = {.x = 824, .y = 8, .width = 600, .height = 40},
                .placement = Placement{.screenID = "A", .right = 16, .bottom = 8, .normalizedX = 1, .normalizedY = 0}}},
        {"saved offsets inside the strip",
            {.screen = laptop, .visible = laptopVisible, .screenID = "A", .preferredSize = {.width = 600, .height = 40},
                .placement = here, .fitDockHeight = true},
            {.frame = {.x = 800, .y = 20, .width = 600, .height = 40}, .placement = here}},
        {"saved on another display: fractions, fitted bottom",
            {.screen = laptop, .visible = laptopVisible, .screenID = "A", .preferredSize = size, .placement = elsewhere,
                .fitDockHeight = true},
            {.frame = {.x = 420, .y = 3, .width = 600, .height = 64}, .placement = elsewhere}},
        {"offset second screen",
            {.screen = second, .visible = visibleAbove(second, 60), .screenID = "A", .preferredSize = size, .fitDockHeight = true},
            {.frame = {.x = 2744, .y = -177, .width = 600, .height = 54}, .placement = created}},
        {"simulated strip in diagnostics",
            {.screen = laptop, .visible = laptopTopBarOnly, .screenID = "A", .preferredSize = size, .fitDockHeight = true,
                .simulatedStripHeight = 50},
            {.frame = {.x = 824, .y = 3, .width = 600, .height = 44}, .placement = created}},
        {"no strip: default corner, unfitted",
            {.screen = laptop, .visible = laptopTopBarOnly, .screenID = "A", .preferredSize = size, .fitDockHeight = true},
            {.frame = {.x = 824, .y = 8, .width = 600, .height = 80}}},
        {"strip too short to count",
            {.screen = laptop, .visible = visibleAbove(laptop, 37), .screenID = "A", .preferredSize = size, .fitDockHeight = true},
            {.frame = {.x = 824, .y = 8, .width = 600, .height = 80}}},
        {"fitting off overlaps the strip",
            {.screen = laptop, .visible = laptopVisible, .screenID = "A", .preferredSize = size},
            {.frame = {.x = 824, .y = 8, .width = 600, .height = 80}}},
        {"saved bottom above the strip is not fitted",
            {.screen = laptop, .visible = laptopVisible, .screenID = "A", .preferredSize = size,
                .placement = Placement{.screenID = "A", .right = 40, .bottom = 300}, .fitDockHeight = true},
            {.frame = {.x = 800, .y = 300, .width = 600, .height = 80},
                .placement = Placement{.screenID = "A", .right = 40, .bottom = 300}}},
        {"off-screen remembered placement is pulled back under the top bar",
            {.screen = laptop, .visible = laptopVisible, .screenID = "A", .preferredSize = size,
                .placement = Placement{.screenID = "A", .right = -3000, .bottom = 5000}, .fitDockHeight = true},
            {.frame = {.x = 840, .y = 795, .width = 600, .height = 80},
                .placement = Placement{.screenID = "A", .right = -3000, .bottom = 5000}}},
        {"panel on the left narrows the bounds",
            {.screen = laptop, .visible = {.x = 80, .y = 0, .width = 1360, .height = 875}, .screenID = "A", .preferredSize = size,
                .placement = Placement{.screenID = "B", .normalizedX = 0}, .fitDockHeight = true},
            {.frame = {.x = 80, .y = 0, .width = 600, .height = 80}, .placement = Placement{.screenID = "B", .normalizedX = 0}}},
    };
    for (const auto& c : cases) {
        const auto result = PlacementEngine::widgetFrame(c.request);
        EXPECT_EQ(result, c.expected) << c.name;
        const auto strip = c.request.simulatedStripHeight ? c.request.simulatedStripHeight
                                                         : PlacementEngine::bottomDockHeight(c.request.screen, c.request.visible);
        if (c.request.fitDockHeight && strip && result.frame.y - c.request.screen.y < *strip) {
            EXPECT_GE(result.frame.minY(), c.request.screen.minY() + 3) << c.name;
            EXPECT_LE(result.frame.maxY(), c.request.screen.minY() + *strip - 3) << c.name;
        }
    }
}
