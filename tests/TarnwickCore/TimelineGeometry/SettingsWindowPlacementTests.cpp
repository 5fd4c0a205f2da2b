#include "TimelineGeometry/SettingsWindowPlacement.h"

#include <gtest/gtest.h>

namespace tarnwick {

TEST(SettingsWindowPlacement, NewWindowsFitTheWorkAreaAndStrayOnesComeBack)
{
    const QRect work(0, 30, 1280, 700);
    // A new window: at most the work area less 48, 24 in, centred vertically.
    EXPECT_EQ(SettingsWindowPlacement::newFrame({740, 650}, work), QRect(24, 30 + 25, 740, 650));
    EXPECT_EQ(SettingsWindowPlacement::newFrame({740, 650}, QRect(0, 0, 760, 600)), QRect(24, 24, 712, 552));
    const std::vector<QRect> screens{work, QRect(1280, 0, 1024, 768)};
    struct Case {
        const char* name;
        QRect frame;
        QRect expected;
    };
    const Case cases[] = {
        {"inside a work area, it stays", QRect(1300, 10, 700, 600), QRect(1300, 10, 700, 600)},
        {"across two, clamped into the one it overlaps most", QRect(1100, 40, 700, 600), QRect(1280, 40, 700, 600)},
        {"above the panel's edge, moved down into it", QRect(100, 0, 700, 600), QRect(100, 30, 700, 600)},
        {"on no display, placed anew", QRect(5000, 5000, 700, 600), QRect(24, 55, 740, 650)},
    };
    for (const Case& test : cases)
        EXPECT_EQ(SettingsWindowPlacement::existingFrame(test.frame, {740, 650}, screens, work), test.expected) << test.name;
}

} // namespace tarnwick
