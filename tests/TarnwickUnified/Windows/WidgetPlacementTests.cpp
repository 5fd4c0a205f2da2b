/*
 * Checks where the widget's frame lands for given displays, sizes and saved placements, using
 * plain rectangles and no window. The first test runs a table of frames through
 * WidgetPlacement::place, the second takes a moved frame through saved and back into place, and
 * the third lets withCompositorWorkAreas correct the displays before placing on them. Offsets
 * count from the right and bottom edges, while QRect counts from the top left, so expected values
 * are written as subtractions that show the conversion.
 */
#include "Windows/WidgetPlacement.h"

#include "TestSupport/WindowTests.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using tarnwick::testing::display;

namespace {

// 1280 × 800 with a 100 px bottom panel.
const DisplayArea panelled = display("DP-1", QRect(0, 0, 1280, 800), QRect(0, 0, 1280, 700));

} // namespace

TEST(WidgetPlacement, TheWidgetSitsAboveTheBottomPanelNeverInsideIt)
{
    struct Case {
        const char* name;
        DisplayArea display;
        QSizeF size;
        std::optional<Placement> placement;
        QRect expected;
    };
    // With the panel's top at 700, the default frame has x = 1280 - 16 - 380 = 884 and y = 700 - 8
    // - 51 = 641. Offsets that lead outside the available area are clamped: right = 1200 would
    // give x = 1280 - 1200 - 380 = -300 and becomes 48, the left panel's edge.
    const std::vector<Case> cases{
        {"default: 16 from the right, 8 above the panel", panelled, {380, 51}, std::nullopt,
            QRect(1280 - 16 - 380, 700 - 8 - 51, 380, 51)},
        {"a 28 px panel counts too", display("DP-1", QRect(0, 0, 1280, 800), QRect(0, 0, 1280, 772)), {380, 51}, std::nullopt, QRect(884, 772 - 8 - 51, 380, 51)},
        {"no bottom panel: 8 above the display's bottom", display("DP-1", QRect(0, 0, 1280, 800), QRect(0, 32, 1280, 768)),
            {380, 51}, std::nullopt, QRect(884, 800 - 8 - 51, 380, 51)},
        {"a tall widget keeps its height above a 44 px panel", display("DP-1", QRect(0, 0, 1280, 800),
            QRect(0, 0, 1280, 756)), {380, 120}, std::nullopt, QRect(884, 756 - 8 - 120, 380, 120)},
        {"a saved bottom counts from the panel's top", panelled, {380, 51},
            Placement{.screenID = "DP-1", .right = 40, .bottom = 20}, QRect(1280 - 40 - 380, 700 - 20 - 51, 380, 51)},
        {"a saved spot below the panel's top stays above it", panelled, {380, 51},
            Placement{.screenID = "DP-1", .right = 16, .bottom = -60}, QRect(884, 700 - 51, 380, 51)},
        {"a display with a left panel keeps the widget right of it",
            display("DP-1", QRect(0, 0, 1280, 800), QRect(48, 0, 1232, 800)), {380, 51},
            Placement{.screenID = "DP-1", .right = 1200, .bottom = 8}, QRect(48, 741, 380, 51)},
        {"a widget wider than the display is narrowed", panelled, {2000, 51}, std::nullopt,
            QRect(0, 641, 1280, 51)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto placed = WidgetPlacement::place({.displays = {c.display},
            .size = c.size,
            .placement = c.placement});
        // The result is dereferenced below, so an empty one has to end the test here, which also
        // skips the remaining cases.
        ASSERT_TRUE(placed);
        EXPECT_EQ(placed->frame, c.expected);
        EXPECT_EQ(placed->displayName, "DP-1");
    }
}

TEST(WidgetPlacement, ThePlacementIsRememberedPerDisplayName)
{
    // The primary at the right of a taller secondary, so the flip between
    // Qt's and the placement's coordinates matters.
    const DisplayArea left = display("HDMI-1", QRect(0, 0, 1920, 1200), QRect(0, 0, 1920, 1160));
    const DisplayArea right = display("DP-1", QRect(1920, 0, 1280, 800), QRect(1920, 0, 1280, 700));
    const std::vector<DisplayArea> both{left, right};

    // Saved where the user left it, placed there again.
    const QRect moved(100, 900, 380, 51);
    const Placement saved = WidgetPlacement::saved(moved, left, both);
    EXPECT_EQ(saved.screenID, "HDMI-1");
    // The moved frame ends at x = 100 + 380 = 480 and y = 900 + 51 = 951. The right offset counts
    // from the display's edge at 1920, the bottom one from the panel's top at 1160, not from 1200.
    EXPECT_EQ(saved.right, 1920 - 480);
    EXPECT_EQ(saved.bottom, 1160 - 951);
    // The fallback index points at DP-1, so getting HDMI-1 back shows that the saved screen name
    // wins over it.
    const auto again = WidgetPlacement::place({.displays = both, .fallback = 1, .size = {380, 51}, .placement = saved});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->frame, moved);
    EXPECT_EQ(again->displayName, "HDMI-1");

    // Its display gone: the primary one, at the same fractions.
    const auto alone = WidgetPlacement::place({.displays = {right}, .size = {380, 51}, .placement = saved});
    ASSERT_TRUE(alone);
    EXPECT_EQ(alone->displayName, "DP-1");
    EXPECT_TRUE(right.available.contains(alone->frame));
    // The fraction applies to the free width, 1280 - 380 = 900, not to the whole display, and x is
    // taken relative to the display's left edge at 1920. The tolerance of 1 allows for rounding to
    // whole pixels.
    EXPECT_NEAR(alone->frame.x() - 1920, saved.normalizedX * (1280 - 380), 1);

    // With no display at all there is nothing to place on, and the result is empty.
    EXPECT_FALSE(WidgetPlacement::place({.size = {380, 51}}));
}

