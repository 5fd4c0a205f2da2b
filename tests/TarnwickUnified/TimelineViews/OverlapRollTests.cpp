/*
 * Checks the roll that plays when another meeting of an overlap stack comes to the front, in three
 * layers. The barrel roll turns an amount into a transform and an opacity, the stack roll turns
 * elapsed time into progress for each stack, and the canvas starts a roll whichever way the stack
 * is rotated. The last two run on a clock in milliseconds that the tests move by hand, so progress
 * is exact and nothing depends on the speed of the machine.
 */
#include "TimelineViews/OverlapBarrelRoll.h"
#include "AppModel/WidgetGeometry.h"
#include "AppModel/TimelineNavigation.h"
#include "TimelineViews/OverlapStackRoll.h"
#include "TimelineViews/TimelineCanvas.h"

#include "ImageStatistics.h"
#include "TimelineModelFixture.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

TimelineEventContent front(const QString& id)
{
    TimelineEventContent content;
    content.event = TimelineModel::meeting(id, id, 30, 150);
    content.size = QSizeF(120, 30);
    content.displayedTitle = id;
    return content;
}

// A clock the test moves by hand.
struct ManualClock {
    qint64 ms = 1000;
    // The function reads ms through this object, so adding to ms moves the roll's time at once.
    OverlapStackRoll::Clock clock() { return [this] { return ms; }; }
};

// Three meetings at once: one stack on the compact widget's lane.
std::vector<Event> threeAtOnce()
{
    return {TimelineModel::meeting("a", "Alpha", 30, 150), TimelineModel::meeting("b", "Beta", 40, 140),
        TimelineModel::meeting("c", "Gamma", 45, 130)};
}

// Finds the first item whose content carries a stack, or null if there is none. The pointer leads
// into the scene's own items, so look it up again after a rotation or refresh.
const TimelineScene::Item* frontBlock(const TimelineScene& scene)
{
    for (const auto& item : scene.items) {
        if (item.content && item.content->stack)
            return &item;
    }
    return nullptr;
}

} // namespace

