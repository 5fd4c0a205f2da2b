#include "TimelineGeometry/WorkdayEndMarker.h"

#include "DayFixtures.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::testing::days;

namespace {

using Boundary = WorkdayEndMarker::Boundary;

Viewport wholeDays(QDate first, int days)
{
    return {ny(first, 0), ny(first.addDays(days), 0)};
}

} // namespace

TEST(WorkdayEndMarker, ConfiguredDatesOnWorkingDays)
{
    const QDate wednesday = plainDay;
    const QDate saturday = wednesday.addDays(3);
    const QDate monday = springForward.addDays(1);
    struct Case {
        const char* name;
        Viewport viewport;
        qint64 minutes;
        std::vector<Instant> expected;
    } cases[] = {
        {"18:00 of a weekday", wholeDays(wednesday, 1), 1080, {ny(wednesday, 18)}},
        {"negative minutes mean midnight", wholeDays(wednesday, 1), -5, {ny(wednesday, 0)}},
        {"too many minutes mean 23:59", wholeDays(wednesday, 1), 2000, {ny(wednesday, 23, 59)}},
        {"weekend days have none", wholeDays(saturday, 2), 1080, {}},
        {"a window ending at the mark excludes it", {ny(wednesday, 9), ny(wednesday, 18)}, 1080, {}},
        {"a window starting at the mark includes it", {ny(wednesday, 18), ny(wednesday, 19)}, 1080, {ny(wednesday, 18)}},
        {"an empty window has none", {ny(wednesday, 18), ny(wednesday, 18)}, 1080, {}},
        {"a week across the spring change keeps the wall clock",
            wholeDays(springForward.addDays(-3), 7), 1080,
            {ny(springForward.addDays(-3), 18), ny(springForward.addDays(-2), 18), ny(monday, 18), ny(monday.addDays(1), 18),
                ny(monday.addDays(2), 18)}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WorkdayEndMarker::dates(c.viewport, c.minutes, newYork()), c.expected) << c.name;

    // Only 32 days are examined, however long the window.
    const auto months = WorkdayEndMarker::dates(wholeDays(QDate(2026, 6, 1), 90), 1080, newYork());
    ASSERT_FALSE(months.empty());
    EXPECT_LT(months.back(), ny(QDate(2026, 7, 3), 0));
    EXPECT_EQ(months.size(), 24u);
}

TEST(WorkdayEndMarker, WallClockEndsInDaylightSavingGapsAndRepeats)
{
    // Jerusalem springs forward on Friday 2026-03-27 at 02:00; Cairo falls back
    // at the end of Thursday 2026-10-29, repeating 23:00 to 24:00.
    const QTimeZone jerusalem("Asia/Jerusalem");
    const QTimeZone cairo("Africa/Cairo");
    const QDate friday(2026, 3, 27);
    const QDate thursday(2026, 10, 29);
    const auto utc = [](QDate date, int hour, int minute) {
        return Instant::fromDateTime(QDateTime(date, QTime(hour, minute), Qt::UTC));
    };
    struct Case {
        const char* name;
        QTimeZone zone;
        QDate date;
        qint64 minutes;
        Instant expected;
    } cases[] = {
        {"02:30 does not exist: the next existing time, 03:00", jerusalem, friday, 150, utc(friday, 0, 0)},
        {"23:30 repeats: the first occurrence", cairo, thursday, 23 * 60 + 30, utc(thursday, 20, 30)},
    };
    for (const auto& c : cases) {
        const Viewport day{LocalTime::startOfDay(c.date, c.zone), LocalTime::startOfDay(c.date.addDays(1), c.zone)};
        EXPECT_EQ(WorkdayEndMarker::dates(day, c.minutes, c.zone), std::vector<Instant>{c.expected}) << c.name;
    }
}

TEST(WorkdayEndMarker, MeetingsPastTheEndMuteTheConfiguredMark)
{
    const QDate d = plainDay;
    const Instant six = ny(d, 18);
    Event declinedLate = meeting("declined", ny(d, 17, 30), ny(d, 19));
    declinedLate.attendance = Attendance::declined;
    Event allDayMeeting = allDay("all-day", d);
    struct Case {
        const char* name;
        std::vector<Event> events;
        bool includeDeclined;
        std::vector<Boundary> expected;
    } cases[] = {
        {"meetings end in time", {meeting("a", ny(d, 16), ny(d, 17))}, false, {{six, six, false}}},
        {"meeting ends exactly at the end", {meeting("a", ny(d, 17), six)}, false, {{six, six, false}}},
        {"meeting runs past the end", {meeting("a", ny(d, 17, 30), ny(d, 19, 15))}, false,
            {{six, six, true}, {ny(d, 19, 15), six, false}}},
        {"a meeting after the end still counts", {meeting("a", ny(d, 19), ny(d, 20))}, false,
            {{six, six, true}, {ny(d, 20), six, false}}},
        {"context never moves the mark", {contextEvent("c", ny(d, 17, 30), ny(d, 21))}, false, {{six, six, false}}},
        {"all-day events never move the mark", {allDayMeeting}, false, {{six, six, false}}},
        {"declined is skipped", {declinedLate}, false, {{six, six, false}}},
        {"declined counts when included", {declinedLate}, true, {{six, six, true}, {ny(d, 19), six, false}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WorkdayEndMarker::boundaries(wholeDays(d, 1), c.events, 1080, newYork(), c.includeDeclined), c.expected)
            << c.name;
}

TEST(WorkdayEndMarker, PreviousEveningCanPushItsMarkIntoTheWindow)
{
    const QDate monday(2026, 3, 2);
    const QDate tuesday = monday.addDays(1);
    const Instant mondaySix = ny(monday, 18);
    const Instant tuesdaySix = ny(tuesday, 18);
    const std::vector<Event> events = {meeting("late", ny(monday, 17), ny(tuesday, 1))};

    EXPECT_EQ(WorkdayEndMarker::boundaries(wholeDays(monday, 2), events, 1080, newYork(), false),
        (std::vector<Boundary>{{mondaySix, mondaySix, true}, {ny(tuesday, 1), mondaySix, false}, {tuesdaySix, tuesdaySix, false}}));
    EXPECT_EQ(WorkdayEndMarker::boundaries(wholeDays(tuesday, 1), events, 1080, newYork(), false),
        (std::vector<Boundary>{{ny(tuesday, 1), mondaySix, false}, {tuesdaySix, tuesdaySix, false}}));
}

TEST(WorkdayEndMarker, BoundaryIdentityAndExtension)
{
    const Instant six = Instant::fromUnixSeconds(1772665200); // 2026-03-04 18:00 in New York
    const Boundary plain{six, six, false};
    const Boundary muted{six, six, true};
    const Boundary moved{six + 4500, six, false};
    EXPECT_EQ(plain.id(), "1772665200.0:false");
    EXPECT_EQ(muted.id(), "1772665200.0:true");
    EXPECT_EQ(moved.id(), plain.id());
    EXPECT_FALSE(plain.extended());
    EXPECT_TRUE(muted.extended());
    EXPECT_TRUE(moved.extended());
    EXPECT_EQ(six, ny(plainDay, 18));
}
