/*
 * Drives the hover bubble of the widget window through its show delay, its switch between meetings
 * and its hide grace. Two tests run in-process: the `Widget` helper stands in for the pointer, and
 * `waitUntil` turns the event loop so that the preview's timers can fire and be measured. The last
 * test needs a real X pointer, so it starts its own test binary again with an environment variable
 * set, and that child moves the pointer with xdotool. Lower bounds on the measured times prove
 * that a delay was kept; the loop limits only cap how long a failing run takes.
 */
#include "Windows/WidgetHoverPreview.h"

#include "Windows/MeetingHoverPreviewController.h"
#include "TimelineViews/TimelineCanvas.h"
#include "Windows/WidgetWindowController.h"
#include "TestSupport/ProcessRun.h"
#include "TarnwickUnified/TimelineViews/TimelineModelFixture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QWindow>

#include <functional>
#include "TestSupport/Skips.h"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// Runs the event loop until `done` or the time is up; the time it took.
qint64 waitUntil(const std::function<bool()>& done, int limitMs)
{
    // `done` is tested before any event is processed, so a condition that already holds costs
    // about 0 ms. A condition that stays false makes this a plain wait of `limitMs` with the event
    // loop running, which the tests use to show that nothing happens.
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    return waited.elapsed();
}

std::vector<Event> twoMeetings()
{
    // The meetings leave a gap of ten minutes, 90 to 100, so they don't overlap and can be hovered
    // one after the other.
    return {TimelineModel::meeting("review", "Design review", 30, 90), TimelineModel::meeting("sync", "Team sync", 100, 140)};
}

// The widget with a pointer the test places (widget coordinates).
struct Widget {
    // The controller is built on the fixture's model, so the fixture has to come first;
    // destruction in reverse order then takes the controller down before the model.
    TimelineModel fixture{twoMeetings()};
    WidgetWindowController controller{*fixture.model};
    QPoint pointer{-1000, -1000};

    Widget()
    {
        fixture.model->windowHooks().reduceMotion = [] { return true; };
        // The source reads the `pointer` member through `this` each time the preview asks, so a
        // later `moveTo` is seen without installing it again.
        controller.hoverPreview().setPointerSource([this] { return pointer; });
        controller.show();
        QCoreApplication::processEvents();
    }
    const TimelineScene::Item& tile(const QString& id)
    {
        // A tile can carry several ids, hence `contains`. Without a match the helper throws, which
        // fails the test instead of letting it hover some other place.
        for (const TimelineScene::Item& item : controller.canvas().scene().items) {
            if (item.kind == TimelineScene::ItemKind::meeting && item.ids.contains(id))
                return item;
        }
        throw std::runtime_error("no tile");
    }
    void moveTo(QPoint global)
    {
        // The stored position changes before the preview is told, so whatever it reads back from
        // the pointer source during the call agrees with the point it was given.
        pointer = global;
        controller.hoverPreview().pointerMoved(global);
    }
    void moveOnto(const QString& id) { moveTo(controller.canvas().mapToGlobal(tile(id).rect.center().toPoint())); }
    bool bubbleVisible()
    {
        // No bubble object yet counts as hidden; the tests ask before the first hover has shown
        // anything.
        const auto* bubble = controller.hoverPreview().bubble();
        return bubble && bubble->visible();
    }
};

} // namespace