// An amount of 0 is the block at rest and 1 is fully turned away. The incoming block comes from
// above its place and the outgoing one sinks below it, so at half way their centres lie at y 7 and
// 17.5 instead of 15.
TEST(OverlapBarrelRoll, RestsAsTheIdentityAndRollsAboutTheCentre)
{
    const QSizeF size(120, 30);
    const QPointF centre(60, 15);
    EXPECT_TRUE(OverlapBarrelRoll{}.transform(size).isIdentity());
    EXPECT_EQ(OverlapBarrelRoll{}.opacity(), 1);
    EXPECT_EQ((OverlapBarrelRoll{.amount = 1, .incoming = true}.opacity()), 0);

    struct Case {
        const char* name;
        OverlapBarrelRoll roll;
        double centreShift;
    };
    const std::vector<Case> cases{
        {"incoming, half way", {.amount = 0.5, .incoming = true}, -8},
        {"outgoing, half way", {.amount = 0.5, .incoming = false}, 2.5},
        {"outgoing, all the way", {.amount = 1, .incoming = false}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QTransform t = c.roll.transform(size);
        const QPointF moved = t.map(centre);
        EXPECT_NEAR(moved.x(), 60, 1e-9);
        EXPECT_NEAR(moved.y(), 15 + c.centreShift, 1e-9);
        // Lower than at rest: squashed and turned away.
        const double height = t.map(QPointF(60, 30)).y() - t.map(QPointF(60, 0)).y();
        // The vertical scale alone would give exactly this height; the turn has to shorten it
        // further, yet not so far that the block flips.
        EXPECT_LT(height, 30 * c.roll.verticalScale());
        EXPECT_GT(height, 0);
        // Seen in perspective, the near edge is wider than the far one.
        const double top = t.map(QPointF(120, 0)).x() - t.map(QPointF(0, 0)).x();
        const double bottom = t.map(QPointF(120, 30)).x() - t.map(QPointF(0, 30)).x();
        EXPECT_GT(std::abs(top - bottom), 0.1);
    }
}

TEST(OverlapStackRoll, RollsFor320MsThenComesToRestAndStopsItsTimer)
{
    ManualClock time;
    OverlapStackRoll roll(nullptr, time.clock());
    int repaints = 0;
    QObject::connect(&roll, &OverlapStackRoll::advanced, [&] { ++repaints; });
    EXPECT_FALSE(roll.ticking()) << "no timer while nothing rolls";

    // The arguments are the stack, the block going out with its place, the block coming in, and
    // whether motion is reduced.
    roll.rotate("s", front("a"), QRectF(10, 10, 120, 30), "b", false);
    EXPECT_TRUE(roll.ticking());
    auto frame = roll.frame("s");
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->incomingID, "b");
    EXPECT_EQ(frame->outgoing.event->id, "a");
    EXPECT_EQ(frame->progress, 0);
    // At progress 0 the incoming block is still fully turned away, so its amount runs down from 1
    // as progress goes up.
    EXPECT_EQ(frame->incomingRoll().amount, 1);

    time.ms += 160;
    frame = roll.frame("s");
    ASSERT_TRUE(frame);
    EXPECT_NEAR(frame->progress, 0.5, 0.01) << "ease in and out is symmetric";
    time.ms += 40;
    EXPECT_GT(roll.frame("s")->progress, 0.5);
    roll.tick();
    EXPECT_TRUE(roll.ticking());

    time.ms += 120;
    // 160 + 40 + 120 makes 320 ms. The frame is gone by the clock alone, before any tick; the tick
    // that follows drops the finished roll and stops the timer.
    EXPECT_FALSE(roll.frame("s")) << "at rest after 320 ms";
    roll.tick();
    EXPECT_FALSE(roll.rolling());
    EXPECT_FALSE(roll.ticking());
    // No event loop runs in this test, so the timer itself never fires. The rotation and the two
    // ticks made by hand account for the three signals.
    EXPECT_GE(repaints, 3);
}

// Rolls are kept per stack but share one timer. After 200 + 120 ms the other stack is done while
// s, restarted at 200, is only 120 ms in, so the timer must go on until s has had its own 320 ms.
TEST(OverlapStackRoll, ASecondRotationMidRollStartsOverFromTheBlockComingIn)
{
    ManualClock time;
    OverlapStackRoll roll(nullptr, time.clock());
    roll.rotate("s", front("a"), QRectF(0, 0, 120, 30), "b", false);
    roll.rotate("other", front("x"), QRectF(200, 0, 120, 30), "y", false);
    time.ms += 200;
    roll.rotate("s", front("b"), QRectF(0, 0, 120, 30), "c", false);
    const auto frame = roll.frame("s");
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->outgoing.event->id, "b");
    EXPECT_EQ(frame->incomingID, "c");
    EXPECT_EQ(frame->progress, 0);

    // The other stack keeps its own time: it rests first.
    time.ms += 120;
    EXPECT_FALSE(roll.frame("other"));
    ASSERT_TRUE(roll.frame("s"));
    roll.tick();
    EXPECT_TRUE(roll.ticking());
    time.ms += 200;
    EXPECT_FALSE(roll.frame("s"));
    roll.tick();
    EXPECT_FALSE(roll.ticking());
}

TEST(OverlapStackRoll, UnderReduceMotionTheNewFrontShowsAtOnce)
{
    ManualClock time;
    OverlapStackRoll roll(nullptr, time.clock());
    roll.rotate("s", front("a"), QRectF(0, 0, 120, 30), "b", true);
    EXPECT_FALSE(roll.frame("s"));
    EXPECT_FALSE(roll.ticking());

    // Switched on mid-roll, the roll is cut short.
    roll.rotate("s", front("a"), QRectF(0, 0, 120, 30), "b", false);
    time.ms += 50;
    // The flag does more than skip the new roll: it also ends the one already running for this
    // stack.
    roll.rotate("s", front("b"), QRectF(0, 0, 120, 30), "c", true);
    EXPECT_FALSE(roll.frame("s"));
    EXPECT_FALSE(roll.ticking());
}

