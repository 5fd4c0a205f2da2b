/*
 * Tests the calendar setup row and the loading message at two levels. The first tests paint a view
 * alone over mid grey and compare pixels with expected blends; the later ones run a whole canvas
 * over a model fixture and check its state, accessible elements, presses and hover. Canvas tests
 * arrange the model first, then size the canvas from the widget geometry and call refresh, since
 * the scene they read is the one refresh leaves behind. Window hooks are replaced by counters, so
 * a press shows up as a number instead of an open menu.
 */
#include "TimelineGeometry/CalendarConnectionGeometry.h"
#include "AppModel/WidgetGeometry.h"
#include "TimelineViews/CalendarConnectionView.h"
#include "TimelineViews/CalendarLoadingView.h"
#include "TimelineViews/TimelineAccessible.h"
#include "TimelineViews/TimelineCanvas.h"
#include "TimelineViews/TimelineColor.h"

#include "ImageStatistics.h"
#include "TimelineModelFixture.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QImage>
#include <QPainter>

#include <functional>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// Mid grey leaves room on both sides: light ink raises a channel above 128 and dark ink lowers it,
// so one background serves both appearances.
constexpr int connectionGrey = 128;

// Paints the row in its "connect" state at 320 by 44 with its corner at the origin, so pixel
// coordinates in the tests are also row coordinates.
QImage paintedConnectionRow(Appearance appearance, bool hovered)
{
    QImage image(320, 44, QImage::Format_ARGB32);
    image.fill(QColor(connectionGrey, connectionGrey, connectionGrey));
    QPainter painter(&image);
    CalendarConnectionView{.row = CalendarConnectionRow::make(CalendarSetupState::connect, false, {}),
        .rect = QRectF(0, 0, 320, 44),
        .appearance = appearance,
        .hovered = hovered}
        .paint(painter);
    return image;
}

// Looks at green alone, which is enough for black, white and grey ink over grey. QRect's bottom
// and right are the last pixels inside, hence the inclusive loops. An empty box gives 0, which
// fails a lower bound on brightness.
double brightest(const QImage& image, const QRect& box)
{
    double best = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            best = std::max(best, double(qGreen(image.pixel(x, y))));
    return best;
}

// Starts from 255, so an empty box fails the upper bounds set on dark ink instead of passing
// unnoticed.
double darkest(const QImage& image, const QRect& box)
{
    double least = 255;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            least = std::min(least, double(qGreen(image.pixel(x, y))));
    return least;
}

// Relies on the accessible children standing in the same order as the scene's items: child i is
// taken to speak for item i. The canvas must have been refreshed first, and the result is null
// when no item has the wanted kind.
QAccessibleInterface* accessibleChild(TimelineCanvas& canvas, TimelineScene::ItemKind kind)
{
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&canvas);
    const auto& items = canvas.scene().items;
    for (int i = 0; i < root->childCount(); ++i) {
        if (items[std::size_t(i)].kind == kind)
            return root->child(i);
    }
    return nullptr;
}

} // namespace

TEST(CalendarConnectionView, CapsuleGradientFollowsHover)
{
    // Capsule (236, 8, 76, 28): one row under its top edge, one over its bottom.
    struct Case {
        bool hovered;
        const char16_t* top;
    };
    // The samples sit at the capsule's middle column, 236 + 76 / 2 = 274. It covers rows 8 to 35,
    // so rows 9 and 34 lie one in from either end. Hover changes the top colour while the bottom
    // stays 007AFF.
    for (const Case c : {Case{false, u"3897FF"}, Case{true, u"459FFF"}}) {
        SCOPED_TRACE(c.hovered ? "hovered" : "not hovered");
        const QImage image = paintedConnectionRow(Appearance::lightText, c.hovered);
        EXPECT_TRUE(near(image.pixel(274, 9), Color::fromHex(c.top), 6)) << QColor(image.pixel(274, 9)).name().toStdString();
        EXPECT_TRUE(near(image.pixel(274, 34), Color::fromHex(u"007AFF"), 6))
            << QColor(image.pixel(274, 34)).name().toStdString();
    }
    // Proves the tolerance can tell the two states apart: red is 56 in 3897FF and 69 in 459FFF, 13
    // apart against an allowance of 6.
    EXPECT_FALSE(near(paintedConnectionRow(Appearance::lightText, false).pixel(274, 9), Color::fromHex(u"459FFF"), 6));
}

