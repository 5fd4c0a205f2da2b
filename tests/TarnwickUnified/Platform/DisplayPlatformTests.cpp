/*
 * Checks how the program picks its Qt platform and X display from the environment and the command
 * line. One step reads the variables and arguments into a plain structure, and pure decisions
 * follow from it: whether to force xcb over XWayland, and which X display to try before Qt does.
 * The last step turns the choice into the argument list for the application. The decisions are
 * tested with tables, so only the reachability and reading tests depend on the real environment.
 */
#include "Platform/DisplayPlatform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tarnwick;
using DisplayPlatform::Choice;
using DisplayPlatform::Environment;
using DisplayPlatform::XDisplay;

TEST(DisplayPlatform, AWaylandSessionWithXWaylandGetsXcbUnlessTheUserChoseAnotherPlatform)
{
    // Fields a row leaves out are unset, so each row names just what the session provides.
    struct Case {
        const char* name;
        Environment environment;
        Choice expected;
    };
    // In a platform list the first entry decides, whatever its case: "xcb;wayland" is left alone,
    // while "Wayland-EGL;xcb" is overridden. A -platform argument outranks QT_QPA_PLATFORM, so
    // "wayland" there overrides a variable that says xcb. Without an X display there is nothing to
    // switch to, and the answer is noXServer.
    const Case cases[] = {
        {"an X11 session", {.sessionType = "x11", .x11Display = ":0"}, Choice::asGiven},
        {"no session type, only an X display", {.x11Display = ":1"}, Choice::asGiven},
        {"GNOME on Wayland, XWayland beside it", {.waylandDisplay = "wayland-0", .sessionType = "wayland", .x11Display = ":0"},
            Choice::xcbOverXWayland},
        {"a Wayland socket without a session type", {.waylandDisplay = "wayland-1", .x11Display = ":0"}, Choice::xcbOverXWayland},
        {"a Wayland session type without the socket", {.sessionType = "wayland", .x11Display = ":0"}, Choice::xcbOverXWayland},
        {"the user's QT_QPA_PLATFORM wins", {.qpaPlatform = "offscreen", .waylandDisplay = "wayland-0", .x11Display = ":0"},
            Choice::asGiven},
        {"the user's -platform wins",
            {.waylandDisplay = "wayland-0", .x11Display = ":0", .platformArgument = "minimal"}, Choice::asGiven},
        {"a list that tries xcb first", {.qpaPlatform = "xcb;wayland", .waylandDisplay = "wayland-0", .x11Display = ":0"},
            Choice::asGiven},
        // Named for every Qt program of a sway session: the strip still needs X11.
        {"QT_QPA_PLATFORM=wayland", {.qpaPlatform = "wayland", .waylandDisplay = "wayland-0", .x11Display = ":0"},
            Choice::xcbOverXWayland},
        {"a list that tries Wayland first, in capitals",
            {.qpaPlatform = "Wayland-EGL;xcb", .waylandDisplay = "wayland-0", .x11Display = ":0"}, Choice::xcbOverXWayland},
        {"-platform wayland over QT_QPA_PLATFORM=xcb",
            {.qpaPlatform = "xcb", .waylandDisplay = "wayland-0", .x11Display = ":0", .platformArgument = "wayland"},
            Choice::xcbOverXWayland},
        {"Wayland with no X server at all", {.waylandDisplay = "wayland-0", .sessionType = "wayland"}, Choice::noXServer},
        {"Wayland named, no X server", {.qpaPlatform = "wayland", .waylandDisplay = "wayland-1"}, Choice::noXServer},
        {"a tty", {}, Choice::asGiven},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DisplayPlatform::choose(c.environment), c.expected) << c.name;
}

