/*
 * Checks how WidgetHitTest turns a point on a painted TimelineScene into events, badges, markers,
 * a click, or a decision to let the mouse through. Most tests share one hand-built scene whose
 * rects overlap on purpose, so that the order of precedence shows. The last one builds its scene
 * from a model instead and aims at a footer control where it was laid out. A WidgetSurface points
 * at its scene and adds the state around it, such as lock and move mode.
 */
#include "Windows/WidgetHitTest.h"

#include "TarnwickUnified/TimelineViews/TimelineModelFixture.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

using Kind = TimelineScene::ItemKind;

TimelineScene::Item item(Kind kind, QRectF rect, QStringList ids)
{
    return {.kind = kind, .rect = rect, .ids = std::move(ids)};
}

// A plot from x 20 to 420: two overlapping meetings, a 4-point sliver with a
// neighbour, an all-day band, a badge and two overflow markers.
TimelineScene paintedScene()
{
    TimelineScene scene;
    scene.state = WidgetState::timeline;
    scene.width = 440;
    scene.height = 60;
    scene.plotMinX = 20;
    scene.plotWidth = 400;
    // Order matters, as later items lie on top. "lower" spans x 40 to 140 and "upper" 100 to 180,
    // so they share 100 to 140. The sliver ends at 254, 3 points before its neighbour, and the
    // badge lies wholly on "upper". The two overflow markers share "b".
    scene.items = {
        item(Kind::blocker, QRectF(20, 0, 400, 8), {"holiday", "offsite"}),
        item(Kind::meeting, QRectF(40, 10, 100, 30), {"lower"}),
        item(Kind::meeting, QRectF(100, 10, 80, 30), {"upper"}),
        item(Kind::meeting, QRectF(250, 10, 4, 30), {"sliver"}),
        item(Kind::meeting, QRectF(257, 10, 40, 30), {"neighbour"}),
        item(Kind::overlapBadge, QRectF(160, 12, 16, 12), {"stack-1"}),
        item(Kind::overflow, QRectF(330, 44, 10, 8), {"z", "b"}),
        item(Kind::overflow, QRectF(350, 44, 10, 8), {"b", "a"}),
        item(Kind::conflict, QRectF(370, 44, 10, 8), {"c"}),
    };
    return scene;
}

} // namespace

