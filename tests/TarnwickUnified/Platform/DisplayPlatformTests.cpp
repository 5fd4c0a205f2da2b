#include "Platform/DisplayPlatform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tarnwick;
using DisplayPlatform::Choice;
using DisplayPlatform::Environment;

TEST(DisplayPlatform, AWaylandSessionWithXWaylandGetsXcbUnlessTheUserChoseAPlatform)
{
    struct Case {
        const char* name;
        Environment environment;
        Choice expected;
    };
    const Case cases[] = {
        {"an X11 session", {.sessionType = "x11", .x11Display = ":0"}, Choice::asGiven},
        {"no session type, only an X display", {.x11Display = ":1"}, Choice::asGiven},
        {"GNOME on Wayland, XWayland beside it", {.waylandDisplay = "wayland-0", .sessionType = "wayland", .x11Display = ":0"},
            Choice::xcbOverXWayland},
        {"a Wayland socket without a session type", {.waylandDisplay = "wayland-1", .x11Display = ":0"}, Choice::xcbOverXWayland},
        {"a Wayland session type without the socket", {.sessionType = "wayland", .x11Display = ":0"}, Choice::xcbOverXWayland},
        {"the user's QT_QPA_PLATFORM wins", {.qpaPlatform = "wayland", .waylandDisplay = "wayland-0", .x11Display = ":0"},
            Choice::asGiven},
        {"the user's -platform wins",
            {.waylandDisplay = "wayland-0", .x11Display = ":0", .platformArgument = true}, Choice::asGiven},
        {"Wayland with no X server at all", {.waylandDisplay = "wayland-0", .sessionType = "wayland"}, Choice::noXServer},
        {"a tty", {}, Choice::asGiven},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DisplayPlatform::choose(c.environment), c.expected) << c.name;
}

TEST(DisplayPlatform, TheEnvironmentAndArgumentsAreReadAsGiven)
{
    std::string program = "pellmoor-calendar", platform = "-platform", name = "offscreen", other = "--verbose";
    std::vector<char*> withPlatform{program.data(), platform.data(), name.data()};
    std::vector<char*> without{program.data(), other.data()};
    EXPECT_TRUE(DisplayPlatform::current(withPlatform).platformArgument);
    EXPECT_FALSE(DisplayPlatform::current(without).platformArgument);

    const QByteArray display = qgetenv("DISPLAY");
    qputenv("WAYLAND_DISPLAY", "wayland-9");
    qputenv("DISPLAY", "");
    const Environment read = DisplayPlatform::current(without);
    qunsetenv("WAYLAND_DISPLAY");
    qputenv("DISPLAY", display);
    EXPECT_EQ(read.waylandDisplay, QByteArray("wayland-9"));
    // An empty variable is no display.
    EXPECT_FALSE(read.x11Display);
}

TEST(DisplayPlatform, TheApplicationIsMadeWithXcbOnlyWhenThatIsTheChoice)
{
    std::string program = "pellmoor-calendar", link = "pellmoor-calendar://settings/calendars";
    std::vector<char*> argv{program.data(), link.data(), nullptr};
    struct Case {
        Choice choice;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {Choice::asGiven, {program, link}},
        {Choice::noXServer, {program, link}},
        {Choice::xcbOverXWayland, {program, link, "-platform", "xcb"}},
    };
    for (const Case& c : cases) {
        DisplayPlatform::ApplicationArguments arguments(2, argv.data(), c.choice);
        std::vector<std::string> made;
        for (int i = 0; i < arguments.count(); ++i)
            made.emplace_back(arguments.values()[i]);
        EXPECT_EQ(made, c.expected);
        EXPECT_EQ(arguments.values()[arguments.count()], nullptr);
    }
}
