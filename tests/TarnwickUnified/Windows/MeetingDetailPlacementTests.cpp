/*
 * Checks the geometry that places a meeting's detail panel, and the rectangle a popover points at.
 * The panel's width and height are limited first, its frame is then worked out from a meeting
 * block, a widget and a work area, and a separate lookup picks the display. The tests pass plain
 * rectangles in and compare exact ones coming out, so each expected value is a sum that can be
 * redone by hand. The last test builds a small scene and looks up selected ids in it, down to the
 * corner used when nothing matches.
 */
#include "Windows/MeetingDetailPlacement.h"

#include "TimelineViews/TimelineScene.h"

#include "TestSupport/WindowTests.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using tarnwick::testing::display;

namespace {

// 1280 × 800 with a 100 px bottom panel; the widget sits on that panel.
const QRect work(0, 0, 1280, 700);
const QRect widgetOnPanel(884, 641, 380, 51);

} // namespace

TEST(DetailPlacement, WidthFollowsTheSettingWithin420To720AndTheWorkArea)
{
    struct Case {
        int visibleWidth;
        double setting;
        int expected;
    };
    // The setting is held to its range before the work area less 16 is applied, so a narrow area
    // beats the minimum of 420: 400 − 16 = 384. A width of 10 would come to −6, and the result is
    // held at 1.
    const std::vector<Case> cases{
        {1280, 480, 480}, {1280, 900, 720}, {1280, 300, 420}, {400, 480, 384}, {10, 480, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.visibleWidth << " wide, setting " << c.setting);
        EXPECT_EQ(DetailPlacement::width(QRect(0, 0, c.visibleWidth, 700), c.setting), c.expected);
    }
    EXPECT_EQ(DetailPlacement::fittingHeight(work, 90), 180) << "at least 180";
    EXPECT_EQ(DetailPlacement::fittingHeight(work, 2000), 684) << "at most the work area less 16";
}

TEST(DetailPlacement, ThePanelStandsAboveTheWidgetOverTheMeetingOrBelowWithoutRoom)
{
    struct Case {
        const char* name;
        QRect anchor;
        QRect widget;
        QRect visible;
        int width;
        int height;
        QRect expected;
    };
    const QRect topWidget(884, 30, 380, 51);
    const QRect topWork(0, 24, 1280, 676);
    // The first block's centre is 900 + 50 = 950, so x is 950 − 240 = 710. A centre of 1250 would
    // give 1010, past the limit of 792; a centre of 10 would give −230, so x becomes 8. Room above
    // is tried first: for topWidget 30 − 2 − 300 = −272 lies over the work area's top at 24, so
    // the panel goes below, at 83.
    const std::vector<Case> cases{
        {"centred over the block, 2 above the widget", QRect(900, 650, 100, 30), widgetOnPanel, work, 480, 300,
            QRect(710, 641 - 2 - 300, 480, 300)},
        {"a block at the right edge keeps 8 inside", QRect(1240, 650, 20, 30), widgetOnPanel, work, 480, 300,
            QRect(1280 - 8 - 480, 339, 480, 300)},
        {"a block at the left edge keeps 8 inside", QRect(0, 650, 20, 30), widgetOnPanel, work, 480, 300,
            QRect(8, 339, 480, 300)},
        {"no room above a widget at the top: 2 below it", QRect(900, 40, 100, 30), topWidget, topWork, 480, 300,
            QRect(710, 30 + 51 + 2, 480, 300)},
        {"below, but never past 8 above the work area's bottom", QRect(900, 40, 100, 30), QRect(884, 300, 380, 51),
            QRect(0, 0, 1280, 700), 480, 600, QRect(710, 700 - 8 - 600, 480, 600)},
        {"a narrow work area: the left margin wins", QRect(100, 650, 50, 30), QRect(0, 641, 400, 51),
            QRect(0, 0, 400, 700), 384, 300, QRect(8, 339, 384, 300)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DetailPlacement::frame(c.anchor, c.widget, c.visible, c.width, c.height, std::nullopt), c.expected);
    }
}