TEST(WidgetHitTest, MeetingHitsPreferTheTopmostExactBlockThenBandsThenWidenedSlivers)
{
    const TimelineScene scene = paintedScene();
    struct Case {
        const char* name;
        QPointF point;
        QStringList expected;
    };
    // The sliver covers x 250 to 254, so 247 misses its rect and hits only through widening. 258
    // is inside the neighbour's own rect, which wins although the sliver's centre, 252, is just 6
    // points away. The plot ends at 20 + 400 = 420, so 430 is outside.
    const std::vector<Case> cases{
        {"overlap: the block drawn last wins", {120, 20}, {"upper"}},
        {"the uncovered part of the lower block", {60, 20}, {"lower"}},
        {"a 4-point block 5 points left of its centre", {247, 20}, {"sliver"}},
        {"a point on the neighbour prefers it", {258, 20}, {"neighbour"}},
        {"between blocks, out of every widened one", {230, 20}, {}},
        {"the all-day band stands for all its events", {300, 4}, {"holiday", "offsite"}},
        {"left of the plot, on the ruler labels", {10, 20}, {}},
        {"right of the plot", {430, 20}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WidgetHitTest::hitEvents(scene, c.point), c.expected) << c.name;

    // nullopt asks about any event, an ID about that one alone. The band answers for each ID it
    // carries, here its second.
    EXPECT_TRUE(WidgetHitTest::isOverEvent(scene, std::nullopt, {120, 20}));
    EXPECT_FALSE(WidgetHitTest::isOverEvent(scene, QStringLiteral("lower"), {120, 20})) << "covered by the upper block";
    EXPECT_FALSE(WidgetHitTest::isOverEvent(scene, std::nullopt, {247, 20})) << "exact only, no widening";
    EXPECT_TRUE(WidgetHitTest::isOverEvent(scene, QStringLiteral("offsite"), {300, 4}));

    // Only the state differs and the items are still in the copy, so the empty result comes from
    // the state.
    TimelineScene overview = scene;
    overview.state = WidgetState::nextDaysOverview;
    EXPECT_TRUE(WidgetHitTest::hitEvents(overview, {120, 20}).isEmpty()) << "no timeline, no hits";
}

TEST(WidgetHitTest, BadgesMarkersAndTheClickMap)
{
    const TimelineScene scene = paintedScene();
    EXPECT_EQ(WidgetHitTest::overlapStackAt(scene, {165, 15}), QStringLiteral("stack-1"));
    // A marker gives its IDs in stored order; only the collected list below is sorted.
    EXPECT_EQ(WidgetHitTest::markerAt(scene, {335, 48}), (QStringList{"z", "b"}));
    EXPECT_EQ(WidgetHitTest::markerAt(scene, {375, 48}), QStringList{"c"});
    // Merged from {z, b} and {b, a}. The conflict marker's "c" stays out, although markerAt does
    // answer for it.
    EXPECT_EQ(WidgetHitTest::overflowEventIDs(scene), (QStringList{"a", "b", "z"})) << "once each, ascending";

    // The shortcut spans x 20 to 48 and "lower" starts at 40, so x 45 lies on both and shows which
    // wins. The surface keeps a pointer, so the scene must outlive it.
    const WidgetSurface surface{.scene = &scene, .size = {440, 60}, .morningShortcut = QRectF(20, 10, 28, 28)};
    struct Case {
        const char* name;
        QPointF point;
        WidgetClick expected;
    };
    const std::vector<Case> cases{
        {"the badge rotates, though a meeting lies under it", {165, 15}, {.kind = WidgetClickKind::rotateStack, .ids = {"stack-1"}}},
        {"a marker selects what it hides", {335, 48}, {.kind = WidgetClickKind::markers, .ids = {"z", "b"}}},
        {"a meeting", {120, 20}, {.kind = WidgetClickKind::events, .ids = {"upper"}}},
        {"the morning shortcut beats the meeting under it", {45, 20}, {.kind = WidgetClickKind::morningBrief}},
        {"empty strip", {230, 20}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WidgetHitTest::clickAt(surface, c.point), c.expected) << c.name;

    // The same point selected "upper" above, so only the moving flag can account for the change.
    WidgetSurface moving = surface;
    moving.moving = true;
    EXPECT_EQ(WidgetHitTest::clickAt(moving, {120, 20}).kind, WidgetClickKind::none) << "move mode clicks nothing";
}

TEST(WidgetHitTest, ALockedStripTakesInputOnlyWhereThereIsSomethingToClick)
{
    const TimelineScene scene = paintedScene();
    const WidgetSurface unlocked{.scene = &scene, .size = {440, 60}};
    WidgetSurface locked = unlocked;
    locked.positionLocked = true;
    // Copied from the locked surface, so that move mode is shown to override the lock.
    WidgetSurface moving = locked;
    moving.moving = true;
    struct Case {
        const char* name;
        const WidgetSurface* surface;
        QPointF point;
        bool accepts;
    };
    // The empty point (230, 20) is asked of all three surfaces, so the differing answers come from
    // lock and move mode alone. x 247 ties input to the widened hit: where a click would select
    // the sliver, the strip must take the mouse.
    const std::vector<Case> cases{
        {"unlocked: the whole strip drags", &unlocked, {230, 20}, true},
        {"locked: empty strip lets clicks through", &locked, {230, 20}, false},
        {"locked: a meeting takes them", &locked, {120, 20}, true},
        {"locked: a widened sliver takes them", &locked, {247, 20}, true},
        {"locked: a marker takes them", &locked, {375, 48}, true},
        {"move mode takes everything", &moving, {230, 20}, true},
        {"outside, input stays whole", &locked, {-5, 20}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WidgetHitTest::acceptsMouse(*c.surface, c.point), c.accepts) << c.name;
}

TEST(WidgetHitTest, FooterControlsOfThePaintedFooterAreHitWhereTheyAreDrawn)
{
    // A full-size strip with its footer switched on, so that the built scene has footer controls
    // to hit.
    Settings settings;
    settings.compact = false;
    settings.showFooter = true;
    TimelineModel fixture({TimelineModel::meeting("review", "Design review", 30, 90)}, settings);
    AppModel& model = *fixture.model;
    const TimelineScene scene = TimelineScene::build(model);
    ASSERT_TRUE(scene.footer);
    const TimelineScene::Item* clickable = nullptr;
    for (const auto& item : scene.items) {
        // Without a break, the last clickable control is the one kept. The pointer refers into
        // scene.items, which stays unchanged while it is used.
        if (item.control && item.control->clickable)
            clickable = &item;
    }
    ASSERT_NE(clickable, nullptr);
    const WidgetSurface surface{.scene = &scene, .size = {scene.width, scene.height}};
    const WidgetClick click = WidgetHitTest::clickAt(surface, clickable->rect.center());
    EXPECT_EQ(click.kind, WidgetClickKind::footer);
    EXPECT_EQ(click.footer, clickable->control->piece);
    // Same x as the hit above but near the top edge, so the column alone must not be enough.
    EXPECT_FALSE(WidgetHitTest::footerControlAt(scene, QPointF(clickable->rect.center().x(), 5)))
        << "above the footer band";
}
