/*
 * Pins the day-by-day schedule and its texts around a fixed Monday, 6 May 2024, with times written
 * as hours from that midnight. daySummaries turns events into per-day summaries, upcoming narrows
 * them to the days that can be previewed, and previewDaySummary picks one or builds it from the
 * events. The status and help text tests pass their flags as literals, so they check the order in
 * which the flags win, not how the flags are worked out. Zone and locale are arguments throughout,
 * which keeps the expected texts independent of the machine.
 */
#include "TimelinePresentation/DateWords.h"
#include "TimelinePresentation/DaySchedule.h"

#include "PresentationFixtures.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// The end is the first instant of the following day. An event for mondayStart - 86400 therefore
// ends exactly at mondayStart, the boundary that StatusTexts relies on.
Event allDay(const QString& id, Instant day)
{
    Event event = timed(id, day, day + 86400);
    event.allDay = true;
    return event;
}

} // namespace

TEST(DaySchedule, TodayThenThreeDaysAndTheDaysThatCanBePreviewed)
{
    const std::vector<Event> events{timed("tue", monday(24 + 9), monday(24 + 10))};
    const auto summaries = DaySchedule::daySummaries(events, monday(10), utc, false);
    // Days without events get a summary too: the one event is on Tuesday, yet there are four
    // entries. The assertion also guards the indexing below.
    ASSERT_EQ(summaries.size(), 4u);
    EXPECT_EQ(summaries[0].day, mondayStart);
    EXPECT_EQ(summaries[1].meetings.size(), 1u);
    EXPECT_EQ(DaySchedule::upcoming(summaries, monday(10), utc).size(), 2u);

    // Friday 10:00. The number of previewable days depends on the weekday: two from Monday, but
    // three from Friday, where the last is the Monday at seven days.
    const Instant friday = monday(4 * 24 + 10);
    const auto fromFriday = DaySchedule::daySummaries(events, friday, utc, false);
    const auto previewable = DaySchedule::upcoming(fromFriday, friday, utc);
    ASSERT_EQ(previewable.size(), 3u) << "Saturday, Sunday and Monday";
    EXPECT_EQ(previewable.back().day, mondayStart + 7 * 86400.0);
}

TEST(DaySchedule, PreviewedDayComesFromTheSummariesOrIsBuiltAfresh)
{
    // The summaries run from Monday to Thursday, so this event falls outside them.
    const std::vector<Event> events{timed("next-week", monday(7 * 24 + 9), monday(7 * 24 + 10))};
    const auto summaries = DaySchedule::daySummaries(events, monday(10), utc, false);
    // With no day chosen there is no summary at all, rather than today's.
    EXPECT_FALSE(DaySchedule::previewDaySummary(std::nullopt, summaries, events, utc, false));

    const auto tomorrow = DaySchedule::previewDaySummary(mondayStart + 86400, summaries, events, utc, false);
    ASSERT_TRUE(tomorrow);
    EXPECT_EQ(*tomorrow, summaries[1]);
    EXPECT_TRUE(DaySchedule::emptyPreview(tomorrow));

    // No summary holds this day, so the result must come from the events. That is why
    // previewDaySummary takes both.
    const Instant nextWeek = mondayStart + 7 * 86400.0;
    const auto fresh = DaySchedule::previewDaySummary(nextWeek, summaries, events, utc, false);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->meetings.size(), 1u);
    EXPECT_FALSE(DaySchedule::emptyPreview(fresh));

    const auto upNext = DayOverview::nextMeeting(events, monday(10), utc);
    // The meeting starts at 09:00, but its day is given as midnight in the zone.
    EXPECT_EQ(DaySchedule::upNextDay(upNext, utc), nextWeek);
    EXPECT_FALSE(DaySchedule::upNextDay(std::nullopt, utc));
}