TEST(WidgetPlacement, WhereTheXServerHasNoWorkAreaTheCompositorsPlacesTheWidgetAboveItsBar)
{
    // sway's XWayland: two displays, neither with a work area; the bar along
    // the bottom of the first output only.
    const std::vector<DisplayArea> fromX{display("XWAYLAND0", QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1080)),
        display("XWAYLAND1", QRect(1920, 0, 1280, 1024), QRect(1920, 0, 1280, 1024))};
    const std::vector<OutputArea> outputs{{.geometry = QRect(0, 0, 1920, 1080), .usable = QRect(0, 0, 1920, 1057)},
        {.geometry = QRect(1920, 0, 1280, 1024), .usable = QRect(1920, 0, 1280, 1024)}};
    const std::vector<DisplayArea> displays = withCompositorWorkAreas(fromX, outputs);
    EXPECT_EQ(displays[0].available, QRect(0, 0, 1920, 1057));
    EXPECT_EQ(displays[1].available, QRect(1920, 0, 1280, 1024));
    const auto placed = WidgetPlacement::place({.displays = displays, .fallback = 0, .size = {380, 51}});
    ASSERT_TRUE(placed);
    EXPECT_EQ(placed->frame, QRect(1920 - 16 - 380, 1057 - 8 - 51, 380, 51));

    // A work area of the X server's own is kept, and an output of another
    // rectangle (another scale, or gone) gives none.
    const std::vector<DisplayArea> own{display("DP-1", QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1036))};
    // This display has the same rectangle as the first output, but its available height of 1036
    // already differs from 1080, so the output's 1057 must not replace it.
    EXPECT_EQ(withCompositorWorkAreas(own, outputs), own);
    const std::vector<DisplayArea> scaled{display("XWAYLAND0", QRect(0, 0, 1280, 720), QRect(0, 0, 1280, 720))};
    EXPECT_EQ(withCompositorWorkAreas(scaled, outputs), scaled);
}
