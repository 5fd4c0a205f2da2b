#include "Platform/SwayLayout.h"

#include <gtest/gtest.h>

using namespace tarnwick;

TEST(SwayLayout, EachActiveOutputTakesItsVisibleWorkspaceLessTheBars)
{
    // As sway 1.7 answers get_outputs and get_workspaces (trimmed): a bar along
    // the bottom of the first output, a bar at the top of the second, and an
    // output switched off.
    const QByteArray outputs = R"([
        {"name": "HEADLESS-1", "active": true, "rect": {"x": 0, "y": 0, "width": 1920, "height": 1080}},
        {"name": "HEADLESS-2", "active": true, "rect": {"x": 1920, "y": 0, "width": 1280, "height": 1024}},
        {"name": "HEADLESS-3", "active": false, "rect": {"x": 0, "y": 0, "width": 0, "height": 0}}
    ])";
    const QByteArray workspaces = R"([
        {"name": "2", "visible": false, "output": "HEADLESS-1", "rect": {"x": 0, "y": 0, "width": 1920, "height": 1080}},
        {"name": "1", "visible": true, "output": "HEADLESS-1", "rect": {"x": 0, "y": 0, "width": 1920, "height": 1057}},
        {"name": "3", "visible": true, "output": "HEADLESS-2", "rect": {"x": 1920, "y": 30, "width": 1280, "height": 994}}
    ])";
    const std::vector<OutputArea> expected{
        {.geometry = QRect(0, 0, 1920, 1080), .usable = QRect(0, 0, 1920, 1057)},
        {.geometry = QRect(1920, 0, 1280, 1024), .usable = QRect(1920, 30, 1280, 994)},
    };
    EXPECT_EQ(SwayLayout::parse(outputs, workspaces), expected);
    // Without a visible workspace the output is usable whole; answers that are not JSON give nothing.
    EXPECT_EQ(SwayLayout::parse(outputs.first(outputs.indexOf("},") + 1) + "]", "[]"),
        (std::vector<OutputArea>{{.geometry = QRect(0, 0, 1920, 1080), .usable = QRect(0, 0, 1920, 1080)}}));
    EXPECT_TRUE(SwayLayout::parse("not json", workspaces).empty());
}

TEST(SwayLayout, ASocketThatIsNotSwaysAnswersNothing)
{
    EXPECT_FALSE(SwayLayout("/nonexistent/pellmoor/sway-ipc.sock", 100).request(3));
    EXPECT_TRUE(SwayLayout("", 100).outputAreas().empty());
}

TEST(SwayLayout, WindowsThatPlaceThemselvesLeaveAWindowManagerThatIgnoresTheirPositions)
{
    const MemoryCompositorLayout sway(true, {});
    const PlainX11Layout plain;
    const Qt::WindowFlags strip = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus;
    const Qt::WindowFlags panel = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
    EXPECT_EQ(selfPlacedFlags(strip, plain), strip);
    EXPECT_EQ(selfPlacedFlags(panel, plain), panel);
    EXPECT_EQ(selfPlacedFlags(strip, sway), strip | Qt::X11BypassWindowManagerHint);
    // A panel that takes the keyboard is a normal window there, which sway focuses on a click.
    EXPECT_EQ(selfPlacedFlags(panel, sway),
        Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint);
}
