#include "TimelineGeometry/TileOcclusion.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

// A tile 20 high on the band at the top, from `left` to `right`.
TileOcclusion::Tile tile(double left, double right, bool opaque = true, double top = 0)
{
    return {.rect = QRectF(left, top, right - left, 20), .cornerRadius = 5, .innerInset = 2, .opaque = opaque};
}

using enum TileOcclusion::Coverage;

} // namespace

TEST(TileOcclusion, ATileIsCoveredOnlyByTheStraightPartsOfOpaqueTilesPaintedAfterIt)
{
    struct Case {
        const char* name;
        std::vector<TileOcclusion::Tile> tiles; // in paint order
        std::vector<TileOcclusion::Coverage> coverage;
    };
    const std::vector<Case> cases{
        {"one tile shows", {tile(0, 100)}, {none}},
        {"a wider tile after it covers it", {tile(10, 90), tile(0, 100)}, {whole, none}},
        {"one painted before it does not", {tile(0, 100), tile(10, 90)}, {none, none}},
        {"the rounded ends do not cover", {tile(2, 98), tile(0, 100)}, {none, none}},
        {"one of the same outline does", {tile(0, 100), tile(0, 100)}, {whole, none}},
        {"but not a translucent one", {tile(0, 100), tile(0, 100, false)}, {none, none}},
        {"a translucent tile does not cover", {tile(10, 90), tile(0, 100, false)}, {none, none}},
        {"two overlapping tiles cover together", {tile(20, 80), tile(0, 60), tile(40, 120)}, {whole, none, none}},
        {"a gap between their straight parts shows it",
            {tile(20, 80), tile(0, 55), tile(50, 120)}, {none, none, none}},
        {"another band does not cover", {tile(10, 90), tile(0, 100, true, 4)}, {none, none}},
        {"a hidden tile still covers what lies under it",
            {tile(30, 60), tile(20, 70), tile(0, 100)}, {whole, whole, none}},
        {"covers short of its sides leave them showing", {tile(10, 90), tile(6, 94)}, {inner, none}},
        {"but not by more than its inner inset", {tile(10, 90), tile(8, 92)}, {none, none}},
        {"an empty tile is never hidden", {{.rect = QRectF(50, 0, 0, 20)}, tile(0, 100)}, {none, none}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TileOcclusion::coverage(c.tiles), c.coverage);
    }
}

TEST(TileOcclusion, CoversMergeInAnyOrderOfPainting)
{
    // Many short tiles, painted in an order that fills the gaps last, cover
    // the long one painted first.
    std::vector<TileOcclusion::Tile> tiles{tile(0, 400)};
    for (const double left : {300.0, -20.0, 100.0, 200.0, 50.0, 250.0, 150.0})
        tiles.push_back(tile(left, left + 120));
    EXPECT_EQ(TileOcclusion::coverage(tiles).front(), whole);
}
