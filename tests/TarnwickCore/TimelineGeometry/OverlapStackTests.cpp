#include "TimelineGeometry/OverlapStack.h"

#include "TarnwickCore/TimelineGeometry/TimelineFixtures.h"
#include "TimelineGeometry/TimelineEngine.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

const Viewport window{.start = at(8), .end = at(14)};

std::map<QString, OverlapStack> annotate(const std::vector<Event>& events,
    const std::map<QString, QString>& foregroundIDs = {}, std::optional<Viewport> viewport = window)
{
    const Layout layout = TimelineEngine::layout(events, window, 600, 3, std::nullopt, false, false);
    return OverlapStack::annotations(events, layout, false, foregroundIDs, viewport);
}

struct StackSummary {
    QString anchorID;
    QStringList events;
    bool operator==(const StackSummary&) const = default;
};

std::map<QString, StackSummary> summary(const std::map<QString, OverlapStack>& stacks)
{
    std::map<QString, StackSummary> result;
    for (const auto& [key, stack] : stacks)
        result[key] = {stack.anchorID, idsOf(stack.events)};
    return result;
}

void PrintTo(const StackSummary& s, std::ostream* out)
{
    *out << s.anchorID.toStdString() << " [" << s.events.join(',').toStdString() << "]";
}

} // namespace

