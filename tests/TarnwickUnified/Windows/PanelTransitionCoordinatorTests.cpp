/*
 * Drives a coordinator that animates one window between modes, changing its frame, opacity and
 * mouse handling, and checks what the window looks like on the way and at the end. Progress
 * reaches it in three ways: advance() sets it directly, ticks derive it from a clock the tests
 * replace, and a deadline in real time completes a run whose ticks fall behind. Most tests start
 * from a hidden fixture window; those that need one on screen show it and then call reset() to
 * state its mode before animating. The last test uses a real X server, because input shapes exist
 * only there.
 */
#include "Windows/PanelTransitionCoordinator.h"

#include "TestSupport/PrivateXServer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <optional>

#include <cmath>
#include <functional>
#include <vector>

using namespace tarnwick;
using Mode = PanelTransitionCoordinator::Mode;

namespace {

// Keeps the event loop turning for the whole time without leaving early, so that a timer still
// scheduled gets its chance to fire. Used to show that something does not happen.
void waitFor(int ms)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Until `done` holds, for at most two seconds: a loaded machine may run a
// timer late, never early.
void waitUntil(const std::function<bool()>& done)
{
    // Running out of time is not reported, so the caller has to check the condition's effect
    // afterwards.
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// One frameless window with a coordinator whose clock the test moves, on a
// desktop that blends windows.
struct Fixture {
    // Declared before the coordinator, so the widget exists when the coordinator is built on it
    // and is destroyed after it.
    QWidget window{nullptr, Qt::Tool | Qt::FramelessWindowHint};
    PanelTransitionCoordinator coordinator{window};
    // In seconds, like the durations passed to animate(). It stands still until a test changes it,
    // while the timers go on in real time.
    double now = 0;
    std::vector<double> steps;
    int finished = 0;

    Fixture()
    {
        window.setGeometry(100, 100, 200, 100);
        // The clock reads this fixture's member through the captured pointer, so the fixture must
        // stay where it was built.
        coordinator.setClock([this] { return now; });
        coordinator.setCompositing(true);
    }

    // The callbacks write into this fixture. Options left out here, such as the start frame and
    // the curve, keep their defaults.
    PanelTransitionCoordinator::Options recording()
    {
        return {.step = [this](double p) { steps.push_back(p); }, .finish = [this] { ++finished; }};
    }
};

} // namespace

TEST(PanelTransitionCoordinator, EasingCurves)
{
    struct Case {
        PanelEasing easing;
        double progress;
        double expected;
    };
    // smoothstep is x²(3 − 2x): 0.0625 × 2.5 = 0.15625. smootherstep is x³(6x² − 15x + 10):
    // 0.015625 × 6.625 = 0.103515625. The last three cases need progress limited before the curve
    // is applied: squaring −1 would give 1, smoothstep of 2 would give −4, and NaN has to count as
    // 0.
    const std::vector<Case> cases{
        {PanelEasing::linear, 0.3, 0.3},
        {PanelEasing::smoothstep, 0.5, 0.5},
        {PanelEasing::smoothstep, 0.25, 0.15625},
        {PanelEasing::easeIn, 0.5, 0.25},
        {PanelEasing::smootherstep, 0.25, 0.103515625},
        {PanelEasing::easeIn, -1, 0},
        {PanelEasing::smoothstep, 2, 1},
        {PanelEasing::easeIn, std::nan(""), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(panelEasingName(c.easing).toStdString() + " at " + std::to_string(c.progress));
        EXPECT_NEAR(eased(c.easing, c.progress), c.expected, 1e-9);
    }
}

TEST(PanelTransitionCoordinator, ReduceMotionOrNoDurationCompletesWithinTheCall)
{
    struct Case {
        const char* name;
        Mode to;
        double duration;
        bool reduceMotion;
    };
    // NaN fails every ordered comparison, so a plain test for a duration of zero or less would let
    // it through; it has to count as no duration.
    const std::vector<Case> cases{
        {"reduce motion", Mode::expanded, 0.3, true},
        {"zero duration", Mode::hover, 0, false},
        {"negative duration", Mode::expanded, -1, false},
        {"NaN duration", Mode::expanded, std::nan(""), false},
        {"hiding under reduce motion", Mode::hidden, 0.12, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.window.show();
        const QRect target(300, 50, 260, 140);
        f.coordinator.animate(c.to, target, c.duration, c.reduceMotion, f.recording());
        // A single step at 1 and no step at 0: the callbacks never see a start that was not drawn.
        EXPECT_EQ(f.steps, std::vector<double>{1.0});
        EXPECT_EQ(f.finished, 1);
        EXPECT_FALSE(f.coordinator.isAnimating());
        EXPECT_EQ(f.coordinator.mode(), c.to);
        if (c.to == Mode::hidden) {
            // Ordered out, with the frame it had and full opacity for the next show.
            EXPECT_FALSE(f.window.isVisible());
            EXPECT_EQ(f.window.geometry(), QRect(100, 100, 200, 100));
        } else {
            EXPECT_TRUE(f.window.isVisible());
            EXPECT_EQ(f.window.geometry(), target);
            // A window that has settled takes the mouse again, also when there was no motion in
            // between.
            EXPECT_FALSE(PanelTransitionCoordinator::ignoresMouseEvents(f.window));
        }
        EXPECT_NEAR(f.window.windowOpacity(), 1.0, 0.01);
        // Nothing is left scheduled.
        waitFor(40);
        EXPECT_EQ(f.finished, 1);
    }
}

TEST(PanelTransitionCoordinator, AHiddenBubbleShowsInPlaceAndOnlyFades)
{
    Fixture f;
    f.window.setWindowOpacity(0);
    const QRect target(400, 300, 180, 90);
    // No start frame is given and the window is hidden, so it takes the target at once and opacity
    // is all that is left to animate.
    f.coordinator.animate(Mode::hover, target, 0.16, false, f.recording());
    EXPECT_TRUE(f.coordinator.isAnimating());
    EXPECT_TRUE(f.window.isVisible());
    EXPECT_EQ(f.window.geometry(), target);
    // Clicks pass through while the animation runs.
    EXPECT_TRUE(PanelTransitionCoordinator::ignoresMouseEvents(f.window));
    EXPECT_EQ(f.steps, std::vector<double>{0.0});

    // The fade is complete at half time; the frame never moves.
    f.coordinator.advance(0.25);
    // Opacity runs at twice the progress, so 0.25 gives 0.5.
    EXPECT_NEAR(f.window.windowOpacity(), 0.5, 0.01);
    f.coordinator.advance(0.5);
    EXPECT_NEAR(f.window.windowOpacity(), 1.0, 0.01);
    EXPECT_EQ(f.window.geometry(), target);
    // A complete fade does not end the run; finish waits for progress 1.
    EXPECT_EQ(f.finished, 0);
    f.coordinator.advance(1);
    EXPECT_EQ(f.finished, 1);
    EXPECT_FALSE(f.coordinator.isAnimating());
    EXPECT_EQ(f.coordinator.mode(), Mode::hover);
}

TEST(PanelTransitionCoordinator, HidingHoldsTheOpacityThenFadesAndRestoresTheFrame)
{
    Fixture f;
    f.window.show();
    // The window was shown directly, so reset() tells the coordinator which mode it is in without
    // animating.
    f.coordinator.reset(Mode::hover);
    const QRect start = f.window.geometry();
    f.coordinator.animate(Mode::hidden, QRect(100, 140, 200, 60), 0.12, false, f.recording());
    struct Case {
        double progress;
        double opacity;
    };
    // Opacity stays at 1 up to progress 0.6 and then falls in a straight line to 0 at 1: at 0.8
    // half of that stretch is left, at 0.9 a quarter.
    for (const Case& c : std::vector<Case>{{0.3, 1.0}, {0.6, 1.0}, {0.8, 0.5}, {0.9, 0.25}}) {
        SCOPED_TRACE(c.progress);
        f.coordinator.advance(c.progress);
        EXPECT_NEAR(f.window.windowOpacity(), c.opacity, 0.01);
        EXPECT_TRUE(f.window.isVisible());
    }
    // x² easing: at 0.5 a quarter of the way.
    f.coordinator.advance(0.5);
    // y goes from 100 to 140 and the height from 100 to 60; a quarter of 40 is 10, which gives 110
    // and 90. The step back from 0.9 also shows that advance() accepts an earlier progress.
    EXPECT_EQ(f.window.geometry(), QRect(100, 110, 200, 90));
    f.coordinator.advance(1);
    EXPECT_FALSE(f.window.isVisible());
    // The shrunken target was only for the motion. The window gets its starting frame back, so the
    // next show does not begin from a squashed one.
    EXPECT_EQ(f.window.geometry(), start);
    EXPECT_NEAR(f.window.windowOpacity(), 1.0, 0.01);
    EXPECT_EQ(f.finished, 1);
}

TEST(PanelTransitionCoordinator, ANewAnimationSupersedesTheRunningOne)
{
    Fixture f;
    f.window.show();
    f.coordinator.reset(Mode::hover);
    int oldFinished = 0;
    f.coordinator.animate(Mode::expanded, QRect(100, 0, 400, 300), 0.05, false, {.finish = [&] { ++oldFinished; }});
    // The generation tells one run from the next; it has to grow when a new animation takes over.
    const qint64 first = f.coordinator.generation();
    f.coordinator.advance(0.5);
    const QRect halfway = f.window.geometry();
    // Halfway between the frames: y from 100 to 0 is 50, the width from 200 to 400 is 300, the
    // height from 100 to 300 is 200.
    EXPECT_EQ(halfway, QRect(100, 50, 300, 200));

    f.coordinator.animate(Mode::hover, QRect(100, 100, 200, 100), 0.05, false, f.recording());
    EXPECT_GT(f.coordinator.generation(), first);
    // Starts where the old one stood.
    EXPECT_EQ(f.window.geometry(), halfway);
    // The old deadline passes without effect; the new one completes once.
    f.now = 1;
    waitUntil([&] { return f.finished > 0; });
    waitFor(100); // and the old deadline's time has passed
    // The replaced run's finish is dropped, not called early, so a caller cannot count on one
    // finish for each animate().
    EXPECT_EQ(oldFinished, 0);
    EXPECT_EQ(f.finished, 1);
    EXPECT_EQ(f.window.geometry(), QRect(100, 100, 200, 100));
}

TEST(PanelTransitionCoordinator, TheDeadlineCompletesWhenTicksAreLateAndLaterTicksDoNothing)
{
    Fixture f;
    f.window.show();
    f.coordinator.reset(Mode::hover);
    // The clock stands still, so no tick ever reaches the end.
    f.coordinator.animate(Mode::expanded, QRect(0, 0, 300, 300), 0.04, false, f.recording());
    // With the clock at 0 every tick works out progress 0, so only the deadline, which runs in
    // real time, can end this.
    waitUntil([&] { return f.finished > 0; });
    EXPECT_EQ(f.finished, 1);
    EXPECT_EQ(f.window.geometry(), QRect(0, 0, 300, 300));
    EXPECT_FALSE(f.coordinator.isAnimating());
    // The run is already over, so this must not call finish a second time.
    f.coordinator.advance(1);
    EXPECT_EQ(f.finished, 1);
}

TEST(PanelTransitionCoordinator, TicksFollowTheClock)
{
    Fixture f;
    f.window.show();
    f.coordinator.reset(Mode::hover);
    // Ten seconds keeps the deadline far beyond the two seconds waitUntil() allows, so the
    // progress seen here can come only from the clock.
    f.coordinator.animate(Mode::expanded, QRect(100, 100, 400, 100), 10, false,
        {.step = [&](double p) { f.steps.push_back(p); }, .easing = PanelEasing::linear});
    f.now = 2.5;
    // The first step is reported at 0 when the animation starts, so the wait is for one above
    // that.
    waitUntil([&] { return !f.steps.empty() && f.steps.back() > 0; });
    // Stops the test here, since back() on an empty vector is undefined.
    ASSERT_FALSE(f.steps.empty());
    EXPECT_NEAR(f.steps.back(), 0.25, 1e-9);
    // 2.5 of 10 seconds is 0.25, and a quarter of the way from width 200 to 400 is 250.
    EXPECT_EQ(f.window.geometry(), QRect(100, 100, 250, 100));
    f.coordinator.cancel();
}

TEST(PanelTransitionCoordinator, AdvanceCompletesAtOnceAndDoesNothingWhenIdle)
{
    Fixture f;
    // No animation has been started, so there is nothing to step or finish.
    f.coordinator.advance(1);
    f.coordinator.advance(0.5);
    EXPECT_TRUE(f.steps.empty());

    f.coordinator.animate(Mode::expanded, QRect(10, 10, 300, 300), 0.3, false,
        {.activate = true, .step = [&](double p) { f.steps.push_back(p); }, .finish = [&] { ++f.finished; }});
    f.coordinator.advance(1);
    EXPECT_EQ(f.finished, 1);
    EXPECT_EQ(f.window.geometry(), QRect(10, 10, 300, 300));
    EXPECT_EQ(f.steps.back(), 1.0);
    // Longer than the 0.3 s duration, so a deadline left behind by the early completion would show
    // as a second finish.
    waitFor(350);
    EXPECT_EQ(f.finished, 1);
}

TEST(PanelTransitionCoordinator, CancelResetAndHideDropTheCompletion)
{
    // 0 cancels, 1 resets to another mode, 2 hides; each has to silence the callback of a run
    // already under way.
    for (int which = 0; which < 3; ++which) {
        SCOPED_TRACE(which);
        Fixture f;
        f.coordinator.animate(Mode::hover, QRect(10, 10, 100, 50), 0.03, false, f.recording());
        if (which == 0)
            f.coordinator.cancel();
        else if (which == 1)
            f.coordinator.reset(Mode::expanded);
        else
            f.coordinator.hide();
        // Well past the 0.03 s duration, when the deadline would have fired.
        waitFor(80);
        EXPECT_EQ(f.finished, 0);
        EXPECT_FALSE(f.coordinator.isAnimating());
        if (which == 1) {
            EXPECT_EQ(f.coordinator.mode(), Mode::expanded);
        }
        if (which == 2) {
            EXPECT_EQ(f.coordinator.mode(), Mode::hidden);
            EXPECT_FALSE(f.window.isVisible());
            EXPECT_TRUE(PanelTransitionCoordinator::ignoresMouseEvents(f.window));
        }
    }
}

TEST(PanelTransitionCoordinator, HiddenRenderingNeverShowsAndWaitsForAdvance)
{
    Fixture f;
    f.coordinator.setHiddenRendering(true);
    f.coordinator.animate(Mode::hover, QRect(10, 10, 100, 50), 0.02, false, f.recording());
    // Both the clock and the real time waited pass the 0.02 s duration, yet neither ticks nor a
    // deadline may move this run; only advance() does.
    f.now = 5;
    waitFor(60);
    EXPECT_FALSE(f.window.isVisible());
    EXPECT_EQ(f.steps, std::vector<double>{0.0});
    EXPECT_EQ(f.finished, 0);
    f.coordinator.advance(1);
    EXPECT_EQ(f.finished, 1);
    // Completing does not show the window either, although the mode it went to is a visible one.
    EXPECT_FALSE(f.window.isVisible());
}

TEST(PanelTransitionCoordinator, WithoutCompositingAWindowShowsAndHidesPlainly)
{
    Fixture f;
    f.coordinator.setCompositing(false);
    f.window.setWindowOpacity(1);
    // Nothing moves: shown at once, at full opacity.
    f.coordinator.animate(Mode::hover, QRect(50, 50, 120, 60), 0.16, false, f.recording());
    // Without blending there is no fade, and the frame is already in place, so the run completes
    // inside animate().
    EXPECT_EQ(f.finished, 1);
    EXPECT_TRUE(f.window.isVisible());
    EXPECT_NEAR(f.window.windowOpacity(), 1.0, 0.01);
    f.coordinator.animate(Mode::hidden, f.window.geometry(), 0.12, false, f.recording());
    EXPECT_EQ(f.finished, 2);
    EXPECT_FALSE(f.window.isVisible());

    // A move still animates, without touching the opacity.
    f.window.show();
    // The coordinator last hid this window, and the plain show() above went round it, so its mode
    // is set again before the move.
    f.coordinator.reset(Mode::hover);
    f.coordinator.animate(Mode::expanded, QRect(50, 0, 240, 120), 0.3, false, f.recording());
    EXPECT_TRUE(f.coordinator.isAnimating());
    f.coordinator.advance(0.5);
    EXPECT_NEAR(f.window.windowOpacity(), 1.0, 0.01);
    f.coordinator.cancel();
}

TEST(PanelTransitionCoordinator, CallersCanGiveTheStartFrameOpacityAndCurve)
{
    // The detail panel rises 6 px while it fades in.
    Fixture f;
    const QRect target(200, 200, 300, 200);
    f.coordinator.animate(Mode::expanded, target, 0.3, false,
        {.from = target.translated(0, 6), .fromOpacity = 0.0, .easing = PanelEasing::linear});
    // The given start frame is applied inside animate(), before any step of progress.
    EXPECT_EQ(f.window.geometry(), target.translated(0, 6));
    EXPECT_NEAR(f.window.windowOpacity(), 0.0, 0.01);
    f.coordinator.advance(0.5);
    // The linear curve leaves half of the 6 px at progress 0.5, while the fade, at twice that
    // pace, is already complete.
    EXPECT_EQ(f.window.geometry(), target.translated(0, 3));
    EXPECT_NEAR(f.window.windowOpacity(), 1.0, 0.01);
    f.coordinator.advance(1);
    EXPECT_EQ(f.window.geometry(), target);
}

namespace {

// The frame a window has at the moment it is shown.
class ShownFrame final : public QObject {
public:
    // Installs itself as an event filter on the window it refers to, so it has to be created
    // before the show it should catch.
    explicit ShownFrame(QWidget& window) : m_window(window) { window.installEventFilter(this); }
    std::optional<QRect> frame;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Only the first show is kept, so a later move or a second show cannot hide a wrong first
        // frame.
        if (watched == &m_window && event->type() == QEvent::Show && !frame)
            frame = m_window.geometry();
        // The event is only observed; the window still gets it.
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget& m_window;
};

} // namespace

TEST(PanelTransitionCoordinator, AHiddenWindowIsAtItsFirstFrameWhenItShows)
{
    // Shown where it last was and moved after, the window maps one
    // unpainted frame in the wrong place: a black box under a compositor.
    const QRect target(200, 200, 300, 200);
    const QRect bubble(260, 380, 180, 90);
    struct Case {
        const char* name;
        Mode to;
        bool reduceMotion;
        std::optional<QRect> from;
        QRect expected;
    };
    // A start frame, when given, is where the window first shows. Without one the bubble goes
    // straight to the target, and under reduce motion the start frame is passed over because there
    // is no motion to start.
    const std::vector<Case> cases{
        {"growing out of the bubble", Mode::expanded, false, bubble, bubble},
        {"rising into place", Mode::expanded, false, target.translated(0, 6), target.translated(0, 6)},
        {"a bubble in place", Mode::hover, false, std::nullopt, target},
        {"at once under reduce motion", Mode::expanded, true, bubble, target},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        // In place before animate(), which shows the window within the call.
        ShownFrame shown(f.window);
        f.coordinator.animate(c.to, target, 0.3, c.reduceMotion, {.from = c.from});
        ASSERT_TRUE(shown.frame.has_value());
        EXPECT_EQ(*shown.frame, c.expected);
        f.coordinator.cancel();
    }
}

TEST(PanelTransitionCoordinator, AWindowItShowsStaysTransparentAndItsClockStandsUntilItHasPainted)
{
    // Mapped, a window shows nothing of its own for a frame or two, and a
    // window manager's new frame has no no-shadow hint yet.
    Fixture f;
    int shown = 0;
    // The start opacity of 1 is asked for on purpose: the window must still be at 0 until it has
    // painted.
    f.coordinator.animate(Mode::expanded, QRect(100, 100, 400, 200), 0.3, false,
        {.step = [&](double p) { f.steps.push_back(p); }, .shown = [&] { ++shown; }, .fromOpacity = 1.0,
            .easing = PanelEasing::linear});
    ASSERT_TRUE(f.window.isVisible());
    EXPECT_TRUE(f.coordinator.awaitingFirstPaint());
    EXPECT_DOUBLE_EQ(f.window.windowOpacity(), 0);
    EXPECT_EQ(shown, 0);
    f.now = 10; // long past the end, had the clock started
    waitUntil([&] { return !f.coordinator.awaitingFirstPaint(); });
    EXPECT_DOUBLE_EQ(f.window.windowOpacity(), 1) << "its start opacity once painted";
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(f.coordinator.isAnimating());
    // Without a start frame an expanding window begins at the frame it already has, here the
    // fixture's own, unlike the hover bubble that appears at its target.
    EXPECT_EQ(f.window.geometry(), QRect(100, 100, 200, 100)) << "still at its first frame";
    f.now = 10.15;
    // Painting happened with the clock at 10, so 10.15 is 0.15 s into 0.3 s, or 0.5.
    waitUntil([&] { return f.steps.back() > 0; });
    EXPECT_NEAR(f.steps.back(), 0.5, 1e-9) << "the clock counts from the first paint";
    f.coordinator.cancel();
    waitFor(120);
    EXPECT_EQ(shown, 1);
}

TEST(PanelTransitionCoordinator, TheShownCallbackRunsAtOnceForAWindowOnScreenAndNeverForOneHiddenFirst)
{
    Fixture f;
    f.window.show();
    f.coordinator.reset(Mode::hover);
    int shown = 0;
    f.coordinator.animate(Mode::expanded, QRect(0, 0, 300, 200), 0.3, false, {.shown = [&] { ++shown; }});
    // The window is already on screen, so there is no first paint to wait for and the callback has
    // run before animate() returns.
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(f.coordinator.awaitingFirstPaint());
    f.coordinator.cancel();

    Fixture hidden;
    // Adds 10 rather than 1, so a wrong call here would read 11 and could not be mistaken for the
    // first window's.
    hidden.coordinator.animate(Mode::expanded, QRect(0, 0, 300, 200), 0.3, false, {.shown = [&] { shown += 10; }});
    hidden.coordinator.hide();
    waitFor(150); // past the fallback
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(hidden.window.isVisible());
}

namespace {

// The bounds of the window's X input shape, as the server reports it (the
// whole window while it has no input shape of its own); none when it
// cannot be read.
std::optional<QRect> inputShapeBounds(const QWidget& window)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    // There is no native interface on another platform, and no window handle before the native
    // window exists.
    if (!x11 || !window.windowHandle())
        return std::nullopt;
    // This is Qt's own connection. The server handles a connection's requests in order, so the
    // reply reflects all that was sent on it before.
    xcb_connection_t* c = x11->connection();
    const auto id = static_cast<xcb_window_t>(window.windowHandle()->winId());
    // xcb allocates replies with malloc and leaves them to the caller, hence free as the deleter.
    const std::unique_ptr<xcb_shape_get_rectangles_reply_t, decltype(&std::free)> reply(
        xcb_shape_get_rectangles_reply(c, xcb_shape_get_rectangles(c, id, XCB_SHAPE_SK_INPUT), nullptr), &std::free);
    if (!reply)
        return std::nullopt;
    // Stays an empty QRect when the shape has no rectangles, which means that no click lands on
    // the window. That differs from nullopt, where the shape could not be read.
    QRect bounds;
    const xcb_rectangle_t* rectangles = xcb_shape_get_rectangles_rectangles(reply.get());
    for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(reply.get()); ++i)
        bounds |= QRect(rectangles[i].x, rectangles[i].y, rectangles[i].width, rectangles[i].height);
    return bounds;
}

// Until the server has the window at `size`.
bool waitForServerSize(const QWidget& window, QSize size)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 2000) {
        // Lets Qt handle its own pending events between queries, so that a resize can go through.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Used without a check, so call this only on the xcb platform and for a window that has
        // been shown.
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        xcb_connection_t* c = x11->connection();
        const auto id = static_cast<xcb_window_t>(window.windowHandle()->winId());
        const std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
            xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr), &std::free);
        // The server counts device pixels and Qt logical ones, so the two sizes match only at a
        // scale factor of 1.
        if (geometry && QSize(geometry->width, geometry->height) == size)
            return true;
    }
    return false;
}

} // namespace

