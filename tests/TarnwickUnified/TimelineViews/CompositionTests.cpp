/*
 * Tests how the timeline is put together from its layers and states. The first tests drive the
 * layer stack alone with painters that fill rectangles; the others render a whole canvas over a
 * model fixture and count the pixels that differ from a reference, either an earlier render or the
 * bare glass. Each canvas test follows the same path: change the model, refresh so that the scene
 * catches up, then render. A change without a refresh would leave the old scene to be compared.
 */
#include "TimelineGeometry/DayOverview.h"
#include "AppModel/WidgetGeometry.h"
#include "TimelineGeometry/DayOverviewGeometry.h"
#include "TimelineViews/CalendarLoadingView.h"
#include "TimelineViews/TimelineCanvas.h"
#include "TimelineViews/TimelineLayerStack.h"
#include "TimelineViews/WidgetGlassBackground.h"

#include "ImageStatistics.h"
#include "TimelineModelFixture.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <algorithm>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// Leaving out DrawWindowBackground, which QWidget::render includes by default, keeps the image
// clear where the canvas paints nothing. The hidden state's zero alpha rests on that.
QImage render(TimelineCanvas& canvas)
{
    QImage image = clearImage(canvas.width(), canvas.height());
    canvas.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image.convertToFormat(QImage::Format_ARGB32);
}

// One meeting already under way and one an hour ahead; the numbers are start and end in minutes.
std::vector<Event> today()
{
    return {TimelineModel::meeting("standup", "Standup", -10, 20), TimelineModel::meeting("review", "Design review", 60, 120)};
}

// A canvas over the fixture, sized as the widget.
struct Canvas {
    // Sizes the canvas before the first refresh, so the scene is built for the widget's real size
    // and tests can read it straight away.
    explicit Canvas(std::vector<Event> events, Settings settings = {})
        : fixture(std::move(events), std::move(settings))
        , canvas(*fixture.model)
    {
        canvas.resize(int(fixture.model->widgetGeometry().widgetWidth()), int(fixture.model->widgetGeometry().widgetHeight()));
        canvas.refresh();
    }
    AppModel& model() { return *fixture.model; }

    // The fixture is declared before the canvas because the canvas is built on its model. Members
    // are destroyed in reverse, so the model also outlives the canvas; swapping the two would
    // break both.
    TimelineModel fixture;
    TimelineCanvas canvas;
};

// Counts the pixels where two renders differ by more than a rounding.
int differingPixels(const QImage& a, const QImage& b, const QRect& box)
{
    // The box is walked to its last row and column inclusive and must lie within both images.
    int count = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            if (!near(a.pixel(x, y), QColor::fromRgba(b.pixel(x, y)), 4))
                ++count;
        }
    return count;
}

} // namespace

TEST(TimelineLayerStack, PaintsTheFourteenLayersBackToFrontInOneOrder)
{
    TimelineLayerStack stack;
    std::vector<TimelineLayer> painted;
    QImage image = clearImage(10, 10);
    int hue = 0;
    // Set front to back, so the order painted cannot come from the order set.
    for (auto it = timelineLayerOrder.rbegin(); it != timelineLayerOrder.rend(); ++it) {
        const TimelineLayer layer = *it;
        // The hue grows by 20 with each layer set, so the colour tells which painter ran last. The
        // first one set gets hue 20 and the fourteenth 280, with no repeats.
        const QColor color = QColor::fromHsv(hue += 20, 255, 255);
        stack.set(layer, [&painted, layer, color](QPainter& p, const TimelineScene&) {
            painted.push_back(layer);
            p.fillRect(QRectF(0, 0, 10, 10), color);
        });
    }
    QPainter painter(&image);
    stack.paint(painter, TimelineScene{});
    painter.end();

    // Fatal, because the loop below indexes the order list by the painted positions.
    ASSERT_EQ(painted.size(), timelineLayerOrder.size());
    for (std::size_t i = 0; i < painted.size(); ++i)
        EXPECT_EQ(timelineLayerName(painted[i]), timelineLayerName(timelineLayerOrder[i])) << i;
    EXPECT_EQ(timelineLayerName(painted.front()), "timeRuler");
    EXPECT_EQ(timelineLayerName(painted.back()), "movingOutline");
    // The moving outline, set first, is what shows.
    EXPECT_EQ(image.pixelColor(5, 5).rgb(), QColor::fromHsv(20, 255, 255).rgb());

    // Setting an empty painter is how a layer is removed; the next paint must skip it and still
    // run the other thirteen.
    stack.set(TimelineLayer::footer, {});
    EXPECT_FALSE(stack.has(TimelineLayer::footer));
    painted.clear();
    image.fill(Qt::transparent);
    QPainter again(&image);
    stack.paint(again, TimelineScene{});
    EXPECT_EQ(painted.size(), timelineLayerOrder.size() - 1) << "a layer without a painter is left out";
}

