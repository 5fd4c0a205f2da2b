#include "TimelineGeometry/MiniDayTimeline.h"

#include "DayFixtures.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::testing::days;

namespace {

struct ExpectedSegment {
    QStringList ids;
    double left;  // in ninths of the window
    double width; // in ninths
};

MiniDayTimeline build(QDate date, const std::vector<Event>& events)
{
    return MiniDayTimeline(DayOverview::summary(events, ny(date, 12), newYork(), false), newYork());
}

} // namespace

TEST(MiniDayTimeline, SlicesTheWorkingWindow)
{
    const QDate d = plainDay;
    struct Case {
        const char* name;
        std::vector<Event> events;
        std::vector<ExpectedSegment> segments;
        std::vector<MiniDayTimeline::BusyRange> busy; // in ninths
        int maxConcurrent, overlapping, outside, instants;
    } cases[] = {
        {"no events", {}, {}, {}, 0, 0, 0, 0},
        {"cut at 9:00", {meeting("A", ny(d, 8), ny(d, 10))}, {{{"A"}, 0, 1}}, {{0, 1}}, 1, 0, 0, 0},
        {"ending at 9:00 and starting at 18:00 lie outside",
            {meeting("A", ny(d, 7), ny(d, 9)), meeting("B", ny(d, 18), ny(d, 19))}, {}, {}, 0, 0, 2, 0},
        {"zero-length inside and at the edges",
            {meeting("noon", ny(d, 12), ny(d, 12)), meeting("six", ny(d, 18), ny(d, 18)),
                meeting("early", ny(d, 8, 59), ny(d, 8, 59)), meeting("nine", ny(d, 9), ny(d, 9))},
            {}, {}, 0, 0, 2, 2},
        {"overlapping meetings",
            {meeting("A", ny(d, 10), ny(d, 11)), meeting("B", ny(d, 10, 30), ny(d, 12))},
            {{{"A"}, 1, 0.5}, {{"A", "B"}, 1.5, 0.5}, {{"B"}, 2, 1}}, {{1, 3}}, 2, 2, 0, 0},
        {"meetings that meet merge into one busy range",
            {meeting("A", ny(d, 10), ny(d, 11)), meeting("B", ny(d, 11), ny(d, 12))},
            {{{"A"}, 1, 1}, {{"B"}, 2, 1}}, {{1, 3}}, 1, 0, 0, 0},
        {"a gap ends a busy range",
            {meeting("A", ny(d, 10), ny(d, 11)), contextEvent("C", ny(d, 13), ny(d, 14))},
            {{{"A"}, 1, 1}, {{"C"}, 4, 1}}, {{1, 2}, {4, 5}}, 1, 0, 0, 0},
        {"an event in several overlapping slices counts once",
            {meeting("long", ny(d, 9), ny(d, 13)), meeting("x", ny(d, 10), ny(d, 11)), meeting("y", ny(d, 12), ny(d, 13))},
            {{{"long"}, 0, 1}, {{"long", "x"}, 1, 1}, {{"long"}, 2, 1}, {{"long", "y"}, 3, 1}}, {{0, 4}}, 2, 3, 0, 0},
        {"all-day blocker alone", {allDay("off", d)}, {{{"off"}, 0, 9}}, {{0, 9}}, 1, 0, 0, 0},
        {"all-day blocker and a meeting",
            {allDay("off", d), meeting("m", ny(d, 10), ny(d, 11))},
            {{{"off"}, 0, 1}, {{"off", "m"}, 1, 1}, {{"off"}, 2, 7}}, {{0, 9}}, 2, 2, 0, 0},
    };
    for (const auto& c : cases) {
        const MiniDayTimeline mini = build(d, c.events);
        EXPECT_EQ(mini.start, ny(d, 9)) << c.name;
        EXPECT_EQ(mini.end, ny(d, 18)) << c.name;
        ASSERT_EQ(mini.segments.size(), c.segments.size()) << c.name;
        for (std::size_t i = 0; i < c.segments.size(); ++i) {
            EXPECT_EQ(mini.segments[i].eventIDs, c.segments[i].ids) << c.name << " segment " << i;
            EXPECT_NEAR(mini.segments[i].left, c.segments[i].left / 9, 1e-12) << c.name << " segment " << i;
            EXPECT_NEAR(mini.segments[i].width, c.segments[i].width / 9, 1e-12) << c.name << " segment " << i;
        }
        ASSERT_EQ(mini.busyRanges.size(), c.busy.size()) << c.name;
        for (std::size_t i = 0; i < c.busy.size(); ++i) {
            EXPECT_NEAR(mini.busyRanges[i].lower, c.busy[i].lower / 9, 1e-12) << c.name;
            EXPECT_NEAR(mini.busyRanges[i].upper, c.busy[i].upper / 9, 1e-12) << c.name;
        }
        EXPECT_EQ(mini.maxConcurrent, c.maxConcurrent) << c.name;
        EXPECT_EQ(mini.overlappingCount, c.overlapping) << c.name;
        EXPECT_EQ(mini.outsideCount, c.outside) << c.name;
        EXPECT_EQ(mini.instantCount, c.instants) << c.name;
    }
}