TEST(OverlapStackRoll, EveryWayOfRotatingAStackRollsIt)
{
    TimelineModel fixture(threeAtOnce());
    AppModel& model = *fixture.model;
    TimelineCanvas canvas(model);
    // Held still, so a slow run cannot let a roll end before it is looked at.
    ManualClock time;
    canvas.overlapRoll().setClock(time.clock());
    canvas.resize(int(model.widgetGeometry().widgetWidth()), int(model.widgetGeometry().widgetHeight()));
    canvas.refresh();
    const TimelineScene::Item* block = frontBlock(canvas.scene());
    ASSERT_NE(block, nullptr);
    const QString stackID = block->content->stack->id;
    EXPECT_FALSE(canvas.overlapRoll().rolling());

    // Checks that a roll runs from the given block to the one now in front. The caller has to note
    // the previous id before it rotates, because the scene is rebuilt with the new front.
    const auto expectRolledFrom = [&](const QString& previous) {
        const TimelineScene::Item* now = frontBlock(canvas.scene());
        ASSERT_NE(now, nullptr);
        const auto frame = canvas.overlapRoll().frame(stackID);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->outgoing.event->id, previous);
        EXPECT_EQ(frame->incomingID, now->content->event->id);
        EXPECT_NE(now->content->event->id, previous);
        EXPECT_TRUE(canvas.overlapRoll().ticking());
        // Painted mid-roll, both blocks in the stack's place.
        time.ms += OverlapStackRoll::durationMs / 2;
        QImage image = clearImage(canvas.width(), canvas.height());
        canvas.render(&image);
        EXPECT_GT(boxStatistic(image, now->rect.toAlignedRect(), alpha).mean, 0);
    };

    // The badge.
    QString previous = block->content->event->id;
    const TimelineScene::Item* badge = nullptr;
    for (const auto& item : canvas.scene().items) {
        if (item.kind == TimelineScene::ItemKind::overlapBadge)
            badge = &item;
    }
    ASSERT_NE(badge, nullptr);
    EXPECT_TRUE(canvas.activateAt(badge->rect.center()));
    expectRolledFrom(previous);

    // A screen reader's action on the front block.
    previous = frontBlock(canvas.scene())->content->event->id;
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&canvas);
    ASSERT_NE(root, nullptr);
    QAccessibleInterface* spoken = nullptr;
    // The front block is found by the action it offers, not by its position among the children.
    for (int i = 0; i < root->childCount(); ++i) {
        QAccessibleActionInterface* actions = root->child(i)->actionInterface();
        if (actions && actions->actionNames().contains("Show next overlapping meeting"))
            spoken = root->child(i);
    }
    ASSERT_NE(spoken, nullptr);
    // Three meetings overlap, so two are left besides the front one.
    EXPECT_TRUE(spoken->text(QAccessible::Name).endsWith("; 2 additional events in overlap group. Use the overlap chooser."));
    spoken->actionInterface()->doAction("Show next overlapping meeting");
    expectRolledFrom(previous);

    // The model, and the window's refresh after its change signal.
    previous = frontBlock(canvas.scene())->content->event->id;
    // The canvas is not asked to rotate here; it has to notice the changed front when it refreshes
    // and start the roll from that.
    model.navigation().rotateOverlapStack(stackID);
    canvas.refresh();
    expectRolledFrom(previous);

    // Under reduce motion the model asks for, no roll.
    canvas.overlapRoll().clear();
    model.windowHooks().reduceMotion = [] { return true; };
    canvas.rotateOverlapStack(stackID);
    EXPECT_FALSE(canvas.overlapRoll().rolling());
    EXPECT_FALSE(canvas.overlapRoll().ticking());
}
