/*
 * Checks where the hint beside a too-small meeting block goes, how it is painted, and how a canvas
 * carries it along with context events. The layout tests fill a ShortMeetingHintLayout by hand and
 * compare the rects that hints() returns, without a model or widget. The canvas tests start from a
 * TimelineModel fixture, and there the canvas is sized and refreshed before its scene is read.
 * Layout rects are in plot coordinates; the scene's plotMinX turns them into canvas coordinates.
 */
#include "TimelineViews/ShortMeetingHintLayout.h"
#include "AppModel/WidgetGeometry.h"
#include "TimelineViews/FreeDayTailView.h"
#include "TimelineViews/ShortMeetingHintView.h"
#include "TimelineViews/TimelineCanvas.h"

#include "ImageStatistics.h"
#include "TimelineModelFixture.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QPainter>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// Position and times are independent: x and width go straight into the tile, while the event runs
// from minute 60 to 90, or from 60 to 60 with zeroLength.
RenderedEvent placed(const QString& id, double x, double width, bool zeroLength = false)
{
    Event event = TimelineModel::meeting(id, "Quarterly planning review", 60, zeroLength ? 60 : 90);
    return RenderedEvent{.event = event, .x = x, .width = width};
}

// The layout views `meetings`, which must outlive it.
ShortMeetingHintLayout layoutOf(const std::vector<RenderedEvent>& meetings, MeetingBlockStyle style)
{
    return ShortMeetingHintLayout{.meetings = meetings,
        .metrics = TimelineMetrics{.width = 400, .scale = 1, .compact = true, .hasTimedEvents = true},
        .widgetHeight = 60,
        .style = style,
        .twoLine = false};
}

} // namespace

