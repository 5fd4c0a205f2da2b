/*
 * Pins down the timeline's geometry: how a time window is chosen, how instants map to horizontal
 * positions, how stacked tiles shrink and how many lanes a group of overlapping events needs.
 * Positions scale linearly from the window's start to the width passed in. Windows of no length
 * come up repeatedly, since measuring against them would otherwise divide by zero. The last test
 * fixes the text form of an overflow's id.
 */
#include "DomainModel/TimelineLayoutRecords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tarnwick;

namespace {

// The texts end in Z, so they parse as UTC and the result doesn't depend on the machine's time
// zone.
Instant utc(const char* isoText)
{
    return Instant::fromDateTime(QDateTime::fromString(QString::fromLatin1(isoText), Qt::ISODate));
}

// 7200 seconds drawn 200 wide is 36 seconds per unit, so 1800 seconds measures 50 in the cases
// below.
const Viewport twoHours{.start = Instant{1000}, .end = Instant{1000 + 7200}};

} // namespace

TEST(Viewport, NearStartsFifteenMinutesBeforeNow)
{
    const Instant now{5000};
    // The horizon is the length of the whole window, including the quarter hour already past: 60
    // minutes gives 900 seconds before now and 2700 after.
    EXPECT_EQ(Viewport::near(now, 60), (Viewport{.start = now - 900, .end = now + 2700}));
}

TEST(Viewport, AHorizonOfNothingStillGivesAMinuteToMeasure)
{
    const Instant now{5000};
    for (const int minutes : {0, -5, 1}) {
        const Viewport window = Viewport::near(now, minutes);
        EXPECT_EQ(window.end - window.start, 60) << minutes;
        EXPECT_TRUE(std::isfinite(window.x(now, 200))) << minutes;
    }
    // Built by hand, so near can't widen it. x itself measures it as a minute, which puts 30
    // seconds at 30 / 60 * 200 = 100.
    const Viewport empty{.start = now, .end = now};
    EXPECT_DOUBLE_EQ(empty.x(now + 30, 200), 100);
}

// Hours are local wall-clock times in the zone handed in; the expectations
// are the UTC instants they resolve to.
TEST(Viewport, DayFollowsTheZoneAndDaylightSaving)
{
    // On 2024-03-31 Berlin skips from 02:00 to 03:00, so hours 2 and 3 both resolve to 01:00Z and
    // the end is set a minute later. On 2024-10-27 02:00 comes twice: the first is 00:00Z and
    // 03:00 is 02:00Z, so one hour on the clock lasts two. In New York on 2024-11-03, 23:00 is 24
    // real hours after midnight. Adding hours to the start would miss all of these.
    struct Case {
        const char* name;
        const char* zone;
        const char* containing;
        int startHour;
        int endHour;
        const char* start;
        const char* end;
    } cases[] = {
        {"23-hour day to midnight", "Europe/Berlin", "2024-03-31T10:00:00Z", 0, 24,
            "2024-03-30T23:00:00Z", "2024-03-31T22:00:00Z"},
        {"25-hour day to midnight", "Europe/Berlin", "2024-10-27T10:00:00Z", 0, 24,
            "2024-10-26T22:00:00Z", "2024-10-27T23:00:00Z"},
        {"hour in the gap moves to the next existing time", "Europe/Berlin", "2024-03-31T10:00:00Z", 2, 12,
            "2024-03-31T01:00:00Z", "2024-03-31T10:00:00Z"},
        {"repeated hour takes its first occurrence", "Europe/Berlin", "2024-10-27T10:00:00Z", 2, 3,
            "2024-10-27T00:00:00Z", "2024-10-27T02:00:00Z"},
        {"gap start and end collapse to one minute", "Europe/Berlin", "2024-03-31T10:00:00Z", 2, 3,
            "2024-03-31T01:00:00Z", "2024-03-31T01:01:00Z"},
        {"equal hours give one minute", "America/New_York", "2024-03-10T15:00:00Z", 9, 9,
            "2024-03-10T13:00:00Z", "2024-03-10T13:01:00Z"},
        {"working hours on a spring-forward day", "America/New_York", "2024-03-10T15:00:00Z", 9, 17,
            "2024-03-10T13:00:00Z", "2024-03-10T21:00:00Z"},
        {"the local day, not the UTC day", "Europe/Berlin", "2024-03-31T22:30:00Z", 0, 24,
            "2024-03-31T22:00:00Z", "2024-04-01T22:00:00Z"},
        {"25-hour day ending before midnight", "America/New_York", "2024-11-03T12:00:00Z", 0, 23,
            "2024-11-03T04:00:00Z", "2024-11-04T04:00:00Z"},
    };
    for (const auto& c : cases) {
        const QTimeZone zone(QByteArray(c.zone));
        ASSERT_TRUE(zone.isValid()) << c.zone;
        const Viewport day = Viewport::day(utc(c.containing), c.startHour, c.endHour, zone);
        EXPECT_EQ(day.start, utc(c.start)) << c.name;
        EXPECT_EQ(day.end, utc(c.end)) << c.name;
    }
}