TEST(CalendarConnectionView, ContentColourFollowsTheAppearance)
{
    // Over mid grey: the icon tile (content at 0.1), the headline's ink and
    // the detail line's ink (0.78, or full under high contrast).
    struct Case {
        Appearance appearance;
        double tile;
        bool lightInk;
        bool detailFull;
    };
    // A sliver of two pixels near the icon tile's left edge, which samples the tile's fill and not
    // the symbol on it.
    const QRect tile(10, 21, 1, 2);
    const QRect headline(44, 9, 150, 10);
    const QRect detail(44, 26, 150, 9);
    // The tile values are blends over 128. White at 0.1 gives 128 + 12.7 = 140.7; black at 0.1 of
    // its own 0.88 opacity is 0.088 and gives about 116.7.
    const Case cases[] = {
        {Appearance::lightText, 128 + 0.1 * 127, true, false},
        {Appearance::highContrast, 128 + 0.1 * 127, true, true},
        {Appearance::darkText, 128 * (1 - 0.088), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rawText(c.appearance).toStdString());
        const QImage image = paintedConnectionRow(c.appearance, false);
        EXPECT_NEAR(boxStatistic(image, tile, [](QRgb p) { return qGreen(p); }).mean, c.tile, 2);
        // Text edges are antialiased, so a mean would depend on the letter shapes. The extreme
        // pixel in the box stands for a fully covered one and so for the ink itself.
        if (c.lightInk) {
            EXPECT_GE(brightest(image, headline), 245);
            // At 0.78 the detail ink should reach 128 + 99 = 227, well short of the 245 asked for
            // under high contrast.
            const double detailInk = brightest(image, detail);
            if (c.detailFull)
                EXPECT_GE(detailInk, 245);
            else
                EXPECT_NEAR(detailInk, 128 + 0.78 * 127, 8);
        } else {
            // Black at 0.88 leaves 0.12 of the grey, about 15, and 8 more are allowed for rounding
            // and partial cover.
            EXPECT_LE(darkest(image, headline), 128 * 0.12 + 8);
            EXPECT_LE(brightest(image, headline), connectionGrey) << "no light shadow or ink under dark text";
        }
    }
}

TEST(CalendarLoadingView, InkIsBlackUnderDarkTextElseWhite)
{
    // The message is searched for over the whole image, so this test pins the ink's colour and not
    // where the text stands.
    for (const Appearance appearance : {Appearance::lightText, Appearance::darkText}) {
        QImage image(320, 44, QImage::Format_ARGB32);
        image.fill(QColor(connectionGrey, connectionGrey, connectionGrey));
        QPainter painter(&image);
        CalendarLoadingView{.rect = QRectF(0, 0, 320, 44), .appearance = appearance}.paint(painter);
        painter.end();
        if (appearance == Appearance::darkText)
            EXPECT_LE(darkest(image, image.rect()), 8);
        else
            EXPECT_GE(brightest(image, image.rect()), 247);
    }
}

TEST(CalendarConnectionView, CanvasSpeaksTheSetupRowAndItsPressResolvesTheSetup)
{
    struct Case {
        const char* name;
        std::function<void(TimelineModel&)> arrange;
        QString label;
        QString hint;
        bool pressable;
        int menus;
        int settings;
    };
    // The three cases differ in what a press leads to: the menu hook, nothing while connecting, or
    // the settings hook when no calendar has a role. The hint of the connecting case stays that of
    // the connect case although the row is disabled.
    const Case cases[] = {
        {"connect: the chooser",
            [](TimelineModel& m) {
                m.source->permissionState = CalendarPermission::notDetermined;
                m.model->calendarConnection().refreshNow();
            },
            "Connect calendar. Your meetings, beside your panel. Connect your calendar to get started.",
            "Choose Google Calendar or Desktop Calendar to connect.", true, 1, 0},
        {"connecting: disabled",
            [](TimelineModel& m) {
                m.source->permissionState = CalendarPermission::notDetermined;
                m.model->calendarState().setConnecting(true);
            },
            "Connect calendar. Your meetings, beside your panel. Waiting for calendar access…",
            "Choose Google Calendar or Desktop Calendar to connect.", false, 0, 0},
        {"no meeting calendar: the settings",
            [](TimelineModel& m) {
                m.model->modifySettings([](Settings& s) { s.roles.clear(); });
                m.model->calendarConnection().refreshNow();
            },
            "Choose calendar. Your meetings, beside your panel. Select a calendar for meetings", "Choose calendars.", true,
            0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case keeps one case's permission, roles and connecting flag from
        // leaking into the next, and the counters start again at 0.
        TimelineModel fixture({TimelineModel::meeting("review", "Review", 30, 60)});
        int menus = 0, settings = 0;
        fixture.model->windowHooks().showCalendarConnectionMenu = [&] { ++menus; };
        fixture.model->windowHooks().openCalendarSettings = [&] { ++settings; };
        c.arrange(fixture);
        TimelineCanvas canvas(*fixture.model);
        canvas.resize(int(fixture.model->widgetGeometry().widgetWidth()), int(fixture.model->widgetGeometry().widgetHeight()));
        canvas.refresh();
        // Checked fatally, since the lookups below make sense only in the setup state.
        ASSERT_EQ(widgetStateName(canvas.scene().state), "setup");
        QAccessibleInterface* row = accessibleChild(canvas, TimelineScene::ItemKind::calendarSetup);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->role(), QAccessible::Button);
        EXPECT_EQ(row->text(QAccessible::Name), c.label);
        EXPECT_EQ(row->text(QAccessible::Description), c.hint);
        EXPECT_EQ(row->state().disabled, !c.pressable);
        // The block's rectangle may have fractional edges; toAlignedRect widens it to whole
        // pixels, and the accessible rectangle must be that one in screen coordinates.
        const QRect local = fixture.model->widgetGeometry().blockLayout().toAlignedRect();
        EXPECT_EQ(row->rect(), QRect(canvas.mapToGlobal(local.topLeft()), local.size()));
        if (c.pressable)
            row->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        else
            EXPECT_EQ(row->actionInterface(), nullptr);
        // The click is sent in the disabled case too, where both counters must still be 0
        // afterwards.
        canvas.activateAt(fixture.model->widgetGeometry().blockLayout().center());
        // A pressable row is set off twice, once through its accessible action and once by the
        // click. For "connect" that makes 2 menus and 0 settings.
        EXPECT_EQ(menus, 2 * c.menus) << "the accessible press and the click";
        EXPECT_EQ(settings, 2 * c.settings);
    }
}

