/*
 * Checks how TimelinePanel::constrained fits a proposed frame into one display, as rectangle
 * arithmetic without a window, and which flags and attributes a constructed panel carries. The
 * panel is never shown.
 */
#include "Windows/TimelinePanel.h"

#include <gtest/gtest.h>

using namespace tarnwick;

TEST(TimelinePanel, FramesAreKeptInsideOneDisplay)
{
    // Two displays side by side; the left one has a 32 px top bar and a
    // 40 px bottom panel.
    const std::vector<DisplayArea> displays{
        {.name = "A", .geometry = QRect(0, 0, 1000, 800), .available = QRect(0, 32, 1000, 728)},
        {.name = "B", .geometry = QRect(1000, 0, 1000, 800), .available = QRect(1000, 0, 1000, 800)},
    };
    struct Case {
        const char* name;
        QRect proposed;
        std::size_t fallback;
        QRect expected;
    };
    // Vertically, the top limit is the available area's 32 but the bottom limit is the full 800,
    // so 750 + 50 just fits. Straddling from x 900 to 1200 puts 100 px on A and 200 on B, so B
    // takes the frame and x becomes 1000. On no display, fallback 1 is B, and x is held to 2000 -
    // 300 = 1700.
    const std::vector<Case> cases{
        {"inside stays", QRect(500, 700, 300, 50), 0, QRect(500, 700, 300, 50)},
        {"over the bottom panel is allowed", QRect(500, 750, 300, 50), 0, QRect(500, 750, 300, 50)},
        {"under the top bar moves down", QRect(500, 10, 300, 50), 0, QRect(500, 32, 300, 50)},
        {"straddling lands on the larger part", QRect(900, 700, 300, 50), 0, QRect(1000, 700, 300, 50)},
        {"wider than the display is narrowed", QRect(-50, 700, 1200, 50), 0, QRect(0, 700, 1000, 50)},
        {"on no display goes to the fallback", QRect(3000, 700, 300, 50), 1, QRect(1700, 700, 300, 50)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TimelinePanel::constrained(c.proposed, displays, c.fallback), c.expected);
    }
    // With no displays the frame comes back unchanged, and fallback 0 has nothing to index.
    EXPECT_EQ(TimelinePanel::constrained(QRect(1, 2, 3, 4), {}, 0), QRect(1, 2, 3, 4));
}

TEST(TimelinePanel, ThePanelNeverTakesFocus)
{
    TimelinePanel panel(true);
    const Qt::WindowFlags flags = panel.windowFlags();
    // A plain window, which no window manager takes for a transient one.
    EXPECT_EQ(panel.windowType(), Qt::Window);
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(panel.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(panel.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(panel.focusPolicy(), Qt::NoFocus);
    // Never active, yet its tiles' tooltips show.
    EXPECT_TRUE(panel.testAttribute(Qt::WA_AlwaysShowToolTips));

    // Dropping the on-top flag must leave the others in place, above all the refusal of focus.
    panel.setAlwaysOnTop(false);
    EXPECT_FALSE(panel.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(panel.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
}