TEST(Viewport, PositionsAndHalfOpenContainment)
{
    // x isn't clamped to the window: an hour before the start lies at -100. The end itself is
    // outside, so two windows that meet don't both contain the instant they share.
    EXPECT_DOUBLE_EQ(twoHours.x(twoHours.start - 3600, 200), -100);
    EXPECT_DOUBLE_EQ(twoHours.x(twoHours.end, 200), 200);
    EXPECT_TRUE(twoHours.contains(twoHours.start));
    EXPECT_FALSE(twoHours.contains(twoHours.end));
    EXPECT_FALSE(twoHours.contains(twoHours.start - 0.001));
}

TEST(Viewport, VisibleWidth)
{
    // Unlike x, visibleWidth doesn't stretch an empty window to a minute. Nothing shows in it or
    // in an inverted one, even for an interval that covers it.
    const Viewport empty{.start = Instant{10}, .end = Instant{10}};
    const Viewport inverted{.start = Instant{10}, .end = Instant{0}};
    struct Case {
        const char* name;
        Viewport viewport;
        Instant from;
        Instant to;
        double expected;
    } cases[] = {
        {"ends before the window", twoHours, twoHours.start - 600, twoHours.start - 60, 0},
        {"starts after the window", twoHours, twoHours.end + 60, twoHours.end + 600, 0},
        {"ends exactly at the start", twoHours, twoHours.start - 600, twoHours.start, 0},
        {"covers the whole window", twoHours, twoHours.start - 600, twoHours.end + 600, 200},
        {"exactly the window", twoHours, twoHours.start, twoHours.end, 200},
        {"inside", twoHours, twoHours.start + 1800, twoHours.start + 3600, 50},
        {"clipped on the left", twoHours, twoHours.start - 1800, twoHours.start + 1800, 50},
        {"clipped on the right", twoHours, twoHours.end - 1800, twoHours.end + 1800, 50},
        {"reversed interval", twoHours, twoHours.start + 3600, twoHours.start + 1800, 0},
        {"empty window", empty, Instant{0}, Instant{20}, 0},
        {"inverted window", inverted, Instant{0}, Instant{20}, 0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(c.viewport.visibleWidth(c.from, c.to, 200), c.expected) << c.name;
}

TEST(RenderedEvent, StackedRectStepsDownAndShortens)
{
    // The step is the smaller of 4 * scale and an eighth of the height, but not below zero. The
    // tile moves down by depth steps and loses levels steps of height. At scale 2 the step is
    // min(8, 5) = 5, so depth 1 of 2 gives y = 25 and height 40 - 10 = 30. Nine levels would take
    // 45 from a height of 40, so it stops at 0.
    struct Case {
        double scale;
        int depth;
        int levels;
        QRectF expected;
    } cases[] = {
        {2, 1, 2, QRectF(10, 25, 80, 30)},  // step is an eighth of the height
        {1, 1, 2, QRectF(10, 24, 80, 32)},  // step is four points per scale
        {-1, 2, 2, QRectF(10, 20, 80, 40)}, // no step at all
        {2, 0, 0, QRectF(10, 20, 80, 40)},
        {2, 2, 9, QRectF(10, 30, 80, 0)},   // never below zero height
    };
    for (const auto& c : cases) {
        const RenderedEvent tile{.event = {}, .stackDepth = c.depth, .stackLevels = c.levels};
        EXPECT_EQ(tile.stackedRect(QRectF(10, 20, 80, 40), c.scale), c.expected)
            << "scale " << c.scale << " depth " << c.depth << " levels " << c.levels;
    }
}

TEST(RenderedEvent, LaneCountFollowsChainsOfOverlapsInAnyOrder)
{
    const auto at = [](int hour, int minute) { return Instant{double(hour * 3600 + minute * 60)}; };
    const auto tile = [](const char* id, Instant start, Instant end, int lane) {
        Event event;
        event.id = QString::fromLatin1(id);
        event.start = start;
        event.end = end;
        return RenderedEvent{.event = event, .lane = lane};
    };
    // The count is the highest lane in the overlapping group plus one, not the number of events.
    // Tiles that must stay out therefore have high lanes: if "before" in lane 4 joined A's group,
    // the result would be at least 5 instead of 1.
    const RenderedEvent a = tile("a", at(9, 0), at(10, 0), 0);
    const RenderedEvent b = tile("b", at(9, 30), at(11, 0), 1);
    const RenderedEvent c = tile("c", at(10, 30), at(11, 30), 2);
    const RenderedEvent before = tile("before", at(8, 0), at(9, 0), 4);   // ends as A starts
    const RenderedEvent after = tile("after", at(11, 30), at(12, 0), 5);  // starts as C ends
    const RenderedEvent instant = tile("instant", at(9, 45), at(9, 45), 3);
    const RenderedEvent lone = tile("lone", at(14, 0), at(15, 0), 1);
    const RenderedEvent atEdge = tile("edge", at(10, 0), at(10, 0), 6); // zero length where A ends

    struct Case {
        const char* name;
        RenderedEvent subject;
        std::vector<RenderedEvent> events;
        int expected;
    } cases[] = {
        {"A reaches C through B", a, {a, b, c}, 3},
        {"order does not matter", a, {c, b, a}, 3},
        {"C reaches A's lane", c, {c, a, b}, 3},
        {"touching ends do not count", a, {before, a, after}, 1},
        {"the chain stops at touching ends", c, {before, a, b, c, after}, 3},
        {"a zero-length event inside the cluster counts", a, {a, instant}, 4},
        {"a zero-length event counts its own lane", instant, {instant}, 4},
        {"a zero-length event on an edge overlaps what runs across it", atEdge, {a, b}, 7},
        {"alone and not in the list", lone, {a, b, c}, 2},
    };
    // The subject's own lane counts even when it isn't in the list, so "lone" in lane 1 gives 2.
    for (const auto& test : cases)
        EXPECT_EQ(test.subject.laneCount(test.events), test.expected) << test.name;
}

TEST(Overflow, IdNamesStartAndIdsButNotEnd)
{
    // The end is left out of the id, so a and b share one although they aren't equal. Comparing
    // ids alone won't reveal a changed end.
    const Overflow a{.start = Instant::fromUnixSeconds(0), .end = Instant::fromUnixSeconds(60), .eventIDs = {"a", "b"}};
    const Overflow b{.start = a.start, .end = Instant::fromUnixSeconds(600), .eventIDs = {"a", "b"}};
    EXPECT_EQ(a.id(), "0.0-a,b");
    EXPECT_EQ(a.id(), b.id());
    EXPECT_NE(a, b);
    // The start is written in seconds with at least one decimal, as in 0.0 above, and the fraction
    // .25 is kept.
    EXPECT_EQ((Overflow{.start = Instant::fromUnixSeconds(1714953600.25), .end = {}, .eventIDs = {"x"}}).id(),
        "1714953600.25-x");
}
