/*
 * Checks when a hover bubble is shown, kept or hidden, without a real timer or window. Driver
 * plays the caller: hover() passes the hovered ids to sync(), apply() writes the returned decision
 * into the bubble state, and wait() moves the clock and calls fire() for the deadlines it reaches.
 * The next call reads that bubble state, so a decision has to be applied before the next step. The
 * gate is tested by itself first, then through the driver.
 */
#include "TimelinePresentation/HoverPreviewSync.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace tarnwick;

namespace {

const QStringList review{QStringLiteral("review")};
const QStringList standup{QStringLiteral("standup")};

// A synchronisation with a clock the test moves, and the bubble it drives.
struct Driver {
    // The clock lambda captures this Driver, so the object has to stay where it was built.
    // Deadlines in the tests count from 1000.
    qint64 now = 1000;
    HoverPreviewSync sync{[this] { return now; }};
    HoverGate gate;
    HoverBubbleState bubble;
    QStringList hovered;
    QStringList presented;

    // Presents the same ids it hovers, so a test that needs the two lists to differ has to set
    // them itself.
    HoverDecision hover(const QStringList& ids, bool immediate = false)
    {
        hovered = ids;
        presented = ids;
        return apply(sync.sync(gate, hovered, presented, bubble, immediate));
    }
    // Moves the clock on and runs what fell due, as the caller's timer would.
    HoverDecision wait(qint64 ms)
    {
        HoverDecision last;
        const qint64 end = now + ms;
        // fire() has to clear or move the deadline it serves, or this loop would not end. A
        // deadline equal to end still runs: from 1000, wait(40) reaches one at 1040 and wait(39)
        // does not. Only the last decision is returned.
        while (auto due = sync.nextDeadline()) {
            if (*due > end)
                break;
            now = std::max(now, *due);
            last = apply(sync.fire(gate, hovered, presented, bubble));
        }
        now = end;
        return last;
    }
    HoverDecision apply(HoverDecision decision)
    {
        if (decision.command == HoverCommand::show)
            bubble.exists = bubble.visible = true;
        // Hiding clears visible only; exists keeps its value.
        if (decision.command == HoverCommand::hide)
            bubble.visible = false;
        return decision;
    }
};

} // namespace

TEST(HoverGate, EachConditionClosesTheGate)
{
    struct Case {
        const char* name;
        std::function<void(HoverGate&)> change;
        // No value means that the gate stays open.
        std::optional<HoverGateCondition> closedBy;
    };
    // One condition is reported even when several fail: a selection on another desktop gives
    // activeDesktop, whichever was set first.
    const std::vector<Case> cases{
        {"all clear", [](HoverGate&) {}, std::nullopt},
        {"another desktop", [](HoverGate& g) { g.onActiveDesktop = false; }, HoverGateCondition::activeDesktop},
        {"resizing", [](HoverGate& g) { g.resizing = true; }, HoverGateCondition::noGesture},
        {"resize edge armed", [](HoverGate& g) { g.resizeEdgeArmed = true; }, HoverGateCondition::noGesture},
        {"scrolling", [](HoverGate& g) { g.scrolling = true; }, HoverGateCondition::noGesture},
        {"stopped", [](HoverGate& g) { g.stopped = true; }, HoverGateCondition::widgetLive},
        {"hidden", [](HoverGate& g) { g.visible = false; }, HoverGateCondition::widgetLive},
        {"move mode", [](HoverGate& g) { g.moving = true; }, HoverGateCondition::widgetLive},
        {"details open", [](HoverGate& g) { g.selection = true; }, HoverGateCondition::nothingSelected},
        {"empty day", [](HoverGate& g) { g.emptyDayShown = true; }, HoverGateCondition::timelineShown},
        {"calendar setup", [](HoverGate& g) { g.setupStatePresent = true; }, HoverGateCondition::timelineShown},
        {"hovered meeting dismissed", [](HoverGate& g) { g.dismissedIDs = {"review"}; }, HoverGateCondition::notDismissed},
        {"another meeting dismissed", [](HoverGate& g) { g.dismissedIDs = {"standup"}; }, std::nullopt},
        {"hovered meeting suppressed", [](HoverGate& g) { g.suppressedID = "review"; }, HoverGateCondition::notSuppressed},
        {"another meeting suppressed", [](HoverGate& g) { g.suppressedID = "standup"; }, std::nullopt},
        {"first failure wins", [](HoverGate& g) { g.selection = true; g.onActiveDesktop = false; }, HoverGateCondition::activeDesktop},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HoverGate gate;
        c.change(gate);
        // Two ids are hovered and one match is enough to close the gate, though design is neither
        // dismissed nor suppressed. An id that is not hovered, such as standup, leaves it open.
        EXPECT_EQ(gate.closedBy({"review", "design"}), c.closedBy);
    }
}

TEST(HoverPreviewSync, AClosedGateHidesTheBubbleAndDropsWhatWaits)
{
    Driver d;
    d.hover(review);
    d.wait(40);
    ASSERT_TRUE(d.bubble.visible);
    // The change takes effect at the next sync, and the hide then comes at once, without the grace
    // used when the pointer leaves.
    d.gate.selection = true;
    EXPECT_EQ(d.hover(standup).command, HoverCommand::hide);
    EXPECT_FALSE(d.sync.showPending());
    EXPECT_TRUE(d.sync.pendingIDs().isEmpty());
    // Nothing shows later either.
    EXPECT_EQ(d.wait(500).command, HoverCommand::none);
    EXPECT_FALSE(d.bubble.visible);
}