TEST(TimelineLayerStack, ADayZoomDrawsThePlotIntoTheZoomFrame)
{
    TimelineScene scene;
    scene.width = 120;
    scene.height = 40;
    // The plot starts 20 in from the left, so a painter that ignored the plot's origin or a zoom
    // that scaled the whole scene would show up in the samples.
    scene.plotMinX = 20;
    scene.plotWidth = 100;
    TimelineLayerStack stack;
    stack.set(TimelineLayer::meetings, [](QPainter& p, const TimelineScene& s) {
        p.fillRect(QRectF(s.plotMinX, 0, s.plotWidth, s.height), Qt::red);
    });
    const auto draw = [&](std::optional<QRectF> zoom) {
        QImage image = clearImage(120, 40);
        QPainter painter(&image);
        stack.paint(painter, scene, zoom);
        painter.end();
        return image;
    };

    const QImage plain = draw(std::nullopt);
    EXPECT_EQ(qAlpha(plain.pixel(10, 20)), 0) << "left of the plot";
    EXPECT_EQ(plain.pixelColor(21, 1), QColor(Qt::red));

    // Half the plot's width and height, anchored at (40, 10).
    const QImage zoomed = draw(QRectF(40, 10, 50, 20));
    // The plot's 100 by 40 is mapped to 50 by 20, so its left edge moves from 20 to 40 and its
    // right from 120 to 90. The two samples lie just inside opposite corners of that frame.
    EXPECT_EQ(zoomed.pixelColor(41, 11), QColor(Qt::red));
    EXPECT_EQ(zoomed.pixelColor(88, 28), QColor(Qt::red));
    // Four points sit just outside the frame's sides. The fifth, (21, 1), was red without the zoom
    // and must now be clear, which shows the plot is moved and not drawn twice.
    for (const QPoint outside : {QPoint(39, 20), QPoint(91, 20), QPoint(60, 9), QPoint(60, 31), QPoint(21, 1)})
        EXPECT_EQ(qAlpha(zoomed.pixel(outside)), 0) << outside.x() << "," << outside.y();
}

