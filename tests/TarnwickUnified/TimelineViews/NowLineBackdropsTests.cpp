/*
 * Checks which tile colours count as lying behind the now line and when they call for an accent on
 * it. Colours are derived from an event's hex colour by block style and appearance, a tile
 * contributes a backdrop only if the line's x falls within it, and accents are worked out from
 * those backdrops.
 */
#include "TimelineViews/NowLineBackdrops.h"
#include "TimelineViews/LuminousPalette.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(NowLineBackdrops, DarkensEachChannelForHighContrast)
{
    struct Case {
        const char* hex;
        const char* expected;
    };
    // Each channel is multiplied by 0.4 and rounded: 4A is 74, which gives 29.6, so 30 or 1E. Text
    // that is not a full six-digit colour comes out black.
    const Case cases[] = {{"4A90E2", "1E3A5A"}, {"FFFFFF", "666666"}, {"#12", "000000"}, {"", "000000"}};
    for (const auto& c : cases)
        EXPECT_EQ(NowLineBackdrops::darkened(QString::fromLatin1(c.hex)), QString::fromLatin1(c.expected)) << c.hex;
}

TEST(NowLineBackdrops, ColoursPerStyle)
{
    NowLineBackdrops backdrops{.style = MeetingBlockStyle::grain};
    EXPECT_EQ(backdrops.colors("1A73E8").size(), 5);
    backdrops.style = MeetingBlockStyle::smooth;
    EXPECT_EQ(backdrops.colors("1A73E8").size(), 2);
    backdrops.style = MeetingBlockStyle::luminous;
    EXPECT_EQ(backdrops.colors("1A73E8"), LuminousPalette::colors("1A73E8", MeetingBlockStyle::luminous, false).fill);
    backdrops.appearance = Appearance::highContrast;
    // High contrast keeps the first luminous fill and darkens it, rather than starting from the
    // event's raw colour.
    EXPECT_EQ(backdrops.colors("1A73E8").front(),
              NowLineBackdrops::darkened(LuminousPalette::colors("1A73E8", MeetingBlockStyle::luminous, false).fill.front()));
}

// A tile covers the x range from 100 up to but not including 150, so where two tiles touch, the
// line at their shared edge belongs to the later one only.
TEST(NowLineBackdrops, TileEdgesAndSetting)
{
    const NowLineBackdrops backdrops;
    const Event event{.id = "a", .color = "FF625B"};
    std::vector<CurrentTimeReadability::Backdrop> out;
    backdrops.appendBackdrop(event, QRectF(100, 10, 50, 20), 150, out); // trailing edge: excluded
    EXPECT_TRUE(out.empty());
    backdrops.appendBackdrop(event, QRectF(100, 10, 50, 20), 100, out); // leading edge: included
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out.front().rect, QRectF(100, 10, 50, 20));

    const TimelineMetrics metrics{.width = 400, .hasTimedEvents = true};
    const std::vector<RenderedEvent> context{{.event = Event{.id = "ctx", .color = "FF625B"}, .x = 0, .width = 400}};
    // The same arguments give an accent further down with the setting on, so the empty result here
    // is due to the switch alone.
    NowLineBackdrops off;
    off.adaptiveContrast = false;
    // A context event without a frame contributes nothing; with the setting
    // off nothing is even asked.
    EXPECT_TRUE(off.accents(metrics, {}, context, {{"ctx", QRectF(0, 0, 400, 40)}}, 50).empty());
    EXPECT_TRUE(backdrops.accents(metrics, {}, context, {}, 50).empty());
    // A red tile under the red line gets an outline band over the tile.
    const auto accents = backdrops.accents(metrics, {}, context, {{"ctx", QRectF(0, 0, 400, 40)}}, 50);
    ASSERT_FALSE(accents.empty());
    EXPECT_TRUE(QRectF(0, 0, 400, 40).intersects(accents.front().rect));
}

} // namespace
} // namespace tarnwick
