/*
 * Checks how pointer, button and wheel input on the widget strip turns into selections, menus,
 * drags, resizes and scrolling. Most tests use a `Rig`: they place the fake host's cursor, send an
 * event through `route` and read the result from the model, the host or the interaction. Time is
 * simulated, since `host.advance` moves the clock and due timers come back through `host.fire`, so
 * holds and dwells need no real waiting. The model doesn't repaint the host's scene, so a test
 * that changes what is shown calls `repaint` before it aims at blocks again. One test sends real
 * Qt events through the window controller instead.
 */
#include "Windows/WidgetInteraction.h"
#include "AppModel/WidgetGeometry.h"
#include "AppModel/EventActivation.h"
#include "AppModel/TimelineContextSummaries.h"

#include "TimelineViews/TimelineCanvas.h"
#include "Windows/WidgetWindowController.h"

#include "FakeWidgetHost.h"
#include "TarnwickUnified/TimelineViews/TimelineModelFixture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QWindow>
#include "TestSupport/Skips.h"


using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// Counts the settings writes of a model while it lives.
struct SettingsWrites {
    explicit SettingsWrites(AppModel& model)
    {
        // `guard` is the connection's context object, so the counting stops when this struct dies,
        // even if the model lives on. Writes made before construction, such as those of the `Rig`
        // constructor, are not counted.
        QObject::connect(&model, &AppModel::settingsChanged, &guard, [this] { ++count; });
    }
    int count = 0;
    QObject guard;
};

using K = WidgetInteraction::InputKind;

// A model, a window-less host showing the scene the model paints, and the
// interaction between them. Points are widget points.
struct Rig {
    explicit Rig(std::vector<Event> events, Settings settings = {}, bool read = true)
        : fixture(std::move(events), settings, read)
        , model(*fixture.model)
        , interaction(model, host)
    {
        // The frame takes its size from the model's geometry, cut to whole points, so that widget
        // points and the painted scene agree.
        host.frameRect = QRect(1000, 900, int(model.widgetGeometry().widgetWidth()), int(model.widgetGeometry().widgetHeight()));
        // Closes the timer loop: time advanced on the host ends up in the interaction as it would
        // from a real timer. The lambda holds `this`, so a rig has to stay where it was built.
        host.fire = [this](WidgetTimer timer) { interaction.timerFired(timer); };
        // The model starts unlocked whatever was stored; the test's choice wins.
        model.modifySettings([&](Settings& s) {
            s.positionLocked = settings.positionLocked;
            s.assistantEnabled = settings.assistantEnabled;
        });
        // Comes after the settings, which can change the scene, and before tracking, so that the
        // interaction starts with a painted strip to look at.
        repaint();
        interaction.startTracking();
    }

    void repaint()
    {
        // Rebuilds the scene from the model's present state and raises the generation, so that the
        // new scene can be told from the one before.
        host.painted = TimelineScene::build(model);
        ++host.generation;
    }

    QPointF centreOf(const QString& id) const
    {
        for (const auto& item : host.painted.items) {
            // The ids have to be exactly this one; a block that groups several meetings doesn't
            // match. A miss records a failure and the test goes on with the point (0, 0).
            if (item.kind == TimelineScene::ItemKind::meeting && item.ids == QStringList{id})
                return item.rect.center();
        }
        ADD_FAILURE() << "no block for " << id.toStdString();
        return {};
    }
    // Empty strip: on the plot, right of every block.
    QPointF empty() const { return {host.painted.plotMinX + host.painted.plotWidth - 10, 12}; }

    // Turns a widget point into a global one with the frame's present position, and sends no
    // event. Once the frame has moved, the same widget point needs another call.
    void pointAt(QPointF p) { host.cursor = host.frameRect.topLeft() + p.toPoint(); }
    bool send(K kind, bool control = false, WidgetInteraction::WheelStep wheel = {})
    {
        // The host's button state changes before the event is routed, so that the interaction
        // finds the button down during a press and up during a release.
        if (kind == K::leftDown)
            host.left = true;
        if (kind == K::leftUp)
            host.left = false;
        return interaction.route({.kind = kind, .control = control, .wheel = wheel});
    }
    bool click(QPointF p)
    {
        pointAt(p);
        const bool down = send(K::leftDown);
        // The release stands on the left of `&&` so that it is sent even when the press was not
        // consumed. The other way round, an unused press would skip it and leave the host's button
        // down.
        return send(K::leftUp) && down;
    }

    // The order of the members matters: `model` refers into the fixture, and `interaction` is
    // built from the model and the host.
    TimelineModel fixture;
    AppModel& model;
    FakeWidgetHost host;
    WidgetInteraction interaction;
};

std::vector<Event> twoMeetings()
{
    // At 30 to 90 and 150 to 200 minutes the meetings are an hour apart, which leaves each a block
    // of its own, as `centreOf` needs.
    return {TimelineModel::meeting("review", "Design review", 30, 90),
        TimelineModel::meeting("retro", "Retro", 150, 200)};
}

// Preparation off: a secondary click selects.
Settings plain()
{
    Settings settings;
    settings.assistantEnabled = false;
    return settings;
}

Settings locked()
{
    Settings settings = plain();
    settings.positionLocked = true;
    return settings;
}

QStringList titles(const std::vector<EventMenuItem>& items)
{
    QStringList out;
    // Separators are kept as "---" so that a comparison covers the grouping of the menu and not
    // just its titles.
    for (const EventMenuItem& item : items)
        out << (item.kind == EventMenuItem::Kind::separator ? QStringLiteral("---") : item.title);
    return out;
}

} // namespace

