// The widget under a real pointer: each test runs in a child of this program
// on its own Xvfb display, so tests that move the pointer never share one.

#include "Windows/WidgetWindowController.h"
#include "AppModel/StatusTexts.h"
#include "AppModel/WidgetGeometry.h"
#include "AppModel/EventActivation.h"

#include "TarnwickUnified/TimelineViews/MenuLook.h"
#include "TarnwickUnified/TimelineViews/TimelineModelFixture.h"
#include "TestSupport/ProcessRun.h"
#include "TimelineViews/TimelineCanvas.h"
#include "Windows/StatusItemController.h"
#include "Platform/MemoryStatusTray.h"
#include "Windows/WidgetInteraction.h"
#include "Platform/X11Desktop.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QMouseEvent>
#include <QProcess>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWindow>
#include "TestSupport/Skips.h"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// Counts the settings writes of a model while it lives.
struct SettingsWrites {
    // The connection has `guard` as its context, so it ends when `guard` is destroyed and the
    // lambda can't touch a dead counter. Writes made before construction aren't counted, so build
    // it after any setup that changes settings.
    explicit SettingsWrites(AppModel& model)
    {
        QObject::connect(&model, &AppModel::settingsChanged, &guard, [this] { ++count; });
    }
    int count = 0;
    QObject guard;
};

// Tests whether the variable is set, whatever its value. runOnPrivateDisplay() sets it for the
// child; without that check a child would start a child of its own, and so on without end.
bool inChild() { return qEnvironmentVariableIsSet("PELLMOOR_X11_CHILD"); }

// Keeps handling events for the full time even when none are pending, since processEvents()
// returns at once on an empty queue. For a known outcome pumpUntil() is quicker, as it stops once
// the condition holds.
void pump(int ms)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The result is dropped, so an xdotool that fails shows up only later, as an expectation that
// doesn't hold.
void xdotool(const QStringList& arguments) { runProcess(QStringLiteral("xdotool"), arguments); }
// Takes whole pixels on the screen, so points inside the widget go through Shown::global() first.
void moveTo(QPoint p) { xdotool({"mousemove", QString::number(p.x()), QString::number(p.y())}); }

