#include "TimelineGeometry/TimelineEngine.h"

#include "TarnwickCore/TimelineGeometry/TimelineFixtures.h"
#include "Support/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

const Viewport morning{.start = at(10), .end = at(14)};
constexpr double plot = 400; // 100 points per hour in `morning`

Layout lay(const std::vector<Event>& events, int maxLanes, std::optional<Instant> now = std::nullopt,
    bool limitToWidgetLanes = true, const Viewport& viewport = morning, bool includeDeclined = false)
{
    return TimelineEngine::layout(events, viewport, plot, maxLanes, now, includeDeclined, limitToWidgetLanes);
}

std::map<QString, int> lanesOf(const Layout& layout)
{
    std::map<QString, int> lanes;
    for (const auto& tile : layout.meetings)
        lanes[tile.event->id] = tile.lane;
    return lanes;
}

} // namespace

TEST(TimelineEngineOrder, StartThenEndThenCodePointId)
{
    struct Case {
        const char* name;
        Event a;
        Event b;
        bool aFirst;
        bool bFirst;
    } cases[] = {
        {"earlier start", meeting("z", at(9), at(11)), meeting("a", at(10), at(10, 30)), true, false},
        {"earlier end", meeting("z", at(9), at(10)), meeting("a", at(9), at(11)), true, false},
        {"smaller id", meeting("a", at(9), at(10)), meeting("b", at(9), at(10)), true, false},
        {"equal ids", meeting("a", at(9), at(10)), meeting("a", at(9), at(10)), false, false},
        {"composed and decomposed ids are equal", meeting(QString::fromUtf8("\u00e9"), at(9), at(10)),
            meeting(QString::fromUtf8("e\u0301"), at(9), at(10)), false, false},
        // UTF-16 code units would put the astral character first.
        {"code points, not UTF-16 units", meeting(QString::fromUtf8("\uff5e"), at(9), at(10)),
            meeting(QString::fromUtf8("\U0001F600"), at(9), at(10)), true, false},
        {"Latin-1 after ASCII", meeting("z", at(9), at(10)), meeting(QString::fromUtf8("\u00e0"), at(9), at(10)),
            true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TimelineEngine::ordered(c.a, c.b), c.aFirst) << c.name;
        EXPECT_EQ(TimelineEngine::ordered(c.b, c.a), c.bFirst) << c.name;
    }
}

TEST(TimelineEngineOrder, InstantsThatAreNotNumbersSortLast)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<Event> events;
    for (int i = 0; i < 40; ++i)
        events.push_back(meeting(QString::number(i), i % 3 ? at(i) : Instant{nan}, i % 5 ? at(i + 1) : Instant{nan}));
    const auto sorted = TimelineEngine::filtered(events, true, {}, false);
    ASSERT_EQ(sorted.size(), events.size());
    const auto firstNaN = std::find_if(sorted.begin(), sorted.end(),
        [](const Event& e) { return std::isnan(e.start.secondsSinceReferenceDate); });
    EXPECT_TRUE(std::all_of(firstNaN, sorted.end(),
        [](const Event& e) { return std::isnan(e.start.secondsSinceReferenceDate); }));
    EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end(), TimelineEngine::ordered));
}

TEST(TimelineEngineOrder, UniqueInOrderKeepsTheLastEventOfEachId)
{
    // Ties on times, ids beyond Latin-1, and repeats whose later copy differs.
    std::mt19937 random(11);
    const QStringList ids{"b", "a", QString::fromUtf8("\U0001F600"), QString::fromUtf8("\uff5e"), "c", "a1"};
    std::vector<Event> events;
    for (int i = 0; i < 200; ++i) {
        Event event = meeting(ids[int(random() % ids.size())] + QString::number(random() % 20), at(9 + random() % 3),
            at(12 + random() % 2));
        event.title = QString::number(i);
        events.push_back(event);
    }
    std::map<QString, Event> last;
    for (const Event& event : events)
        last.insert_or_assign(event.id, event);
    std::vector<Event> expected;
    for (const auto& [id, event] : last)
        expected.push_back(event);
    std::sort(expected.begin(), expected.end(), TimelineEngine::ordered);

    EXPECT_EQ(TimelineEngine::uniqueInOrder(events), expected);
}