// The details grow after "Show 4 guests", the prep panel with its content:
// the part a panel grew by takes clicks like the rest of it, whether it
// started out passing the mouse on (the hover bubble) or was made to while
// it moved.
TEST(PanelTransitionCoordinator, OnTheXServerTheInputShapeFollowsEveryResize)
{
    using tarnwick::testing::onPrivateXServer;
    // The string repeats this test's suite and name; renaming the test means changing it here too.
    if (!onPrivateXServer())
        return tarnwick::testing::runOnPrivateXServer("PanelTransitionCoordinator.OnTheXServerTheInputShapeFollowsEveryResize");
    // The helpers above rely on the native X11 interface, so nothing below makes sense on another
    // platform.
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");

    for (const bool createdPassingThrough : {false, true}) {
        SCOPED_TRACE(createdPassingThrough ? "created passing the mouse on" : "made to pass it on while moving");
        QWidget window(nullptr, Qt::Tool | Qt::FramelessWindowHint
                | (createdPassingThrough ? Qt::WindowTransparentForInput : Qt::WindowFlags()));
        window.setGeometry(100, 100, 480, 290);
        // Shown at its first size before the coordinator is attached, so the animation below
        // starts from a window the server already has.
        window.show();
        ASSERT_TRUE(waitForServerSize(window, {480, 290}));
        PanelTransitionCoordinator coordinator(window);
        coordinator.setCompositing(true);

        // Moving without taking the mouse, then settled and taking it.
        coordinator.animate(Mode::expanded, QRect(100, 80, 480, 300), 0.3, false);
        // Empty bounds: for as long as the window moves, clicks go to whatever lies beneath it.
        EXPECT_EQ(inputShapeBounds(window), QRect());
        coordinator.advance(1);
        // The shape is compared only once the server has the new size, or the check could run
        // against the old one.
        ASSERT_TRUE(waitForServerSize(window, {480, 300}));
        EXPECT_EQ(inputShapeBounds(window), QRect(0, 0, 480, 300));

        // Resized directly, not by the coordinator. A shape left at 300 high would let clicks
        // through the lowest 514 − 300 = 214 rows.
        window.setGeometry(100, 60, 480, 514);
        ASSERT_TRUE(waitForServerSize(window, {480, 514}));
        EXPECT_EQ(inputShapeBounds(window), QRect(0, 0, 480, 514));

        // Grows in both directions, so a shape that followed only the height would miss the 40 new
        // columns.
        window.setGeometry(100, 60, 520, 708);
        ASSERT_TRUE(waitForServerSize(window, {520, 708}));
        EXPECT_EQ(inputShapeBounds(window), QRect(0, 0, 520, 708));

        // Passing the mouse on again is a whole-window matter too.
        PanelTransitionCoordinator::setIgnoresMouseEvents(window, true);
        QCoreApplication::processEvents();
        EXPECT_EQ(inputShapeBounds(window), QRect());
        PanelTransitionCoordinator::setIgnoresMouseEvents(window, false);
        // Resized right after taking the mouse back: the shape has to cover the new size, neither
        // staying empty nor stopping at the earlier 708 rows.
        window.setGeometry(100, 60, 520, 740);
        ASSERT_TRUE(waitForServerSize(window, {520, 740}));
        EXPECT_EQ(inputShapeBounds(window), QRect(0, 0, 520, 740));
    }
}