TEST(WidgetInteraction, RoutingRules)
{
    // Each row gets a fresh rig. `act` performs the gesture and answers whether its event was used
    // up; `check` then looks at what the gesture left behind.
    struct Case {
        const char* name;
        Settings settings;
        std::function<bool(Rig&)> act; // answers whether the event was consumed
        bool consumed;
        std::function<void(Rig&)> check;
    };
    const std::vector<Case> cases{
        {"a click on a meeting opens it", {}, [](Rig& r) { return r.click(r.centreOf("review")); }, true,
            [](Rig& r) { EXPECT_EQ(r.model.selected(), QStringList{"review"}); }},
        {"a locked strip clicks through its press", locked(), [](Rig& r) { return r.click(r.centreOf("retro")); }, true,
            [](Rig& r) { EXPECT_EQ(r.model.selected(), QStringList{"retro"}); }},
        {"a secondary click without preparation selects and shows no menu", plain(),
            [](Rig& r) {
                // The press alone does the work here; no release is sent.
                r.pointAt(r.centreOf("review"));
                return r.send(K::rightDown);
            },
            true,
            [](Rig& r) {
                EXPECT_EQ(r.model.selected(), QStringList{"review"});
                EXPECT_TRUE(r.host.meetingMenus.empty());
            }},
        {"a control-click opens the meeting's menu", plain(),
            [](Rig& r) {
                r.pointAt(r.centreOf("review"));
                return r.send(K::leftDown, true);
            },
            true,
            [](Rig& r) {
                ASSERT_EQ(r.host.meetingMenus.size(), 1u);
                // The two separators stand side by side because, with preparation off, the group
                // between them is empty.
                EXPECT_EQ(titles(r.host.meetingMenus.front()),
                    (QStringList{"Open details", "---", "---", "Hide from timeline"}));
                EXPECT_TRUE(r.model.selected().isEmpty());
                // Opening the menu selects nothing. The selection comes only when an entry is
                // chosen, which the test does by calling the callback kept by the host.
                r.host.chosen(EventMenuAction::openDetails);
                EXPECT_EQ(r.model.selected(), QStringList{"review"});
            }},
        {"a secondary click on empty strip passes while a tray shows the menu", {},
            [](Rig& r) {
                r.pointAt(r.empty());
                return r.send(K::rightDown);
            },
            false, [](Rig& r) { EXPECT_EQ(r.host.statusMenus, 0); }},
        {"without a tray it opens the status menu", {},
            [](Rig& r) {
                r.host.tray = false;
                r.pointAt(r.empty());
                return r.send(K::rightDown);
            },
            true, [](Rig& r) { EXPECT_EQ(r.host.statusMenus, 1); }},
        {"never the status menu over a meeting", {},
            [](Rig& r) {
                r.host.tray = false;
                // Consumed, unlike the same click on empty strip beside a tray, and yet the status
                // menu stays closed: the meeting under the pointer takes the click.
                r.pointAt(r.centreOf("retro"));
                return r.send(K::rightDown);
            },
            true, [](Rig& r) { EXPECT_EQ(r.host.statusMenus, 0); }},
        {"hidden: everything passes", {},
            [](Rig& r) {
                r.model.setVisible(false);
                r.pointAt(r.centreOf("review"));
                // `||` stops at the first consumed event, but the expected answer is false, so in
                // a passing run all three events are sent.
                return r.send(K::leftDown) || r.send(K::leftUp) || r.send(K::rightDown);
            },
            false, [](Rig& r) { EXPECT_TRUE(r.model.selected().isEmpty()); }},
        {"a wheel step during a press cancels the press and its drag", {},
            [](Rig& r) {
                r.pointAt(r.centreOf("review"));
                r.send(K::leftDown);
                EXPECT_TRUE(r.interaction.press());
                // A step of the wheel ends the press while the button is still down. The release
                // that follows then has no gesture to finish, so it is passed on and opens
                // nothing.
                r.send(K::wheel, false, {.angleDelta = {0, -120}});
                EXPECT_FALSE(r.interaction.press());
                EXPECT_FALSE(r.interaction.drag());
                return r.send(K::leftUp);
            },
            false, [](Rig& r) { EXPECT_TRUE(r.model.selected().isEmpty()); }},
        {"move mode: a press drags the widget, never a meeting press", {},
            [](Rig& r) {
                r.model.setMoving(true);
                r.pointAt(r.centreOf("review"));
                const bool used = r.send(K::leftDown);
                EXPECT_FALSE(r.interaction.press());
                EXPECT_TRUE(r.interaction.drag());
                return used;
            },
            true, [](Rig&) {}},
        {"other windows' events only refresh the pointer", {},
            [](Rig& r) {
                r.pointAt(r.centreOf("review"));
                // `route` is called directly to set `onPanel`, so the button state that `send`
                // would keep is set by hand.
                r.host.left = true;
                return r.interaction.route({.kind = K::leftDown, .onPanel = false});
            },
            false, [](Rig& r) { EXPECT_FALSE(r.interaction.press()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(twoMeetings(), c.settings);
        EXPECT_EQ(c.act(rig), c.consumed);
        c.check(rig);
    }
}

TEST(WidgetInteraction, WithoutATrayASecondaryClickOnEmptyStripOpensTheStatusMenuInEveryState)
{
    struct Case {
        const char* name;
        std::vector<Event> events;
        bool read;
        std::function<void(AppModel&)> arrange;
        WidgetState state;
        std::function<QPointF(const Rig&)> where;
    };
    // These points are computed from the frame when a case runs, because no meeting block need
    // exist in these states to aim at.
    const auto centre = [](const Rig& r) { return QPointF(r.host.frameRect.width() / 2.0, r.host.frameRect.height() / 2.0); };
    // The empty day's status on the left, away from the next meeting's area.
    const auto status = [](const Rig& r) { return QPointF(r.host.frameRect.width() * 0.2, r.host.frameRect.height() / 2.0); };
    // Exactly a day after the model's start, 1440 to 1500 minutes, so the shown day is empty but a
    // next meeting exists.
    const std::vector<Event> tomorrow{TimelineModel::meeting("later", "Tomorrow's", 24 * 60, 25 * 60)};
    const std::vector<Case> cases{
        {"timeline", twoMeetings(), true, [](AppModel&) {}, WidgetState::timeline, [](const Rig& r) { return r.empty(); }},
        {"empty day", tomorrow, true, [](AppModel&) {}, WidgetState::nextDaysOverview, status},
        {"every meeting of the day hidden", twoMeetings(), true,
            [](AppModel& m) {
                // Both meetings are still in the calendar; hiding them leaves the day with nothing
                // to show, which leads to the same state as a day without meetings.
                m.activation().hide("review");
                m.activation().hide("retro");
            },
            WidgetState::nextDaysOverview, status},
        {"loading, before the first read", twoMeetings(), false, [](AppModel&) {}, WidgetState::firstLoad, centre},
        {"an empty day previewed", twoMeetings(), true,
            [](AppModel& m) { m.setPreviewDay(TimelineModel::start + 15 * 3600); }, WidgetState::emptyPreview, centre},
        {"no meeting calendar chosen, on the setup row", twoMeetings(), true,
            [](AppModel& m) {
                // With no roles left there is no meeting calendar, and the refresh lets the
                // connection take note before the scene is painted again.
                m.modifySettings([](Settings& s) { s.roles.clear(); });
                m.calendarConnection().refreshNow();
            },
            WidgetState::setup, centre},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(c.events, plain(), c.read);
        // The rig painted its scene before this change, so it has to be painted anew before the
        // state is compared.
        c.arrange(rig.model);
        rig.repaint();
        // Compared by name so that a failure prints readable states. It is an assertion because
        // the click proves nothing in the wrong state.
        ASSERT_EQ(widgetStateName(rig.host.painted.state), widgetStateName(c.state));
        rig.pointAt(c.where(rig));
        rig.host.tray = false;
        EXPECT_TRUE(rig.send(K::rightDown));
        EXPECT_EQ(rig.host.statusMenus, 1);
        // The same point and the same click, with only the tray switched on: the event now passes
        // and the count of status menus stays at 1.
        rig.host.tray = true;
        EXPECT_FALSE(rig.send(K::rightDown)) << "the tray's own menu serves";
        EXPECT_EQ(rig.host.statusMenus, 1);
        EXPECT_TRUE(rig.model.selected().isEmpty());
    }
}

TEST(WidgetInteraction, HoldingAPressOpensDetailsAndAQuickReleaseClicks)
{
    // `handled` tells whether the hold itself opened the details before the release. `selected` is
    // the outcome after the release, so a quick click has `handled` false and still selects.
    struct Case {
        const char* name;
        double held;
        int moved;
        bool refresh;
        bool handled;
        QStringList selected;
    };
    // The rows close in on the limits: 0.4 s is a click and 0.5 s a hold, while 4 points of
    // movement are tolerated and 6 cancel both the hold and the click.
    const std::vector<Case> cases{
        {"held 0.5 s", 0.5, 0, false, true, {"review"}},
        {"released at 0.4 s: the click", 0.4, 0, false, false, {"review"}},
        {"moved 6 points, then held", 0.6, 6, false, false, {}},
        {"moved 4 points, then held", 0.6, 4, false, true, {"review"}},
        {"the data changed underneath", 0.6, 0, true, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(twoMeetings(), locked()); // no drag: movement only cancels
        rig.pointAt(rig.centreOf("review"));
        ASSERT_TRUE(rig.send(K::leftDown));
        rig.host.cursor += QPoint(c.moved, 0);
        rig.send(K::leftDragged);
        // New data during the hold cancels the opening, and the release doesn't make up for it
        // with a click, since the block under the pointer may no longer be the one pressed.
        if (c.refresh)
            rig.model.raiseSourceRevision();
        rig.host.advance(c.held);
        // A cancelled press stays in place until the button comes up, which is why its release is
        // still consumed below.
        ASSERT_TRUE(rig.interaction.press());
        EXPECT_EQ(rig.interaction.press()->handled, c.handled);
        EXPECT_TRUE(rig.send(K::leftUp));
        EXPECT_EQ(rig.model.selected(), c.selected);
        EXPECT_FALSE(rig.interaction.press());
    }
}

TEST(WidgetInteraction, DragsMoveTheWidgetAndWriteTheSettingsOnceAtTheEnd)
{
    // Each distance is covered in four equal steps, of 1 or 10 points, as a real drag arrives. 4
    // points stay under the threshold and 40 go past it.
    for (const int distance : {4, 40}) {
        SCOPED_TRACE(distance);
        Rig rig(twoMeetings());
        // Created after the rig, whose constructor modifies the settings itself.
        SettingsWrites writes(rig.model);
        const QRect before = rig.host.frameRect;
        rig.pointAt(rig.centreOf("review"));
        rig.send(K::leftDown);
        for (int step = 1; step <= 4; ++step) {
            rig.host.cursor += QPoint(-distance / 4, 0);
            rig.send(K::leftDragged);
        }
        EXPECT_EQ(writes.count, 0) << "nothing stored mid-gesture";
        rig.send(K::leftUp);
        if (distance < 5) {
            EXPECT_EQ(rig.host.frameRect, before);
            EXPECT_EQ(writes.count, 0);
            EXPECT_EQ(rig.model.selected(), QStringList{"review"}) << "a short drag is a click";
        } else {
            // The frame moves by the full 40 points, including those covered before the threshold
            // was passed, so the strip stays under the pointer where it was grabbed.
            EXPECT_EQ(rig.host.frameRect, before.translated(-distance, 0));
            EXPECT_EQ(writes.count, 1);
            ASSERT_TRUE(rig.model.settings().placement);
            // `QRect::right()` is left + width - 1, and the placement stores that same value.
            EXPECT_EQ(rig.model.settings().placement->right, rig.host.frameRect.right());
            EXPECT_TRUE(rig.model.selected().isEmpty()) << "a move clicks nothing";
        }
    }
}

namespace {

// Rests the pointer on an edge until it arms, then presses there.
void pressEdge(Rig& rig, QPointF point)
{
    // The first evaluation starts the dwell on the edge and the one after 1.6 s finds it over;
    // pressing before the edge is armed would not start a resize. The assertions leave only this
    // helper, so the calling test goes on after a failure here.
    rig.pointAt(point);
    rig.interaction.refreshPointer();
    rig.host.advance(1.6);
    rig.interaction.refreshPointer();
    ASSERT_TRUE(rig.interaction.armedEdge());
    ASSERT_TRUE(rig.send(K::leftDown));
    ASSERT_TRUE(rig.interaction.resize());
}

} // namespace

TEST(WidgetInteraction, EdgeResizesKeepTheirLimitsAndStoreOnceAtTheEnd)
{
    struct Case {
        const char* name;
        bool rightEdge;
        int dx;
        // The value 0 stands for no change: the frame stays as it was and nothing is stored.
        int width; // expected
    };
    const std::vector<Case> cases{
        {"left edge 100 points in stops at 360, right edge fixed", false, 100, 360},
        {"right edge far out stops at 800", true, 900, 800},
        {"4 points change nothing", true, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings settings;
        settings.width = 400;
        Rig rig(twoMeetings(), settings);
        // The frame spans x 600 to 999. The left edge dragged in by 100 would leave 300 points, so
        // it stops at 360 with the left side at 640 and the right still at 999.
        rig.host.frameRect = QRect(600, 900, 400, int(rig.model.widgetGeometry().widgetHeight()));
        // Wide enough that the bounds don't interfere: 400 + 900 would give 1300 points and end at
        // x 1899, inside the 3000, so it is the width limit that stops the edge at 800.
        rig.host.bounds = QRect(0, 0, 3000, 1000);
        SettingsWrites writes(rig.model);
        const QRect before = rig.host.frameRect;
        // Two points inside the frame, halfway up, which lies on the wanted edge and away from the
        // corners.
        pressEdge(rig, QPointF(c.rightEdge ? before.width() - 2 : 2, before.height() / 2.0));
        rig.host.cursor += QPoint(c.dx, 0);
        rig.send(K::leftDragged);
        EXPECT_EQ(writes.count, 0);
        rig.send(K::leftUp);
        EXPECT_FALSE(rig.interaction.resize());
        if (c.width == 0) {
            EXPECT_EQ(rig.host.frameRect, before);
            EXPECT_EQ(writes.count, 0);
            continue;
        }
        EXPECT_EQ(rig.host.frameRect.width(), c.width);
        if (!c.rightEdge) {
            EXPECT_EQ(rig.host.frameRect.right(), before.right());
        }
        // Width, fit, set-up flag and placement are stored together, in one write.
        EXPECT_EQ(writes.count, 1);
        EXPECT_EQ(rig.model.settings().width, c.width);
        EXPECT_TRUE(rig.model.settings().fitDockHeight);
        EXPECT_TRUE(rig.model.settings().resizeSetupCompleted);
        EXPECT_TRUE(rig.model.settings().placement);
    }
}

TEST(WidgetInteraction, TopEdgeHeightStaysWithinTheBlockLimits)
{
    // The frame is 17 points taller than its blocks with these settings: 37 - 20 and 113 - 96 both
    // give 17. A block may be 20 to 96 high, so asking for a frame of 500 still answers 96.
    Settings settings; // compact, no footer, text scale 1
    Rig rig(twoMeetings(), settings);
    EXPECT_EQ(WidgetInteraction::blockHeight(settings, 37), 20);
    EXPECT_EQ(WidgetInteraction::blockHeight(settings, 500), 96);
    for (const int dy : {-400, 400}) {
        // Set anew on each pass, because the pass before has changed the height. With top 500 and
        // height 60, the bottom is at 559.
        rig.host.frameRect = QRect(600, 500, 400, 60);
        pressEdge(rig, QPointF(200, 1));
        // Both drags go far past the limits. Up by 400 would make the frame 460 high, but it stops
        // at 96 + 17 = 113; down by 400 would turn it inside out, but it stops at 20 + 17 = 37.
        rig.host.cursor += QPoint(0, dy);
        rig.send(K::leftDragged);
        EXPECT_EQ(rig.host.frameRect.height(), dy < 0 ? 113 : 37);
        EXPECT_EQ(rig.host.frameRect.bottom(), 559) << "the bottom edge stays";
        // While the drag lasts, the height lives in the geometry as a temporary value. The release
        // moves it to the settings and clears it, so that the stored height counts from then on.
        EXPECT_EQ(rig.model.widgetGeometry().resizeBlockHeight(), dy < 0 ? 96.0 : 20.0);
        rig.send(K::leftUp);
        EXPECT_EQ(rig.model.settings().eventBlockHeight, dy < 0 ? 96.0 : 20.0);
        EXPECT_FALSE(rig.model.widgetGeometry().resizeBlockHeight());
    }
}

TEST(WidgetInteraction, HidingDuringAGestureDropsIt)
{
    Rig rig(twoMeetings(), locked());
    rig.pointAt(rig.centreOf("review"));
    rig.send(K::leftDown);
    rig.model.setVisible(false);
    // The explicit way to end a gesture on hiding. The button is still down, so its release
    // arrives after the strip is back and must not be taken for a click.
    rig.interaction.dropGestures();
    rig.model.setVisible(true);
    EXPECT_FALSE(rig.send(K::leftUp)) << "the release belongs to no gesture";
    EXPECT_TRUE(rig.model.selected().isEmpty());

    // Even unwarned, the first event while hidden ends it.
    rig.send(K::leftDown);
    rig.model.setVisible(false);
    // Here nobody calls `dropGestures`; an event that arrives while the model is hidden is enough
    // to drop the press.
    rig.send(K::moved);
    rig.model.setVisible(true);
    EXPECT_FALSE(rig.send(K::leftUp));
    EXPECT_TRUE(rig.model.selected().isEmpty());
}

TEST(WidgetInteraction, ScrollingEndsAfterItsLastStep)
{
    using W = WidgetInteraction::WheelStep;
    // One notch of a common wheel: Qt counts in eighths of a degree, so 120 is 15 degrees, and a
    // negative y is a turn towards the user.
    const W wheel{.angleDelta = {0, -120}};
    {
        SCOPED_TRACE("a plain wheel ends 0.16 s after its last notch");
        Rig rig(twoMeetings());
        rig.pointAt(rig.empty());
        ASSERT_TRUE(rig.send(K::wheel, false, wheel));
        EXPECT_TRUE(rig.model.timelineScrollActive());
        rig.host.advance(0.1);
        // The second notch, at 0.1 s, starts the wait again. The scroll is therefore still active
        // at 0.25 s, although 0.16 s have passed since the first notch, and over at 0.27 s.
        rig.send(K::wheel, false, wheel);
        rig.host.advance(0.15);
        EXPECT_TRUE(rig.interaction.scrollActive());
        rig.host.advance(0.02);
        EXPECT_FALSE(rig.interaction.scrollActive());
        EXPECT_FALSE(rig.model.timelineScrollActive());
    }
    {
        SCOPED_TRACE("a trackpad flick lasts through its momentum");
        Rig rig(twoMeetings());
        rig.pointAt(rig.empty());
        ASSERT_TRUE(rig.send(K::wheel, false, {.pixelDelta = {0, -8}, .phase = Qt::ScrollBegin, .touchpad = true}));
        rig.send(K::wheel, false, {.pixelDelta = {0, -8}, .phase = Qt::ScrollUpdate, .touchpad = true});
        rig.host.advance(0.5);
        EXPECT_TRUE(rig.interaction.scrollActive()) << "0.7 s for a phased step";
        // Momentum keeps the scroll alive as finger movement does: 0.6 s later it is still active,
        // 1.1 s after the gesture began and within 0.7 s of its last step.
        rig.send(K::wheel, false, {.pixelDelta = {0, -4}, .phase = Qt::ScrollMomentum, .touchpad = true});
        rig.host.advance(0.6);
        EXPECT_TRUE(rig.interaction.scrollActive());
        // The end phase closes the scroll at once, without waiting for the timer. A momentum step
        // that arrives later is not consumed, or it would open a scroll nobody is making.
        rig.send(K::wheel, false, {.pixelDelta = {0, 0}, .phase = Qt::ScrollEnd, .touchpad = true});
        EXPECT_FALSE(rig.interaction.scrollActive()) << "momentum ended";
        EXPECT_FALSE(rig.send(K::wheel, false, {.pixelDelta = {0, -2}, .phase = Qt::ScrollMomentum, .touchpad = true}))
            << "late momentum starts nothing";
    }
    {
        SCOPED_TRACE("not over the footer");
        Settings settings;
        // The footer needs both settings; the assertion below makes sure it was painted, since
        // otherwise the point would not lie on it.
        settings.compact = false;
        settings.showFooter = true;
        Rig rig(twoMeetings(), settings);
        ASSERT_TRUE(rig.host.painted.footer);
        // Two points below the content is inside the footer, at an x where the strip itself would
        // have scrolled.
        rig.pointAt(QPointF(rig.empty().x(), rig.host.painted.metrics.contentHeight() + 2));
        EXPECT_FALSE(rig.send(K::wheel, false, wheel));
        EXPECT_FALSE(rig.interaction.scrollActive());
    }
}

// A day with room to scroll both ways: a meeting that started at 06:00 and
// one that ends at 18:00.
std::vector<Event> aLongDay()
{
    // In minutes from 09:00, -180 to 30 is 06:00 to 09:30 and 420 to 540 is 16:00 to 18:00. The
    // ten-notch rows need that room, or the viewport would stop at the end of the day before 240
    // points.
    return {TimelineModel::meeting("early", "Early shift", -180, 30), TimelineModel::meeting("late", "Late review", 420, 540)};
}

TEST(WidgetInteraction, WheelAndTouchpadStepsMoveTheTimelineTheirWay)
{
    using W = WidgetInteraction::WheelStep;
    struct Case {
        const char* name;
        std::vector<W> steps;
        // The distance the timeline should move in widget points. A wheel's angle counts a fifth:
        // 120 gives 24, an eighth of a notch gives 15 / 5 = 3, and a touchpad that reports only an
        // angle of 40 gives 8.
        double points; // positive: later times
    };
    const W down{.angleDelta = {0, -120}};
    const W up{.angleDelta = {0, 120}};
    // Pixels count only for a touchpad. The mouse that also reports 120 pixels moves 24 points for
    // each of its two steps, 48 in all, while the touchpad moves its 30 pixels and not 90 / 5 =
    // 18. In the axis row the first step is mostly sideways, so the 40 vertical pixels after it
    // are ignored and 10 remain.
    const std::vector<Case> cases{
        {"a notch down shows later times", {down}, 24},
        {"a notch up shows earlier times", {up}, -24},
        {"a notch right shows later times", {{.angleDelta = {-120, 0}}}, 24},
        {"a notch left shows earlier times", {{.angleDelta = {120, 0}}}, -24},
        {"ten notches down add up", std::vector<W>(10, down), 240},
        {"ten notches up add up", std::vector<W>(10, up), -240},
        {"down then back up", {down, down, up}, 24},
        {"a high-resolution wheel's eighth of a notch", {{.angleDelta = {0, -15}}}, 3},
        {"a mouse whose driver also reports 120 pixels a notch moves a line",
            {{.pixelDelta = {0, -120}, .angleDelta = {0, -120}}, {.pixelDelta = {-120, 0}, .angleDelta = {-120, 0}}}, 48},
        {"touchpad fingers up: its pixels, not its angle",
            {{.pixelDelta = {0, -30}, .angleDelta = {0, -90}, .phase = Qt::ScrollBegin, .touchpad = true}}, 30},
        {"a touchpad gesture keeps its first axis",
            {{.pixelDelta = {-10, -2}, .phase = Qt::ScrollBegin, .touchpad = true},
                {.pixelDelta = {0, -40}, .phase = Qt::ScrollUpdate, .touchpad = true}},
            10},
        {"a touchpad without pixels, as X11's libinput driver reports it, moves by its angle",
            {{.angleDelta = {0, -40}, .touchpad = true}}, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(aLongDay());
        rig.pointAt(rig.empty());
        const Viewport before = rig.model.viewport();
        for (const W& step : c.steps) {
            ASSERT_TRUE(rig.send(K::wheel, false, step));
            // Painted after each step, as the widget would be, so that the next step meets the
            // strip as it now looks.
            rig.repaint();
        }
        // Turns points into seconds by the share of the strip they cover. On a strip 480 points
        // wide, 24 points would be a twentieth of the visible span. The viewport before the scroll
        // is used because its length gives the scale.
        const double seconds = c.points / rig.model.widgetGeometry().widgetWidth() * (before.end - before.start);
        EXPECT_NEAR(rig.model.viewport().start - before.start, seconds, 0.5);
        EXPECT_NEAR(rig.host.painted.viewport.start - before.start, seconds, 0.5) << "the strip shows it";
        EXPECT_TRUE(rig.model.timelineContextSummaries().browsePending()) << "the context lines wait for the end";
        // One second is longer than both the wait after a plain notch and the one after a phased
        // step, so the scroll has ended whichever device the row used.
        rig.host.advance(1);
        EXPECT_NEAR(rig.model.viewport().start - before.start, seconds, 0.5) << "and keeps it after the scroll";
        EXPECT_FALSE(rig.model.timelineContextSummaries().browsePending()) << "the scroll's end refreshed them";
    }
}

TEST(WidgetInteraction, ThePointerIsPolledFastNearTheStripAndHoverFollowsIt)
{
    // Locked, because the click-through checked below belongs to a locked strip.
    Rig rig(twoMeetings(), locked());
    int tracked = 0;
    rig.interaction.pointerTracked = [&] { ++tracked; };
    const double height = rig.host.frameRect.height();

    // The pointer timer slows to 1 s when the pointer is far off and quickens to 0.1 s close by;
    // between 20 and 30 points from the frame it changes over.
    rig.pointAt(QPointF(-30, height / 2));
    rig.interaction.refreshPointer();
    EXPECT_EQ(rig.host.interval(WidgetTimer::pointer), 1.0) << "30 points away";
    EXPECT_FALSE(rig.host.passThrough) << "outside, input stays whole";
    rig.pointAt(QPointF(-20, height / 2));
    rig.interaction.refreshPointer();
    EXPECT_EQ(rig.host.interval(WidgetTimer::pointer), 0.1) << "20 points away";

    rig.pointAt(rig.centreOf("review"));
    // No explicit refresh from here on: the fast timer set by the previous evaluation fires after
    // 0.1 s and finds the new position by itself.
    rig.host.advance(0.1);
    EXPECT_EQ(rig.model.interactionState().hoverIDs(), QStringList{"review"});
    EXPECT_FALSE(rig.host.passThrough);
    EXPECT_GT(tracked, 0);

    rig.pointAt(rig.empty());
    rig.host.advance(0.1);
    EXPECT_TRUE(rig.model.interactionState().hoverIDs().isEmpty());
    EXPECT_TRUE(rig.host.passThrough) << "a locked strip lets its empty parts click through";

    // The first evaluation outside takes the input back at once.
    rig.pointAt(QPointF(-100, -100));
    // The timer is still at its fast pace from the strip, so leaving is noticed after one short
    // interval. The same evaluation then slows the polling down.
    rig.host.advance(0.1);
    EXPECT_FALSE(rig.host.passThrough);
    EXPECT_EQ(rig.host.interval(WidgetTimer::pointer), 1.0);
}

TEST(WidgetInteraction, TheControllersFilterRoutesTheWindowsMouseEventsOnce)
{
    // Uses a real controller and a real window, so the events pass through the controller's event
    // filter and not straight into `route`.
    TimelineModel fixture(twoMeetings(), plain());
    AppModel& model = *fixture.model;
    WidgetWindowController controller(model);
    controller.show();
    QCoreApplication::processEvents();
    QWindow* window = controller.panel().windowHandle();
    ASSERT_NE(window, nullptr);
    QPointF centre;
    for (const auto& item : controller.canvas().scene().items) {
        if (item.kind == TimelineScene::ItemKind::meeting && item.ids == QStringList{"retro"})
            centre = item.rect.center();
    }
    const QPoint global = controller.panel().geometry().topLeft() + centre.toPoint();
    // The pointer itself is placed as well as the event's coordinates. Where the platform doesn't
    // keep the position, the pointer would be elsewhere than the press, so the test is skipped.
    QCursor::setPos(global);
    if (QCursor::pos() != global)
        PELLMOOR_SKIP() << "this platform keeps no pointer position";

    const auto mouse = [&](QEvent::Type type, Qt::MouseButtons buttons) {
        // Sent to the `QWindow` and not to a widget, as that is where the platform delivers mouse
        // input. `buttons` is the state after the event, hence none for the release.
        QMouseEvent event(type, centre, global, Qt::LeftButton, buttons, Qt::NoModifier);
        return QCoreApplication::sendEvent(window, &event);
    };
    EXPECT_TRUE(mouse(QEvent::MouseButtonPress, Qt::LeftButton));
    EXPECT_TRUE(controller.interaction().press());
    EXPECT_TRUE(mouse(QEvent::MouseButtonRelease, Qt::NoButton));
    EXPECT_EQ(model.selected(), QStringList{"retro"});
    // Cleared so that the empty selection at the end proves the double-click opened nothing;
    // otherwise the first click's selection would still stand.
    model.activation().clearSelection();
    EXPECT_TRUE(mouse(QEvent::MouseButtonDblClick, Qt::LeftButton)) << "swallowed";
    EXPECT_FALSE(controller.interaction().press()) << "not a second press";
    EXPECT_TRUE(model.selected().isEmpty());
    controller.stop();
}

namespace {

// What the widget's controller does on the interaction's request.
void toggleMoveModeLikeTheController(Rig& rig)
{
    // The interaction only asks for the toggle; the mode changes in this callback. Entering also
    // unlocks the position, so a strip that was locked can be dragged by the press that is still
    // held.
    rig.interaction.moveModeToggled = [&rig] {
        if (rig.model.moving()) {
            rig.model.setMoving(false);
        } else {
            rig.model.setMoving(true);
            rig.model.modifySettings([](Settings& s) { s.positionLocked = false; });
        }
    };
}

} // namespace

TEST(WidgetInteraction, HoldingTheStripEntersMoveModeTheSamePressDragsAndAClickLeaves)
{
    // Both start states must end alike, because a hold on a locked strip has to unlock it first.
    for (const bool positionLocked : {false, true}) {
        SCOPED_TRACE(positionLocked ? "locked" : "unlocked");
        Rig rig(twoMeetings(), positionLocked ? locked() : plain());
        toggleMoveModeLikeTheController(rig);
        const QRect before = rig.host.frameRect;

        // Released early, the strip's press is no hold.
        rig.pointAt(rig.empty());
        ASSERT_TRUE(rig.send(K::leftDown));
        // 0.3 s is short of the hold, so the release has to leave the mode as it was.
        rig.host.advance(0.3);
        rig.send(K::leftUp);
        EXPECT_FALSE(rig.model.moving());

        // Held half a second: move mode, unlocked, and the press drags on.
        rig.pointAt(rig.empty());
        ASSERT_TRUE(rig.send(K::leftDown));
        rig.host.advance(0.5);
        ASSERT_TRUE(rig.model.moving());
        EXPECT_FALSE(rig.model.settings().positionLocked);
        // The held button changes its meaning without a new press: the pending meeting press is
        // gone and a drag has taken its place.
        EXPECT_FALSE(rig.interaction.press());
        ASSERT_TRUE(rig.interaction.drag());
        rig.host.cursor += QPoint(-60, -40);
        rig.send(K::leftDragged);
        EXPECT_EQ(rig.host.frameRect.topLeft(), before.topLeft() + QPoint(-60, -40));
        rig.send(K::leftUp);
        EXPECT_TRUE(rig.model.moving()) << "the release of the entering press keeps the mode";

        // In move mode a press on a meeting drags, and a drag keeps the mode.
        rig.pointAt(rig.centreOf("review"));
        rig.send(K::leftDown);
        EXPECT_FALSE(rig.interaction.press());
        rig.host.cursor += QPoint(30, 0);
        rig.send(K::leftDragged);
        rig.send(K::leftUp);
        EXPECT_TRUE(rig.model.moving());
        EXPECT_TRUE(rig.model.selected().isEmpty());

        // A click that moves nothing leaves it where it is.
        const QRect moved = rig.host.frameRect;
        // Press and release on one spot, with no movement between them, are what ends the mode.
        // The drag before it ended with a release too, but had moved the frame.
        rig.click(rig.empty());
        EXPECT_FALSE(rig.model.moving());
        EXPECT_EQ(rig.host.frameRect, moved);
        EXPECT_TRUE(rig.model.selected().isEmpty());
    }
}

TEST(WidgetInteraction, HoldingAMeetingStillOpensItsDetailsNotMoveMode)
{
    Rig rig(twoMeetings(), locked());
    // Installed so that a wrong request for move mode would show in the model; without the
    // callback `moving` would stay false whatever the interaction did.
    toggleMoveModeLikeTheController(rig);
    rig.pointAt(rig.centreOf("review"));
    ASSERT_TRUE(rig.send(K::leftDown));
    rig.host.advance(0.5);
    rig.send(K::leftUp);
    EXPECT_FALSE(rig.model.moving());
    EXPECT_EQ(rig.model.selected(), QStringList{"review"});
}

TEST(WidgetInteraction, TheFirstRunsFiveMinutesArmTheEdgesAtOnceThenTheSetUpIsDone)
{
    Settings settings;
    settings.width = 400;
    Rig rig(twoMeetings(), settings);
    ASSERT_FALSE(rig.model.settings().resizeSetupCompleted);
    // The host's clock starts at 0, so the end of the set-up time equals the period itself.
    ASSERT_EQ(rig.interaction.resizeSetupUntil(), WidgetInteraction::resizeSetupPeriod);
    const QPointF rightEdge(rig.host.frameRect.width() - 2, rig.host.frameRect.height() / 2.0);
    // 50 points left of the plot's end, far enough from the right edge to disarm it.
    const QPointF inside = rig.empty() - QPointF(40, 0);

    // Within the set-up minutes the edge arms on the first evaluation.
    rig.pointAt(rightEdge);
    rig.interaction.refreshPointer();
    EXPECT_EQ(rig.interaction.armedEdge(), WidgetResizeEdge::right);
    rig.pointAt(inside);
    rig.interaction.refreshPointer();
    EXPECT_FALSE(rig.interaction.armedEdge());

    // Then the set-up is stored as done, once, and the edge waits its dwell.
    SettingsWrites writes(rig.model);
    // Reaching the end of the period is enough. The next evaluation clears the deadline and stores
    // the flag, and the count shows that later evaluations don't write it again.
    rig.host.advance(WidgetInteraction::resizeSetupPeriod);
    rig.interaction.refreshPointer();
    EXPECT_FALSE(rig.interaction.resizeSetupUntil());
    EXPECT_TRUE(rig.model.settings().resizeSetupCompleted);
    EXPECT_EQ(writes.count, 1);
    rig.pointAt(rightEdge);
    rig.interaction.refreshPointer();
    EXPECT_FALSE(rig.interaction.armedEdge());
    // From now on an edge has to be rested on: unarmed when the pointer arrives, armed 0.6 s
    // later.
    rig.host.advance(0.6);
    rig.interaction.refreshPointer();
    EXPECT_EQ(rig.interaction.armedEdge(), WidgetResizeEdge::right);
    EXPECT_EQ(writes.count, 1);

    // A later start has no set-up minutes.
    WidgetInteraction later(rig.model, rig.host);
    EXPECT_FALSE(later.resizeSetupUntil());
}

TEST(WidgetInteraction, OnlyShownDetailsHoldTheEdgesNotASelectionThatOutlivedThem)
{
    Settings settings;
    settings.width = 400;
    Rig rig(twoMeetings(), settings);
    const QPointF rightEdge(rig.host.frameRect.width() - 2, rig.host.frameRect.height() / 2.0);
    const QPointF inside = rig.empty() - QPointF(40, 0);
    // The selection stays set through both halves of the test, so only the answer of
    // `detailsShown` can make the difference.
    rig.model.setSelected({QStringLiteral("review")});
    bool details = true;
    rig.interaction.detailsShown = [&details] { return details; };

    // The details show: the edge stays unarmed.
    rig.pointAt(rightEdge);
    rig.interaction.refreshPointer();
    // These are still the set-up minutes, in which an edge arms on the first evaluation, so it is
    // the shown details that hold it back and not a dwell.
    EXPECT_FALSE(rig.interaction.armedEdge());

    // They became the prep panel, the selection kept: the edge resizes again.
    details = false;
    // Leaves the edge and comes back, so that the second half begins with a fresh arrival like the
    // first.
    rig.pointAt(inside);
    rig.interaction.refreshPointer();
    rig.pointAt(rightEdge);
    rig.interaction.refreshPointer();
    EXPECT_EQ(rig.interaction.armedEdge(), WidgetResizeEdge::right);
}