TEST(MiniDayTimeline, SegmentIdNamesTheFirstEventAndItsLeftEdge)
{
    const MiniDayTimeline mini = build(plainDay,
        {meeting("e1", ny(plainDay, 11, 15), ny(plainDay, 12)), meeting("e2", ny(plainDay, 11, 30), ny(plainDay, 13))});
    ASSERT_EQ(mini.segments.size(), 3u);
    EXPECT_EQ(mini.segments[0].id(), "e1:0.25");
    EXPECT_EQ(mini.segments[1].id(), mini.segments[1].eventID() + ":" + Text::shortestDecimal(mini.segments[1].left));
    EXPECT_EQ(mini.segments[1].eventID(), "e1");
    EXPECT_EQ(build(plainDay, {meeting("a", ny(plainDay, 9), ny(plainDay, 10))}).segments[0].id(), "a:0.0");
}

TEST(MiniDayTimeline, WindowKeepsWallClockHoursOnDaylightSavingDays)
{
    struct Case {
        const char* name;
        QDate date;
        double hoursFromMidnightToNine;
    } cases[] = {
        {"23-hour day", springForward, 8},
        {"25-hour day", fallBack, 10},
        {"plain day", plainDay, 9},
    };
    for (const auto& c : cases) {
        // 10:00 to 11:00 on the clocks, and an all-day blocker of the whole day.
        const MiniDayTimeline mini = build(c.date, {meeting("m", ny(c.date, 10), ny(c.date, 11)), allDay("off", c.date)});
        EXPECT_DOUBLE_EQ(mini.start - LocalTime::startOfDay(c.date, newYork()), c.hoursFromMidnightToNine * 3600) << c.name;
        EXPECT_DOUBLE_EQ(mini.end - mini.start, 9 * 3600) << c.name;
        ASSERT_EQ(mini.segments.size(), 3u) << c.name;
        EXPECT_DOUBLE_EQ(mini.segments[1].left, 1.0 / 9) << c.name;
        EXPECT_DOUBLE_EQ(mini.segments[1].width, 1.0 / 9) << c.name;
        ASSERT_EQ(mini.busyRanges.size(), 1u) << c.name;
        EXPECT_EQ(mini.busyRanges[0], (MiniDayTimeline::BusyRange{0, 1})) << c.name;
    }

    // The repeated hour after the fall-back: 01:30 EST (the second 01:30) to
    // 09:30 is still before the window for its first half hour.
    const Instant secondHalfPastOne = ny(fallBack, 1, 30) + 3600;
    const MiniDayTimeline late = build(fallBack, {meeting("night", secondHalfPastOne, ny(fallBack, 9, 30))});
    ASSERT_EQ(late.segments.size(), 1u);
    EXPECT_DOUBLE_EQ(late.segments[0].width, 0.5 / 9);
}