// Runs one test of this file in a child on a private Xvfb display.
void runOnPrivateDisplay(const char* test)
{
    // The caller's own display only decides whether to run at all; the child gets the number of
    // the new server below.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        PELLMOOR_SKIP() << "no X server (run under scripts/with-session.sh)";
    QProcess xvfb;
    // With -displayfd Xvfb picks a free display number itself and writes it to descriptor 1, its
    // standard output, so parallel runs don't collide. The tests count on the 1280x800 size, for
    // instance for the work area and the window beneath the strip.
    xvfb.start(QStringLiteral("Xvfb"), {"-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
    ASSERT_TRUE(xvfb.waitForStarted(5000)) << "no Xvfb";
    QByteArray number;
    QElapsedTimer waited;
    waited.start();
    // A read may bring only part of the number, such as "1" of "12", so the newline marks it as
    // complete.
    while (!number.contains('\n') && waited.elapsed() < 10000) {
        xvfb.waitForReadyRead(100);
        number += xvfb.readAllStandardOutput();
    }
    ASSERT_TRUE(number.contains('\n')) << "Xvfb named no display";
    const QString display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", display);
    // An inherited Wayland display could draw the child to the desktop's session instead of the
    // Xvfb.
    environment.remove("WAYLAND_DISPLAY");
    environment.insert("PELLMOOR_TEST_PLATFORM", "xcb");
    environment.insert("PELLMOOR_X11_CHILD", "1");
    // Changes this one option inside the inherited value and keeps the others; if the variable is
    // unset it stays unset.
    if (environment.contains("ASAN_OPTIONS")) {
        environment.insert("ASAN_OPTIONS",
            environment.value("ASAN_OPTIONS").replace("strict_string_checks=1", "strict_string_checks=0"));
    }
    // The child is this same program, filtered down to one test. The suite name is fixed here, so
    // a test that uses this helper must belong to WidgetPointer.
    const ProcessResult child = runProcess(QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_filter=WidgetPointer.") + QString::fromLatin1(test)}, {}, environment, 90000);
    // Xvfb is stopped before the checks, because a failing ASSERT leaves the function at once.
    xvfb.terminate();
    xvfb.waitForFinished(5000);
    ASSERT_TRUE(child.finished);
    EXPECT_EQ(child.exitCode, 0) << child.standardOutput.toStdString() << child.standardError.toStdString();
    // The exit code alone isn't enough: a filter that matches no test also exits with 0, and so
    // does a skipped test. Neither reports one passed test.
    EXPECT_TRUE(child.standardOutput.contains("[  PASSED  ] 1 test")) << child.standardOutput.toStdString();
}

// Runs the event loop until `done` holds, for at most five seconds.
bool pumpUntil(const std::function<bool()>& done)
{
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Asks once more after the loop, so a condition met by the last events still counts. `done`
    // may therefore run many times and should have no side effects.
    return done();
}

// The numbers are minutes from 09:00: the review runs from 09:30 to 10:30, the retro from 11:30 to
// 12:20.
std::vector<Event> twoMeetings()
{
    return {TimelineModel::meeting("review", "Design review", 30, 90), TimelineModel::meeting("retro", "Retro", 150, 200)};
}

// A shown widget, over two meetings unless told, with the pointer parked far
// away.
struct Shown {
    // The order matters: the lock and the parked pointer come before show(), so the widget first
    // appears with the wanted settings and without the pointer resting on it. The wait for
    // exposure gives up after five seconds without a failure of its own; a test then fails at its
    // first check.
    explicit Shown(Settings settings = {}, std::vector<Event> events = twoMeetings())
        : fixture(std::move(events), settings)
        , model(*fixture.model)
        , controller(model)
    {
        // The model starts unlocked whatever was stored; the test's choice wins.
        model.modifySettings([&](Settings& s) {
            s.positionLocked = settings.positionLocked;
            s.assistantEnabled = false;
        });
        moveTo({5, 5});
        controller.show();
        QWindow* window = controller.panel().windowHandle();
        QElapsedTimer waited;
        waited.start();
        while (window && !window->isExposed() && waited.elapsed() < 5000)
            pump(50);
        pump(200);
    }

    // Reads the panel's place at the time of the call, so the same point gives another result once
    // the widget has moved or been resized from its left or top.
    QPoint global(QPointF p) { return controller.panel().geometry().topLeft() + p.toPoint(); }
    // Matches an item that holds exactly this one id, so a block standing for several meetings
    // isn't taken. A miss records a failure but doesn't stop the test, which goes on with the
    // point (0, 0). The result is in scene coordinates, which the tests hand to global() as panel
    // coordinates.
    QPointF centreOf(const QString& id)
    {
        for (const auto& item : controller.canvas().scene().items) {
            if (item.kind == TimelineScene::ItemKind::meeting && item.ids == QStringList{id})
                return item.rect.center();
        }
        ADD_FAILURE() << "no block for " << id.toStdString();
        return {};
    }
    // A point 20 short of the plot's right end at half height. It is empty only if the test's
    // meetings leave that end free.
    QPointF emptyStrip()
    {
        const TimelineScene& scene = controller.canvas().scene();
        return {scene.plotMinX + scene.plotWidth - 20, scene.height / 2};
    }

    // Members are built in this order and destroyed in reverse: `model` refers into the fixture
    // and the controller uses the model, so the fixture must come first.
    TimelineModel fixture;
    AppModel& model;
    WidgetWindowController controller;
};

// Leaves out hidden actions and writes each visible separator as "---". Neighbouring separators
// aren't merged, so expected lists must name both.
QStringList menuTexts(const QMenu& menu)
{
    QStringList out;
    for (const QAction* action : menu.actions()) {
        if (action->isVisible())
            out << (action->isSeparator() ? QStringLiteral("---") : action->text());
    }
    return out;
}

} // namespace

TEST(WidgetPointer, OnTheXServerAClickOnAMeetingSelectsIt)
{
    // In the parent the test ends here with the child's verdict; only the child runs the rest. The
    // string must equal the test's name, since it becomes the filter.
    if (!inChild())
        return runOnPrivateDisplay("OnTheXServerAClickOnAMeetingSelectsIt");
    Shown shown;
    moveTo(shown.global(shown.centreOf("retro")));
    // Lets the widget handle the pointer's arrival before the button goes down.
    pump(200);
    xdotool({"click", "1"});
    EXPECT_TRUE(pumpUntil([&] { return shown.model.selected() == QStringList{"retro"}; })) << shown.model.selected().join(',').toStdString();
}

TEST(WidgetPointer, OnTheXServerDraggingTheResizeEdgeStoresTheWidthOnceAtTheEnd)
{
    if (!inChild())
        return runOnPrivateDisplay("OnTheXServerDraggingTheResizeEdgeStoresTheWidthOnceAtTheEnd");
    Shown shown;
    const QRect before = shown.controller.panel().geometry();
    // Created after Shown, whose constructor itself changes settings, so the count starts at zero
    // for the gesture.
    SettingsWrites writes(shown.model);
    // Two pixels inside the left edge, at half height.
    moveTo(shown.global(QPointF(2, before.height() / 2.0)));
    // The edge arms after resting half a second.
    ASSERT_TRUE(pumpUntil([&] { return shown.controller.interaction().armedEdge() == WidgetResizeEdge::left; }));
    xdotool({"mousedown", "1"});
    ASSERT_TRUE(pumpUntil([&] { return shown.controller.interaction().resize().has_value(); }));
    for (int step = 1; step <= 5; ++step) {
        // The 2 keeps the offset at which the edge was grabbed, so the width grows by exactly the
        // distance moved: after five steps of 20 the pointer is 100 left of where it pressed.
        moveTo(QPoint(before.left() + 2 - 20 * step, before.center().y()));
        pump(60);
    }
    ASSERT_TRUE(pumpUntil([&] { return shown.controller.panel().geometry().width() == before.width() + 100; }));
    // Model changes and the timer's placement checks run meanwhile; none
    // may put the old frame back.
    pump(1200);
    EXPECT_EQ(shown.controller.panel().geometry().width(), before.width() + 100);
    // The left edge is the one dragged, so the right edge must not move.
    EXPECT_EQ(shown.controller.panel().geometry().right(), before.right());
    EXPECT_EQ(writes.count, 0) << "nothing stored mid-gesture";
    xdotool({"mouseup", "1"});
    EXPECT_TRUE(pumpUntil([&] { return writes.count == 1; }));
    EXPECT_EQ(writes.count, 1);
    EXPECT_EQ(shown.model.settings().width, before.width() + 100);
    EXPECT_EQ(shown.controller.panel().geometry().width(), before.width() + 100);
}

TEST(WidgetPointer, OnTheXServerDraggingTheTopEdgeAboveAPanelMakesTheWidgetTaller)
{
    if (!inChild())
        return runOnPrivateDisplay("OnTheXServerDraggingTheTopEdgeAboveAPanelMakesTheWidgetTaller");
    // A 44 px bottom panel, as tint2 leaves it.
    runProcess(QStringLiteral("xprop"), {"-root", "-f", "_NET_WORKAREA", "32c", "-set", "_NET_WORKAREA", "0, 0, 1280, 756"});
    // Qt learns of the property through an X event, so wait for it before building the widget,
    // which is placed by the available area. 800 - 44 leaves 756.
    ASSERT_TRUE(pumpUntil([] { return QGuiApplication::primaryScreen()->availableGeometry().height() == 756; }));
    Shown shown;
    const QRect before = shown.controller.panel().geometry();
    // QRect::bottom() is the last row inside, so the area ends at row 755; with a gap of 8 the
    // widget ends at 747.
    ASSERT_EQ(before.bottom(), 755 - 8);
    moveTo(shown.global(QPointF(before.width() / 2.0, 2)));
    // The first minutes arm an edge at once.
    ASSERT_TRUE(pumpUntil([&] { return shown.controller.interaction().armedEdge() == WidgetResizeEdge::top; }));
    xdotool({"mousedown", "1"});
    ASSERT_TRUE(pumpUntil([&] { return shown.controller.interaction().resize().has_value(); }));
    for (int step = 1; step <= 3; ++step) {
        // Upwards means a smaller y: three steps of 10 make the widget 30 taller.
        moveTo(QPoint(before.center().x(), before.top() + 2 - 10 * step));
        pump(60);
    }
    ASSERT_TRUE(pumpUntil([&] { return shown.controller.panel().geometry().height() == before.height() + 30; }));
    xdotool({"mouseup", "1"});
    ASSERT_TRUE(pumpUntil([&] { return !shown.controller.interaction().resize(); }));
    // Stored as taller blocks, and kept there once placement runs again.
    EXPECT_EQ(shown.model.settings().eventBlockHeight, 34 + 30);
    pump(1200);
    EXPECT_EQ(shown.controller.panel().geometry().height(), before.height() + 30);
    EXPECT_EQ(shown.controller.panel().geometry().bottom(), before.bottom());
}

TEST(WidgetPointer, OnTheXServerAControlClickOpensTheMeetingMenu)
{
    if (!inChild())
        return runOnPrivateDisplay("OnTheXServerAControlClickOpensTheMeetingMenu");
    Shown shown;
    moveTo(shown.global(shown.centreOf("review")));
    pump(200);
    // The key is held across a separate click, so the press reaches the widget with Control down.
    xdotool({"keydown", "ctrl"});
    xdotool({"click", "1"});
    xdotool({"keyup", "ctrl"});
    // The outcome is left to the null check below. A menu opened with a blocking exec() would hold
    // this loop until it closed.
    pumpUntil([] { return QApplication::activePopupWidget() != nullptr; });
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr) << "no menu";
    EXPECT_EQ(menu->objectName(), "meetingMenu");
    EXPECT_EQ(menuTexts(*menu), (QStringList{"Open details", "---", "---", "Hide from timeline"}));
    // The program's dark menu, not the desktop's default.
    const tarnwick::testing::MenuLook look = tarnwick::testing::menuLook(*menu);
    EXPECT_LT(tarnwick::testing::relativeLuminance(look.ground), 0.05) << look.ground.name().toStdString();
    EXPECT_EQ(look.icons, 2) << "open and hide";
    // A missing contrast value counts as 0 and fails the check.
    EXPECT_GE(look.weakestIconContrast.value_or(0), 4.5);
    EXPECT_TRUE(shown.model.timelineMenuActive());
    EXPECT_TRUE(shown.model.selected().isEmpty()) << "the menu, not a click";
    menu->close();
    // Gives the model time to hear that the menu has closed.
    pump(100);
    EXPECT_FALSE(shown.model.timelineMenuActive());
}

TEST(WidgetPointer, OnTheXServerWithoutATrayASecondaryClickOnEmptyStripOpensTheStatusMenu)
{
    if (!inChild())
        return runOnPrivateDisplay("OnTheXServerWithoutATrayASecondaryClickOnEmptyStripOpensTheStatusMenu");
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()) << "a bare Xvfb runs no tray host";
    Shown shown;
    // The state is read from the model each time it is asked for, not once at construction.
    StatusItemController status({.menuState = [&] { return StatusMenuState::read(StatusInputs::read(shown.model), shown.model.settings(), shown.model.calendarState()); }}, {}, {},
        std::make_unique<MemoryStatusTray>());
    shown.controller.setStatusMenu([&] { return status.menu(); });
    moveTo(shown.global(shown.emptyStrip()));
    pump(200);
    xdotool({"click", "3"});
    pumpUntil([] { return QApplication::activePopupWidget() != nullptr; });
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_EQ(menu, status.menu()) << "no status menu";
    QStringList described;
    // The expected texts come from the controller's own items, filtered and written as menuTexts()
    // does, so this checks that the menu shows what the items describe.
    for (const StatusMenuItem& item : status.menuItems()) {
        if (item.visible)
            described << (item.kind == StatusMenuItem::Kind::separator ? QStringLiteral("---") : item.title);
    }
    EXPECT_EQ(menuTexts(*menu), described);
    const QStringList texts = menuTexts(*menu);
    const auto refresh = texts.indexOf("Refresh Calendars");
    const auto settings = texts.indexOf("Settings…");
    const auto quit = texts.indexOf("Quit Pellmoor Calendar");
    // indexOf() gives -1 for a missing text, which `refresh > 1` and the comparisons rule out.
    // Refresh needs at least two entries before it, and Quit must be the last.
    EXPECT_TRUE(refresh > 1 && settings > refresh && quit == texts.size() - 1) << texts.join(" | ").toStdString();
    menu->close();
}

