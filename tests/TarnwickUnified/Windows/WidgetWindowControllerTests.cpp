/*
 * Exercises the widget's window controller against a model that TimelineModel builds, by changing
 * the model and looking at what the panel, the canvas and the hooks do. The fixture is declared
 * before the controller, so it outlives the controller working on its model. Where an effect is
 * deferred, turn() stands between the change and the check; where it has to happen within the
 * call, the check follows at once. canvas().generation() serves as the count of repaints. The X
 * server test starts this same program again as a child on the xcb platform and judges the child's
 * result.
 */
#include "Windows/WidgetWindowController.h"
#include "AppModel/WidgetGeometry.h"
#include "AppModel/TimelineNavigation.h"

#include "CalendarSources/Google/GoogleCalendarProvider.h"
#include "TimelineGeometry/CalendarConnectionGeometry.h"
#include "TimelineViews/TimelineCanvas.h"
#include "TestSupport/ProcessRun.h"
#include "TarnwickUnified/TimelineViews/TimelineModelFixture.h"

#include "TestSupport/WindowTests.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QPointer>
#include <algorithm>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QWindow>
#include <QHelpEvent>
#include <QSystemTrayIcon>
#include <QToolTip>
#include "TestSupport/Skips.h"
#include "AppModel/ModelMessages.h"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// One meeting with the id "review", 30 to 90 minutes into the fixture's time. The tests select it
// by that id, and the screen reader check looks for its title, so both strings are relied on
// below.
std::vector<Event> designReview() { return {TimelineModel::meeting("review", "Design review", 30, 90)}; }

// The names a screen reader finds under this process's application, through
// AT-SPI. Our event loop must keep answering while the reader asks.
const char* const readNames = R"(
import sys, pyatspi
names = []
def walk(node, depth):
    if node is None or depth > 16:
        return
    if node.name:
        names.append(node.name)
    for i in range(node.childCount):
        walk(node.getChildAtIndex(i), depth + 1)
desktop = pyatspi.Registry.getDesktop(0)
for app in desktop:
    if app is not None and app.get_process_id() == int(sys.argv[1]):
        walk(app, 0)
print("\n".join(names))
)";

