#include "TimelineGeometry/DayOverview.h"

#include "DayFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

using namespace tarnwick;
using namespace tarnwick::testing::days;

namespace {

constexpr double hour = 3600;

Event declined(Event event)
{
    event.attendance = Attendance::declined;
    return event;
}

} // namespace

TEST(DaySummary, CollectsTheEventsThatTouchTheDay)
{
    const QDate today = plainDay;
    const QDate tomorrow = today.addDays(1);
    const std::vector<Event> events = {
        meeting("late", ny(today, 23), ny(tomorrow, 1)),
        meeting("instant-at-midnight", ny(tomorrow, 0), ny(tomorrow, 0)),
        meeting("ends-at-midnight", ny(today, 22), ny(tomorrow, 0)),
        declined(meeting("declined", ny(tomorrow, 9), ny(tomorrow, 10))),
        contextEvent("focus", ny(tomorrow, 8), ny(tomorrow, 12)),
        meeting("standup", ny(tomorrow, 9), ny(tomorrow, 9, 15)),
        allDay("offsite", tomorrow),
        declined(allDay("declined-offsite", tomorrow)),
    };

    const DaySummary withoutDeclined = DayOverview::summary(events, ny(tomorrow, 15), newYork(), false);
    EXPECT_EQ(withoutDeclined.day, ny(tomorrow, 0));
    EXPECT_EQ(withoutDeclined.end, ny(tomorrow.addDays(1), 0));
    // The 23:00 meeting of the evening before starts first.
    EXPECT_EQ(ids(withoutDeclined.meetings), QStringList({"late", "instant-at-midnight", "standup"}));
    EXPECT_EQ(ids(withoutDeclined.context), QStringList({"focus"}));
    EXPECT_EQ(ids(withoutDeclined.blockers), QStringList({"offsite"}));
    EXPECT_EQ(ids(withoutDeclined.timedEvents()), QStringList({"late", "instant-at-midnight", "focus", "standup"}));
    EXPECT_EQ(withoutDeclined.count(), 4);
    EXPECT_EQ(withoutDeclined.first()->id, "late");

    const DaySummary withDeclined = DayOverview::summary(events, ny(tomorrow, 15), newYork(), true);
    EXPECT_EQ(ids(withDeclined.meetings), QStringList({"late", "instant-at-midnight", "standup", "declined"}));
    EXPECT_EQ(ids(withDeclined.blockers), QStringList({"offsite"}));

    const DaySummary todaySummary = DayOverview::summary(events, ny(today, 15), newYork(), false);
    EXPECT_EQ(ids(todaySummary.meetings), QStringList({"ends-at-midnight", "late"}));
}

TEST(DaySummary, DaysInARowHoldWhatEachDayHoldsAlone)
{
    const QDate today = plainDay;
    Event trip = allDay("trip", today);
    trip.end = ny(today.addDays(2), 0);
    const std::vector<Event> events = {
        meeting("overnight", ny(today, 23), ny(today.addDays(1), 1)),
        meeting("later", ny(today.addDays(2), 9), ny(today.addDays(2), 10)),
        contextEvent("focus", ny(today.addDays(1), 8), ny(today.addDays(1), 12)),
        meeting("early", ny(today, 8), ny(today, 9)),
        declined(meeting("declined", ny(today.addDays(1), 9), ny(today.addDays(1), 10))),
        trip,
    };
    for (const bool includeDeclined : {false, true}) {
        const auto row = DayOverview::summaries(events, ny(today, 15), 3, newYork(), includeDeclined);
        ASSERT_EQ(row.size(), 3u);
        for (int n = 0; n < 3; ++n)
            EXPECT_EQ(row[std::size_t(n)], DayOverview::summary(events, ny(today.addDays(n), 12), newYork(), includeDeclined))
                << n;
        EXPECT_EQ(ids(row[1].meetings), includeDeclined ? QStringList({"overnight", "declined"}) : QStringList{"overnight"});
        EXPECT_EQ(ids(row[1].blockers), QStringList{"trip"});
    }
    EXPECT_TRUE(DayOverview::summaries(events, ny(today, 15), 0, newYork(), false).empty());

    // Summaries pointing into a shared list hold what copies hold, and keep
    // the list alive once its owner lets it go.
    auto shared = std::make_shared<const std::vector<Event>>(events);
    const auto borrowed = DayOverview::summaries(shared, ny(today, 15), 3, newYork(), false);
    shared.reset();
    EXPECT_EQ(borrowed, DayOverview::summaries(events, ny(today, 15), 3, newYork(), false));
    DaySummary edited = borrowed[1];
    edited.meetings.push_back(meeting("added", ny(today.addDays(1), 14), ny(today.addDays(1), 15)));
    EXPECT_EQ(ids(edited.meetings), QStringList({"overnight", "added"}));
    EXPECT_EQ(ids(borrowed[1].meetings), QStringList{"overnight"});
}

