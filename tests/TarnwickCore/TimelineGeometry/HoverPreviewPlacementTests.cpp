#include "TimelineGeometry/HoverPreviewPlacement.h"

#include "TarnwickCore/TimelineGeometry/GeometryPrinters.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using tarnwick::testing::bounds;
using tarnwick::testing::visible;
namespace Hover = HoverPreviewPlacement;

namespace {

const Rect screen{.x = 0, .y = 0, .width = 1440, .height = 900};
const Size bubble{.width = 320, .height = 120};
constexpr double effect = 24;

} // namespace

TEST(HoverPreviewPlacement, SafeBoundsSpanTheVisibleWidthFromTheScreenBottom)
{
    struct Case {
        const char* name;
        Rect screen;
        Rect visible;
        Rect expected;
    } cases[] = {
        {"bottom panel", screen, visible, bounds},
        {"side panel", screen, {.x = 80, .y = 0, .width = 1360, .height = 875}, {.x = 80, .y = 0, .width = 1360, .height = 875}},
        {"second screen", {.x = 1440, .y = -180, .width = 1920, .height = 1080}, {.x = 1440, .y = -140, .width = 1920, .height = 1000},
            {.x = 1440, .y = -180, .width = 1920, .height = 1040}},
        {"disjoint", {.x = 1440, .y = 0, .width = 800, .height = 600}, visible, {.x = 1440, .y = 0, .width = 0, .height = 0}},
        {"touching only", screen, {.x = 1440, .y = 0, .width = 800, .height = 600}, {.x = 0, .y = 0, .width = 0, .height = 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Hover::safeBounds(c.screen, c.visible), c.expected) << c.name;
}

TEST(HoverPreviewPlacement, PlacesTheBubbleAboveOrBelowTheTile)
{
    const Rect tile{.x = 400, .y = 20, .width = 100, .height = 40};
    const Rect highTile{.x = 400, .y = 800, .width = 100, .height = 40};
    struct Case {
        const char* name;
        Rect anchor;
        double rulerTop;
        Size size;
        Rect bounds;
        double effectInset;
        std::optional<Rect> above;
        std::optional<Rect> below;
    } cases[] = {
        {"above the ruler", tile, 70, bubble, bounds, effect, Rect{.x = 290, .y = 48, .width = 320, .height = 120}, std::nullopt},
        {"above the tile when it is higher than the ruler", tile, 10, bubble, bounds, effect,
            Rect{.x = 290, .y = 38, .width = 320, .height = 120}, std::nullopt},
        {"no room above", highTile, 0, bubble, bounds, effect, std::nullopt, Rect{.x = 290, .y = 702, .width = 320, .height = 120}},
        {"below, held under the top edge", {.x = 400, .y = 900, .width = 100, .height = 40}, 0, bubble, bounds, effect, std::nullopt,
            Rect{.x = 290, .y = 767, .width = 320, .height = 120}},
        {"far left", {.x = 0, .y = 20, .width = 40, .height = 40}, 70, bubble, bounds, effect,
            Rect{.x = 12, .y = 48, .width = 320, .height = 120}, std::nullopt},
        {"far right", {.x = 1400, .y = 20, .width = 40, .height = 40}, 70, bubble, bounds, effect,
            Rect{.x = 1108, .y = 48, .width = 320, .height = 120}, std::nullopt},
        {"narrow bounds shrink the bubble", tile, 70, bubble, {.x = 350, .y = 0, .width = 200, .height = 875}, effect,
            Rect{.x = 362, .y = 48, .width = 176, .height = 120}, std::nullopt},
        {"negative inset counts as none", tile, 70, bubble, bounds, -5, Rect{.x = 290, .y = 72, .width = 320, .height = 120}, std::nullopt},
        {"56 points wide is too narrow", tile, 70, {.width = 56, .height = 120}, bounds, effect, std::nullopt, std::nullopt},
        {"57 points wide", tile, 70, {.width = 57, .height = 120}, bounds, effect, Rect{.x = 421.5, .y = 48, .width = 57, .height = 120},
            std::nullopt},
        {"bounds leave only 56 points", tile, 70, bubble, {.x = 0, .y = 0, .width = 80, .height = 875}, effect, std::nullopt, std::nullopt},
        {"10 points high is too low", highTile, 0, {.width = 320, .height = 10}, bounds, effect, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Hover::frame(c.anchor, c.rulerTop, c.size, c.bounds, c.effectInset), c.above) << c.name;
        EXPECT_EQ(Hover::belowFrame(c.anchor, c.size, c.bounds, c.effectInset), c.below) << c.name;
    }
}

TEST(HoverPreviewPlacement, PointerFollowsTheTileClearOfTheCorners)
{
    const Rect window{.x = 290, .y = 48, .width = 320, .height = 120};
    struct Case {
        double tileMidX;
        double effectInset;
        double expected;
    } cases[] = {
        {450, effect, 160},
        {20, effect, 52.6},
        {1420, effect, 267.4},
        {300, 0, 28.6},
        {300, -10, 28.6},
    };
    for (const auto& c : cases) {
        const Rect anchor{.x = c.tileMidX - 20, .y = 20, .width = 40, .height = 40};
        EXPECT_DOUBLE_EQ(Hover::pointerX(anchor, window, c.effectInset), c.expected) << c.tileMidX;
    }
}

TEST(HoverPreviewPlacement, TransferCorridorFunnelsFromTheTileToThePointer)
{
    const Rect tile{.x = 400, .y = 20, .width = 100, .height = 40};
    const Rect above{.x = 290, .y = 48, .width = 320, .height = 120}; // visible bottom at 72, pointer at 450
    const Rect below{.x = 290, .y = -84, .width = 320, .height = 120}; // visible top at 12
    struct Case {
        const char* name;
        Point mouse;
        Rect window;
        bool expected;
    } cases[] = {
        {"just above the tile's centre", {450, 61}, above, true},
        {"at the tile's top edge, 6 points out", {394, 60}, above, true},
        {"at the tile's top edge, 7 points out", {393, 60}, above, false},
        {"at the bubble, inside the mouth", {468, 72}, above, true},
        {"at the bubble, beyond the mouth", {469, 72}, above, false},
        {"below the tile's top", {450, 59}, above, false},
        {"above the bubble's edge", {450, 73}, above, false},
        {"downwards to a bubble below", {450, 15}, below, true},
        {"downwards, wrong side", {450, 25}, below, false},
        {"edges within half a point", {450, 60.2}, {.x = 290, .y = 36.4, .width = 320, .height = 120}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Hover::transferCorridorContains(c.mouse, tile, c.window, effect), c.expected) << c.name;
}
