/*
 * Pins a mascot built from coloured blocks: the data of its six frames, the choice of a frame from
 * the time, the fit of the 190 by 136 design into a canvas, the painted colours and the widget's
 * animation state. Frame data, frame choice, placement and painting are static, so those tests
 * need no widget; only the last test makes one and shows it.
 */
#include "BriefViews/ClaudeLoadingMascot.h"

#include "TarnwickUnified/BriefViews/BriefChromeRendering.h"

#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarnwick;
using Block = ClaudeLoadingMascot::Block;

TEST(ClaudeLoadingMascot, TheSixFramesKeepTheirCountsAndStayInsideTheDesign)
{
    const auto& frames = ClaudeLoadingMascot::frames();
    // Frames 1 to 3 share a count of 29, which lets the loop at the end compare them index by
    // index.
    const std::array<std::size_t, 6> counts{28, 29, 29, 29, 28, 17};
    std::size_t total = 0;
    for (std::size_t index = 0; index < frames.size(); ++index) {
        EXPECT_EQ(frames[index].size(), counts[index]) << "frame " << index;
        total += frames[index].size();
        for (const Block& block : frames[index]) {
            EXPECT_GE(block.x, 18);
            EXPECT_LE(block.x + block.width, 164);
            EXPECT_GE(block.y, 10);
            EXPECT_LE(block.y + block.height, 132);
            EXPECT_GE(block.colour, 0);
            EXPECT_LE(block.colour, 4);
        }
    }
    EXPECT_EQ(total, 160u);
    EXPECT_EQ(frames[0][0], (Block{126, 96, 11, 36, 0}));
    EXPECT_EQ(frames[0][4], (Block{52, 54, 64, 48, 0}));
    EXPECT_EQ(frames[5][0], (Block{126, 111, 11, 21, 0}));
    EXPECT_EQ(frames[5][4], (Block{52, 66, 85, 56, 0}));

    // Frames 1 and 3 differ in the raised arm only; frame 2 moves 14 blocks.
    int differences13 = 0;
    // Counts the positions at which two frames hold different blocks, so it depends on the order
    // of the blocks and not only on their set.
    int moved12 = 0;
    for (std::size_t index = 0; index < frames[1].size(); ++index) {
        differences13 += int(frames[1][index] != frames[3][index]);
        moved12 += int(frames[1][index] != frames[2][index]);
    }
    EXPECT_EQ(differences13, 1);
    // The arm is the same 22 by 23 block, 3 units higher in frame 3: y is 70 here and 67 there.
    EXPECT_NE(std::ranges::find(frames[1], Block{30, 70, 22, 23, 0}), frames[1].end());
    EXPECT_NE(std::ranges::find(frames[3], Block{30, 67, 22, 23, 0}), frames[3].end());
    EXPECT_EQ(moved12, 14);
}

TEST(ClaudeLoadingMascot, TheFrameAdvancesEveryEighthOfASecondAndHoldsUnderReduceMotion)
{
    struct Case {
        // The frame is floor(seconds * 8) mod 6: 0.75 s gives 6 and so wraps to 0. Before zero the
        // result has to wrap upwards, -1 to 5, where C++'s % alone would leave -1.
        double seconds;
        bool reduceMotion;
        int frame;
    } cases[] = {
        {0.5, false, 4}, {0.625, false, 5}, {0.75, false, 0}, {0.875, false, 1},
        {12.6, false, 4}, // floor(100.8) = 100, 100 mod 6
        {-0.125, false, 5},
        {0.5, true, 2}, {12.6, true, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClaudeLoadingMascot::frameIndex(Instant{c.seconds}, c.reduceMotion), c.frame) << c.seconds;
    static_assert(ClaudeLoadingMascot::frameIntervalMs >= 125, "at most 8 frames a second");
}

TEST(ClaudeLoadingMascot, TheDesignIsFittedAndCentredWithoutDistortion)
{
    struct Case {
        QSizeF canvas;
        // The smaller of width / 190 and height / 136: a 380 by 136 canvas allows 2 across but 1
        // down, so the scale is 1 and the spare 190 is split into dx = 95.
        double scale;
        double dx;
        double dy;
    } cases[] = {
        {{190, 136}, 1, 0, 0},
        {{32, 24}, 32.0 / 190, 0, (24 - 136 * 32.0 / 190) / 2},
        {{22, 16}, 22.0 / 190, 0, (16 - 136 * 22.0 / 190) / 2},
        {{380, 136}, 1, 95, 0},
    };
    for (const Case& c : cases) {
        const auto fit = ClaudeLoadingMascot::placement(c.canvas);
        EXPECT_NEAR(fit.scale, c.scale, 1e-9) << c.canvas.width();
        EXPECT_NEAR(fit.dx, c.dx, 1e-9);
        EXPECT_NEAR(fit.dy, c.dy, 1e-9);
    }
    const auto small = ClaudeLoadingMascot::placement({32, 24});
    EXPECT_NEAR(small.scale, 0.168, 0.0005);
    EXPECT_NEAR(small.dy, 0.55, 0.01);
}

TEST(ClaudeLoadingMascot, PaintsTheFramesBlocksInTheirPaletteColours)
{
    QImage image(190, 136, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixels are read.
        QPainter painter(&image);
        ClaudeLoadingMascot::paintFrame(painter, ClaudeLoadingMascot::frames()[0], QSizeF(190, 136), true);
    }
    EXPECT_EQ(image.pixelColor(84, 90), QColor(0xDD, 0x77, 0x5B)) << "body";
    EXPECT_EQ(image.pixelColor(80, 45), QColor(0x25, 0x1F, 0x1A)) << "eye";
    EXPECT_EQ(image.pixelColor(79, 40), QColor(0xD6, 0xDE, 0xE7)) << "dark scheme glint";
    EXPECT_EQ(image.pixelColor(5, 5).alpha(), 0) << "not opaque";
    EXPECT_EQ(ClaudeLoadingMascot::paletteColour(3, false), QColor(0x38, 0x46, 0x57));

    // The six frames side by side, for a look by hand.
    QImage strip(6 * 190, 136, QImage::Format_ARGB32);
    strip.fill(QColor(20, 22, 28));
    {
        QPainter painter(&strip);
        for (int index = 0; index < 6; ++index) {
            // Without save and restore the shifts would add up; frame 5 belongs at x = 950.
            painter.save();
            painter.translate(index * 190, 0);
            ClaudeLoadingMascot::paintFrame(painter, ClaudeLoadingMascot::frames()[std::size_t(index)], QSizeF(190, 136), true);
            painter.restore();
        }
    }
    QTemporaryDir folder;
    EXPECT_TRUE(tarnwick::testing::saveRender(strip, folder.path(), QStringLiteral("claude-loading-mascot.png")));
}

TEST(ClaudeLoadingMascot, MovesWhileShownUnlessReduceMotionIsOnWhateverTheContrast)
{
    ClaudeLoadingMascot mascot(false);
    EXPECT_EQ(mascot.size(), QSize(32, 24));
    mascot.setDisplayOptions({.increaseContrast = true});
    mascot.show();
    EXPECT_TRUE(mascot.animating());
    // Has to take effect on a mascot that is already shown. Frame 2 is the one it rests on, as in
    // the frameIndex table above.
    mascot.setDisplayOptions({.reduceMotion = true});
    EXPECT_FALSE(mascot.animating());
    EXPECT_EQ(mascot.frameIndex(), 2);
    EXPECT_EQ(ClaudeLoadingMascot(true).size(), QSize(22, 16));
}