TEST(WidgetPointer, OnTheXServerWithoutATrayASecondaryClickOnAnEmptyDayOpensTheStatusMenu)
{
    if (!inChild())
        return runOnPrivateDisplay("OnTheXServerWithoutATrayASecondaryClickOnAnEmptyDayOpensTheStatusMenu");
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()) << "a bare Xvfb runs no tray host";
    // 24 * 60 minutes from 09:00 is 09:00 tomorrow, so today is empty and the overview state
    // checked below appears.
    Shown shown({}, {TimelineModel::meeting("later", "Tomorrow's", 24 * 60, 25 * 60)});
    ASSERT_EQ(shown.controller.canvas().scene().state, WidgetState::nextDaysOverview);
    StatusItemController status({.menuState = [&] { return StatusMenuState::read(StatusInputs::read(shown.model), shown.model.settings(), shown.model.calendarState()); }}, {}, {},
        std::make_unique<MemoryStatusTray>());
    shown.controller.setStatusMenu([&] { return status.menu(); });
    // The day's status on the left, away from the next meeting's area.
    const QSize size = shown.controller.panel().size();
    moveTo(shown.global(QPointF(size.width() * 0.2, size.height() / 2.0)));
    pump(200);
    xdotool({"click", "3"});
    // Stops here if nothing opened, since the checks that follow would only repeat the failure.
    ASSERT_TRUE(pumpUntil([&] { return QApplication::activePopupWidget() != nullptr; })) << "no menu";
    EXPECT_EQ(QApplication::activePopupWidget(), status.menu());
    EXPECT_TRUE(menuTexts(*status.menu()).contains("Quit Pellmoor Calendar"));
    status.menu()->close();
}

