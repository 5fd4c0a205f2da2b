#include "Windows/StatusMenuPlacement.h"

#include <gtest/gtest.h>

using namespace tarnwick;

// The cases the X server's test cannot set up: a second display, a click
// outside every display, and a menu taller than the work area.
TEST(StatusMenuPlacement, TheMenuOpensInsideTheWorkAreaOfTheDisplayOfTheClick)
{
    // Two 1920x1080 displays side by side, each with a 44-px bottom panel;
    // the right one's panel at its top.
    const std::vector<DisplayArea> displays{
        {.name = "left", .geometry = {0, 0, 1920, 1080}, .available = {0, 0, 1920, 1036}},
        {.name = "right", .geometry = {1920, 0, 1920, 1080}, .available = {1920, 44, 1920, 1036}},
    };
    const QSize menu(270, 300);
    struct Case {
        const char* what;
        QPoint at;
        QSize size;
        QPoint origin;
    };
    const Case cases[] = {
        {"the left panel's tray, near the shared edge", {1903, 1057}, menu, {1903 - 270, 1036 - 300}},
        {"the right display's top panel", {3800, 20}, menu, {3800 - 270, 44}},
        {"the right display's top panel at its left end", {1925, 20}, menu, {1925, 44}},
        {"below every display, nearest the left one", {100, 1200}, menu, {100, 1036 - 300}},
        {"a menu taller than the work area", {500, 500}, {270, 1200}, {500, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(statusMenuOrigin(c.at, c.size, displays), c.origin);
    }
    EXPECT_EQ(statusMenuOrigin({5, 6}, menu, {}), QPoint(5, 6)); // no display known: at the click
}