TEST(DaySummary, DayWithOnlyABlockerIsNotEmpty)
{
    const DaySummary summary = DayOverview::summary({allDay("off", plainDay)}, ny(plainDay, 12), newYork(), false);
    EXPECT_FALSE(summary.isEmpty());
    EXPECT_EQ(summary.count(), 0);
    EXPECT_FALSE(summary.first());
    EXPECT_TRUE(DayOverview::summary({}, ny(plainDay, 12), newYork(), false).isEmpty());
}

TEST(DayOverview, DaysFollowTheZoneAcrossDaylightSavingChanges)
{
    struct Case {
        const char* name;
        QDate date;
        double length;
    } cases[] = {
        {"spring forward", springForward, 23 * hour},
        {"fall back", fallBack, 25 * hour},
        {"plain day", plainDay, 24 * hour},
    };
    for (const auto& c : cases) {
        // Asked from the last hour of the day: a day computed as 24 hours from
        // midnight would end too early or too late.
        const DaySummary summary = DayOverview::summary({}, ny(c.date, 23, 30), newYork(), false);
        EXPECT_EQ(summary.day, LocalTime::startOfDay(c.date, newYork())) << c.name;
        EXPECT_DOUBLE_EQ(summary.end - summary.day, c.length) << c.name;
    }

    const auto next = DayOverview::nextThree({}, ny(springForward.addDays(-1), 23, 59), newYork(), false);
    ASSERT_EQ(next.size(), 3u);
    EXPECT_EQ(next[0].day, ny(springForward, 0));
    EXPECT_DOUBLE_EQ(next[0].end - next[0].day, 23 * hour);
    EXPECT_EQ(next[1].day, ny(springForward.addDays(1), 0));
    EXPECT_EQ(next[2].day, ny(springForward.addDays(2), 0));
}

TEST(DayOverview, NextMeetingSearchesTheSevenDaysAfterToday)
{
    const QDate today = plainDay;
    const Instant now = ny(today, 10);
    Event allDayMeeting = allDay("all-day", today.addDays(1));
    struct Case {
        const char* name;
        std::vector<Event> events;
        std::optional<QString> expected;
    } cases[] = {
        {"later today is never the answer",
            {meeting("today", ny(today, 15), ny(today, 16)), meeting("later", ny(today.addDays(2), 9), ny(today.addDays(2), 10))},
            "later"},
        {"at today + 8 days is too far", {meeting("far", ny(today.addDays(8), 0), ny(today.addDays(8), 1))}, std::nullopt},
        {"at tomorrow's midnight counts", {meeting("midnight", ny(today.addDays(1), 0), ny(today.addDays(1), 1))}, "midnight"},
        {"all-day, context and declined are ignored",
            {allDayMeeting, contextEvent("ctx", ny(today.addDays(1), 9), ny(today.addDays(1), 10)),
                declined(meeting("no", ny(today.addDays(1), 9), ny(today.addDays(1), 10)))},
            std::nullopt},
    };
    for (const auto& c : cases) {
        const auto next = DayOverview::nextMeeting(c.events, now, newYork());
        EXPECT_EQ(next ? std::optional(next->id) : std::nullopt, c.expected) << c.name;
    }
}

TEST(DayOverview, FridayPreviewsThreeDaysInTheGivenZone)
{
    const QDate friday(2026, 3, 6);
    EXPECT_EQ(DayOverview::previewDayCount(ny(friday, 23, 59), newYork()), 3);
    EXPECT_EQ(DayOverview::previewDayCount(ny(friday.addDays(1), 0), newYork()), 2);
    EXPECT_EQ(DayOverview::previewDayCount(ny(friday.addDays(-1), 12), newYork()), 2);
    // Friday 23:59 in New York is already Saturday in Kiritimati.
    EXPECT_EQ(DayOverview::previewDayCount(ny(friday, 23, 59), QTimeZone("Pacific/Kiritimati")), 2);
}