TEST(DaySchedule, LastKnownAndLoadedWeek)
{
    // Each refusal differs from the accepted call in one argument, so each condition is shown to
    // be needed.
    EXPECT_FALSE(DaySchedule::showsLastKnownSchedule(true, monday(9), "Calendar read failed"));
    EXPECT_FALSE(DaySchedule::showsLastKnownSchedule(false, std::nullopt, "Calendar read failed"));
    EXPECT_FALSE(DaySchedule::showsLastKnownSchedule(false, monday(9), "Calendar ready"));
    EXPECT_TRUE(DaySchedule::showsLastKnownSchedule(false, monday(9), "Calendar read failed"));

    // Tuesday 00:00 to the next Tuesday 00:00: the seven whole days after today.
    const Viewport week{.start = mondayStart + 86400, .end = mondayStart + 8 * 86400.0};
    EXPECT_TRUE(DaySchedule::upcomingWeekLoaded(true, monday(10), utc, std::nullopt));
    EXPECT_FALSE(DaySchedule::upcomingWeekLoaded(false, monday(10), utc, std::nullopt));
    EXPECT_TRUE(DaySchedule::upcomingWeekLoaded(false, monday(10), utc, week));
    // One second missing at either end is enough to fail; the window must cover the whole week.
    EXPECT_FALSE(DaySchedule::upcomingWeekLoaded(false, monday(10), utc, Viewport{week.start, week.end - 1}));
    EXPECT_FALSE(DaySchedule::upcomingWeekLoaded(false, monday(10), utc, Viewport{week.start + 1, week.end}));
}

TEST(DaySchedule, StatusTexts)
{
    EXPECT_EQ(DaySchedule::emptyDayStatusText(true, {}, monday(10), utc), "Last-known schedule");
    EXPECT_EQ(DaySchedule::emptyDayStatusText(false, {}, monday(10), utc), "No events today");
    EXPECT_EQ(DaySchedule::emptyDayStatusText(false, {allDay("a", mondayStart)}, monday(10), utc),
        "No meetings today");
    EXPECT_EQ(DaySchedule::emptyDayStatusText(false, {allDay("y", mondayStart - 86400)}, monday(10), utc),
        "No events today")
        << "yesterday's all-day event ends as today starts";

    // Both flags are set here, and the saved schedule wins over the loaded week.
    EXPECT_EQ(DaySchedule::upcomingEmptyStatusText(true, true), "None in saved schedule");
    EXPECT_EQ(DaySchedule::upcomingEmptyStatusText(false, true), "None in next 7 days");
    EXPECT_EQ(DaySchedule::upcomingEmptyStatusText(false, false), "Schedule updating");
}

TEST(DaySchedule, HeadingAndHelpText)
{
    EXPECT_EQ(DaySchedule::upNextHeading(false, std::nullopt, utc, english), "Up next");
    EXPECT_EQ(DaySchedule::upNextHeading(true, std::nullopt, utc, english), "Last known");
    EXPECT_EQ(DaySchedule::upNextHeading(false, mondayStart + 86400, utc, english), "Up next · Tuesday");

    EXPECT_EQ(DaySchedule::upcomingHelpText(true, true, std::nullopt, utc, english),
        "No upcoming timed meetings in the last-known schedule. Refresh to verify.");
    EXPECT_EQ(DaySchedule::upcomingHelpText(false, true, std::nullopt, utc, english),
        "No upcoming timed meetings found in the next seven calendar days in selected calendars.");
    EXPECT_EQ(DaySchedule::upcomingHelpText(false, false, std::nullopt, utc, english),
        "The upcoming schedule is updating; the next seven calendar days have not all been checked.");

    // The heading ends with the weekday and the long date begins with it, so the expected texts
    // hold "Tuesday" twice.
    Event review = timed("r", monday(24 + 9, 30), monday(24 + 10));
    review.title = "Design review";
    EXPECT_EQ(DaySchedule::upcomingHelpText(false, true, review, utc, english),
        "Up next · Tuesday, Tuesday, May 7, 2024, 09:30 Design review");
    EXPECT_EQ(DaySchedule::upcomingHelpText(true, true, review, utc, english),
        "Last known · Tuesday, Tuesday, May 7, 2024, 09:30 Design review. Last-known schedule; refresh to verify.");
}

TEST(DateWords, DayIsTakenInTheZoneGiven)
{
    const QTimeZone tokyo(QByteArrayLiteral("Asia/Tokyo"));
    // 20:00 UTC on Monday is already Tuesday 05:00 in Tokyo.
    EXPECT_EQ(DateWords::weekday(monday(20), utc, english, false), "Monday");
    EXPECT_EQ(DateWords::weekday(monday(20), tokyo, english, false), "Tuesday");
    // The last argument selects the short form.
    EXPECT_EQ(DateWords::weekday(monday(20), tokyo, english, true), "Tue");
    EXPECT_EQ(DateWords::time(monday(20), tokyo), "05:00");
    EXPECT_EQ(DateWords::shortDate(monday(20), tokyo, english), "Tue 7 May 2024");
    EXPECT_EQ(DateWords::weekday(monday(10), utc, QLocale(QLocale::German), false), "Montag");
}