TEST(CalendarLoadingView, CanvasShowsItBeforeTheFirstReadAsOneInertElement)
{
    // The fixture is built with false as its last argument and has had no calendar read, as the
    // check on lastRead at the end confirms.
    TimelineModel fixture({TimelineModel::meeting("review", "Review", 30, 60)}, {}, false);
    // One counter serves both hooks because neither may run, so there is no need to know which
    // did.
    int resolved = 0;
    fixture.model->windowHooks().showCalendarConnectionMenu = [&] { ++resolved; };
    fixture.model->windowHooks().openCalendarSettings = [&] { ++resolved; };
    ASSERT_TRUE(fixture.model->calendarConnection().setupState()) << "a setup state is present, yet loading comes first";
    TimelineCanvas canvas(*fixture.model);
    canvas.resize(int(fixture.model->widgetGeometry().widgetWidth()), int(fixture.model->widgetGeometry().widgetHeight()));
    canvas.refresh();
    ASSERT_EQ(widgetStateName(canvas.scene().state), "firstLoad");
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&canvas);
    // The meeting given to the fixture must not appear as a second child: the loading message
    // stands alone until a read has finished.
    ASSERT_EQ(root->childCount(), 1);
    QAccessibleInterface* loading = root->child(0);
    EXPECT_EQ(loading->text(QAccessible::Name), "Loading your meetings");
    EXPECT_EQ(loading->role(), QAccessible::StaticText);
    EXPECT_EQ(loading->actionInterface(), nullptr);
    // The centre of the canvas is the likeliest place to hit something, and a click there must
    // report that it was not handled.
    EXPECT_FALSE(canvas.activateAt(QPointF(canvas.width() / 2.0, canvas.height() / 2.0)));
    EXPECT_FALSE(fixture.model->calendarState().lastRead()) << "no read started";
    EXPECT_EQ(resolved, 0);
}

TEST(CalendarConnectionView, CanvasHoverOverTheRowBrightensTheCapsule)
{
    TimelineModel fixture({TimelineModel::meeting("review", "Review", 30, 60)});
    fixture.source->permissionState = CalendarPermission::notDetermined;
    AppModel& model = *fixture.model;
    model.calendarState().setConnecting(true); // disabled, yet the pointer is still on it
    TimelineCanvas canvas(model);
    canvas.resize(int(model.widgetGeometry().widgetWidth()), int(model.widgetGeometry().widgetHeight()));
    canvas.refresh();
    // The capsule's place is computed from the same block layout and scale as the widget, so the
    // sampled pixel follows if the layout changes.
    const QRectF capsule
        = CalendarConnectionGeometry{.row = model.widgetGeometry().blockLayout(), .scale = model.widgetGeometry().timelineScale().first}.menuAnchor();
    const QPoint top(int(capsule.center().x()), int(capsule.top()) + 1);
    // Renders afresh at every call, so the same lambda serves before and after the hover. The
    // sampled row is one below the capsule's top, where the two hover colours differ.
    const auto capsuleTop = [&] {
        QImage image(canvas.size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        canvas.render(&image);
        return image.pixel(top);
    };
    EXPECT_TRUE(near(capsuleTop(), Color::fromHex(u"3897FF"), 8)) << QColor(capsuleTop()).name().toStdString();

    // Hovering the middle of the row, not the capsule, must be enough to light the capsule.
    canvas.hoverAt(model.widgetGeometry().blockLayout().center());
    EXPECT_EQ(model.interactionState().hoveredTimelineControl(), QStringLiteral("calendar-setup"));
    canvas.refresh();
    EXPECT_TRUE(near(capsuleTop(), Color::fromHex(u"459FFF"), 8)) << QColor(capsuleTop()).name().toStdString();

    // One pixel left of the canvas counts as having left the row, and the stored control must be
    // cleared, not kept from the last hover.
    canvas.hoverAt(QPointF(-1, model.widgetGeometry().blockLayout().center().y()));
    EXPECT_EQ(model.interactionState().hoveredTimelineControl(), std::nullopt);
}