TEST(DayOverview, TodayFinished)
{
    const QDate today = plainDay;
    const Instant now = ny(today, 17);
    struct Case {
        const char* name;
        std::vector<Event> events;
        bool finished;
    } cases[] = {
        {"no events", {}, true},
        {"everything ended", {meeting("a", ny(today, 9), ny(today, 10)), contextEvent("c", ny(today, 11), ny(today, 12))}, true},
        {"meeting ending exactly now", {meeting("a", ny(today, 16), now)}, true},
        {"meeting still running", {meeting("a", ny(today, 16), ny(today, 17, 30))}, false},
        {"zero-length event now", {meeting("a", now, now)}, false},
        {"meeting later today", {meeting("a", ny(today, 19), ny(today, 20))}, false},
        {"declined meeting later today", {declined(meeting("a", ny(today, 19), ny(today, 20)))}, true},
        {"all-day blocker in progress", {allDay("off", today), meeting("a", ny(today, 9), ny(today, 10))}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DayOverview::todayFinished(c.events, now, newYork()), c.finished) << c.name;
}

TEST(DayOverview, BrowsedDayWindow)
{
    const QDate day = plainDay;
    const DaySummary busy = DayOverview::summary(
        {meeting("a", ny(day, 9), ny(day, 10)), meeting("b", ny(day, 14), ny(day, 15))}, ny(day, 12), newYork(), false);
    const DaySummary empty = DayOverview::summary({}, ny(day, 12), newYork(), false);
    const DaySummary late = DayOverview::summary({meeting("late", ny(day, 23), ny(day.addDays(1), 2))}, ny(day, 12),
        newYork(), false);
    const DaySummary blockerOnly = DayOverview::summary({allDay("off", day)}, ny(day, 12), newYork(), false);
    struct Case {
        const char* name;
        const DaySummary& summary;
        std::optional<Instant> start;
        int minutes;
        Viewport expected;
    } cases[] = {
        {"at least 30 minutes", busy, std::nullopt, 10, {ny(day, 9), ny(day, 9, 30)}},
        {"not before the first event", busy, ny(day, 7), 120, {ny(day, 9), ny(day, 11)}},
        {"not later than the last end", busy, ny(day, 21), 120, {ny(day, 13), ny(day, 15)}},
        {"never before the first event even when long", busy, ny(day, 21), 600, {ny(day, 9), ny(day, 19)}},
        {"empty day from midnight", empty, ny(day, 21), 60, {ny(day, 0), ny(day, 1)}},
        {"never past midnight", late, ny(day, 23, 30), 120, {ny(day, 23), ny(day.addDays(1), 0)}},
        {"blocker only keeps the requested start", blockerOnly, ny(day, 12), 10, {ny(day, 12), ny(day, 12, 30)}},
        {"blocker only stays inside the day", blockerOnly, ny(day, 23, 50), 60, {ny(day, 23), ny(day.addDays(1), 0)}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DayOverview::viewport(c.summary, c.start, c.minutes), c.expected) << c.name;
}

TEST(DayOverview, BrowsedDayWindowOnDaylightSavingDays)
{
    // Only a blocker: a whole-day request is cut to the day's real length.
    struct Case {
        const char* name;
        QDate date;
        int minutes;
        double length;
    } cases[] = {
        {"23-hour day", springForward, 24 * 60, 23 * hour},
        {"25-hour day", fallBack, 26 * 60, 25 * hour},
        {"25-hour day holds a 24-hour window", fallBack, 24 * 60, 24 * hour},
    };
    for (const auto& c : cases) {
        const DaySummary summary = DayOverview::summary({allDay("off", c.date)}, ny(c.date, 12), newYork(), false);
        const Viewport window = DayOverview::viewport(summary, ny(c.date, 20), c.minutes);
        EXPECT_DOUBLE_EQ(window.end - window.start, c.length) << c.name;
        EXPECT_EQ(window.end, LocalTime::startOfDay(c.date.addDays(1), newYork())) << c.name;
    }

    // A 25-hour day whose meetings run to 23:00 local: that is 24 real hours
    // after midnight, and the window reaching it ends there.
    const DaySummary longDay = DayOverview::summary(
        {meeting("early", ny(fallBack, 0, 30), ny(fallBack, 1, 30)), meeting("last", ny(fallBack, 22), ny(fallBack, 23))},
        ny(fallBack, 12), newYork(), false);
    EXPECT_EQ(DayOverview::viewport(longDay, ny(fallBack, 23), 60), (Viewport{ny(fallBack, 22), ny(fallBack, 23)}));
    EXPECT_DOUBLE_EQ(ny(fallBack, 23) - longDay.day, 24 * hour);
}

TEST(DayOverview, TodayWindow)
{
    const QDate day = plainDay;
    const Instant now = ny(day, 12);
    const DaySummary busy = DayOverview::summary(
        {meeting("morning", ny(day, 9), ny(day, 10)), meeting("evening", ny(day, 18), ny(day, 19))}, now, newYork(), false);
    const DaySummary empty = DayOverview::summary({}, now, newYork(), false);
    const DaySummary blockerOnly = DayOverview::summary({allDay("off", day)}, now, newYork(), false);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        const DaySummary& summary;
        Instant start;
        double duration;
        std::optional<Instant> liveStart;
        Viewport expected;
    } cases[] = {
        {"zero duration gives a minute", busy, now - 900, 0, std::nullopt, {now - 900, now - 840}},
        {"not a number gives a minute", busy, now - 900, nan, std::nullopt, {now - 900, now - 840}},
        {"the live anchor is kept", busy, now - 900, 3600, std::nullopt, {now - 900, now + 2700}},
        {"back to a started meeting", busy, ny(day, 6), 3600, std::nullopt, {ny(day, 9), ny(day, 10)}},
        {"forward to the last end", busy, ny(day, 22), 3600, std::nullopt, {ny(day, 18), ny(day, 19)}},
        {"live start replaces the lead", busy, ny(day, 22), 3600, ny(day, 20), {ny(day, 20), ny(day, 21)}},
        {"empty day pins the live anchor", empty, ny(day, 2), 900, std::nullopt, {now - 900, now}},
        {"empty day pins it from the right too", empty, ny(day, 20), 1800, std::nullopt, {now - 900, now + 900}},
        {"blocker only stays inside the day", blockerOnly, ny(day, 23, 30), 3600, std::nullopt,
            {ny(day, 23), ny(day.addDays(1), 0)}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DayOverview::todayViewport(c.summary, now, c.start, c.duration, c.liveStart), c.expected) << c.name;

    // Not cut at midnight, unlike a browsed day.
    const Instant lateNow = ny(day, 23, 50);
    const Viewport lateWindow = DayOverview::todayViewport(
        {meeting("late", ny(day, 23), ny(day, 23, 55))}, lateNow, ny(day, 23, 30), 3600, newYork(), false);
    EXPECT_EQ(lateWindow, (Viewport{ny(day, 23, 30), ny(day.addDays(1), 0, 30)}));
    const Viewport pastMidnight = DayOverview::todayViewport({}, lateNow, lateNow - 900, 3600, newYork(), false);
    EXPECT_EQ(pastMidnight.end, lateNow + 2700);
}

TEST(DayOverview, ScrollProgress)
{
    const QDate day = plainDay;
    const DaySummary summary = DayOverview::summary(
        {meeting("a", ny(day, 9), ny(day, 10)), meeting("b", ny(day, 16), ny(day, 17))}, ny(day, 12), newYork(), false);
    const DaySummary empty = DayOverview::summary({}, ny(day, 12), newYork(), false);
    struct Case {
        const char* name;
        const DaySummary& summary;
        Viewport window;
        double progress;
    } cases[] = {
        {"at the first start", summary, {ny(day, 9), ny(day, 11)}, 0},
        {"half way", summary, {ny(day, 12), ny(day, 14)}, 0.5},
        {"end at the last end", summary, {ny(day, 15), ny(day, 17)}, 1},
        {"past the end is clamped", summary, {ny(day, 20), ny(day, 22)}, 1},
        {"content fits the window", summary, {ny(day, 8), ny(day, 18)}, 0},
        {"no timed events", empty, {ny(day, 10), ny(day, 11)}, 0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(DayOverview::progress(c.summary, c.window), c.progress) << c.name;
}