TEST(WidgetPointer, OnTheXServerEachWheelNotchMovesTheTimelineItsWay)
{
    if (!inChild())
        return runOnPrivateDisplay("OnTheXServerEachWheelNotchMovesTheTimelineItsWay");
    // Room to scroll both ways: a meeting that started at 06:00 and one that
    // ends at 18:00.
    Shown shown({}, {TimelineModel::meeting("early", "Early shift", -180, 30),
                        TimelineModel::meeting("late", "Late review", 420, 540)});
    const TimelineCanvas& canvas = shown.controller.canvas();
    ASSERT_EQ(canvas.scene().state, WidgetState::timeline);
    const Viewport live = canvas.scene().viewport;
    // A notch is 24 points of the strip's width.
    const double notch = 24 / shown.model.widgetGeometry().widgetWidth() * (live.end - live.start);
    moveTo(shown.global(shown.emptyStrip()));
    pump(200);
    struct Step {
        const char* button;
        double notches; // from the live window; positive: later
    };
    // Buttons 4 and 5 are the wheel up and down, 6 and 7 left and right.
    for (const Step step : {Step{"5", 1}, Step{"5", 2}, Step{"4", 1}, Step{"7", 2}, Step{"6", 1}, Step{"4", 0}}) {
        SCOPED_TRACE(step.button);
        // Used only in the failure message, to tell how far the notch really went.
        const Viewport before = canvas.scene().viewport;
        xdotool({"click", step.button});
        const Instant expected = live.start + step.notches * notch;
        EXPECT_TRUE(pumpUntil([&] { return std::abs(canvas.scene().viewport.start - expected) < 1; }))
            << "moved " << (canvas.scene().viewport.start - before.start) / notch << " notches";
    }
}

