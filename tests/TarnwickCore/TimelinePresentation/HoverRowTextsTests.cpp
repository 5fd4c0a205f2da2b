/*
 * Pins the exact wording of hover rows and the way long calendar text is cut. Events and the
 * current time are fixed around one Monday and the zone is passed in, so the machine's clock plays
 * no part. Day and date are checked as a pair, because a fact such as the time left can move from
 * one text to the other.
 */
#include "TimelinePresentation/CalendarText.h"
#include "TimelinePresentation/HoverRowTexts.h"

#include "PresentationFixtures.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::testing;

TEST(HoverRowTexts, Durations)
{
    struct Case {
        double seconds;
        const char* expected;
    };
    // Seconds round up to whole minutes: 59 * 60 + 1 is 3541 s, so 60 minutes, written as 1h
    // without a minutes part. Negative lengths count as zero, and hours run past 24 instead of
    // turning into days.
    const Case cases[] = {
        {-30, "0 min"}, {0, "0 min"}, {1, "1 min"}, {45 * 60, "45 min"}, {59 * 60 + 1, "1h"}, {120 * 60, "2h"},
        {90 * 60, "1h 30m"}, {25 * 3600 + 60, "25h 1m"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HoverRowTexts::duration(c.seconds), c.expected) << c.seconds;
}

TEST(HoverRowTexts, TimeLine)
{
    Event meeting = timed("m", monday(9), monday(10, 30));
    EXPECT_EQ(HoverRowTexts::time(meeting, utc), "09:00 – 10:30 · 1h 30m");
    meeting.end = monday(11);
    EXPECT_EQ(HoverRowTexts::time(meeting, utc), "09:00 – 11:00 · 2h");
    meeting.attendance = Attendance::declined;
    EXPECT_EQ(HoverRowTexts::time(meeting, utc), "09:00 – 11:00 · 2h · Declined");
    // An equal start and end make a reminder, with one time and no duration.
    EXPECT_EQ(HoverRowTexts::time(timed("r", monday(9), monday(9)), utc), "09:00 · Reminder");
    Event allDay = timed("a", mondayStart, mondayStart + 86400);
    allDay.allDay = true;
    EXPECT_EQ(HoverRowTexts::time(allDay, utc), "All day");
    // Tokyo is nine hours ahead of UTC, so both times move and the duration stays.
    EXPECT_EQ(HoverRowTexts::time(timed("z", monday(9), monday(10)), QTimeZone(QByteArrayLiteral("Asia/Tokyo"))),
        "18:00 – 19:00 · 1h");
}

TEST(HoverRowTexts, DayWordsAndDates)
{
    const Instant now = monday(10);
    Event cancelled = timed("c", monday(24 + 9), monday(24 + 10));
    cancelled.cancelled = true;
    Event allDay = timed("a", mondayStart, mondayStart + 86400);
    allDay.allDay = true;
    const Event running = timed("run", monday(9, 50), monday(10, 12));
    // Starts at 22:00 on Sunday. The date text then shows the start date, so the time left moves
    // into the day text.
    const Event sinceYesterday = timed("long", monday(-2), monday(10, 12));
    // Thirty seconds ahead of now: less than a whole minute gives <1m.
    const Event later = timed("later", monday(10, 0, 30), monday(11));
    const Event ended = timed("ended", monday(8), monday(9));
    struct Case {
        const char* name;
        Event event;
        const char* day;
        const char* date;
    };
    // Cancelled wins over the day word: that event is tomorrow, yet only its date says so. An
    // event that ended earlier today has no day word.
    const Case cases[] = {
        {"cancelled", cancelled, "Cancelled", "Tue 7 May 2024"},
        {"all day today", allDay, "Today", "Mon 6 May 2024"},
        {"running", running, "Scheduled now", "12m left"},
        {"running since yesterday", sinceYesterday, "Scheduled now · 12m left", "Sun 5 May 2024"},
        {"next", later, "Next", "Starts in <1m"},
        {"ended", ended, "", "Ended"},
        {"tomorrow", timed("t", monday(24 + 9), monday(24 + 10)), "Tomorrow", "Tue 7 May 2024"},
        {"yesterday", timed("y", monday(-15), monday(-14)), "Yesterday", "Sun 5 May 2024"},
        {"later this week", timed("w", monday(72 + 9), monday(72 + 10)), "Thursday", "Thu 9 May 2024"},
    };
    for (const Case& c : cases) {
        // The id list is what makes the event named later read Next; no other case has its id in
        // it.
        EXPECT_EQ(HoverRowTexts::day(c.event, now, utc, english, {"later"}), c.day) << c.name;
        EXPECT_EQ(HoverRowTexts::date(c.event, now, utc, english), c.date) << c.name;
    }
    EXPECT_EQ(HoverRowTexts::date(timed("soon", monday(10, 12), monday(11)), now, utc, english), "Starts in 12m");
    // In Tokyo now is Monday 19:00 and the other time is Tuesday 08:30, so the offset is 1
    // although both fall on one UTC day.
    EXPECT_EQ(HoverRowTexts::dayOffset(monday(23, 30), now, QTimeZone(QByteArrayLiteral("Asia/Tokyo"))), 1);
}

TEST(CalendarText, ShortensAtWordsAndGraphemes)
{
    struct Case {
        const char* name;
        QString text;
        int limit;
        QString expected;
    };
    // The limit counts characters as a reader sees them, the ellipsis included. With 9, eight
    // characters give "alpha be", which goes back to "alpha"; with 6, the cut falls just before a
    // space and "alpha" stays. A thumb with its skin tone is two code points but counts once, so
    // limit 2 leaves one thumb and the ellipsis.
    const Case cases[] = {
        {"blank only", QStringLiteral(" \n\t "), 10, QString()},
        {"collapses and fits", QStringLiteral("  alpha\n\tbeta  "), 20, QStringLiteral("alpha beta")},
        {"line and paragraph separators", QStringLiteral("a\u2028b\u2029c\u0085d"), 20, QStringLiteral("a b c d")},
        {"limit one", QStringLiteral("alpha beta"), 1, QStringLiteral("…")},
        {"limit zero", QStringLiteral("a"), 0, QString()},
        {"negative limit", QStringLiteral("a"), -3, QString()},
        {"cut at a space stays", QStringLiteral("alpha beta gamma"), 6, QStringLiteral("alpha…")},
        {"cut inside a word goes back", QStringLiteral("alpha beta gamma"), 9, QStringLiteral("alpha…")},
        {"one long word is cut", QStringLiteral("abcdefghij"), 5, QStringLiteral("abcd…")},
        {"punctuation dropped", QStringLiteral("alpha, beta"), 7, QStringLiteral("alpha…")},
        {"emoji count once", QStringLiteral("👍🏽👍🏽👍🏽"), 2, QStringLiteral("👍🏽…")},
        {"combined characters count once", QStringLiteral("e\u0301e\u0301e\u0301"), 3, QStringLiteral("e\u0301e\u0301e\u0301")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CalendarText::shortened(c.text, c.limit), c.expected) << c.name;
}