TEST(DetailPlacement, AStillWidgetKeepsThePanelsBottomLeftCornerAndAMovedOneRecentresIt)
{
    const QRect anchor(900, 650, 100, 30);
    const QRect first = DetailPlacement::frame(anchor, widgetOnPanel, work, 480, 300, std::nullopt);
    // The corner uses y + height = 639, one more than QRect::bottom() returns, so a new height can
    // be subtracted directly. The widget is stored beside it because the corner holds only while
    // the same widget rectangle is passed in.
    const DetailPlacement::StableOrigin stable{.bottomLeft = QPoint(first.x(), first.y() + first.height()),
        .widget = widgetOnPanel};

    // A guest list opening grows the panel upward.
    const QRect grown = DetailPlacement::frame(anchor, widgetOnPanel, work, 480, 500, stable);
    // 639 − 500 puts the top at 139; x and the bottom edge stay.
    EXPECT_EQ(grown, QRect(first.x(), first.y() + first.height() - 500, 480, 500));

    // Taller than the work area: cut to it and moved inside.
    const QRect cut = DetailPlacement::frame(anchor, widgetOnPanel, work, 480, 900, stable);
    // 639 − 700 would put the top at −61, so y becomes 0 and here the bottom edge does move.
    EXPECT_EQ(cut, QRect(first.x(), 0, 480, 700));

    // The widget moved: centred over the block again.
    const QRect moved = widgetOnPanel.translated(-300, -200);
    // The moved block's centre is 650, so x is 650 − 240 = 410; the stored corner would have kept
    // it at 710.
    EXPECT_EQ(DetailPlacement::frame(anchor.translated(-300, -200), moved, work, 480, 300, stable),
        QRect(410, 441 - 2 - 300, 480, 300));
}

TEST(DetailPlacement, TheDisplayShowingMostOfTheMeetingTakesThePanel)
{
    const std::vector<DisplayArea> displays{
        display("A", QRect(0, 0, 1280, 800), QRect(0, 0, 1280, 700)),
        display("B", QRect(1280, 0, 1920, 1080), QRect(1280, 0, 1920, 1040)),
    };
    // 280 of the widget's 380 px lie on A and 100 on B.
    const QRect widget(1000, 641, 380, 51);
    EXPECT_EQ(DetailPlacement::displayFor(QRect(1200, 650, 200, 30), widget, displays, 0), 1u) << "120 of 200 on B";
    // 100 px lie on each side of x = 1280. The fallback is 1 here, so a tie settled by the
    // fallback would fail.
    EXPECT_EQ(DetailPlacement::displayFor(QRect(1180, 650, 200, 30), widget, displays, 1), 0u) << "a tie: the earlier";
    EXPECT_EQ(DetailPlacement::displayFor(QRect(-500, -500, 10, 10), widget, displays, 0), 0u)
        << "off every display: the widget's";
    EXPECT_EQ(DetailPlacement::displayFor(QRect(-500, -500, 10, 10), QRect(-900, 0, 10, 10), displays, 1), 1u)
        << "then the fallback";
    EXPECT_FALSE(DetailPlacement::displayFor(QRect(0, 0, 10, 10), widget, {}, 0));
}

TEST(PopoverAnchor, TheSelectedBlockThenOtherRegionsThenTheBannerThenTheFooterCorner)
{
    using Kind = TimelineScene::ItemKind;
    TimelineScene scene;
    scene.plotMinX = 40;
    scene.metrics.width = 300;
    const auto item = [](Kind kind, QRectF rect, QStringList ids) {
        TimelineScene::Item made;
        made.kind = kind;
        made.rect = rect;
        made.ids = std::move(ids);
        return made;
    };
    // Id "b" is in three items and its meeting block comes last, so taking the first match would
    // return the blocker at (40, 0) instead.
    scene.items = {item(Kind::blocker, QRectF(40, 0, 300, 8), {"holiday", "b"}),
        item(Kind::meeting, QRectF(60, 10, 50, 30), {"a"}),
        item(Kind::overlapBadge, QRectF(100, 12, 12, 12), {"b", "c"}),
        item(Kind::meeting, QRectF(120, 10, 50, 30), {"b"})};

    EXPECT_EQ(PopoverAnchor::rect(scene, {"b"}), QRectF(120, 10, 50, 30)) << "the block before the badge";
    EXPECT_EQ(PopoverAnchor::rect(scene, {"c"}), QRectF(100, 12, 12, 12)) << "a meeting behind a badge";
    EXPECT_EQ(PopoverAnchor::rect(scene, {"holiday"}), QRectF(40, 0, 300, 8));
    EXPECT_EQ(PopoverAnchor::rect(scene, {"x", "a"}), QRectF(60, 10, 50, 30)) << "any selected id";
    const QRectF corner = PopoverAnchor::rect(scene, {});
    EXPECT_EQ(corner, PopoverAnchor::rect(scene, {"gone"}));
    EXPECT_EQ(corner.x(), 40 + 300 - 20) << "the plot's trailing 20 px, shifted by its leading edge";
}