TEST(WidgetPointer, OnTheXServerALockedStripLetsClicksThroughWithoutANewWindow)
{
    if (!inChild())
        return runOnPrivateDisplay("OnTheXServerALockedStripLetsClicksThroughWithoutANewWindow");
    // A window beneath the strip, filling the screen, that counts the
    // presses it gets.
    struct Beneath : QWidget {
        int presses = 0;
        void mousePressEvent(QMouseEvent*) override { ++presses; }
    } beneath;
    // Shown before the strip, so that the strip's window is mapped later and lies on top.
    beneath.setGeometry(0, 0, 1280, 800);
    beneath.show();
    pump(300);

    Settings settings;
    settings.positionLocked = true;
    Shown shown(settings);
    QWindow* window = shown.controller.panel().windowHandle();
    ASSERT_NE(window, nullptr);
    // Kept to tell later whether the X window was replaced while its input was switched.
    const WId id = window->winId();

    // A quick click right after entering, before the once-a-second poll
    // outside could notice: it reaches the strip.
    moveTo({5, 5});
    // Longer than the one-second poll, so the strip has settled with the pointer outside before it
    // enters.
    pump(1100);
    moveTo(shown.global(shown.centreOf("review")));
    xdotool({"click", "1"});
    // Either receiver ends the wait, so a click that lands in the wrong window fails at once
    // instead of after five seconds.
    pumpUntil([&] { return !shown.model.selected().isEmpty() || beneath.presses > 0; });
    EXPECT_EQ(shown.model.selected(), QStringList{"review"});
    EXPECT_EQ(beneath.presses, 0);
    // Cleared so that the later checks speak only of their own clicks.
    shown.model.activation().clearSelection();

    // Resting on empty strip: the clicks fall to the window beneath.
    moveTo(shown.global(shown.emptyStrip()));
    // The click must wait until input really passes through; sent earlier, it could still hit the
    // strip.
    EXPECT_TRUE(pumpUntil([&] { return X11Desktop::inputPassesThrough(*window) == true; }));
    xdotool({"click", "1"});
    pumpUntil([&] { return beneath.presses > 0; });
    EXPECT_EQ(beneath.presses, 1);
    EXPECT_TRUE(shown.model.selected().isEmpty());
    // The id would catch a new X window under the same QWindow, the next check a new QWindow.
    EXPECT_EQ(window->winId(), id) << "the same X window";
    EXPECT_EQ(shown.controller.panel().windowHandle(), window);

    // Back on a meeting the strip takes its clicks again.
    moveTo(shown.global(shown.centreOf("retro")));
    EXPECT_TRUE(pumpUntil([&] { return X11Desktop::inputPassesThrough(*window) == false; }));
    xdotool({"click", "1"});
    // One press is already counted from the empty strip, so only a second would mean that this
    // click fell through.
    pumpUntil([&] { return !shown.model.selected().isEmpty() || beneath.presses > 1; });
    EXPECT_EQ(shown.model.selected(), QStringList{"retro"});
    EXPECT_EQ(beneath.presses, 1);
}
