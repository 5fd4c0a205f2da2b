#include "TimelineGeometry/DayFreeTail.h"

#include "DayFixtures.h"

#include <gtest/gtest.h>

#include <limits>

using namespace tarnwick;
using namespace tarnwick::testing::days;

TEST(DayFreeTail, RunsFromTheLastEventStillToComeToMidnight)
{
    const QDate d = plainDay;
    const Instant now = ny(d, 14);
    const Instant midnight = ny(d.addDays(1), 0);
    const auto with = [](Event event, auto change) {
        change(event);
        return event;
    };
    Event freeAllDay = allDay("free", d);
    freeAllDay.availability = Availability::free;
    Event unknownAllDay = allDay("unknown", d);
    unknownAllDay.availability = Availability::unknown;
    struct Case {
        const char* name;
        std::vector<Event> events;
        bool includeDeclined;
        std::optional<Instant> start; // none: no tail
        bool commitment;
    } cases[] = {
        {"no events", {}, false, now, false},
        {"ended meetings do not matter", {meeting("a", ny(d, 9), ny(d, 10))}, false, now, false},
        {"after the last meeting", {meeting("a", ny(d, 15), ny(d, 16)), meeting("b", ny(d, 13), ny(d, 17))}, false,
            ny(d, 17), false},
        {"a one-second tail", {meeting("a", ny(d, 15), ny(d, 23, 59, 59))}, false, ny(d, 23, 59, 59), false},
        {"past midnight leaves none", {meeting("a", ny(d, 23), ny(d.addDays(1), 1))}, false, std::nullopt, false},
        {"context events count", {contextEvent("c", ny(d, 15), ny(d, 18))}, false, ny(d, 18), false},
        {"pending invitations count",
            {with(meeting("p", ny(d, 15), ny(d, 19)), [](Event& e) { e.attendance = Attendance::pending; })}, false,
            ny(d, 19), false},
        {"declined is skipped",
            {with(meeting("x", ny(d, 15), ny(d, 20)), [](Event& e) { e.attendance = Attendance::declined; })}, false,
            now, false},
        {"declined counts when included",
            {with(meeting("x", ny(d, 15), ny(d, 20)), [](Event& e) { e.attendance = Attendance::declined; })}, true,
            ny(d, 20), false},
        {"cancelled never counts",
            {with(meeting("x", ny(d, 15), ny(d, 20)), [](Event& e) { e.cancelled = true; })}, true, now, false},
        {"tomorrow's meeting does not count", {meeting("t", ny(d.addDays(1), 9), ny(d.addDays(1), 10))}, false, now,
            false},
        {"busy all-day event", {allDay("busy", d)}, false, now, true},
        {"unknown all-day event", {unknownAllDay}, false, now, true},
        {"free all-day event", {freeAllDay}, false, now, false},
    };
    for (const auto& c : cases) {
        const auto tail = DayFreeTail::make(c.events, now, newYork(), c.includeDeclined);
        ASSERT_EQ(tail.has_value(), c.start.has_value()) << c.name;
        if (!tail)
            continue;
        EXPECT_EQ(tail->start, *c.start) << c.name;
        EXPECT_EQ(tail->end, midnight) << c.name;
        EXPECT_EQ(tail->hasAllDayCommitment, c.commitment) << c.name;
        EXPECT_EQ(tail->label(), c.commitment ? "No more meetings today" : "Free for the rest of the day") << c.name;
    }
}

TEST(DayFreeTail, EveningFromFivePm)
{
    const auto at = [](int hour, int minute) { return *DayFreeTail::make({}, ny(plainDay, hour, minute), newYork(), false); };
    EXPECT_FALSE(at(16, 59).evening);
    EXPECT_EQ(at(16, 59).symbol(), "sun.max");
    EXPECT_TRUE(at(17, 0).evening);
    EXPECT_EQ(at(17, 0).symbol(), "moon.fill");
    EXPECT_EQ(DayFreeTail::message(), "Free for the rest of the day");
}

TEST(DayFreeTail, EndsAtTheRealMidnightOfDaylightSavingDays)
{
    struct Case {
        const char* name;
        QDate date;
        double length; // of a tail made at 00:30 local
    } cases[] = {
        {"23-hour day", springForward, 22.5 * 3600},
        {"25-hour day", fallBack, 24.5 * 3600},
    };
    for (const auto& c : cases) {
        const auto tail = DayFreeTail::make({}, ny(c.date, 0, 30), newYork(), false);
        ASSERT_TRUE(tail) << c.name;
        EXPECT_EQ(tail->end, ny(c.date.addDays(1), 0)) << c.name;
        EXPECT_DOUBLE_EQ(tail->end - tail->start, c.length) << c.name;
    }
}

TEST(DayFreeTail, VisibleRectangle)
{
    const QDate d = plainDay;
    const DayFreeTail tail{.start = ny(d, 14), .end = ny(d.addDays(1), 0)};
    const Viewport window{ny(d, 12), ny(d, 16)}; // 100 points per hour on a 400-point strip
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        DayFreeTail tail;
        Viewport viewport;
        double width, height, scale;
        std::optional<Instant> next;
        std::optional<QRectF> expected;
    } cases[] = {
        {"to the strip's end", tail, window, 400, 30, 1, std::nullopt, QRectF(208, 5, 192, 30)},
        {"up to the next event", tail, window, 400, 30, 1, ny(d, 15), QRectF(208, 5, 88, 30)},
        {"too narrow before the next event", tail, window, 400, 30, 1, ny(d, 14, 30), std::nullopt},
        {"too narrow at scale 2", tail, window, 400, 40, 2, ny(d, 15, 30), std::nullopt},
        {"wide enough at scale 2", tail, window, 400, 40, 2, std::nullopt, QRectF(216, 5, 184, 40)},
        {"strip too low", tail, window, 400, 19, 1, std::nullopt, std::nullopt},
        {"strip too low at scale 2", tail, window, 400, 39, 2, std::nullopt, std::nullopt},
        {"started before the window", DayFreeTail{.start = ny(d, 10), .end = ny(d.addDays(1), 0)}, window, 400, 30, 1,
            std::nullopt, QRectF(8, 5, 392, 30)},
        {"starts at the window's end", DayFreeTail{.start = ny(d, 16), .end = ny(d.addDays(1), 0)}, window, 400, 30, 1,
            std::nullopt, std::nullopt},
        {"ended before the window", tail, Viewport{ny(d.addDays(1), 0), ny(d.addDays(1), 4)}, 400, 30, 1, std::nullopt,
            std::nullopt},
        {"empty window", tail, Viewport{ny(d, 15), ny(d, 15)}, 400, 30, 1, std::nullopt, std::nullopt},
        {"no width", tail, window, 0, 30, 1, std::nullopt, std::nullopt},
        {"width not a number", tail, window, nan, 30, 1, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.tail.visibleRect(c.viewport, c.width, 5, c.height, c.scale, c.next), c.expected) << c.name;
}