TEST(WidgetHoverPreview, HoverShowsAfterTheDelaySwitchesAtOnceAndLeavingHidesAfterTheGrace)
{
    Widget w;
    w.moveOnto("review");
    // The model's hover is set within the call, while the bubble still waits for its delay.
    EXPECT_EQ(w.fixture.model->interactionState().hoverIDs(), QStringList{"review"});
    EXPECT_FALSE(w.bubbleVisible());
    const qint64 shown = waitUntil([&] { return w.bubbleVisible(); }, 2000);
    EXPECT_TRUE(w.bubbleVisible());
    EXPECT_GE(shown, 35);
    const auto* bubble = w.controller.hoverPreview().bubble();
    EXPECT_EQ(bubble->displayedRows().front().title, "Design review");

    // Another meeting while visible: switched within the call.
    w.moveOnto("sync");
    // No events are processed between the move and this check, so the switch can't have come from
    // a timer.
    EXPECT_EQ(bubble->displayedRows().front().title, "Team sync");

    // A leave event while the pointer rests on the meeting changes nothing.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&w.controller.canvas(), &leave);
    EXPECT_EQ(w.fixture.model->interactionState().hoverIDs(), QStringList{"sync"});

    // On the bubble the hovered meetings stay.
    w.moveTo(bubble->bubbleFrame()->center());
    EXPECT_EQ(w.fixture.model->interactionState().hoverIDs(), QStringList{"sync"});
    // 200 ms is longer than the 120 ms the X test below takes as the grace, so a hide started by
    // the move onto the bubble would have shown by now.
    waitUntil([] { return false; }, 200);
    EXPECT_TRUE(w.bubbleVisible());

    // Away from both: hidden after the grace.
    w.moveTo(QPoint(5, 5));
    // Mirrors the entry: the hover ids go at once and only the bubble lingers.
    EXPECT_TRUE(w.fixture.model->interactionState().hoverIDs().isEmpty());
    const qint64 hidden = waitUntil([&] { return !w.bubbleVisible(); }, 2000);
    EXPECT_FALSE(w.bubbleVisible());
    EXPECT_GE(hidden, 110);
}

TEST(WidgetHoverPreview, OpenDetailsOrAHiddenWidgetShowNoBubble)
{
    Widget w;
    w.fixture.model->setSelected({"sync"});
    w.moveOnto("review");
    // A missing bubble can only be shown by waiting past the show delay with the loop running.
    waitUntil([] { return false; }, 120);
    EXPECT_FALSE(w.bubbleVisible());

    w.fixture.model->setSelected({});
    w.controller.hoverPreview().setSuppressedID(QStringLiteral("review"));
    // The pointer leaves first, so that coming back to the same meeting is a new hover with the
    // suppression in place.
    w.moveTo(QPoint(5, 5));
    w.moveOnto("review");
    waitUntil([] { return false; }, 120);
    EXPECT_FALSE(w.bubbleVisible());
    w.moveOnto("sync");
    waitUntil([&] { return w.bubbleVisible(); }, 1000);
    EXPECT_TRUE(w.bubbleVisible());

    // clearHover wipes the hover and hides at once.
    w.controller.hoverPreview().clearHover();
    EXPECT_TRUE(w.fixture.model->interactionState().hoverIDs().isEmpty());
    EXPECT_FALSE(w.bubbleVisible());
}