TEST(DisplayPlatform, TheXDisplayIsCheckedWhenXcbAloneWillOpenIt)
{
    struct Case {
        const char* name;
        Environment environment;
        Choice choice;
        // Three answers are possible: no value when there is nothing to check, an XDisplay without
        // a name when xcb would run but no display is given, and a named one to try.
        std::optional<XDisplay> expected;
    };
    const XDisplay zero{.name = ":0"};
    // "XCB:nograb" still means xcb, as case and the options after the colon do not matter.
    // "xcb;offscreen" gives no value, because Qt moves on to the next entry when xcb fails, so an
    // unreachable display is not fatal there.
    const Case cases[] = {
        {"an X11 session", {.sessionType = "x11", .x11Display = ":0"}, Choice::asGiven, zero},
        {"a tty: xcb, Qt's default, finds no display", {}, Choice::asGiven, XDisplay{}},
        {"XWayland chosen for the strip", {.waylandDisplay = "wayland-0", .x11Display = ":0"}, Choice::xcbOverXWayland,
            zero},
        {"Wayland without an X server", {.waylandDisplay = "wayland-0"}, Choice::noXServer, std::nullopt},
        {"QT_QPA_PLATFORM=xcb", {.qpaPlatform = "xcb", .x11Display = ":0"}, Choice::asGiven, zero},
        {"QT_QPA_PLATFORM with options of xcb's, in capitals", {.qpaPlatform = "XCB:nograb"}, Choice::asGiven,
            XDisplay{}},
        {"QT_QPA_PLATFORM=offscreen", {.qpaPlatform = "offscreen", .x11Display = ":0"}, Choice::asGiven, std::nullopt},
        {"a list falls back by itself", {.qpaPlatform = "xcb;offscreen", .x11Display = ":0"}, Choice::asGiven,
            std::nullopt},
        {"-platform wins over the variable", {.qpaPlatform = "xcb", .platformArgument = "offscreen"}, Choice::asGiven,
            std::nullopt},
        {"-platform xcb over an offscreen variable",
            {.qpaPlatform = "offscreen", .x11Display = ":0", .platformArgument = "xcb"}, Choice::asGiven, zero},
        {"-display wins over DISPLAY", {.x11Display = ":0", .displayArgument = ":7"}, Choice::asGiven,
            XDisplay{.name = ":7"}},
        {"-display with a platform that has no display", {.qpaPlatform = "offscreen", .displayArgument = ":7"},
            Choice::asGiven, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DisplayPlatform::displayToReach(c.environment, c.choice), c.expected) << c.name;
}

TEST(DisplayPlatform, AnUnreachableDisplayIsToldByName)
{
    // No X server listens on a display whose socket path cannot exist.
    const XDisplay missing{.name = "unix:/nonexistent/pellmoor/X0"};
    EXPECT_FALSE(DisplayPlatform::reachable(missing));
    // A display without a name must count as unreachable even though DISPLAY is set here; falling
    // back to the session's display would hide the missing name.
    EXPECT_FALSE(DisplayPlatform::reachable(XDisplay{}));
    // The session's own display, which the tests run on, opens.
    const QByteArray session = qgetenv("DISPLAY");
    ASSERT_FALSE(session.isEmpty()) << "the tests run inside scripts/with-session.sh";
    EXPECT_TRUE(DisplayPlatform::reachable(XDisplay{.name = session}));

    // The two messages differ so that the user can tell a wrong display from a missing one.
    EXPECT_EQ(DisplayPlatform::unreachableMessage(XDisplay{.name = ":42"}),
        "Pellmoor Calendar: cannot reach the X display \":42\"; start the program inside a graphical session.");
    EXPECT_EQ(DisplayPlatform::unreachableMessage(XDisplay{}),
        "Pellmoor Calendar: no X display is named (DISPLAY is not set); start the program inside a graphical session.");
}

TEST(DisplayPlatform, TheEnvironmentAndArgumentsAreReadAsGiven)
{
    // The arguments are kept in strings because argv needs writable char pointers; the strings
    // must outlive the vectors that point into them.
    std::string program = "pellmoor-calendar", platform = "-platform", name = "offscreen", other = "--verbose",
                displayOption = "--display", displayName = ":3";
    std::vector<char*> withPlatform{program.data(), platform.data(), name.data(), displayOption.data(), displayName.data()};
    std::vector<char*> without{program.data(), other.data()};
    std::vector<char*> valueless{program.data(), platform.data()};
    // The platform option is given with one dash and the display option with two; both must be
    // understood.
    const Environment given = DisplayPlatform::current(withPlatform);
    EXPECT_EQ(given.platformArgument, QByteArray("offscreen"));
    EXPECT_EQ(given.displayArgument, QByteArray(":3"));
    EXPECT_FALSE(DisplayPlatform::current(without).platformArgument);
    EXPECT_FALSE(DisplayPlatform::current(without).displayArgument);
    // A trailing -platform has no value to read. It is reported as present but empty, unlike the
    // absent argument above.
    EXPECT_EQ(DisplayPlatform::current(valueless).platformArgument, QByteArray());

    // Kept so that DISPLAY can be put back; other tests in this process open the session's
    // display.
    const QByteArray display = qgetenv("DISPLAY");
    qputenv("WAYLAND_DISPLAY", "wayland-9");
    qputenv("DISPLAY", "");
    // The snapshot is taken while the variables are changed, and the expectations come after
    // DISPLAY is restored, so a failed one cannot leave it empty.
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
    // The closing null is not counted in the argc of 2 passed below, as in a real argv.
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
        // With xcbOverXWayland the count grows from 2 to 4, the new pair going after the user's
        // own arguments; the other choices leave the list as it was.
        DisplayPlatform::ApplicationArguments arguments(2, argv.data(), c.choice);
        std::vector<std::string> made;
        for (int i = 0; i < arguments.count(); ++i)
            made.emplace_back(arguments.values()[i]);
        EXPECT_EQ(made, c.expected);
        // Code that walks argv may stop at the null instead of using the count, so the terminator
        // has to follow the added arguments too.
        EXPECT_EQ(arguments.values()[arguments.count()], nullptr);
    }
}