TEST(HoverPreviewSync, ANewMeetingShowsAfterTheDelayAndAVisibleBubbleSwitchesAtOnce)
{
    Driver d;
    EXPECT_EQ(d.hover(review).command, HoverCommand::none);
    // The delay is 40, so the show is due at 1040: the first wait stops at 1039 and the second
    // reaches it.
    EXPECT_EQ(d.sync.nextDeadline(), d.now + 40);
    EXPECT_EQ(d.wait(39).command, HoverCommand::none);
    EXPECT_FALSE(d.bubble.visible);
    EXPECT_EQ(d.wait(1), (HoverDecision{HoverCommand::show, review}));

    // Switching while visible: no delay.
    EXPECT_EQ(d.hover(standup), (HoverDecision{HoverCommand::show, standup}));
    // The same meetings again refresh the visible bubble.
    EXPECT_EQ(d.hover(standup).command, HoverCommand::show);
    // Immediate skips the delay even without a bubble.
    Driver fresh;
    EXPECT_EQ(fresh.hover(review, true), (HoverDecision{HoverCommand::show, review}));
}

TEST(HoverPreviewSync, ADelayedShowForMeetingsNoLongerPendingDoesNothing)
{
    Driver d;
    d.hover(review);
    d.now += 20;
    d.hover(standup); // restarts the delay for the new meeting
    // This reaches 1040, when the first meeting would have shown. The second was hovered at 1020
    // and is due at 1060.
    EXPECT_EQ(d.wait(20).command, HoverCommand::none);
    EXPECT_EQ(d.wait(20), (HoverDecision{HoverCommand::show, standup}));

    // Leaving before the delay ends shows nothing.
    Driver left;
    left.hover(review);
    left.now += 30;
    left.hover({});
    // Neither a show nor a hide is left over: the pending ids were dropped at 1030, and no visible
    // bubble needed a grace.
    EXPECT_EQ(left.wait(200).command, HoverCommand::none);
    EXPECT_FALSE(left.bubble.visible);
}

TEST(HoverPreviewSync, LeavingHidesAfterTheGraceUnlessThePointerReachedTheBubble)
{
    struct Case {
        const char* name;
        bool onBubble;
        bool inCorridor;
        HoverCommand afterGrace;
    };
    const std::vector<Case> cases{
        {"left elsewhere", false, false, HoverCommand::hide},
        {"rests on the bubble", true, false, HoverCommand::none},
        {"travels the corridor", false, true, HoverCommand::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Driver d;
        d.hover(review, true);
        d.hover({});
        EXPECT_TRUE(d.sync.hidePending());
        EXPECT_EQ(d.wait(119).command, HoverCommand::none);
        EXPECT_TRUE(d.bubble.visible);
        // The flags change at 1119, after the hide was scheduled, so the result depends on their
        // being read when the grace of 120 ends at 1120.
        d.bubble.pointerOnBubble = c.onBubble;
        d.bubble.pointerInCorridor = c.inCorridor;
        EXPECT_EQ(d.wait(1).command, c.afterGrace);
        // The deadline is used up in all three cases, so a bubble that was kept needs a later sync
        // to start a new grace.
        EXPECT_FALSE(d.sync.hidePending());
    }
}

TEST(HoverPreviewSync, ThePointerOnTheBubbleCancelsTheHideAndComingBackKeepsIt)
{
    Driver d;
    d.hover(review, true);
    d.hover({});
    d.bubble.pointerInCorridor = true;
    d.now += 60;
    EXPECT_EQ(d.hover({}).command, HoverCommand::none);
    EXPECT_FALSE(d.sync.hidePending());
    // Off the bubble again: a fresh grace starts.
    d.bubble.pointerInCorridor = false;
    d.hover({});
    // Counted from 1060, so the hide is due at 1180 and not at the 1120 of the cancelled one.
    EXPECT_EQ(d.sync.nextDeadline(), d.now + 120);
    // Back on the meeting within the grace keeps the bubble.
    d.now += 100;
    // The clock is at 1160, 20 before the deadline; the long wait below shows that this hide was
    // dropped.
    EXPECT_EQ(d.hover(review), (HoverDecision{HoverCommand::show, review}));
    EXPECT_EQ(d.wait(300).command, HoverCommand::none);
    EXPECT_TRUE(d.bubble.visible);
}

TEST(HoverPreviewSync, HoveredIdsThatAreNotPresentedHideTheBubble)
{
    Driver d;
    d.hover(review, true);
    // sync() is called directly because hover() would present the same id. The hide comes at once,
    // with no grace.
    d.hovered = {"gone"};
    d.presented = {};
    EXPECT_EQ(d.sync.sync(d.gate, d.hovered, d.presented, d.bubble, false).command, HoverCommand::hide);
}

TEST(HoverPreviewSync, NoGraceStartsWithoutAVisibleBubble)
{
    Driver d;
    d.hover({});
    EXPECT_FALSE(d.sync.hidePending());
    d.hover(review, true);
    // exists stays true here, so it is visibility that decides whether a grace starts.
    d.bubble.visible = false;
    d.hover({});
    EXPECT_FALSE(d.sync.hidePending());
}
