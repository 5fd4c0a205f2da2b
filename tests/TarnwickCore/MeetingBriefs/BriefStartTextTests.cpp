#include "MeetingBriefs/BriefStartText.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

Instant startTextAt(int day, int hour, int minute, int second = 0)
{
    return Instant::fromDateTime(QDateTime(QDate(2026, 12, day), QTime(hour, minute, second), Qt::UTC));
}

Event startTextMeeting(Instant start, double minutes = 30)
{
    Event event;
    event.id = QStringLiteral("occ");
    event.start = start;
    event.end = start + minutes * 60;
    return event;
}

} // namespace

TEST(BriefStartText, NamesTheStartRelativeToNowInTheZone)
{
    const QLocale british(QLocale::English, QLocale::UnitedKingdom);
    const QTimeZone london("Europe/London");
    const QTimeZone tokyo("Asia/Tokyo");
    const Instant tenAM = startTextAt(15, 10, 0);
    struct Case {
        const char* name;
        Event event;
        Instant now;
        QTimeZone zone;
        QString text;
    };
    const Case cases[] = {
        {"ending now", startTextMeeting(tenAM - 1800), tenAM, london, "Ended"},
        {"started a minute ago", startTextMeeting(tenAM - 60), tenAM, london, "Scheduled now"},
        {"in 30 s", startTextMeeting(tenAM + 30), tenAM, london, "In <1m"},
        {"in 61 s, rounded up", startTextMeeting(tenAM + 61), tenAM, london, "In 2m"},
        {"in 59 min 30 s, rounded up to the hour", startTextMeeting(tenAM + 3570), tenAM, london, "In 1h"},
        {"in 120 min", startTextMeeting(tenAM + 7200), tenAM, london, "In 2h"},
        {"in 125 min", startTextMeeting(tenAM + 7500), tenAM, london, "In 2h 5m"},
        {"tomorrow", startTextMeeting(startTextAt(16, 9, 0)), tenAM, london, "Tomorrow at 09:00"},
        {"past midnight is tomorrow, not minutes away", startTextMeeting(startTextAt(16, 0, 15)), startTextAt(15, 23, 30),
            london, "Tomorrow at 00:15"},
        {"in three days", startTextMeeting(startTextAt(18, 9, 0)), tenAM, london, "Fri, 18 Dec at 09:00"},
        // 23:00 UTC is already the next morning in Tokyo, where the meeting is today.
        {"the zone's day, not UTC's", startTextMeeting(startTextAt(16, 1, 0)), startTextAt(15, 23, 0), tokyo, "In 2h"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BriefStartText::text(c.event, c.now, c.zone, british), c.text);
    }
}