TEST(TimelineEngineFilter, KeepsWhatTheCallerAsksFor)
{
    Event cancelled = meeting("cancelled", at(9), at(10));
    cancelled.cancelled = true;
    Event declined = meeting("declined", at(9), at(10));
    declined.attendance = Attendance::declined;
    Event pending = meeting("pending", at(9), at(10));
    pending.attendance = Attendance::pending;
    const std::vector<Event> events{meeting("late", at(11), at(12)), meeting("reversed", at(10), at(9)),
        meeting("zero", at(9), at(9)), cancelled, declined, pending, meeting("hidden", at(9), at(10))};

    struct Case {
        bool pending;
        bool includeDeclined;
        QStringList expected;
    } cases[] = {
        {true, false, {"zero", "pending", "late"}},
        {false, false, {"zero", "late"}},
        {true, true, {"zero", "declined", "pending", "late"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(idsOf(TimelineEngine::filtered(events, c.pending, {"hidden"}, c.includeDeclined)), c.expected)
            << "pending " << c.pending << " declined " << c.includeDeclined;
    }
}

// A list said to be likely in order is still sorted when it is not: ties on
// start and end, a start that is not a number, and one event out of place at
// either end or in the middle.
TEST(TimelineEngineFilter, AListLikelyInOrderIsSortedWhenItIsNot)
{
    const Event nan = meeting("nan", Instant{std::numeric_limits<double>::quiet_NaN()}, at(12));
    const std::vector<Event> ordered{meeting("a", at(9), at(10)), meeting("b", at(9), at(10)),
        meeting("c", at(9), at(11)), meeting("d", at(10), at(11)), nan};
    const std::vector<std::vector<Event>> lists{ordered,
        {ordered[1], ordered[0], ordered[2], ordered[3], ordered[4]},
        {ordered[0], ordered[1], ordered[3], ordered[2], ordered[4]},
        {ordered[4], ordered[0], ordered[1], ordered[2], ordered[3]},
        {ordered[0], ordered[1], ordered[2], ordered[4], ordered[3]}};
    const QStringList expected{"a", "b", "c", "d", "nan"};
    for (std::size_t i = 0; i < lists.size(); ++i) {
        QStringList ids;
        for (const Event* event : TimelineEngine::filteredRefs(
                 lists[i], true, {}, false, TimelineEngine::ListOrder::likelyTimeline))
            ids << event->id;
        EXPECT_EQ(ids, expected) << "list " << i;
        QStringList laneIDs;
        for (const auto& entry :
            TimelineEngine::LaneOrder::of(lists[i], false, TimelineEngine::ListOrder::likelyTimeline).entries)
            laneIDs << entry.event->id;
        EXPECT_EQ(laneIDs, expected) << "list " << i;
    }
}

TEST(TimelineEngineCurrentAndNext, HalfOpenAndEarliestStartOnly)
{
    Event allDay = allDayBlocker("allday", at(0), at(24));
    Event context = contextEntry("context", at(9), at(11));
    Event declined = meeting("declined", at(9), at(11));
    declined.attendance = Attendance::declined;
    Event pendingNext = meeting("pending", at(11), at(11, 30));
    pendingNext.attendance = Attendance::pending;
    const std::vector<Event> events{meeting("ending", at(9), at(10)), meeting("starting", at(10), at(11)),
        meeting("b-next", at(11), at(12)), pendingNext, meeting("later", at(12), at(13)), allDay, context, declined};

    EXPECT_EQ(idsOf(TimelineEngine::current(events, at(10))), QStringList{"starting"});
    EXPECT_EQ(idsOf(TimelineEngine::next(events, at(10))), (QStringList{"pending", "b-next"}));
    EXPECT_EQ(idsOf(TimelineEngine::next(events, at(11))), QStringList{"later"}); // starting exactly now is not next
    EXPECT_TRUE(TimelineEngine::next(events, at(12)).empty());
}

TEST(TimelineEngineLayout, NothingForAnUnusableWidthOrWindow)
{
    const std::vector<Event> events{meeting("a", at(10), at(11))};
    const Viewport empty{.start = at(10), .end = at(10)};
    for (const double width : {0.0, -5.0, std::numeric_limits<double>::quiet_NaN()})
        EXPECT_EQ(TimelineEngine::layout(events, morning, width, 2, {}, false, true), Layout{}) << width;
    EXPECT_EQ(TimelineEngine::layout(events, empty, plot, 2, {}, false, true), Layout{});
}

TEST(TimelineEngineLayout, WhichEventsReachTheLanes)
{
    Event cancelled = meeting("cancelled", at(10), at(11));
    cancelled.cancelled = true;
    Event declined = meeting("declined", at(12), at(13));
    declined.attendance = Attendance::declined;
    Event pending = meeting("pending", at(11), at(12));
    pending.attendance = Attendance::pending;
    const std::vector<Event> events{allDayBlocker("allday", at(0), at(24)), cancelled, declined, pending};

    EXPECT_EQ(idsOf(lay(events, 2).meetings), QStringList{"pending"});
    EXPECT_EQ(idsOf(lay(events, 2, {}, true, morning, true).meetings), (QStringList{"pending", "declined"}));
    const Layout layout = lay(events, 2);
    EXPECT_TRUE(layout.context.empty());
    EXPECT_TRUE(layout.overflow.empty());
}

TEST(TimelineEngineLayout, FirstFitLanes)
{
    struct Case {
        const char* name;
        std::vector<Event> events;
        std::map<QString, int> lanes;
    } cases[] = {
        {"back-to-back meetings share a lane",
            {meeting("a", at(10), at(11)), meeting("b", at(11), at(12))}, {{"a", 0}, {"b", 0}}},
        {"overlapping meetings take two lanes",
            {meeting("a", at(10), at(11)), meeting("b", at(10, 30), at(11, 30))}, {{"a", 0}, {"b", 1}}},
        // c takes lane 0 again although lane 1 is still busy; the lowest free lane wins.
        {"lowest free lane",
            {meeting("a", at(10), at(11)), meeting("b", at(10, 30), at(12)), meeting("c", at(11), at(11, 30)),
                meeting("d", at(11, 45), at(13)), meeting("e", at(12), at(13))},
            {{"a", 0}, {"b", 1}, {"c", 0}, {"d", 0}, {"e", 1}}},
        {"a lower lane freed later is still preferred",
            {meeting("a", at(10), at(12)), meeting("b", at(10, 15), at(11)), meeting("c", at(11), at(11, 30)),
                meeting("d", at(12), at(13))},
            {{"a", 0}, {"b", 1}, {"c", 1}, {"d", 0}}},
        {"meetings before the window hold their lanes",
            {meeting("early", at(9), at(9, 40)), meeting("b", at(9, 30), at(10, 30)), meeting("c", at(9, 45), at(11))},
            {{"b", 1}, {"c", 0}}},
        {"zero-length meeting frees its lane at once",
            {meeting("a", at(10), at(10)), meeting("b", at(10), at(11))}, {{"a", 0}, {"b", 0}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lanesOf(lay(c.events, 3, {}, false)), c.lanes) << c.name;
}

TEST(TimelineEngineLayout, PlacementAndClipping)
{
    const std::vector<Event> events{meeting("a", at(9), at(9, 40)), meeting("b", at(9, 30), at(10, 30)),
        meeting("c", at(13), at(15)), meeting("outside", at(15), at(16)), meeting("zero-start", at(10), at(10)),
        meeting("zero-end", at(14), at(14))};
    const Layout layout = lay(events, 2);

    ASSERT_EQ(idsOf(layout.meetings), (QStringList{"b", "zero-start", "c"}));
    EXPECT_EQ(layout.meetings[0], (RenderedEvent{.event = events[1], .x = 0, .width = 50, .lane = 1,
                                      .clippedLeft = true, .clippedRight = false}));
    EXPECT_EQ(layout.meetings[1], (RenderedEvent{.event = events[4], .x = 0, .width = 0, .lane = 0}));
    EXPECT_EQ(layout.meetings[2], (RenderedEvent{.event = events[2], .x = 300, .width = 100, .lane = 0,
                                      .clippedLeft = false, .clippedRight = true}));
    EXPECT_TRUE(layout.overflow.empty());
}

TEST(TimelineEngineLayout, ContextStaysInLaneZeroAndPushesNoMeeting)
{
    const std::vector<Event> events{contextEntry("focus", at(10), at(13)), meeting("a", at(10), at(11)),
        meeting("b", at(12), at(13))};
    const Layout layout = lay(events, 2);
    ASSERT_EQ(layout.context.size(), 1u);
    EXPECT_EQ(layout.context[0].lane, 0);
    EXPECT_DOUBLE_EQ(layout.context[0].width, 300);
    EXPECT_EQ(lanesOf(layout), (std::map<QString, int>{{"a", 0}, {"b", 0}}));
}

TEST(TimelineEngineLayout, LaneLimit)
{
    const std::vector<Event> three{meeting("a", at(11), at(12)), meeting("b", at(11), at(12)), meeting("c", at(11), at(12))};
    struct Case {
        const char* name;
        int maxLanes;
        bool limitToWidgetLanes;
        QStringList shown;
        std::vector<Overflow> overflow;
    } cases[] = {
        {"widget shows two of three lanes", 3, true, {"a", "b"}, {{at(11), at(12), {"c"}}}},
        {"prep panel shows all three", 3, false, {"a", "b", "c"}, {}},
        {"no lanes still shows lane 0", 0, false, {"a"}, {{at(11), at(12), {"b", "c"}}}},
        {"negative lanes still show lane 0", -2, true, {"a"}, {{at(11), at(12), {"b", "c"}}}},
    };
    for (const auto& c : cases) {
        const Layout layout = lay(three, c.maxLanes, {}, c.limitToWidgetLanes);
        EXPECT_EQ(idsOf(layout.meetings), c.shown) << c.name;
        EXPECT_EQ(layout.overflow, c.overflow) << c.name;
        EXPECT_TRUE(layout.conflicts.empty()) << c.name;
    }
}

TEST(TimelineEngineLayout, OverflowSpans)
{
    // "base" fills lane 0 of a one-lane strip for the whole window, so every
    // other meeting is hidden.
    const Event base = meeting("base", at(9), at(15));
    struct Case {
        const char* name;
        std::vector<Event> hidden;
        std::vector<Overflow> expected;
    } cases[] = {
        {"two overlapping meetings",
            {meeting("a", at(10), at(11)), meeting("b", at(10, 30), at(11, 30))},
            {{at(10), at(10, 30), {"a"}}, {at(10, 30), at(11), {"a", "b"}}, {at(11), at(11, 30), {"b"}}}},
        {"one long meeting", {meeting("a", at(10), at(12))}, {{at(10), at(12), {"a"}}}},
        {"clamped to the window", {meeting("a", at(9, 30), at(10, 30)), meeting("b", at(13), at(16))},
            {{at(10), at(10, 30), {"a"}}, {at(13), at(14), {"b"}}}},
        {"touching meetings stay apart", {meeting("a", at(10), at(11)), meeting("b", at(11), at(12))},
            {{at(10), at(11), {"a"}}, {at(11), at(12), {"b"}}}},
        {"a zero-length meeting adds its own span and splits nothing",
            {meeting("a", at(10), at(12)), meeting("z", at(11), at(11))},
            {{at(10), at(12), {"a"}}, {at(11), at(11), {"z"}}}},
        {"touching meetings sharing an id read as one span",
            {meeting("a", at(10), at(11)), meeting("a", at(11), at(12))}, {{at(10), at(12), {"a"}}}},
        {"ids in code-point order", {meeting("b", at(10), at(11)), meeting("B", at(10), at(11)),
            meeting(QString::fromUtf8("\u00e4"), at(10), at(11))},
            {{at(10), at(11), {"B", "b", QString::fromUtf8("\u00e4")}}}},
    };
    for (const auto& c : cases) {
        std::vector<Event> events = c.hidden;
        events.push_back(base);
        const Layout layout = lay(events, 1);
        EXPECT_EQ(idsOf(layout.meetings), QStringList{"base"}) << c.name;
        EXPECT_EQ(layout.overflow, c.expected) << c.name;
    }
}

TEST(TimelineEngineLayout, HiddenMeetingBeforeTheWindowWithOneLane)
{
    const std::vector<Event> events{meeting("a", at(9), at(9, 40)), meeting("b", at(9, 30), at(10, 30))};
    const Layout layout = lay(events, 1);
    EXPECT_TRUE(layout.meetings.empty());
    EXPECT_EQ(layout.overflow, (std::vector<Overflow>{{at(10), at(10, 30), {"b"}}}));
}

TEST(TimelineEngineLayout, OneLaneStripPromotesCurrentAndNextMeetings)
{
    struct Case {
        const char* name;
        std::vector<Event> events;
        std::optional<Instant> now;
        QStringList shown;
        std::vector<Overflow> conflicts;
        std::vector<Overflow> overflow;
    } cases[] = {
        {"two meetings in progress", {meeting("a", at(10), at(12)), meeting("b", at(11), at(13))}, at(11, 30),
            {"a", "b"}, {{at(11), at(12), {"a", "b"}}}, {}},
        {"overlap clipped to the window", {meeting("a", at(9), at(12)), meeting("b", at(8), at(13))}, at(11),
            {"b", "a"}, {{at(10), at(12), {"a", "b"}}}, {}},
        {"three in progress: none promoted",
            {meeting("a", at(10), at(12)), meeting("b", at(10), at(12)), meeting("c", at(10), at(12))}, at(11),
            {"a"}, {}, {{at(10), at(12), {"b", "c"}}}},
        {"no now: no promotion", {meeting("a", at(10), at(12)), meeting("b", at(11), at(13))}, std::nullopt,
            {"a"}, {}, {{at(11), at(13), {"b"}}}},
        {"the one next meeting", {meeting("a", at(10), at(12)), meeting("b", at(11), at(13))}, at(10, 30),
            {"a", "b"}, {{at(11), at(12), {"a", "b"}}}, {}},
        {"two next meetings: neither promoted",
            {meeting("a", at(10), at(13)), meeting("b", at(11), at(12)), meeting("c", at(11), at(12))}, at(10, 30),
            {"a"}, {}, {{at(11), at(12), {"b", "c"}}}},
    };
    for (const auto& c : cases) {
        const Layout layout = lay(c.events, 1, c.now);
        EXPECT_EQ(idsOf(layout.meetings), c.shown) << c.name;
        for (const auto& tile : layout.meetings)
            EXPECT_EQ(tile.lane, 0) << c.name;
        EXPECT_EQ(layout.conflicts, c.conflicts) << c.name;
        EXPECT_EQ(layout.overflow, c.overflow) << c.name;
    }
}

// The lane allocator and the overflow sweep are faster forms of a first-fit
// scan and a boundaries-times-candidates pass; both must agree with the
// plain forms on any input.
TEST(TimelineEngineLayout, AgreesWithThePlainAlgorithmOnRandomDays)
{
    struct Reference {
        std::map<QString, int> lanes;
        std::vector<Overflow> overflow;
    };
    const auto reference = [](const std::vector<Event>& events, int laneLimit, const Viewport& viewport) {
        auto timed = TimelineEngine::filtered(events, true, {}, false);
        std::vector<Instant> laneEnds;
        std::vector<Event> candidates;
        Reference result;
        for (const Event& event : timed) {
            int lane = 0;
            while (lane < int(laneEnds.size()) && !(laneEnds[lane] <= event.start))
                ++lane;
            if (lane == int(laneEnds.size()))
                laneEnds.push_back(event.end);
            else
                laneEnds[lane] = event.end;
            const bool visible = event.start == event.end ? viewport.contains(event.start)
                                                          : event.start < viewport.end && event.end > viewport.start;
            if (!visible)
                continue;
            if (lane < laneLimit)
                result.lanes[event.id] = lane;
            else
                candidates.push_back(event);
        }
        std::vector<Instant> bounds;
        for (const Event& c : candidates) {
            bounds.push_back(max(c.start, viewport.start));
            bounds.push_back(min(c.end, viewport.end));
        }
        std::sort(bounds.begin(), bounds.end());
        bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
        for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
            QStringList ids;
            for (const Event& c : candidates) {
                if (c.start < bounds[i + 1] && c.end > bounds[i])
                    ids.append(c.id);
            }
            std::stable_sort(ids.begin(), ids.end(), Text::codePointLess);
            if (ids.isEmpty())
                continue;
            auto& spans = result.overflow;
            if (!spans.empty() && spans.back().end == bounds[i] && spans.back().eventIDs == ids)
                spans.back().end = bounds[i + 1];
            else
                spans.push_back({bounds[i], bounds[i + 1], ids});
        }
        for (const Event& c : candidates) {
            if (c.start == c.end)
                result.overflow.push_back({c.start, c.end, {c.id}});
        }
        return result;
    };

    // Composed and decomposed accents, and characters on both sides of the
    // UTF-16 surrogates, next to plain ids.
    const QString prefixes[] = {"", "", QString::fromUtf8("\u00e9"), QString::fromUtf8("e\u0301"),
        QString::fromUtf8("\U0001F600"), QString::fromUtf8("\uff5e")};
    std::mt19937 random(20240506);
    for (int round = 0; round < 200; ++round) {
        std::vector<Event> events;
        const int count = 1 + int(random() % 40);
        for (int i = 0; i < count; ++i) {
            const int start = int(random() % 48) * 15;           // 08:00 to 20:00 in quarter hours
            const int length = int(random() % 9) * 15;           // zero-length meetings included
            const QString id = prefixes[random() % std::size(prefixes)] + QString::number(random() % 60);
            events.push_back(meeting(id, at(8, start), at(8, start + length)));
        }
        const int maxLanes = 1 + int(random() % 4);
        const Layout layout = lay(events, maxLanes, std::nullopt, false);
        const Reference expected = reference(events, maxLanes, morning);
        ASSERT_EQ(lanesOf(layout), expected.lanes) << "round " << round;
        ASSERT_EQ(layout.overflow, expected.overflow) << "round " << round;
        ASSERT_TRUE(layout.conflicts.empty());
    }
}

TEST(TimelineEngineLayout, AnOrderKeptWhileTheWindowMovesGivesEachWindowItsOwnEvents)
{
    // Ends of no length on both edges of the window, a context event, and a
    // start that is not a number, which sorts after everything.
    std::vector<Event> events{meeting("before", at(8), at(10)), meeting("edge-start", at(10), at(10)),
        meeting("inside", at(11), at(12)), meeting("edge-end", at(14), at(14)), meeting("after", at(14), at(15)),
        meeting("nan", Instant{std::numeric_limits<double>::quiet_NaN()}, at(12))};
    Event context = meeting("context", at(13), at(16));
    context.category = Category::context;
    events.push_back(context);
    const auto order = TimelineEngine::LaneOrder::of(events, false);
    const auto ids = [](const std::vector<RenderedEvent>& tiles) {
        QStringList result;
        for (const RenderedEvent& tile : tiles)
            result.append(tile.id());
        return result;
    };
    const Layout first = TimelineEngine::layout(order, morning, plot, 2, std::nullopt, true);
    EXPECT_EQ(ids(first.meetings), QStringList({"edge-start", "inside"}));
    EXPECT_EQ(ids(first.context), QStringList({"context"}));
    const Layout later = TimelineEngine::layout(order, {.start = at(12), .end = at(16)}, plot, 2, std::nullopt, true);
    EXPECT_EQ(ids(later.meetings), QStringList({"edge-end", "after"}));
    EXPECT_EQ(ids(later.context), QStringList({"context"}));
}