TEST(TimelineComposition, EachWidgetStateDrawsItsOwnContent)
{
    struct Case {
        const char* name;
        std::vector<Event> events;
        std::function<void(AppModel&)> arrange;
        WidgetState expected;
    };
    // Each case reaches its state by events or by one change to the model. The empty preview looks
    // 15 hours past the start, at a day that holds neither of today's meetings; the overview has
    // no meeting until 24 hours ahead.
    const std::vector<Case> cases{
        {"timeline", today(), [](AppModel&) {}, WidgetState::timeline},
        {"next days overview", {TimelineModel::meeting("later", "Tomorrow's", 24 * 60, 25 * 60)}, [](AppModel&) {},
            WidgetState::nextDaysOverview},
        {"empty preview", today(), [](AppModel& m) { m.setPreviewDay(TimelineModel::start + 15 * 3600); },
            WidgetState::emptyPreview},
        {"setup",
            today(),
            [](AppModel& m) {
                m.modifySettings([](Settings& s) { s.roles.clear(); });
                m.calendarConnection().refreshNow();
            },
            WidgetState::setup},
        {"hidden", today(), [](AppModel& m) { m.setVisible(false); }, WidgetState::hidden},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas fixture(c.events);
        c.arrange(fixture.model());
        fixture.canvas.refresh();
        ASSERT_EQ(widgetStateName(fixture.canvas.scene().state), widgetStateName(c.expected));
        const QImage image = render(fixture.canvas);
        const QRect all = image.rect();
        // A hidden widget has no glass either, so it is checked for zero alpha and skips the
        // comparison.
        if (c.expected == WidgetState::hidden) {
            EXPECT_EQ(boxStatistic(image, all, alpha).mean, 0) << "a hidden widget is clear";
            continue;
        }
        // Everything else draws on the glass: compare with the glass alone.
        QImage glass = clearImage(image.width(), image.height());
        QPainter painter(&glass);
        const Settings& settings = fixture.model().settings();
        // The reference glass takes its style, appearance and scale from the same model and scene.
        // With any of them different, the backgrounds would differ and the count would say nothing
        // about the content.
        WidgetGlassBackground{.style = settings.widgetBackground,
            .appearance = settings.appearance,
            .scale = fixture.canvas.scene().scale}
            .paint(painter, QRectF(all));
        painter.end();
        EXPECT_GT(differingPixels(image, glass.convertToFormat(QImage::Format_ARGB32), all), 40);
    }
}

TEST(TimelineComposition, WhileMovingADashedOutlineRunsAroundThePlotOnly)
{
    Canvas fixture(today());
    const QImage still = render(fixture.canvas);
    fixture.model().setMoving(true);
    fixture.canvas.refresh();
    const QImage moving = render(fixture.canvas);
    const TimelineScene& scene = fixture.canvas.scene();
    const int left = int(scene.plotMinX);
    const int right = int(scene.plotMinX + scene.plotWidth) - 1;
    // Three pixels are trimmed from every side so that the outline itself stays out of the box
    // that must not change.
    const QRect inside = QRect(left + 3, 3, right - left - 6, int(scene.height) - 6);
    EXPECT_EQ(differingPixels(still, moving, inside), 0) << "the outline covers nothing inside";
    // The top edge alternates 4 drawn and 4 blank points.
    int drawn = 0;
    int blank = 0;
    // A pixel that stayed as it was counts as blank, any other as drawn, so the dashes are found
    // by comparison without knowing their colour.
    for (int x = left + 1; x < right; ++x)
        (near(still.pixel(x, 0), QColor::fromRgba(moving.pixel(x, 0)), 4) ? blank : drawn)++;
    // Equal dashes and gaps should give about half each; asking for a third leaves room for soft
    // dash ends and for a cut dash at either end.
    EXPECT_GT(drawn, (right - left) / 3);
    EXPECT_GT(blank, (right - left) / 3);
}

TEST(TimelineComposition, AZoomingDayTakesNoClicks)
{
    Canvas fixture(today());
    // The point is fixed before the zoom starts. The second click at the same point shows that the
    // refusal came from the zoom and not from an empty spot.
    const QPointF on = fixture.canvas.scene().items.front().rect.center();
    fixture.model().interactionState().setDayZoomActive(true);
    EXPECT_FALSE(fixture.canvas.activateAt(on));
    fixture.model().interactionState().setDayZoomActive(false);
    EXPECT_TRUE(fixture.canvas.activateAt(on));
}

