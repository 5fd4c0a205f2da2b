#include "TimelineGeometry/AllDayBlockerPolicy.h"

#include "TarnwickCore/TimelineGeometry/TimelineFixtures.h"
#include "Support/LocalTime.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

Event blockerWith(const std::function<void(Event&)>& change)
{
    Event event = allDayBlocker("x", at(0), at(24));
    change(event);
    return event;
}

} // namespace

TEST(AllDayBlockerPolicy, WhatCountsAsABlocker)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        Event event;
        bool expected;
    } cases[] = {
        {"all-day busy meeting", blockerWith([](Event&) {}), true},
        {"pending reply still blocks", blockerWith([](Event& e) { e.attendance = Attendance::pending; }), true},
        {"timed meeting", blockerWith([](Event& e) { e.allDay = false; }), false},
        {"free", blockerWith([](Event& e) { e.availability = Availability::free; }), false},
        {"unknown availability", blockerWith([](Event& e) { e.availability = Availability::unknown; }), false},
        {"context", blockerWith([](Event& e) { e.category = Category::context; }), false},
        {"zero length", blockerWith([](Event& e) { e.end = e.start; }), false},
        {"cancelled", blockerWith([](Event& e) { e.cancelled = true; }), false},
        {"declined", blockerWith([](Event& e) { e.attendance = Attendance::declined; }), false},
        {"endless", blockerWith([&](Event& e) { e.end = Instant{inf}; }), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AllDayBlockerPolicy::isBlocker(c.event), c.expected) << c.name;
}

TEST(AllDayBlockerPolicy, VisibleBlockersInTimelineOrder)
{
    const Viewport today{.start = at(8), .end = at(18)};
    const std::vector<Event> events{allDayBlocker("b", at(0), at(24)), allDayBlocker("a", at(0), at(24)),
        allDayBlocker("yesterday", at(-24), at(0)), allDayBlocker("tomorrow", at(24), at(48)),
        allDayBlocker("evening", at(18), at(30)), meeting("timed", at(9), at(10))};
    EXPECT_EQ(idsOf(AllDayBlockerPolicy::visible(events, today)), (QStringList{"a", "b"}));
    EXPECT_TRUE(AllDayBlockerPolicy::visible(events, {.start = at(8), .end = at(8)}).empty());
}

TEST(AllDayBlockerPolicy, Segments)
{
    const Viewport threeDays{.start = at(0), .end = at(72)}; // 10 points per hour at 720
    struct Case {
        const char* name;
        std::vector<Event> events;
        std::vector<AllDayBlockerSegment> expected;
    } cases[] = {
        {"no blockers", {meeting("timed", at(9), at(10))}, {}},
        {"one blocker over the whole window", {allDayBlocker("a", at(-24), at(96))},
            {{at(0), at(72), {"a"}, 0, 720}}},
        {"a shorter blocker inside a longer one", {allDayBlocker("b", at(24), at(48)), allDayBlocker("A", at(0), at(72))},
            {{at(0), at(24), {"A"}, 0, 240}, {at(24), at(48), {"A", "b"}, 240, 240}, {at(48), at(72), {"A"}, 480, 240}}},
        {"identical blockers share one segment", {allDayBlocker("b", at(0), at(24)), allDayBlocker("a", at(0), at(24))},
            {{at(0), at(24), {"a", "b"}, 0, 240}}},
        {"stretches without a blocker give nothing",
            {allDayBlocker("a", at(0), at(24)), allDayBlocker("b", at(48), at(72))},
            {{at(0), at(24), {"a"}, 0, 240}, {at(48), at(72), {"b"}, 480, 240}}},
        // Every boundary starts a segment, even when the blockers stay the same.
        {"neighbours naming the same blockers are not merged",
            {allDayBlocker("a", at(0), at(48)), allDayBlocker("a", at(24), at(72))},
            {{at(0), at(24), {"a"}, 0, 240}, {at(24), at(48), {"a", "a"}, 240, 240}, {at(48), at(72), {"a"}, 480, 240}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AllDayBlockerPolicy::segments(c.events, threeDays, 720), c.expected) << c.name;
}

TEST(AllDayBlockerPolicy, NoSegmentsForAnUnusableWidthOrWindow)
{
    const std::vector<Event> events{allDayBlocker("a", at(0), at(24))};
    const Viewport today{.start = at(0), .end = at(24)};
    for (const double width : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()})
        EXPECT_TRUE(AllDayBlockerPolicy::segments(events, today, width).empty()) << width;
    EXPECT_TRUE(AllDayBlockerPolicy::segments(events, {.start = at(24), .end = at(0)}, 100).empty());
    EXPECT_TRUE(AllDayBlockerPolicy::segments(events, {.start = at(5), .end = at(5)}, 100).empty());
}

// All-day events run from local midnight to local midnight, so a blocker on a
// daylight-saving day is 23 or 25 hours long and must fill its day exactly.
TEST(AllDayBlockerPolicy, DaylightSavingDays)
{
    const QTimeZone berlin("Europe/Berlin");
    struct Case {
        const char* name;
        QDate day;
        double hours;
    } cases[] = {
        {"spring forward", QDate(2024, 3, 31), 23},
        {"fall back", QDate(2024, 10, 27), 25},
    };
    for (const auto& c : cases) {
        const Instant midnight = LocalTime::startOfDay(c.day, berlin);
        const Instant nextMidnight = LocalTime::startOfDay(c.day.addDays(1), berlin);
        ASSERT_DOUBLE_EQ(nextMidnight - midnight, c.hours * 3600) << c.name;

        // The working day: the blocker covers it whole.
        const Viewport day = Viewport::day(midnight + 12 * 3600, 0, 24, berlin);
        const Event blocker = allDayBlocker("x", midnight, nextMidnight);
        EXPECT_EQ(AllDayBlockerPolicy::segments({blocker}, day, 230),
            (std::vector<AllDayBlockerSegment>{{midnight, nextMidnight, {"x"}, 0, 230}}))
            << c.name;

        // Three days around it: the middle segment is the odd-length day.
        const Instant before = LocalTime::startOfDay(c.day.addDays(-1), berlin);
        const Instant after = LocalTime::startOfDay(c.day.addDays(2), berlin);
        const Viewport threeDays{.start = before, .end = after};
        const auto segments = AllDayBlockerPolicy::segments(
            {allDayBlocker("long", before, after), blocker}, threeDays, 1000);
        ASSERT_EQ(segments.size(), 3u) << c.name;
        EXPECT_EQ(segments[1].eventIDs, (QStringList{"long", "x"})) << c.name;
        EXPECT_EQ(segments[1].end - segments[1].start, c.hours * 3600) << c.name;
        EXPECT_DOUBLE_EQ(segments[1].width, 1000 * c.hours / (c.hours + 48)) << c.name;
    }
}

TEST(AllDayBlockerSegment, IdPrefixesEveryIdWithItsUtf8Length)
{
    const AllDayBlockerSegment segment{
        .start = Instant::fromUnixSeconds(0), .end = Instant::fromUnixSeconds(86400), .eventIDs = {"ab", "c"}};
    EXPECT_EQ(segment.id(), "0.0:86400.0:2:ab1:c");
    const AllDayBlockerSegment accented{
        .start = Instant::fromUnixSeconds(0.5), .end = Instant::fromUnixSeconds(1), .eventIDs = {QString::fromUtf8("\u00e9:1")}};
    EXPECT_EQ(accented.id(), QString::fromUtf8("0.5:1.0:4:\u00e9:1"));
}
