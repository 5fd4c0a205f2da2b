/*
 * Checks the strip that offers a widget edge for resizing and the slide that plays when the
 * timeline returns to now. Each is first tested by itself, with literal geometry or flat colours,
 * and then through a canvas on a model fixture. A slide is started with a picture of the old
 * content, holds it until it is told to complete, then slides to the new content and goes idle.
 * Its later steps arrive through the event loop, so the tests pump events while they wait.
 */
#include "TimelineViews/GlassResizeStrip.h"
#include "AppModel/WidgetGeometry.h"
#include "AppModel/TimelineNavigation.h"
#include "TimelineViews/ReturnToNowSlide.h"
#include "TimelineViews/TimelineCanvas.h"

#include "ImageStatistics.h"
#include "TimelineModelFixture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPainter>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// Pumps events until the condition holds or the time is up. The condition is evaluated once more
// for the result, so it must be free of side effects, and a change made by the last round of
// events still counts.
bool waitFor(const std::function<bool()>& done, int ms = 3000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Has the same size as the image in paintSlide, so the picture covers it completely before it
// moves.
QPixmap filled(const QColor& color)
{
    QPixmap pixmap(100, 20);
    pixmap.fill(color);
    return pixmap;
}

// The new content is painted blue and the tests pass a red picture as the old one, so the red and
// blue channels tell how much of each is visible. Converting to ARGB32 keeps those channels at
// full strength even where the pixel is half transparent.
QImage paintSlide(const ReturnToNowSlide& slide)
{
    QImage image = clearImage(100, 20);
    QPainter painter(&image);
    slide.paint(painter, QRectF(0, 0, 100, 20), [](QPainter& p) { p.fillRect(QRectF(0, 0, 100, 20), Qt::blue); });
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

} // namespace

TEST(GlassResizeStrip, EachEdgeHasItsStripCueAndCursor)
{
    const QRectF bounds(0, 0, 300, 40);
    struct Case {
        std::optional<WidgetResizeEdge> edge;
        std::optional<QRectF> strip;
        std::optional<QLineF> cue;
        Qt::CursorShape cursor;
        QPointF inside;
    };
    // Strips are 6 thick and lie inside the bounds. The cue runs 2 in from the edge and is 24 long
    // around its middle: on the left edge, 40 high, it spans 20 − 12 = 8 to 20 + 12 = 32. The
    // first case offers no edge, so its inside point is not used.
    const std::vector<Case> cases{
        {std::nullopt, std::nullopt, std::nullopt, Qt::ArrowCursor, {}},
        {WidgetResizeEdge::left, QRectF(0, 0, 6, 40), QLineF(2, 8, 2, 32), Qt::SizeHorCursor, {3, 20}},
        {WidgetResizeEdge::right, QRectF(294, 0, 6, 40), QLineF(298, 8, 298, 32), Qt::SizeHorCursor, {297, 1}},
        {WidgetResizeEdge::top, QRectF(0, 0, 300, 6), QLineF(138, 2, 162, 2), Qt::SizeVerCursor, {150, 2}},
        {WidgetResizeEdge::bottom, QRectF(0, 34, 300, 6), QLineF(138, 38, 162, 38), Qt::SizeVerCursor, {5, 39}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edge ? std::string(rawValue(*c.edge)) : "none");
        const GlassResizeStrip strip{c.edge};
        EXPECT_EQ(strip.rect(bounds), c.strip);
        EXPECT_EQ(strip.cue(bounds), c.cue);
        EXPECT_EQ(resizeCursor(c.edge), c.cursor);
        if (c.edge) {
            EXPECT_EQ(strip.regionAt(c.inside, bounds), c.edge);
            EXPECT_EQ(strip.regionAt(QPointF(150, 20), bounds), std::nullopt) << "the middle is no strip";
        }
    }
    // A very narrow widget: the strip is as thick as the widget is wide, and
    // a short edge gets no cue longer than itself.
    const QRectF narrow(0, 0, 4, 40);
    EXPECT_EQ(GlassResizeStrip{WidgetResizeEdge::left}.rect(narrow), QRectF(0, 0, 4, 40));
    // On an edge 4 wide the cue shrinks to a single point at the middle, x = 2.
    EXPECT_EQ(GlassResizeStrip{WidgetResizeEdge::top}.cue(narrow), QLineF(2, 2, 2, 2));
}

TEST(GlassResizeStrip, TheCanvasTakesItsCursorFromTheRegionUnderThePointerAndDrawsTheCue)
{
    TimelineModel fixture({TimelineModel::meeting("review", "Design review", 60, 120)});
    TimelineCanvas canvas(*fixture.model);
    canvas.resize(int(fixture.model->widgetGeometry().widgetWidth()), int(fixture.model->widgetGeometry().widgetHeight()));
    canvas.refresh();
    const double right = canvas.width();
    const double middle = canvas.height() / 2.0;

    canvas.hoverAt(QPointF(right - 2, middle));
    EXPECT_EQ(canvas.cursor().shape(), Qt::ArrowCursor) << "no edge offered";
    // The pointer position is the same as before, so the changed cursor comes from the offered
    // edge alone. The test hovers again after each change of edge, because that is the call it
    // expects to pick the cursor.
    canvas.updateResizeHandle(WidgetResizeEdge::right);
    canvas.hoverAt(QPointF(right - 2, middle));
    EXPECT_EQ(canvas.cursor().shape(), Qt::SizeHorCursor);
    canvas.hoverAt(QPointF(right / 2, middle));
    EXPECT_EQ(canvas.cursor().shape(), Qt::ArrowCursor);
    canvas.updateResizeHandle(WidgetResizeEdge::bottom);
    canvas.hoverAt(QPointF(right / 2, canvas.height() - 1));
    EXPECT_EQ(canvas.cursor().shape(), Qt::SizeVerCursor);

    QImage image = clearImage(canvas.width(), canvas.height());
    // Rendered while the bottom edge is still offered. The pixel read below sits at half the width
    // and 2 above the bottom, where the cue for that edge lies.
    canvas.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    const QColor accent = canvas.palette().color(QPalette::Active, QPalette::Highlight);
    EXPECT_TRUE(near(image.convertToFormat(QImage::Format_ARGB32).pixel(int(right / 2), canvas.height() - 2), accent, 12))
        << "the cue lies over the content";
    canvas.updateResizeHandle(std::nullopt);
    canvas.hoverAt(QPointF(right / 2, canvas.height() - 1));
    EXPECT_EQ(canvas.cursor().shape(), Qt::ArrowCursor);
}

TEST(ReturnToNowSlide, TheDistanceFollowsTheJumpWithinLimits)
{
    const Instant t0 = Instant::fromUnixSeconds(1'700'000'000);
    struct Case {
        const char* name;
        double fromOffset;
        double span;
        double expected;
    };
    // The distance is the jump divided by the span, times the width of 200: 1800 / 3600 × 200 =
    // 100. It is positive when the old window lies later, and is limited to 170 either way. With
    // the span raised to one second, the half-second jump gives 0.5 / 1 × 200 = 100.
    const std::vector<Case> cases{
        {"half a span later", 1800, 3600, 100},
        {"half a span earlier", -1800, 3600, -100},
        {"far in the future", 86400, 3600, 170},
        {"far in the past", -86400, 3600, -170},
        {"a span under a second counts as one", 0.5, 0.01, 100},
        {"no jump", 0, 3600, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(ReturnToNowSlide::distance(t0 + c.fromOffset, t0, c.span, 200), c.expected);
    }
}

TEST(ReturnToNowSlide, ThePictureSlidesOutAndTheSlideEndsWithTheNewContent)
{
    // The slide reads this variable as its clock, so the test can stop it at an exact point of the
    // movement.
    double t = 0;
    ReturnToNowSlide slide([&] { return t; });
    int repaints = 0;
    slide.repaint = [&] { ++repaints; };
    slide.start(filled(Qt::red), 50, false);
    EXPECT_EQ(slide.phase(), ReturnToNowSlide::Phase::holding);
    EXPECT_TRUE(near(paintSlide(slide).pixel(10, 10), QColor(Qt::red))) << "the picture stands in for the content";

    int completions = 0;
    slide.complete([&] { ++completions; });
    // Sliding is waited for instead of being expected straight after complete(), since the change
    // of phase may need a turn of the event loop.
    ASSERT_TRUE(waitFor([&] { return slide.phase() == ReturnToNowSlide::Phase::sliding; }));
    t += ReturnToNowSlide::slideSeconds / 2;
    const QImage halfway = paintSlide(slide);
    // The old picture has moved right by half the distance (25) and half
    // faded; the new content has come in from the left as far.
    EXPECT_EQ(qRed(halfway.pixel(10, 10)), 0) << "the picture has left the leading edge";
    // Halfway, the new content covers −25 to 75 and the old picture 25 to 125. Pixel 10 therefore
    // shows just blue, pixel 50 a mix of both, and pixel 90 just red. The new content fades in as
    // it moves, hence the half alpha at pixel 10.
    EXPECT_GT(qBlue(halfway.pixel(10, 10)), 200);
    EXPECT_NEAR(qAlpha(halfway.pixel(10, 10)), 128, 6);
    EXPECT_GT(qRed(halfway.pixel(50, 10)), 60);
    EXPECT_GT(qBlue(halfway.pixel(50, 10)), 60);
    EXPECT_EQ(qBlue(halfway.pixel(90, 10)), 0) << "the new content has not reached the trailing edge";
    EXPECT_GT(qRed(halfway.pixel(90, 10)), 200);

    // The test's clock still stands at the halfway point, so the end of the slide comes from the
    // event loop and not from that clock.
    ASSERT_TRUE(waitFor([&] { return completions > 0; }));
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(slide.phase(), ReturnToNowSlide::Phase::idle);
    EXPECT_TRUE(near(paintSlide(slide).pixel(10, 10), QColor(Qt::blue))) << "only the new content";
    EXPECT_GT(repaints, 2);
}

TEST(ReturnToNowSlide, ReduceMotionOrACancelLeavesTheContentAsItIs)
{
    ReturnToNowSlide slide;
    // One counter serves all three complete() calls in this test, so the single check at the end
    // covers each of them.
    int completions = 0;

    // Complete without a start does nothing and never completes.
    slide.complete([&] { ++completions; });
    EXPECT_EQ(slide.phase(), ReturnToNowSlide::Phase::idle);

    // Under reduce motion a running slide is cancelled and nothing is taken.
    slide.start(filled(Qt::red), 50, false);
    slide.start(filled(Qt::red), 50, true);
    EXPECT_EQ(slide.phase(), ReturnToNowSlide::Phase::idle);
    slide.complete([&] { ++completions; });
    EXPECT_TRUE(near(paintSlide(slide).pixel(10, 10), QColor(Qt::blue)));

    // A cancelled slide never runs its completion.
    slide.start(filled(Qt::red), 50, false);
    slide.complete([&] { ++completions; });
    ASSERT_TRUE(waitFor([&] { return slide.phase() == ReturnToNowSlide::Phase::sliding; }));
    slide.cancel();
    QElapsedTimer timer;
    timer.start();
    // Pumps events for longer than the slide's finishing time, so that a completion left pending
    // by the cancel would have run by now.
    while (timer.elapsed() < ReturnToNowSlide::finishMs + 100)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(completions, 0);
    EXPECT_TRUE(near(paintSlide(slide).pixel(10, 10), QColor(Qt::blue)));
}

TEST(ReturnToNowSlide, TheModelsIdleReturnPlaysItOnTheCanvasAndIsInstantWithoutMotion)
{
    // Each pass builds its own model and canvas, so no browsed window or slide carries over from
    // the other.
    for (const bool reduceMotion : {false, true}) {
        SCOPED_TRACE(reduceMotion ? "reduce motion" : "motion");
        TimelineModel fixture({TimelineModel::meeting("review", "Design review", 60, 120)});
        AppModel& model = *fixture.model;
        TimelineCanvas canvas(model);
        canvas.resize(int(model.widgetGeometry().widgetWidth()), int(model.widgetGeometry().widgetHeight()));
        canvas.setDisplayOptions(DisplayOptions{.reduceMotion = reduceMotion});
        // An hour later than now is browsed.
        const Viewport now = model.liveViewport();
        // Moving both ends by 3600 seconds keeps the window's length, so the return is a pure
        // shift in time.
        model.setBrowsedViewport(Viewport{now.start + 3600, now.end + 3600});
        canvas.refresh();
        const Instant browsed = canvas.scene().viewport.start;
        const Instant live = now.start;
        ASSERT_EQ(browsed, live + 3600);

        // Has to come before the model returns to now, while the canvas still shows the browsed
        // window that is to slide out.
        canvas.prepareIdleReturn();
        EXPECT_EQ(canvas.returnSlide().phase(),
            reduceMotion ? ReturnToNowSlide::Phase::idle : ReturnToNowSlide::Phase::holding);
        if (!reduceMotion) {
            EXPECT_GT(canvas.returnSlide().distance(), 0) << "a later window leaves to the right";
        }
        model.navigation().returnToCurrentDay();
        // Comes after the model has moved. The scene must show the live window as soon as this
        // call returns, even with motion on, when the slide may still be playing over it.
        canvas.finishIdleReturn();
        EXPECT_EQ(canvas.scene().viewport.start, live);
        // With reduced motion the slide is already idle and this returns without pumping events.
        // Otherwise it waits for the slide to run out.
        ASSERT_TRUE(waitFor([&] { return canvas.returnSlide().phase() == ReturnToNowSlide::Phase::idle; }));
    }
}