TEST(ShortMeetingHintLayout, OnlyBlocksTooSmallForTheirTitleGetAHint)
{
    struct Case {
        const char* name;
        MeetingBlockStyle style;
        RenderedEvent meeting;
        bool stacked = false;
        std::optional<double> nowX;
        std::optional<bool> right; // none: no hint
    };
    // The last two rows fix the choice of side. Block 200 to 208 would take its hint on the right,
    // but the now line at 230 is in the way, so it goes left. Block 390 to 398 has 2 points left
    // before the plot ends at 400, and the now line at 380 blocks the other side, so no hint is
    // placed.
    const std::vector<Case> cases{
        {"a zero-length event, alone", MeetingBlockStyle::luminous, placed("r", 200, 0, true), false, {}, true},
        {"a narrow native tile", MeetingBlockStyle::luminous, placed("n", 200, 12), false, {}, true},
        {"a wide native tile shows its own title", MeetingBlockStyle::luminous, placed("w", 100, 150), false, {}, {}},
        {"a narrow layered block", MeetingBlockStyle::smooth, placed("n", 200, 8), false, {}, true},
        {"a wide layered block", MeetingBlockStyle::grain, placed("w", 100, 150), false, {}, {}},
        {"a stacked meeting never", MeetingBlockStyle::luminous, placed("s", 200, 8), true, {}, {}},
        {"the now line right of it: left", MeetingBlockStyle::luminous, placed("n", 200, 8), false, 230.0, false},
        {"off the plot on the right, the now line on the left", MeetingBlockStyle::luminous, placed("n", 390, 8), false, 380.0,
            {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<RenderedEvent> meetings{c.meeting};
        ShortMeetingHintLayout layout = layoutOf(meetings, c.style);
        layout.nowX = c.nowX;
        if (c.stacked)
            layout.stackedEventIDs.insert(c.meeting.id());
        const auto hints = layout.hints();
        ASSERT_EQ(hints.size(), c.right ? 1u : 0u);
        if (!c.right)
            continue;
        EXPECT_EQ(hints[0].id, c.meeting.id());
        EXPECT_EQ(hints[0].right, *c.right);
        // The title has 25 characters, so it is cut to the first 17 plus the ellipsis, 18 in all.
        EXPECT_EQ(hints[0].title, "Quarterly plannin…") << "19 or more characters: 17 and an ellipsis";
        if (c.nowX) {
            // The hint leaves 5 points free on both sides of the now line: for 230 that is the
            // band from 225 to 235. QRectF::intersects does not count a shared edge, so touching
            // is allowed.
            EXPECT_FALSE(hints[0].rect.intersects(QRectF(*c.nowX - 5, 0, 10, 60)));
        }
    }
}

TEST(ShortMeetingHintLayout, TheFrontOfAStackWhoseTitleHasNoRoomBesideItsBadgeGetsAHint)
{
    // Two overlapping meetings, the front one painted last; a running one at
    // the strip's left edge runs from x 0.
    const auto behind = [](double x, double width) {
        RenderedEvent tile = placed("b", x, width);
        tile.stackDepth = 1;
        tile.stackLevels = 1;
        return tile;
    };
    const auto front = [](double x, double width, bool clippedLeft = false) {
        RenderedEvent tile = placed("f", x, width);
        tile.clippedLeft = clippedLeft;
        return tile;
    };
    struct Case {
        const char* name;
        RenderedEvent under;
        RenderedEvent over;
        std::optional<double> hintLeft; // none: no hint
    };
    // The hint starts 2 points inside the right edge it hangs on. In the first row the rear tile
    // runs from 20 to 140, past the front one's end at 40, so the hint starts at 138. In the
    // second the rear tile ends at 230, short of the front one's 240, so it starts at 238. In the
    // fourth the rear tile reaches the plot's end at 400 and the front one starts at 0, which
    // leaves no side free.
    const std::vector<Case> cases{
        {"running at the left edge, beside the whole stack", behind(20, 120), front(0, 40, true), 140 - 2},
        {"beside its own block when that side is free", behind(150, 80), front(200, 40), 240 - 2},
        {"room for its title beside the badge", behind(20, 220), front(0, 150, true), {}},
        {"no room on either side of the stack", behind(20, 380), front(0, 40, true), {}},
        {"the meeting behind never, however narrow", behind(300, 8), front(100, 150), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<RenderedEvent> meetings{c.under, c.over};
        ShortMeetingHintLayout layout = layoutOf(meetings, MeetingBlockStyle::luminous);
        // The stack lists its front event first, the reverse of `meetings`, which is in painting
        // order. Both ids also go into stackedEventIDs, so the hint has to come from the stack
        // entry and not from the rule for lone blocks.
        const std::vector<OverlapStack> stacks{
            OverlapStack{.anchorID = "f", .foregroundID = "f", .events = {*c.over.event, *c.under.event}}};
        layout.stacks = stacks;
        layout.stackedEventIDs = {"f", "b"};
        const auto hints = layout.hints();
        ASSERT_EQ(hints.size(), c.hintLeft ? 1u : 0u);
        if (!c.hintLeft)
            continue;
        EXPECT_EQ(hints[0].id, "f");
        EXPECT_TRUE(hints[0].right);
        EXPECT_DOUBLE_EQ(hints[0].rect.left(), *c.hintLeft);
        EXPECT_EQ(hints[0].title, "Quarterly plannin…");
    }
}

TEST(ShortMeetingHintLayout, UnderAnAllDayBandTheHintMovesDownAndMayUseTheFreeTailsEmptyStart)
{
    // A strip 580 by 38 at scale 1 (21-point blocks): an all-day
    // band, a running meeting at the left edge in front of a stack, and the
    // rest of the day free right after the stack.
    RenderedEvent under = placed("b", 20, 120);
    under.stackDepth = 1;
    under.stackLevels = 1;
    RenderedEvent over = placed("f", 0, 34);
    over.clippedLeft = true;
    const std::vector<RenderedEvent> meetings{under, over};
    ShortMeetingHintLayout layout = layoutOf(meetings, MeetingBlockStyle::luminous);
    layout.metrics = TimelineMetrics{.width = 572, .scale = 1, .compact = true, .fittedHeight = 38.0,
        .blockHeight = 21, .hasBlockers = true, .hasTimedEvents = true};
    layout.widgetHeight = 38;
    const std::vector<OverlapStack> stacks{
        OverlapStack{.anchorID = "f", .foregroundID = "f", .events = {*over.event, *under.event}}};
    layout.stacks = stacks;
    layout.stackedEventIDs = {"f", "b"};
    const QRectF band = layout.metrics.blockerRect({.x = 0, .width = 572});
    layout.blockerRects = {band};
    const DayFreeTail tail{.hasAllDayCommitment = true};
    // The tail starts at 148, 8 points after the stack's right edge at 140, and is 424 wide, up to
    // the plot's end at 572. A hint that starts at 138 therefore reaches into it.
    const QRectF tailRect(140 + 8, layout.metrics.freeTailTop(), 572 - 148, 17);
    // contentRect() is in the view's own coordinates, so it is moved to the tail's corner. With an
    // all-day commitment it holds just the text, centred at 148 + 212 = 360, which leaves the
    // start of the tail empty for the hint.
    const FreeDayTailView drawn{.tail = tail, .width = tailRect.width(), .height = tailRect.height()};
    layout.freeTail = drawn.contentRect().translated(tailRect.topLeft());

    const auto hints = layout.hints();
    ASSERT_EQ(hints.size(), 1u);
    EXPECT_EQ(hints[0].id, "f");
    EXPECT_DOUBLE_EQ(hints[0].rect.left(), 140 - 2) << "beside the whole stack";
    EXPECT_GE(hints[0].rect.top() - 2, band.bottom()) << "clear of the all-day band";
    EXPECT_FALSE(hints[0].rect.intersects(*layout.freeTail)) << "clear of what the tail draws";

    // Over the whole tail, as if all of it were drawn, it finds no room.
    layout.freeTail = tailRect;
    // The hint beside the stack would now overlap the tail from 148 on, and the front tile begins
    // at 0, so the left has no room either.
    EXPECT_TRUE(layout.hints().empty());
}

TEST(ShortMeetingHintLayout, TheHintIsDrawnInItsRectWithTheConnectorTowardTheBlock)
{
    for (const bool right : {true, false}) {
        SCOPED_TRACE(right ? "right" : "left");
        const ShortMeetingHint hint{.id = "n", .title = "Standup", .rect = QRectF(10, 5, 60, 26), .right = right};
        const ShortMeetingHintView view{.hint = hint, .scale = 1, .ink = Qt::white};
        QImage image = clearImage(90, 40);
        QPainter painter(&image);
        // The view paints at hint.rect by itself, while dotRect() and textRect() are relative to
        // that rect's corner; hence the translations below.
        view.paint(painter);
        painter.end();
        // Nothing outside the rect; the dot on the block's side.
        EXPECT_EQ(boxStatistic(image, QRect(0, 0, 9, 40), alpha).mean, 0);
        EXPECT_EQ(boxStatistic(image, QRect(71, 0, 19, 40), alpha).mean, 0);
        const QRect dot = view.dotRect().translated(hint.rect.topLeft()).toAlignedRect();
        EXPECT_GT(boxStatistic(image, dot, alpha).mean, 100);
        // The two sides mirror each other: the text begins 13 points in from the block's side, and
        // for a hint on the left that is 60 - 13 = 47.
        EXPECT_EQ(right ? view.textRect().left() : view.textRect().right(), right ? 13 : 47);
        EXPECT_GT(boxStatistic(image, view.textRect().translated(hint.rect.topLeft()).toAlignedRect(), alpha).mean, 0);
    }
}

TEST(TimelineCanvas, AReminderGetsAHintThatTakesNoClickAndIsNotAnnounced)
{
    TimelineModel fixture({TimelineModel::meeting("r", "Send the report", 60, 60),
        TimelineModel::meeting("m", "Design review", 120, 180)});
    AppModel& model = *fixture.model;
    TimelineCanvas canvas(model);
    canvas.resize(int(model.widgetGeometry().widgetWidth()), int(model.widgetGeometry().widgetHeight()));
    canvas.refresh();
    const TimelineScene& scene = canvas.scene();
    ASSERT_EQ(scene.hints.size(), 1u);
    EXPECT_EQ(scene.hints[0].id, "r");
    const QRectF hint = scene.hints[0].rect.translated(scene.plotMinX, 0);
    // Its text sits clear of the pin; the pointer there finds no item.
    const QRectF text = ShortMeetingHintView{.hint = scene.hints[0], .scale = scene.scale}.textRect().translated(
        hint.topLeft());
    EXPECT_EQ(scene.itemAt(text.center()), nullptr);
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&canvas);
    ASSERT_NE(root, nullptr);
    // One accessible child per scene item and none for the hint, which is kept in scene.hints; an
    // extra child would be announced.
    EXPECT_EQ(root->childCount(), int(scene.items.size()));
    QImage image = clearImage(canvas.width(), canvas.height());
    canvas.render(&image);
    EXPECT_GT(boxStatistic(image, text.toAlignedRect(), alpha).mean, 0);
}

TEST(TimelineCanvas, AContextEventIsDrawnOverTheMeetingsInTheFrameTheLayoutGivesIt)
{
    Event focus = TimelineModel::meeting("ctx", "Focus Time", 50, 130);
    focus.category = Category::context;
    Settings settings;
    settings.rulesEnabled = true;
    TimelineModel fixture({TimelineModel::meeting("m", "Design review", 60, 120), focus}, settings);
    AppModel& model = *fixture.model;
    TimelineCanvas canvas(model);
    canvas.resize(int(model.widgetGeometry().widgetWidth()), int(model.widgetGeometry().widgetHeight()));
    canvas.refresh();
    const TimelineScene& scene = canvas.scene();

    std::optional<std::size_t> meeting, context;
    for (std::size_t i = 0; i < scene.items.size(); ++i) {
        const auto& item = scene.items[i];
        if (item.content && item.content->context)
            context = i;
        else if (item.content)
            meeting = i;
    }
    ASSERT_TRUE(meeting && context);
    EXPECT_GT(*context, *meeting) << "painted after the meetings, so over them";
    const auto& ctx = scene.items[*context];
    EXPECT_TRUE(ctx.spokenLabel().startsWith("Context: Focus Time · "));
    // The layout is requested again with the canvas's plot width and 1 for compact or 2 otherwise.
    // The frames can match only if these arguments agree with what the canvas used.
    const Layout& layout = model.presentation().stackedLayout(scene.plotWidth, model.settings().compact ? 1 : 2).layout;
    const auto frames = scene.metrics.eventFrames(layout.meetings, layout.context);
    ASSERT_TRUE(frames.contains("ctx"));
    EXPECT_EQ(ctx.rect, frames.at("ctx").translated(scene.plotMinX, 0));
    EXPECT_EQ(ctx.content->size, frames.at("ctx").size());
    // itemAt returns a pointer into scene.items, so equal addresses prove that the context item
    // itself is hit, although by time both events are centred on minute 90.
    EXPECT_EQ(scene.itemAt(ctx.rect.center()), &ctx);
}