TEST(OverlapStackAnnotations, Clusters)
{
    Event declined = meeting("declined", at(9, 30), at(10, 30));
    declined.attendance = Attendance::declined;
    struct Case {
        const char* name;
        std::vector<Event> events;
        std::map<QString, QString> foregroundIDs;
        std::map<QString, StackSummary> expected;
    } cases[] = {
        {"back-to-back meetings", {meeting("a", at(9), at(10)), meeting("b", at(10), at(11))}, {}, {}},
        // c overlaps only b, but the running end carries a's cluster on to it.
        {"transitive overlap", {meeting("a", at(9), at(10)), meeting("b", at(9, 30), at(11)), meeting("c", at(10, 30), at(11, 30))},
            {}, {{"c", {"c", {"a", "b", "c"}}}}},
        {"events that never join",
            {meeting("a", at(9), at(10)), allDayBlocker("allday", at(0), at(24)), contextEntry("ctx", at(9), at(10)),
                meeting("zero", at(9, 30), at(9, 30)), meeting("reversed", at(9, 30), at(9)), meeting("outside", at(14), at(15)),
                meeting("outside2", at(14, 30), at(15)), declined},
            {}, {}},
        {"a repeated id joins once", {meeting("a", at(9), at(10)), meeting("b", at(9, 15), at(9, 45)), meeting("a", at(9, 30), at(10, 30))},
            {}, {{"a", {"a", {"a", "b"}}}}},
        {"chosen foreground keys the stack", {meeting("a", at(9), at(10)), meeting("b", at(9, 30), at(10, 30))},
            {{"a", "a"}}, {{"a", {"b", {"a", "b"}}}}},
        {"foreground from another cluster falls back to the anchor",
            {meeting("a", at(9), at(10)), meeting("b", at(9, 30), at(10, 30)), meeting("c", at(12), at(13)), meeting("d", at(12, 30), at(13, 30))},
            {{"a", "d"}, {"c", "c"}}, {{"b", {"b", {"a", "b"}}}, {"c", {"d", {"c", "d"}}}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(summary(annotate(c.events, c.foregroundIDs)), c.expected) << c.name;
}

TEST(OverlapStackAnnotations, ViewportIsOptionalAndClustersNeedATile)
{
    const std::vector<Event> late{meeting("a", at(15), at(16)), meeting("b", at(15, 30), at(16, 30))};
    // Without a viewport the cluster forms, but the layout of the window drew
    // no tile for it, so there is no stack.
    EXPECT_TRUE(annotate(late, {}, std::nullopt).empty());
    const Layout wide = TimelineEngine::layout(late, {at(8), at(18)}, 600, 3, std::nullopt, false, false);
    EXPECT_EQ(summary(OverlapStack::annotations(late, wide, false, {}, std::nullopt)),
        (std::map<QString, StackSummary>{{"b", {"b", {"a", "b"}}}}));
}

TEST(OverlapStackProperties, NextEventAndPaintOrder)
{
    const OverlapStack stack{.anchorID = "a", .foregroundID = "c",
        .events = {meeting("a", at(9), at(10)), meeting("b", at(9, 15), at(9, 45)), meeting("c", at(9, 20), at(10, 5))}};
    EXPECT_EQ(stack.id(), "a");
    EXPECT_EQ(stack.additionalCount(), 2);
    EXPECT_EQ(stack.nextEvent().id, "a"); // after the last comes the first
    OverlapStack rotated = stack;
    rotated.foregroundID = "a";
    EXPECT_EQ(rotated.nextEvent().id, "b");
    rotated.foregroundID = "gone";
    EXPECT_EQ(rotated.nextEvent().id, "b");

    // 60-, 30- and 45-minute meetings with the 30-minute one in front.
    const OverlapStack durations{.anchorID = "long", .foregroundID = "short",
        .events = {meeting("long", at(9), at(10)), meeting("short", at(9, 10), at(9, 40)), meeting("mid", at(9, 15), at(10))}};
    EXPECT_EQ(idsOf(durations.paintOrder()), (QStringList{"long", "mid", "short"}));
    // Equal durations fall back to timeline order.
    const OverlapStack ties{.anchorID = "b", .foregroundID = "x",
        .events = {meeting("b", at(9), at(10)), meeting("a", at(9), at(10)), meeting("x", at(9), at(9, 30))}};
    EXPECT_EQ(idsOf(ties.paintOrder()), (QStringList{"a", "b", "x"}));
}

TEST(OverlapStackPresenting, MovesStackTilesToTheEndWithDepthPerLane)
{
    const Viewport strip{.start = at(10), .end = at(14)}; // 100 points per hour at 400
    const std::vector<Event> events{meeting("a", at(10), at(11)), meeting("b", at(10, 15), at(11, 30)),
        meeting("c", at(10, 30), at(11, 45)), meeting("d", at(13), at(13, 30)), contextEntry("ctx", at(10), at(12))};
    const Layout layout = TimelineEngine::layout(events, strip, 400, 2, std::nullopt, false, true);
    ASSERT_EQ(idsOf(layout.meetings), (QStringList{"a", "b", "d"}));
    ASSERT_EQ(layout.overflow.size(), 1u);

    const auto stacks = OverlapStack::annotations(events, layout, false, {}, strip);
    ASSERT_EQ(stacks.size(), 1u);
    const OverlapStack& stack = stacks.at("b");
    const Layout presented = OverlapStack::presenting({stack}, layout, strip, 400);

    // c had no tile: it takes the anchor's lane; a and b keep theirs.
    const RenderedEvent expectedC{.event = events[2], .x = 50, .width = 125, .lane = 1, .stackDepth = 1, .stackLevels = 1};
    RenderedEvent expectedA = layout.meetings[0];
    RenderedEvent expectedB = layout.meetings[1];
    expectedB.stackLevels = 1;
    EXPECT_EQ(presented.meetings, (std::vector<RenderedEvent>{layout.meetings[2], expectedC, expectedA, expectedB}));
    EXPECT_EQ(presented.context, layout.context);
    EXPECT_EQ(presented.overflow, layout.overflow);
    EXPECT_EQ(presented.conflicts, layout.conflicts);
}

TEST(OverlapStackPresenting, FiveTilesOnOneLaneAndUnplaceableEvents)
{
    const Viewport strip{.start = at(10), .end = at(14)};
    std::vector<Event> events;
    for (int i = 0; i < 5; ++i)
        events.push_back(meeting(QString(QChar('a' + i)), at(10, i * 5), at(12, i * 5 + 5 * (i % 2))));
    events.push_back(meeting("beyond", at(15), at(16))); // overlaps nothing visible: no tile
    const Layout layout{.meetings = {{.event = events[0], .x = 0, .width = 200, .lane = 1}}};
    const OverlapStack stack{.anchorID = "a", .foregroundID = "a", .events = events};

    const Layout presented = OverlapStack::presenting({stack}, layout, strip, 400);
    ASSERT_EQ(presented.meetings.size(), 5u);
    const std::vector<int> depths{2, 2, 2, 1, 0};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(presented.meetings[i].lane, 1) << i;
        EXPECT_EQ(presented.meetings[i].stackLevels, 2) << i;
        EXPECT_EQ(presented.meetings[i].stackDepth, depths[i]) << i;
    }
    EXPECT_EQ(presented.meetings.back().event->id, "a");
}

TEST(OverlapStackPresenting, LeavesTheLayoutAloneWithoutStacksOrAnchors)
{
    const Layout layout{.meetings = {{.event = meeting("a", at(10), at(11)), .x = 0, .width = 100, .lane = 0}},
        .overflow = {{at(10), at(11), {"z"}}}};
    EXPECT_EQ(OverlapStack::presenting({}, layout, window, 600), layout);
    const OverlapStack orphan{.anchorID = "missing", .foregroundID = "missing",
        .events = {meeting("a", at(10), at(11)), meeting("missing", at(10), at(11))}};
    EXPECT_EQ(OverlapStack::presenting({orphan}, layout, window, 600), layout);
    EXPECT_EQ(OverlapStack::presenting({orphan}, Layout{}, window, 600), Layout{});
}

// Tiles no stack takes keep their places in front; each stack's tiles
// follow in stack order, and a later stack that shares an event with an
// earlier one takes that event's tile from it.
TEST(OverlapStackPresenting, KeptTilesComeFirstAndALaterStackTakesASharedTile)
{
    const Event a = meeting("a", at(10), at(11));
    const Event b = meeting("b", at(10, 30), at(11, 30));
    const Event c = meeting("c", at(12), at(13));
    const Event lone = meeting("lone", at(9), at(9, 30));
    const Layout layout{.meetings = {{.event = a, .x = 100, .width = 100, .lane = 0},
        {.event = lone, .x = 0, .width = 50, .lane = 0}, {.event = b, .x = 150, .width = 100, .lane = 1},
        {.event = c, .x = 400, .width = 100, .lane = 0}}};
    const OverlapStack first{.anchorID = "a", .foregroundID = "a", .events = {a, b}};
    const OverlapStack second{.anchorID = "c", .foregroundID = "c", .events = {b, c}};

    EXPECT_EQ(idsOf(OverlapStack::presenting({first}, layout, window, 600).meetings),
        (QStringList{"lone", "c", "b", "a"}));
    EXPECT_EQ(idsOf(OverlapStack::presenting({first, second}, layout, window, 600).meetings),
        (QStringList{"lone", "a", "b", "c"}));
}

TEST(OverlapStackPresenting, TilesAndStacksOfASharedListPointIntoIt)
{
    // Three overlapping meetings on two lanes: c has no tile of its own and
    // joins the stack on its anchor's lane.
    const auto read = std::make_shared<const std::vector<Event>>(std::vector<Event>{
        meeting("a", at(9), at(10)), meeting("b", at(9, 15), at(10)), meeting("c", at(9, 30), at(10)),
        contextEntry("ctx", at(11), at(12))});
    const auto order = TimelineEngine::LaneOrder::of(read, false);
    const Layout layout = TimelineEngine::layout(order, window, 600, 2, std::nullopt, false);
    const auto annotations = OverlapStack::annotations(order, layout, {}, window);
    std::vector<OverlapStack> stacks;
    for (const auto& [id, stack] : annotations)
        stacks.push_back(stack);
    ASSERT_EQ(stacks.size(), 1u);
    const Layout presented = OverlapStack::presenting(stacks, layout, window, 600);

    const auto inRead = [&](const Event* event) { return event >= read->data() && event < read->data() + read->size(); };
    for (const auto* tiles : {&presented.meetings, &presented.context}) {
        for (const RenderedEvent& tile : *tiles)
            EXPECT_TRUE(inRead(tile.event.pointer().get())) << tile.id().toStdString() << " was copied";
    }
    for (const Event& event : stacks.front().events)
        EXPECT_TRUE(inRead(&event)) << event.id.toStdString() << " was copied";
    EXPECT_EQ(idsOf(presented.meetings), (QStringList{"a", "c", "b"})) << "in paint order, the front one last";

    // Shared or not, the layout is the same.
    const std::vector<Event> copied = *read;
    const auto copiedOrder = TimelineEngine::LaneOrder::of(copied, false);
    const Layout copiedLayout = TimelineEngine::layout(copiedOrder, window, 600, 2, std::nullopt, false);
    std::vector<OverlapStack> copiedStacks;
    for (const auto& [id, stack] : OverlapStack::annotations(copiedOrder, copiedLayout, {}, window))
        copiedStacks.push_back(stack);
    EXPECT_EQ(copiedStacks, stacks);
    EXPECT_EQ(OverlapStack::presenting(copiedStacks, copiedLayout, window, 600), presented);
}