// No value means the reader itself failed: python3 did not start within 5 s, was still running
// after 30 s, or ended with an error such as pyatspi missing. An empty list means it ran and found
// no names yet, which is worth another try.
std::optional<QStringList> screenReaderNames()
{
    QProcess reader;
    reader.start(QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"), QString::fromLatin1(readNames), QString::number(QCoreApplication::applicationPid())});
    if (!reader.waitForStarted(5000))
        return std::nullopt;
    QElapsedTimer waited;
    waited.start();
    // waitForFinished() would block the very thread that has to serve the reader's calls, and both
    // sides would then wait until the time ran out.
    while (reader.state() != QProcess::NotRunning && waited.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // A reader still running here is killed by QProcess's destructor on return, so a stuck one
    // does not outlive the call.
    if (reader.state() != QProcess::NotRunning || reader.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(reader.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Root window properties through xprop, the way a desktop reads them.
QString xprop(const QStringList& arguments)
{
    // The exit code is not looked at; a failed xprop shows up in the callers' checks as text
    // without the expected properties.
    const ProcessResult result = runProcess(QStringLiteral("xprop"), arguments);
    return QString::fromUtf8(result.standardOutput);
}

} // namespace

TEST(WidgetWindowController, ModelChangesInOneTurnRepaintOnce)
{
    TimelineModel fixture(designReview());
    AppModel& model = *fixture.model;
    WidgetWindowController controller(model);
    // Lets the painting that construction asked for finish first, so that it is not counted along
    // with the changes below.
    turn();
    const int before = controller.canvas().generation();

    model.setSelected({"review"});
    model.setFocusID(QStringLiteral("review"));
    model.interactionState().setHoverIDs({"review"});
    model.messages().setFeedback(QStringLiteral("Copied"));
    turn();
    EXPECT_EQ(controller.canvas().generation(), before + 1);
}

TEST(WidgetWindowController, ABackgroundReReadThatChangesNothingLeavesTheStripAlone)
{
    TimelineModel fixture(designReview());
    AppModel& model = *fixture.model;
    WidgetWindowController controller(model);
    // With no read time at the start, the first reRead() below is a visible change, while the
    // later ones differ from it only in the time.
    model.calendarState().setLastRead(std::nullopt);
    turn();
    const int unread = controller.canvas().generation();

    // Goes through the steps of a calendar read that brings back the same events and the same
    // state. The turn() in the middle matters: without it the refreshing flag would go on and off
    // within one turn, and a strip that repaints for the flag would go unnoticed.
    const auto reRead = [&](Instant at) {
        model.calendarState().setIsRefreshing(true);
        turn();
        model.setEvents(model.calendarState().events());
        model.calendarState().setLastRead(at);
        model.calendarState().setReadState(model.calendarState().readState());
        model.calendarState().setIsRefreshing(false);
        turn();
    };
    const Instant now = model.clock().now();
    reRead(now);
    EXPECT_GT(controller.canvas().generation(), unread) << "the first read that ends shows";
    const int read = controller.canvas().generation();
    // Two more reads, 30 and 60 seconds on, make four turns in which the generation may not move
    // at all.
    reRead(now + 30);
    reRead(now + 60);
    EXPECT_EQ(controller.canvas().generation(), read);

    // Guards against passing for the wrong reason: a strip that had stopped listening would also
    // have left the generation alone.
    model.calendarState().setReadState(QStringLiteral("Calendar unavailable"));
    turn();
    EXPECT_EQ(controller.canvas().generation(), read + 1) << "what a read changes still shows";
}

TEST(WidgetWindowController, ShowingPlacesTheWidgetAndStoppingEndsEverything)
{
    TimelineModel fixture(designReview());
    AppModel& model = *fixture.model;
    WidgetWindowController controller(model);
    controller.show();
    turn();
    ASSERT_TRUE(controller.panel().isVisible());
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect frame = controller.panel().geometry();
    // QRect::right() is the last column inside the rectangle, on both sides of the comparison, so
    // the gap is exactly 16 px. On a work area 1920 wide from 0, right() is 1919 and the panel's
    // is 1903.
    EXPECT_EQ(frame.right(), screen.right() - 16);
    EXPECT_EQ(frame.height(), int(model.widgetGeometry().widgetHeight()));
    EXPECT_EQ(model.widgetGeometry().availableWidth(), frame.width());

    // There is no turn() between these calls and their checks: the panel has to follow the model's
    // visibility within the call itself.
    model.setVisible(false);
    EXPECT_FALSE(controller.panel().isVisible());
    model.setVisible(true);
    EXPECT_TRUE(controller.panel().isVisible());

    // stop() is final. It hides the panel, empties the hooks the model calls, cuts the canvas off
    // from model changes, and makes a later show() do nothing.
    controller.stop();
    EXPECT_FALSE(controller.panel().isVisible());
    EXPECT_FALSE(model.windowHooks().placementChanged);
    EXPECT_FALSE(model.windowHooks().visibilityChanged);
    const int stopped = controller.canvas().generation();
    model.setSelected({"review"});
    turn();
    EXPECT_EQ(controller.canvas().generation(), stopped);
    controller.show();
    EXPECT_FALSE(controller.panel().isVisible());
}

TEST(WidgetWindowController, SavedPlacementBringsTheWidgetBack)
{
    TimelineModel fixture(designReview());
    AppModel& model = *fixture.model;
    WidgetWindowController controller(model);
    controller.show();
    turn();
    const QRect placed = controller.panel().geometry();
    controller.panel().move(placed.topLeft() - QPoint(200, 100));
    controller.savePlacement();
    ASSERT_TRUE(model.settings().placement);
    EXPECT_EQ(model.settings().placement->screenID, controller.panel().screen()->name());

    // The panel goes back to its first place so that updatePlacement() has something to undo; left
    // where it was saved, the check would hold even if nothing were restored. The move itself must
    // not replace the saved placement.
    controller.panel().move(placed.topLeft());
    controller.updatePlacement(true);
    EXPECT_EQ(controller.panel().geometry().topLeft(), placed.topLeft() - QPoint(200, 100));
}

// On the X server itself: the window as the desktop sees it. Runs in a child
// of this program on Qt's xcb platform.
TEST(WidgetWindowController, OnTheXServerTheWidgetFloatsAboveThePanelWithoutFocus)
{
    // The test has two halves. This one runs in the child, recognised by the variable that the
    // parent half below puts in its environment.
    if (qEnvironmentVariableIsSet("PELLMOOR_X11_CHILD")) {
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        TimelineModel fixture(designReview());
        AppModel& model = *fixture.model;
        WidgetWindowController controller(model);
        controller.show();
        // A widget has no window handle until its native window exists, so this has to come after
        // show().
        QWindow* window = controller.panel().windowHandle();
        ASSERT_NE(window, nullptr);
        QElapsedTimer waited;
        waited.start();
        // The X server maps the window in its own time, and until it is exposed there is nothing
        // on the screen to grab or measure.
        while (!window->isExposed() && waited.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        ASSERT_TRUE(window->isExposed());
        turn();

        // Placed against the work area that leaves the 100 px strip.
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        const QRect frame = controller.panel().geometry();
        EXPECT_EQ(QGuiApplication::primaryScreen()->availableGeometry().bottom(), screen.bottom() - 100);
        // On a screen 1280 by 800, bottom() is 799, the work area ends at 699 and the panel at
        // 691, 8 px above it.
        EXPECT_EQ(frame.bottom(), screen.bottom() - 100 - 8);
        EXPECT_EQ(frame.right(), screen.right() - 16);
        // This agrees with the sum checked below for taller blocks: a block height of 34 plus 17
        // gives 51, and 96 plus 17 gives 113.
        EXPECT_EQ(frame.height(), 51);
        // Taller blocks make a taller widget, not one held at the panel less 6.
        model.modifySettings([](Settings& s) { s.eventBlockHeight = 96; });
        turn();
        EXPECT_EQ(controller.panel().geometry().height(), 96 + 17);
        // The bottom edge stays where it was, so the widget grows upwards: from 51 to 113 its top
        // moves up by 62 px.
        EXPECT_EQ(controller.panel().geometry().bottom(), screen.bottom() - 100 - 8);
        model.modifySettings([](Settings& s) { s.eventBlockHeight = 34; });
        turn();

        // The desktop's view of the window.
        const QString id = QString::number(window->winId());
        // Asks the server for the properties instead of asking Qt for its window flags, so what is
        // checked is what a window manager would read.
        const QString props = xprop({"-id", id, "_NET_WM_STATE", "_NET_WM_DESKTOP", "WM_HINTS"});
        EXPECT_TRUE(props.contains("_NET_WM_STATE_ABOVE")) << props.toStdString();
        EXPECT_TRUE(props.contains("_NET_WM_STATE_SKIP_TASKBAR")) << props.toStdString();
        EXPECT_TRUE(props.contains("_NET_WM_STATE_SKIP_PAGER")) << props.toStdString();
        EXPECT_TRUE(props.contains("_NET_WM_STATE_STICKY")) << props.toStdString();
        // 4294967295 is 0xFFFFFFFF, the value by which the window manager specification means all
        // desktops.
        EXPECT_TRUE(props.contains("_NET_WM_DESKTOP(CARDINAL) = 4294967295")) << props.toStdString();
        EXPECT_TRUE(props.contains("Client accepts input or input focus: False")) << props.toStdString();

        // Never focused, not even by a click on a meeting.
        EXPECT_EQ(QGuiApplication::focusWindow(), nullptr);
        // A copy: the click may lay the scene out again.
        const QRectF tile = controller.canvas().scene().items.front().rect;
        // Calls the canvas directly at the tile's centre; no pointer event passes through the X
        // server here.
        controller.canvas().activateAt(tile.center());
        turn();
        EXPECT_EQ(QGuiApplication::focusWindow(), nullptr);
        EXPECT_FALSE(controller.panel().isActiveWindow());

        // Xvfb runs no compositing manager: the tint is opaque, and the
        // meeting's tile stands out of it on the screen.
        EXPECT_TRUE(controller.opaque());
        // The picture is of the panel's window alone, so the tile's scene coordinates serve
        // directly as pixel positions in it.
        const QImage shot = QGuiApplication::primaryScreen()->grabWindow(window->winId()).toImage();
        ASSERT_FALSE(shot.isNull());
        // Taking 4 px off each side keeps the samples away from the tile's edges.
        const QRect inside = tile.toAlignedRect().adjusted(4, 4, -4, -4);
        // Starts 10 px right of the shrunken tile, which is 6 px past the edge of the full one.
        const QRect beside(inside.right() + 10, inside.top(), 10, inside.height());
        double tileSum = 0, besideSum = 0;
        for (int y = inside.top(); y <= inside.bottom(); ++y) {
            tileSum += qGray(shot.pixel(inside.left() + inside.width() / 2, y));
            // Held to the last column, since QImage::pixel() needs a position inside the image and
            // the tile may end close to the window's right side.
            besideSum += qGray(shot.pixel(std::min(beside.left(), shot.width() - 1), y));
        }
        // Both sums run over the same rows, so this asks for a tile more than 20 grey levels out
        // of 255 brighter on average. With 26 rows the tile's sum has to lead by more than 520.
        EXPECT_GT(tileSum, besideSum + 20 * inside.height()) << "no tile where the meeting is";

        // A screen reader finds the meeting's title among the window's children.
        // The application registers with the accessibility bus shortly after
        // it comes up, so the reader may have to look again.
        auto spoken = screenReaderNames();
        // The name must go on after the title with the separator, so a bare "Design review" does
        // not count.
        const auto readsTitle = [](const QStringList& names) {
            return std::any_of(names.begin(), names.end(), [](const QString& n) { return n.startsWith("Design review · "); });
        };
        // Up to 20 further readings, 250 ms apart, with events processed in between. The loop ends
        // at once when a reading fails outright, which then fails the assertion below instead of
        // passing as a missing name.
        for (int attempt = 0; attempt < 20 && spoken && !readsTitle(*spoken); ++attempt) {
            QElapsedTimer pause;
            pause.start();
            while (pause.elapsed() < 250)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            spoken = screenReaderNames();
        }
        ASSERT_TRUE(spoken) << "AT-SPI could not be read (python3-pyatspi)";
        EXPECT_TRUE(readsTitle(*spoken)) << spoken->join(", ").toStdString();
        // Asks the same question inside the process, with no bus in between. If this holds and the
        // reading above does not, the canvas offers the name and the trouble lies on the way to
        // the reader.
        QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&controller.canvas());
        ASSERT_NE(root, nullptr);
        QStringList names;
        for (int i = 0; i < root->childCount(); ++i)
            names << root->child(i)->text(QAccessible::Name);
        EXPECT_TRUE(readsTitle(names)) << names.join(", ").toStdString();
        controller.stop();
        // Without this return the child would go on into the parent's half and start a child of
        // its own.
        return;
    }

    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        PELLMOOR_SKIP() << "no X server (run under scripts/with-session.sh)";
    // The size comes from the server and not from Qt, because this process need not be on the xcb
    // platform. From "dimensions:    1280x800 pixels" the pattern takes 1280 and 800.
    const QString dimensions = QString::fromUtf8(runProcess("xdpyinfo", {}).standardOutput);
    const auto match = QRegularExpression(R"(dimensions:\s+(\d+)x(\d+) pixels)").match(dimensions);
    ASSERT_TRUE(match.hasMatch()) << "xdpyinfo gave no screen size";
    const int width = match.captured(1).toInt();
    const int height = match.captured(2).toInt();
    // The property holds x, y, width and height as 32-bit cardinals; 1280 by 800 gives "0, 0,
    // 1280, 700". It must be set before the child starts, and the 100 must match the 100 in the
    // child's checks.
    runProcess("xprop", {"-root", "-f", "_NET_WORKAREA", "32c", "-set", "_NET_WORKAREA",
                            QStringLiteral("0, 0, %1, %2").arg(width).arg(height - 100)});

    // Qt joins the accessibility bus only once it runs; start it first.
    runProcess("dbus-send", {"--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus.GetAddress"});

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PELLMOOR_TEST_PLATFORM", "xcb");
    environment.insert("PELLMOOR_X11_CHILD", "1");
    // Qt bridges to AT-SPI only when a screen reader is on, or when asked.
    environment.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    // With no Wayland display named, the child is left with the X server.
    environment.remove("WAYLAND_DISPLAY");
    // libxkbcommon-x11 hands strndup a length past the string's end, which
    // strict string checks take for an overflow; it reads no further than the
    // terminator.
    if (environment.contains("ASAN_OPTIONS")) {
        // Only this one option is turned; the others stay as they are, and a value that does not
        // contain it passes through unchanged.
        environment.insert("ASAN_OPTIONS",
            environment.value("ASAN_OPTIONS").replace("strict_string_checks=1", "strict_string_checks=0"));
    }
    // The filter spells out this test's own suite and name, so renaming the test means changing it
    // here too.
    const ProcessResult child = runProcess(QCoreApplication::applicationFilePath(),
        {"--gtest_filter=WidgetWindowController.OnTheXServerTheWidgetFloatsAboveThePanelWithoutFocus"}, {}, environment,
        60000);
    ASSERT_TRUE(child.finished);
    EXPECT_EQ(child.exitCode, 0) << child.standardOutput.toStdString() << child.standardError.toStdString();
    // The exit code is not enough: a run whose filter matches nothing, or whose test is skipped,
    // also exits with 0 but reports 0 tests passed.
    EXPECT_TRUE(child.standardOutput.contains("[  PASSED  ] 1 test")) << child.standardOutput.toStdString();
}

TEST(WidgetWindowController, CalendarChooserOpensOnlyWhereTheSetupOffersIt)
{
    struct Case {
        const char* name;
        std::function<void(TimelineModel&)> arrange;
        bool opens;
    };
    // Changing the source's permission is not enough by itself for this state; refreshNow() makes
    // the connection look at it.
    const auto askConnect = [](TimelineModel& m) {
        m.source->permissionState = CalendarPermission::notDetermined;
        m.model->calendarConnection().refreshNow();
    };
    // The rows for a connection under way and a hidden widget begin with askConnect, so they
    // differ from the "connect" row, which opens, in one thing only. The last row changes nothing
    // and shows that a finished setup offers no chooser.
    const Case cases[] = {
        {"connect", askConnect, true},
        {"permission denied", [](TimelineModel& m) { m.source->permissionState = CalendarPermission::denied; }, true},
        {"a connection under way",
            [&](TimelineModel& m) {
                askConnect(m);
                m.model->calendarState().setConnecting(true);
            },
            false},
        {"hidden widget",
            [&](TimelineModel& m) {
                askConnect(m);
                m.model->setVisible(false);
            },
            false},
        {"no meeting calendar chosen",
            [](TimelineModel& m) {
                m.model->modifySettings([](Settings& s) { s.roles.clear(); });
                m.model->calendarConnection().refreshNow();
            },
            false},
        {"calendars ready", [](TimelineModel&) {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TimelineModel fixture(designReview());
        AppModel& model = *fixture.model;
        WidgetWindowController controller(model);
        c.arrange(fixture);
        std::vector<std::pair<bool, QRectF>> presented;
        // Takes the place of showing the menu. The controller lets the menu go as soon as this
        // returns, so what is checked later is copied out here, and timelineMenuActive() can be
        // seen true only during the call.
        controller.presentCalendarMenu = [&](CalendarConnectionMenu& menu, QWidget& view, const QRectF& anchor) {
            EXPECT_EQ(&view, &controller.canvas());
            EXPECT_TRUE(model.timelineMenuActive());
            presented.emplace_back(menu.googleConfigured(), anchor);
        };
        model.calendarConnection().resolveSetup();
        // Stops the test before presented[0] is read below, should a row that ought to open have
        // presented nothing.
        ASSERT_EQ(presented.size(), c.opens ? 1u : 0u);
        EXPECT_EQ(controller.calendarConnectionMenu(), nullptr) << "dismissed at once after the hook";
        EXPECT_FALSE(model.timelineMenuActive());
        if (!c.opens)
            continue;
        EXPECT_EQ(presented[0].first, model.google().isAvailable());
        EXPECT_EQ(presented[0].second,
            (CalendarConnectionGeometry{.row = model.widgetGeometry().blockLayout(), .scale = model.widgetGeometry().timelineScale().first}.menuAnchor()));
    }
}

TEST(WidgetWindowController, AnOpenCalendarChooserIsKeptOnceAndClosesWithItsState)
{
    TimelineModel fixture(designReview());
    AppModel& model = *fixture.model;
    fixture.source->permissionState = CalendarPermission::notDetermined;
    WidgetWindowController controller(model);
    controller.show();
    turn();

    model.calendarConnection().resolveSetup();
    // A QPointer turns null when its object is deleted, which is how the end of the test's first
    // part can tell a closed menu from a deleted one.
    QPointer<CalendarConnectionMenu> menu = controller.calendarConnectionMenu();
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_TRUE(model.timelineMenuActive());
    const QRect capsule
        = CalendarConnectionGeometry{.row = model.widgetGeometry().blockLayout(), .scale = model.widgetGeometry().timelineScale().first}.menuAnchor().toAlignedRect();
    const QPoint capsuleTop = controller.canvas().mapToGlobal(capsule.topLeft());
    EXPECT_EQ(menu->size(), QSize(222, 90));
    // The position is checked only where the 90 px menu fits between the top of the work area and
    // the capsule.
    if (capsuleTop.y() - 90 >= menu->screen()->availableGeometry().top()) {
        // bottom() is the menu's last row, hence the 1: with the capsule's top at 700, the menu
        // covers rows 610 to 699.
        EXPECT_EQ(menu->geometry().bottom() + 1, capsuleTop.y()) << "standing on the capsule";
    }
    model.calendarConnection().resolveSetup();
    EXPECT_EQ(controller.calendarConnectionMenu(), menu.data()) << "a second request while open is ignored";

    // Access granted elsewhere: the choice is no longer offered.
    fixture.source->permissionState = CalendarPermission::fullAccess;
    model.calendarConnection().refreshNow();
    turn();
    EXPECT_EQ(controller.calendarConnectionMenu(), nullptr);
    EXPECT_FALSE(model.timelineMenuActive());
    turn();
    // The end comes in two steps: the controller drops the menu in the turn after the refresh, and
    // the object itself has to be gone by the turn after that.
    EXPECT_TRUE(menu.isNull()) << "let go once closed";

    // Stopping closes an open one.
    fixture.source->permissionState = CalendarPermission::notDetermined;
    model.calendarConnection().refreshNow();
    turn();
    model.calendarConnection().resolveSetup();
    ASSERT_NE(controller.calendarConnectionMenu(), nullptr);
    // Unlike the closing above, this one is checked without a turn(): stop() has to close the menu
    // before it returns.
    controller.stop();
    EXPECT_EQ(controller.calendarConnectionMenu(), nullptr);
    EXPECT_FALSE(model.timelineMenuActive());
    EXPECT_FALSE(model.windowHooks().showCalendarConnectionMenu);
}

namespace {

// Moves the model's fixed clock in place, so later calls of now() read the new time. Nothing
// reacts to the move by itself; the caller still has to make the call that looks at the clock. The
// cast to a reference throws std::bad_cast if the model runs on another kind of clock.
void advanceClock(AppModel& model, double seconds)
{
    const_cast<tarnwick::testing::FixedClock&>(dynamic_cast<const tarnwick::testing::FixedClock&>(model.clock())).date = model.clock().now() + seconds;
}

// The times are minutes, so 24 * 60 = 1440 is the same moment one day on: the standup runs from
// 1440 to 1470 and the retro, nine hours later, from 1980 to 2040.
std::vector<Event> todayAndTomorrow()
{
    return {TimelineModel::meeting("review", "Design review", 30, 90),
        TimelineModel::meeting("early", "Tomorrow's standup", 24 * 60, 24 * 60 + 30),
        TimelineModel::meeting("late", "Tomorrow's retro", 24 * 60 + 9 * 60, 24 * 60 + 10 * 60)};
}

} // namespace

TEST(WidgetWindowController, TheIdleReturnSlidesBackAndThenPopsTheMarker)
{
    TimelineModel fixture(todayAndTomorrow());
    AppModel& model = *fixture.model;
    WidgetWindowController controller(model);
    controller.show();
    turn();
    model.navigation().openPreviewDay(TimelineModel::start + 15 * 3600, std::nullopt, false);
    model.setTimelinePointerActive(false);
    model.navigation().resetIfInactive();
    // One second past the timeout, so that the next resetIfInactive() finds the wait over without
    // the test sitting through it.
    advanceClock(model, TimelineNavigation::idleTimeout + 1);
    model.navigation().resetIfInactive();
    ASSERT_FALSE(model.previewDay()) << "back on today";
    EXPECT_EQ(model.nowReturnCue(), 0) << "not before the slide has played";
    QElapsedTimer waited;
    waited.start();
    // The slide plays in real time, whatever the fixed clock says, so the event loop has to run
    // until the cue comes or 2 s have passed.
    while (model.nowReturnCue() == 0 && waited.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(model.nowReturnCue(), 1);
    EXPECT_TRUE(controller.canvas().nowMarkerPop().running());
}

TEST(WidgetWindowController, MovingToAnotherWindowEndsTheHoverThroughTheWindow)
{
    TimelineModel fixture(todayAndTomorrow());
    AppModel& model = *fixture.model;
    WidgetWindowController controller(model);
    controller.show();
    turn();
    // Navigation reaches the window through this hook, so the hover checks below would mean little
    // without it. The hover is set by hand, and both parts must be gone as soon as scrollByPages()
    // returns.
    ASSERT_TRUE(model.windowHooks().timelineNavigationChanged);
    model.navigation().openPreviewDay(TimelineModel::start + 15 * 3600, std::nullopt, false);
    model.interactionState().setNowMarkerHovered(true);
    model.interactionState().setHoveredDay(TimelineModel::start);
    model.navigation().scrollByPages(1);
    EXPECT_FALSE(model.interactionState().nowMarkerHovered());
    EXPECT_FALSE(model.interactionState().hoveredDay());
    controller.stop();
    EXPECT_FALSE(model.windowHooks().timelineNavigationChanged);
}

TEST(WidgetWindowController, MoveModeUnlocksTheWidgetAndRemembersEachMove)
{
    Settings settings;
    settings.positionLocked = true;
    TimelineModel fixture(designReview(), settings);
    AppModel& model = *fixture.model;
    model.modifySettings([](Settings& s) { s.positionLocked = true; });
    WidgetWindowController controller(model);
    controller.show();
    turn();
    const QRect placed = controller.panel().geometry();

    // Outside move mode a move of the window is not the user's placement.
    controller.panel().move(placed.topLeft() - QPoint(50, 0));
    EXPECT_FALSE(model.settings().placement);

    // A screen reader hears where move mode begins and ends.
    const auto spoken = [&controller] {
        // With no accessible object the answer is an empty string, which fails the comparisons
        // below instead of crashing.
        QAccessibleInterface* strip = QAccessible::queryAccessibleInterface(&controller.canvas());
        return strip ? strip->text(QAccessible::Description) : QString();
    };
    // At rest it says only where its menu is (this session has no tray host).
    EXPECT_EQ(spoken(), TimelineCanvas::statusMenuHelp);
    controller.toggleMoveMode();
    EXPECT_TRUE(model.moving());
    EXPECT_FALSE(model.settings().positionLocked);
    EXPECT_EQ(spoken(), "Move mode: drag the widget where you want it, then click it to finish");
    // In move mode the move alone must record the placement: neither savePlacement() nor turn() is
    // called before the check.
    controller.panel().move(placed.topLeft() - QPoint(200, 100));
    ASSERT_TRUE(model.settings().placement);
    const Placement during = *model.settings().placement;
    EXPECT_EQ(during, controller.placementOf(controller.panel().geometry()));

    // Leaving keeps it unlocked and where the user put it.
    controller.toggleMoveMode();
    EXPECT_FALSE(model.moving());
    EXPECT_EQ(spoken(), "Move mode ended: the widget stays where it is");
    EXPECT_FALSE(model.settings().positionLocked);
    // Gives any placing still pending after move mode its chance to run, so the check shows that
    // the widget is not pulled back to its first place.
    turn();
    EXPECT_EQ(controller.panel().geometry().topLeft(), placed.topLeft() - QPoint(200, 100));
}

// On a desktop with no tray host (GNOME) the strip's right-click is the only
// way to its menu: its tooltip over an empty part and its description say
// so, and a move-mode notice hands the description back to that help.
TEST(WidgetWindowController, WithoutATrayTheStripSaysWhereItsMenuIs)
{
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()) << "this session's bus has no tray host";
    TimelineModel fixture(designReview());
    WidgetWindowController controller(*fixture.model);
    controller.show();
    turn();
    TimelineCanvas& canvas = controller.canvas();
    EXPECT_EQ(canvas.accessibleDescription(), TimelineCanvas::statusMenuHelp);

    const TimelineScene& scene = canvas.scene();
    // A point 20 px in from the right end of the plot at half height, clear of the one meeting;
    // the assertion after it makes sure, as an item there could answer with a tooltip of its own.
    const QPoint empty(int(scene.plotMinX + scene.plotWidth - 20), int(scene.height / 2));
    ASSERT_EQ(scene.itemAt(empty), nullptr);
    // Sending the help event straight to the canvas spares the test a resting pointer and the
    // tooltip delay.
    QHelpEvent help(QEvent::ToolTip, empty, canvas.mapToGlobal(empty));
    QCoreApplication::sendEvent(&canvas, &help);
    EXPECT_EQ(QToolTip::text(), TimelineCanvas::statusMenuHelp);
    QToolTip::hideText();

    canvas.announceMoveMode(true);
    EXPECT_NE(canvas.accessibleDescription(), TimelineCanvas::statusMenuHelp);
    canvas.announceMoveMode(false);
    QElapsedTimer waited;
    waited.start();
    // The notice that move mode ended stands for a while before the help comes back by itself, so
    // this waits up to 10 s for it.
    while (canvas.accessibleDescription() != TimelineCanvas::statusMenuHelp && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(canvas.accessibleDescription(), TimelineCanvas::statusMenuHelp);
}