TEST(TimelineComposition, APreviewedDayShowsItsHeaderBesideThePlot)
{
    // The second meeting lies 25 to 26 hours after the start, on the previewed day. Without it the
    // preview would be empty and the state would not be "timeline".
    Canvas fixture({TimelineModel::meeting("standup", "Standup", -10, 20),
        TimelineModel::meeting("tomorrow", "Tomorrow's review", 24 * 60 + 60, 24 * 60 + 120)});
    AppModel& model = fixture.model();
    model.setPreviewDay(TimelineModel::start + 15 * 3600);
    fixture.canvas.refresh();
    ASSERT_EQ(widgetStateName(fixture.canvas.scene().state), "timeline");
    const QImage previewed = render(fixture.canvas);
    const DayOverviewGeometry geometry(fixture.canvas.width(), fixture.canvas.height(), fixture.canvas.scene().scale,
        DayOverview::previewDayCount(model.currentDate(), model.timeZone()));
    // Aligning to whole pixels can push the rectangle over the image's edge, and reading pixels
    // there would be invalid, so it is cut to the image.
    const QRect back = geometry.backRect().toAlignedRect().intersected(previewed.rect());
    ASSERT_FALSE(back.isEmpty());

    // The back button's ink over the glass alone, left of the plot.
    ASSERT_LE(back.right(), fixture.canvas.scene().plotMinX);
    // The bare glass serves as reference because the region left of the plot should hold nothing
    // but the button.
    QImage glass = clearImage(previewed.width(), previewed.height());
    QPainter painter(&glass);
    WidgetGlassBackground{.style = model.settings().widgetBackground,
        .appearance = model.settings().appearance,
        .scale = fixture.canvas.scene().scale}
        .paint(painter, QRectF(previewed.rect()));
    painter.end();
    // The threshold grows with the button: a tenth of its pixels must differ from the glass,
    // enough to show ink without depending on the symbol's exact shape.
    EXPECT_GT(differingPixels(previewed, glass.convertToFormat(QImage::Format_ARGB32), back),
        back.width() * back.height() / 10);

    // Half way through the zoom that opens the day, the header is half drawn.
    model.interactionState().setDayZoomActive(true);
    // The progress is set by hand, so the frame is always the same and no animation has to run.
    model.interactionState().setDayZoomProgress(0.5);
    fixture.canvas.refresh();
    const QImage zooming = render(fixture.canvas);
    // Compares mean alpha over the button's box: a header drawn at part strength adds less cover
    // than the finished one.
    EXPECT_LT(boxStatistic(zooming, back, alpha).mean, boxStatistic(previewed, back, alpha).mean);
}

TEST(TimelineComposition, AReadOverLastKnownMeetingsShowsTheLoadingMessageOverTheDimmedTimeline)
{
    Canvas fixture(today());
    AppModel& model = fixture.model();
    const QImage settled = render(fixture.canvas);
    EXPECT_FALSE(fixture.canvas.scene().reloading);
    // A new source's first read that already brought meetings in.
    model.refreshPipeline().setInitialLoad(true);
    model.calendarState().setIsRefreshing(true);
    ASSERT_TRUE(model.calendarState().lastRead());
    ASSERT_TRUE(model.calendarConnection().loadPending());
    fixture.canvas.refresh();
    const TimelineScene& scene = fixture.canvas.scene();
    ASSERT_EQ(widgetStateName(scene.state), "timeline");
    EXPECT_TRUE(scene.reloading);
    const auto loading = std::find_if(scene.items.begin(), scene.items.end(),
        [](const TimelineScene::Item& i) { return i.kind == TimelineScene::ItemKind::calendarLoading; });
    // Fatal, since the iterator is dereferenced next and the end iterator must not be.
    ASSERT_NE(loading, scene.items.end());
    EXPECT_EQ(loading->label, CalendarLoadingView::accessibleLabel());
    // The meetings stay where they were, and still take clicks.
    const auto meeting = std::find_if(scene.items.begin(), scene.items.end(),
        [](const TimelineScene::Item& i) { return i.kind == TimelineScene::ItemKind::meeting; });
    ASSERT_NE(meeting, scene.items.end());
    // The loading item joins the scene without taking over the hit test: the centre of the meeting
    // must still resolve to the meeting.
    EXPECT_EQ(scene.itemAt(meeting->rect.center())->kind, TimelineScene::ItemKind::meeting);

    // The dimmed strip with the message over its centre.
    const QImage reloading = render(fixture.canvas);
    // A 120 by 16 box around the image's centre, where the message stands. Both the dimming and
    // the text can add to the count of changed pixels.
    const QRect centre(reloading.width() / 2 - 60, reloading.height() / 2 - 8, 120, 16);
    EXPECT_GT(differingPixels(reloading, settled, centre), 40);
}
