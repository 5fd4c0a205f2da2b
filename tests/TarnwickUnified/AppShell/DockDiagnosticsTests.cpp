#include "AppShell/DockDiagnostics.h"

#include <gtest/gtest.h>

using namespace tarnwick;

TEST(DockDiagnostics, ReportsTheBottomPanelStripOfEachScreen)
{
    const std::vector<DockDiagnostics::Screen> screens{
        {.name = "HDMI-1", .frame = {0, 0, 1920, 1080}, .available = {0, 27, 1920, 1005}},   // top bar 27, panel 48
        {.name = "DP-2", .frame = {1920, -200, 1280, 800}, .available = {1920, -200, 1280, 759.5}}, // fractional panel
        {.name = "eDP-1", .frame = {0, 1080, 1440, 900}, .available = {64, 1080, 1376, 900}},     // panel at the side
        {.name = "VGA-1", .frame = {0, 0, 1024, 768}, .available = {0, 27, 1024, 741}},           // top bar only
        {.name = "tall", .frame = {0, 0, 800, 600}, .available = {0, 0, 800, 280}},               // half the screen or more
    };
    const QStringList expected{
        "Display HDMI-1: frame (0.0, 0.0, 1920.0, 1080.0), visible (0.0, 27.0, 1920.0, 1005.0), bottom panel strip 48.0 px",
        "Display DP-2: frame (1920.0, -200.0, 1280.0, 800.0), visible (1920.0, -200.0, 1280.0, 759.5), bottom panel strip 40.5 px",
        "Display eDP-1: frame (0.0, 1080.0, 1440.0, 900.0), visible (64.0, 1080.0, 1376.0, 900.0), bottom panel strip "
        "unavailable / auto-hide / side panel",
        "Display VGA-1: frame (0.0, 0.0, 1024.0, 768.0), visible (0.0, 27.0, 1024.0, 741.0), bottom panel strip "
        "unavailable / auto-hide / side panel",
        "Display tall: frame (0.0, 0.0, 800.0, 600.0), visible (0.0, 0.0, 800.0, 280.0), bottom panel strip "
        "unavailable / auto-hide / side panel",
    };
    EXPECT_EQ(DockDiagnostics::lines(screens), expected);
    EXPECT_EQ(DockDiagnostics::lines({}), QStringList{DockDiagnostics::noDisplaysSentence});
}

TEST(DockDiagnostics, NumbersAreShortestWithAWholeNumberMarked)
{
    const std::pair<double, const char*> cases[] = {
        {70, "70.0"}, {0, "0.0"}, {-1080, "-1080.0"}, {37.5, "37.5"}, {0.1, "0.1"}, {1.0 / 3, "0.3333333333333333"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(DockDiagnostics::number(value), QString::fromLatin1(text)) << text;
}
