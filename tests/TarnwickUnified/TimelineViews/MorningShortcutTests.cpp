/*
 * Checks how the morning shortcut moves, announces a new brief and fades, mostly on the view alone
 * and once through a whole canvas. Two kinds of time are in play: the look follows a clock in
 * seconds that a test sets by hand, while the frame timer and the announcement delay need the real
 * event loop. Advancing one does not advance the other, so tests add to the fixture's clock to
 * read values and run the loop to let things fire. A state is handed over whole, and the view
 * reacts to what differs from the state before it.
 */
#include "Briefs/MemoryMorningBriefFeature.h"
#include "AppModel/WidgetGeometry.h"
#include "AppModel/MorningShortcutModel.h"
#include "TimelineViews/MorningShortcutView.h"
#include "TimelineViews/TimelineCanvas.h"

#include "TimelineModelFixture.h"
#include "AppModel/MorningFeatures.h"
#include "AppModel/TimelineLayout.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QCoreApplication>
#include <QElapsedTimer>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// A view on a clock the test moves.
struct Shortcut {
    // The view gets a function that reads t through this object, and the two hooks below write to
    // its lists the same way. A copied or moved fixture would leave them pointing at the old one,
    // so use it in place.
    Shortcut()
        : view([this] { return t; })
    {
        view.announce = [this](const QString& id) { announced << id; };
        view.repaint = [this](const QRect& area) { repainted << area; };
    }

    static MorningShortcutView::State shown()
    {
        // Fields not named here keep their defaults, which gives the idle, visible sun. Tests copy
        // this state and change only what they are about.
        return {.frame = QRectF(100, 20, 28, 28), .sceneActive = true};
    }

    // Declared before the view so that it already holds its value when the view is constructed
    // with the clock.
    double t = 100;
    MorningShortcutView view;
    QStringList announced;
    QList<QRect> repainted;
};