TEST(WidgetHoverPreview, OnTheXServerHoveringAMeetingShowsTheBubbleAndLeavingHidesIt)
{
    // The one test body has two roles. The parent finds the variable unset and launches the binary
    // with it; the child takes this branch and returns at its end, which keeps it from launching a
    // further child.
    if (qEnvironmentVariableIsSet("PELLMOOR_X11_CHILD")) {
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        TimelineModel fixture(twoMeetings());
        WidgetWindowController controller(*fixture.model);
        controller.show();
        QWindow* window = controller.panel().windowHandle();
        ASSERT_NE(window, nullptr);
        // X maps windows asynchronously, so the tile positions and the pointer are used only once
        // the window is exposed.
        waitUntil([&] { return window->isExposed(); }, 5000);
        ASSERT_TRUE(window->isExposed());
        QCoreApplication::processEvents();

        // Park the pointer away from the widget first.
        runProcess("xdotool", {"mousemove", "5", "5"});
        waitUntil([] { return false; }, 100);
        const TimelineScene::Item* tile = nullptr;
        for (const auto& item : controller.canvas().scene().items)
            if (item.kind == TimelineScene::ItemKind::meeting && item.ids.contains("review"))
                tile = &item;
        ASSERT_NE(tile, nullptr);
        // Near the tile's top, where the bubble's window (its transparent
        // margin) maps over the resting pointer.
        const QPoint target =
            controller.canvas().mapToGlobal(QPointF(tile->rect.center().x(), tile->rect.top() + 3).toPoint());
        const auto bubbleVisible = [&] {
            const auto* bubble = controller.hoverPreview().bubble();
            return bubble && bubble->visible();
        };

        // Hovering: the bubble comes after the show delay.
        QElapsedTimer clock;
        clock.start();
        runProcess("xdotool", {"mousemove", QString::number(target.x()), QString::number(target.y())});
        // Read after xdotool has exited, so that the time the tool itself takes can't pass for the
        // show delay.
        const qint64 moved = clock.elapsed();
        waitUntil(bubbleVisible, 3000);
        ASSERT_TRUE(bubbleVisible()) << "no bubble";
        EXPECT_GE(clock.elapsed() - moved, 35);
        EXPECT_EQ(fixture.model->interactionState().hoverIDs(), QStringList{"review"});

        // It stays while the pointer rests, even though X told the strip the
        // pointer left when the bubble mapped over it.
        waitUntil([] { return false; }, 400);
        EXPECT_TRUE(bubbleVisible()) << "the bubble hid itself under a resting pointer";

        // Never focused.
        EXPECT_EQ(QGuiApplication::focusWindow(), nullptr);
        const QWidget& panel = controller.hoverPreview().bubble()->panel();
        // Asks the X server itself as well as Qt; xdotool prints the window id in decimal, as
        // `QString::number` does.
        const QString focus = QString::fromUtf8(runProcess("xdotool", {"getwindowfocus"}).standardOutput).trimmed();
        EXPECT_NE(focus, QString::number(panel.winId()));
        EXPECT_NE(focus, QString::number(controller.panel().winId()));
        EXPECT_FALSE(panel.isActiveWindow());

        // Leaving: hidden after the grace, not before.
        clock.restart();
        runProcess("xdotool", {"mousemove", "5", "5"});
        const qint64 left = clock.elapsed();
        waitUntil([&] { return !bubbleVisible(); }, 3000);
        EXPECT_FALSE(bubbleVisible());
        // The pointer moves shortly before xdotool exits, so part of the grace may be gone when
        // `left` is read; 5 ms of slack allow for that.
        EXPECT_GE(clock.elapsed() - left, 120 - 5);
        controller.stop();
        return;
    }

    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        PELLMOOR_SKIP() << "no X server (run under scripts/with-session.sh)";
    if (runProcess("xdotool", {"version"}).exitCode != 0)
        PELLMOOR_SKIP() << "xdotool is not installed";
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PELLMOOR_TEST_PLATFORM", "xcb");
    environment.insert("PELLMOOR_X11_CHILD", "1");
    environment.remove("WAYLAND_DISPLAY");
    // libxkbcommon-x11 hands strndup a length past the string's end, which
    // strict string checks take for an overflow.
    if (environment.contains("ASAN_OPTIONS")) {
        environment.insert("ASAN_OPTIONS",
            environment.value("ASAN_OPTIONS").replace("strict_string_checks=1", "strict_string_checks=0"));
    }
    // The filter spells out this test's own name, so a renamed test needs the same change here.
    const ProcessResult child = runProcess(QCoreApplication::applicationFilePath(),
        {"--gtest_filter=WidgetHoverPreview.OnTheXServerHoveringAMeetingShowsTheBubbleAndLeavingHidesIt"}, {}, environment,
        60000);
    ASSERT_TRUE(child.finished);
    EXPECT_EQ(child.exitCode, 0) << child.standardOutput.toStdString() << child.standardError.toStdString();
    // The exit code alone is not enough: a child whose test was skipped also exits with 0, but
    // reports 0 passed tests.
    EXPECT_TRUE(child.standardOutput.contains("[  PASSED  ] 1 test")) << child.standardOutput.toStdString();
}