// Runs the event loop until `done` or 3 s.
bool waitFor(const std::function<bool()>& done)
{
    // The 20 ms cap keeps a steady stream of events from holding the loop past the limit. The
    // condition is asked once more at the end, so one that came true in the last pass still
    // counts.
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 3000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Processes events for the whole time instead of sleeping, so timers do fire. It suits checks that
// something has not happened, where there is no condition to wait for.
void wait(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace

// Each case samples the look three times after one state change: once the hover fade is over, half
// a cycle in, and a full cycle in. Hovering or an unread brief raises glow and scale, being busy
// makes the sun bob even with an unread brief, and reduced motion or an inactive scene stops both
// oscillations.
TEST(MorningShortcut, EachFaceLooksAsItsStateSays)
{
    struct Case {
        const char* name;
        std::function<void(MorningShortcutView::State&)> arrange;
        bool breathing;
        bool bobbing;
        // The look 0.2 s after the change, with any oscillation at its start,
        // and the opacity half a cycle later.
        double glowOpacity;
        double scale;
        double opacityHalfCycle;
        double offsetHalfCycle;
    };
    // Unread cases also name the brief as notified, so neither a ring nor an announcement disturbs
    // the sampled look.
    const std::vector<Case> cases{
        {"idle", [](auto&) {}, false, false, 0.88, 1, 1, 0},
        {"hovered", [](auto& s) { s.hovered = true; }, false, false, 1, 1.08, 1, 0},
        {"unread brief", [](auto& s) { s.unreadID = "b1"; s.notifiedID = "b1"; }, true, false, 1, 1.08, 0.65, 0},
        {"preparing", [](auto& s) { s.busy = true; }, false, true, 0.88, 1, 1, -1.5},
        {"preparing with an unread brief", [](auto& s) { s.busy = true; s.unreadID = "b1"; s.notifiedID = "b1"; },
            false, true, 1, 1.08, 1, -1.5},
        {"reduce motion", [](auto& s) { s.busy = true; s.hovered = true; s.reduceMotion = true; }, false, false, 1, 1,
            1, 0},
        {"off screen", [](auto& s) { s.busy = true; s.unreadID = "b1"; s.notifiedID = "b1"; s.sceneActive = false; },
            false, false, 1, 1.08, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Shortcut fixture;
        auto state = Shortcut::shown();
        c.arrange(state);
        fixture.view.setState(state);
        EXPECT_EQ(fixture.view.breathing(), c.breathing);
        EXPECT_EQ(fixture.view.bobbing(), c.bobbing);
        fixture.t += MorningShortcutView::hoverChange + 0.05;
        const auto settled = fixture.view.look();
        EXPECT_NEAR(settled.glowOpacity, c.glowOpacity, 0.01);
        EXPECT_NEAR(settled.scale, c.scale, 0.01);
        // Still cases have no cycle of their own and borrow the breathing one, which shows that
        // they do not drift over it.
        const double change = c.bobbing ? MorningShortcutView::bobChange : MorningShortcutView::breathChange;
        // Takes off the time already spent, so the clock stands exactly one change after setState.
        fixture.t += change - (MorningShortcutView::hoverChange + 0.05);
        const auto half = fixture.view.look();
        EXPECT_NEAR(half.opacity, c.opacityHalfCycle, 0.01);
        EXPECT_NEAR(half.offsetY, c.offsetHalfCycle, 0.01);
        fixture.t += change;
        // Bobbing starts at opacity 0.55 and reaches 1 half way, the reverse of breathing, which
        // starts at 1 and falls to 0.65. After two changes each is back where it began.
        EXPECT_NEAR(fixture.view.look().opacity, c.bobbing ? 0.55 : 1, 0.01) << "back in the resting phase";
        EXPECT_TRUE(fixture.announced.isEmpty()) << "a brief announced before is not announced again";
    }
}

TEST(MorningShortcut, NoTimerRunsWhileTheSunIsStill)
{
    Shortcut fixture;
    EXPECT_FALSE(fixture.view.animating()) << "not shown";
    fixture.view.setState(Shortcut::shown());
    EXPECT_FALSE(fixture.view.animating()) << "idle";

    auto reduced = Shortcut::shown();
    reduced.reduceMotion = true;
    reduced.busy = true;
    reduced.hovered = true;
    fixture.view.setState(reduced);
    EXPECT_FALSE(fixture.view.animating()) << "reduce motion";

    auto offScreen = Shortcut::shown();
    offScreen.sceneActive = false;
    offScreen.busy = true;
    fixture.view.setState(offScreen);
    EXPECT_FALSE(fixture.view.animating()) << "off screen";

    auto busy = Shortcut::shown();
    busy.busy = true;
    fixture.view.setState(busy);
    EXPECT_TRUE(fixture.view.animating()) << "bobbing";
    // Going back to idle may leave a fade running, so a stop is not expected straight away. The
    // clock is moved past the fade and the event loop then runs until the view reports that it is
    // no longer animating.
    fixture.view.setState(Shortcut::shown());
    // The hover fade-out of the state change ends within 0.15 s, then the
    // timer stops by itself.
    fixture.t += 1;
    ASSERT_TRUE(waitFor([&] { return !fixture.view.animating(); }));
}

// The hand-moved clock stands still here; the repaints come in because real time passes in wait.
TEST(MorningShortcut, AnimationFramesRepaintOnlyTheAreaAroundTheSun)
{
    Shortcut fixture;
    auto busy = Shortcut::shown();
    busy.busy = true;
    fixture.view.setState(busy);
    wait(150);
    // Without this the loop at the end would pass on an empty list.
    ASSERT_FALSE(fixture.repainted.isEmpty());
    const QRect area = fixture.view.repaintArea();
    EXPECT_TRUE(area.contains(QRectF(100, 20, 28, 28).toAlignedRect()));
    // The sun is 28 wide, so the limit of 60 leaves at most 32 for glow, scaling and ripple, or 16
    // a side if the margin is even.
    EXPECT_LE(area.width(), 60);
    for (const QRect& rect : fixture.repainted)
        EXPECT_EQ(rect, area);
}

TEST(MorningShortcut, ANewBriefRipplesOnceThenIsAnnouncedOnce)
{
    Shortcut fixture;
    auto state = Shortcut::shown();
    state.unreadID = "b1";
    // The brief is unread and not yet named as notified, which is what starts the ring.
    fixture.view.setState(state);
    EXPECT_TRUE(fixture.view.arrival());
    EXPECT_TRUE(fixture.announced.isEmpty()) << "not before the ring has played";
    fixture.t += MorningShortcutView::rippleDuration / 2;
    EXPECT_GT(fixture.view.look().rippleScale, 1.2);
    EXPECT_GT(fixture.view.look().rippleOpacity, 0.1);

    // The clock stays at half the ripple while real time runs on, so it is the event loop that
    // brings the announcement.
    ASSERT_TRUE(waitFor([&] { return !fixture.announced.isEmpty(); }));
    EXPECT_EQ(fixture.announced, QStringList{"b1"});
    EXPECT_FALSE(fixture.view.arrival());
    // By the clock the ring would still be half way; its opacity is 0 because the arrival has
    // ended.
    EXPECT_EQ(fixture.view.look().rippleOpacity, 0);

    // The ledger now names it; hiding and showing again does not repeat it.
    state.notifiedID = "b1";
    fixture.view.setState(state);
    auto hidden = state;
    hidden.frame.reset();
    fixture.view.setState(hidden);
    fixture.view.setState(state);
    EXPECT_FALSE(fixture.view.arrival());
    // Waits longer than the delay, so a second announcement would have had time to show up in the
    // list.
    wait(MorningShortcutView::announcementDelayMs + 100);
    EXPECT_EQ(fixture.announced, QStringList{"b1"});
}

// Each case starts the ring for b1 and changes the state before the delay is over. The pending
// announcement must then move to the new brief or be dropped, and b1 itself is never announced.
TEST(MorningShortcut, TheAnnouncementFollowsTheUnreadBrief)
{
    struct Case {
        const char* name;
        // The state is passed by value, so a case edits its own copy and hands that to the view.
        std::function<void(MorningShortcutView&, MorningShortcutView::State)> during;
        QStringList expected;
    };
    const std::vector<Case> cases{
        {"replaced during the ring",
            [](MorningShortcutView& v, MorningShortcutView::State s) {
                s.unreadID = "b2";
                v.setState(s);
                EXPECT_TRUE(v.arrival()) << "a new ring for the new brief";
            },
            {"b2"}},
        {"opened during the ring",
            [](MorningShortcutView& v, MorningShortcutView::State s) {
                s.unreadID.reset();
                v.setState(s);
                EXPECT_FALSE(v.arrival()) << "the ring resets at once";
            },
            {}},
        {"hidden during the ring",
            [](MorningShortcutView& v, MorningShortcutView::State s) {
                s.frame.reset();
                v.setState(s);
                EXPECT_FALSE(v.announcing());
            },
            {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Shortcut fixture;
        auto state = Shortcut::shown();
        state.unreadID = "b1";
        fixture.view.setState(state);
        c.during(fixture.view, state);
        wait(MorningShortcutView::announcementDelayMs + 150);
        EXPECT_EQ(fixture.announced, c.expected);
    }
}

TEST(MorningShortcut, WithoutMotionANewBriefIsAnnouncedAtOnceAndOffScreenNotAtAll)
{
    Shortcut reduced;
    auto state = Shortcut::shown();
    state.unreadID = "b1";
    state.reduceMotion = true;
    reduced.view.setState(state);
    // Checked without running the event loop: with no ring to wait for, the announcement is made
    // inside setState.
    EXPECT_EQ(reduced.announced, QStringList{"b1"});
    EXPECT_FALSE(reduced.view.arrival());

    Shortcut offScreen;
    state.reduceMotion = false;
    state.sceneActive = false;
    offScreen.view.setState(state);
    EXPECT_FALSE(offScreen.view.arrival());
    state.sceneActive = true;
    offScreen.view.setState(state);
    EXPECT_FALSE(offScreen.view.arrival()) << "coming on screen alone does not start it again";
    // Only going from no frame to a frame counts as being shown, and the scene has to be active at
    // that moment for the ring to start.
    state.frame.reset();
    offScreen.view.setState(state);
    state.frame = Shortcut::shown().frame;
    offScreen.view.setState(state);
    EXPECT_TRUE(offScreen.view.arrival()) << "shown again, now on screen";
}

TEST(MorningShortcut, TheCanvasRegionOpensTheBriefAndIsOneAccessibleButton)
{
    Settings settings;
    settings.assistantEnabled = true;
    settings.morningBriefEnabled = true;
    TimelineModel fixture({TimelineModel::meeting("review", "Design review", 60, 120)}, settings);
    AppModel& model = *fixture.model;
    model.morningShortcut().setVisible(true);
    // The cast is to a reference, so a fixture with another kind of feature throws here instead of
    // going on with a null pointer.
    auto& feature = dynamic_cast<MemoryMorningBriefFeature&>(model.morning().feature());
    feature.unreadBrief = QStringLiteral("b1");
    TimelineCanvas canvas(model);
    canvas.resize(int(model.widgetGeometry().widgetWidth()), int(model.widgetGeometry().widgetHeight()));
    canvas.refresh();
    const auto frame = model.morningShortcut().frame();
    ASSERT_TRUE(frame) << "the fixture's morning leaves room for the shortcut";
    // The shortcut's frame is measured from the left edge of the plot, while the canvas takes
    // points from its own edge, hence the shift by plotMinX.
    const QPointF centre = frame->center() + QPointF(model.timelineLayout().plotMinX(), 0);

    const auto& items = canvas.scene().items;
    const auto it = std::find_if(items.begin(), items.end(),
        [](const auto& i) { return i.kind == TimelineScene::ItemKind::morningShortcut; });
    ASSERT_NE(it, items.end());
    EXPECT_TRUE(it->rect.contains(centre));
    EXPECT_EQ(it->help, "Morning brief");

    canvas.hoverAt(centre);
    EXPECT_EQ(model.interactionState().hoveredTimelineControl(), QStringLiteral("morning-brief"));
    canvas.hoverAt(std::nullopt);

    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&canvas);
    ASSERT_NE(root, nullptr);
    // Accessible children are numbered like the scene's items, so an item's index finds its
    // button.
    QAccessibleInterface* button = root->child(int(it - items.begin()));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(QAccessible::Name), "Open unread morning brief");
    EXPECT_EQ(button->role(), QAccessible::Button);
    ASSERT_NE(button->actionInterface(), nullptr);
    button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(model.morning().panelOpen());
    // The press through accessibility and the click at the same point end in the same toggle: the
    // first opens the panel, the second closes it.
    EXPECT_TRUE(canvas.activateAt(centre));
    EXPECT_FALSE(model.morning().panelOpen()) << "a second click closes what the first opened";

    // Off screen the shortcut is not in view, so nothing ripples or runs.
    EXPECT_FALSE(canvas.morningShortcut().arrival());
    EXPECT_FALSE(canvas.morningShortcut().animating());
    EXPECT_EQ(feature.readinessChecks, 0);
}

// Presence is read right after each change and again one fadeDuration later. With motion it starts
// from the old value and arrives at the new one; with reduced motion it is there at once.
TEST(MorningShortcut, ItFadesInAndOutUnlessMotionIsReduced)
{
    for (const bool reduceMotion : {false, true}) {
        SCOPED_TRACE(reduceMotion ? "reduce motion" : "motion");
        Shortcut fixture;
        auto hidden = Shortcut::shown();
        hidden.frame.reset();
        hidden.reduceMotion = reduceMotion;
        // Sets the hidden state first, so that the next call is a real change from hidden to
        // shown.
        fixture.view.setState(hidden);
        auto shown = Shortcut::shown();
        shown.reduceMotion = reduceMotion;
        fixture.view.setState(shown);
        EXPECT_NEAR(fixture.view.presence(), reduceMotion ? 1 : 0, 0.01);
        fixture.t += MorningShortcutView::fadeDuration;
        EXPECT_NEAR(fixture.view.presence(), 1, 0.01);

        fixture.view.setState(hidden);
        EXPECT_NEAR(fixture.view.presence(), reduceMotion ? 0 : 1, 0.01) << "still drawn as it starts to fade";
        // While the sun fades out its area must stay non-empty, or the last frames would not be
        // repainted. With reduced motion nothing is left to draw, so it is empty immediately.
        EXPECT_EQ(fixture.view.repaintArea().isEmpty(), reduceMotion);
        fixture.t += MorningShortcutView::fadeDuration;
        EXPECT_NEAR(fixture.view.presence(), 0, 0.01);
        ASSERT_TRUE(waitFor([&] { return !fixture.view.animating(); }));
        EXPECT_TRUE(fixture.view.repaintArea().isEmpty()) << "gone once faded";
    }
}
