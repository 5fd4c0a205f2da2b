/*
 * Checks the conversion between stored minutes, which may lie outside one day, and a clock time
 * with a day offset.
 */
#include "MeetingBriefs/TimeOfDayMinutes.h"

#include <gtest/gtest.h>

using namespace tarnwick;

TEST(TimeOfDayMinutes, StoredMinutesShowAsAWallClockTimeOnTheirDay)
{
    struct Case {
        std::int64_t minutes;
        QTime time;
        int dayOffset;
    };
    // The day rounds down so that the time stays within 0 to 1439 minutes: -15 is day -1 plus
    // 1425, hence 23:45.
    const Case cases[] = {
        {435, QTime(7, 15), 0},
        {1050, QTime(17, 30), 0},
        {1439, QTime(23, 59), 0},
        {1440, QTime(0, 0), 1}, // midnight of the next day
        {1500, QTime(1, 0), 1},
        {-15, QTime(23, 45), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.minutes);
        EXPECT_EQ(TimeOfDayMinutes::shown(c.minutes), (TimeOfDayMinutes::Shown{c.time, c.dayOffset}));
    }
}

TEST(TimeOfDayMinutes, AChosenTimeStoresItsMinutesWithoutTheDay)
{
    EXPECT_EQ(TimeOfDayMinutes::stored(QTime(8, 40)), 520);
    EXPECT_EQ(TimeOfDayMinutes::stored(QTime(0, 0)), 0);
    EXPECT_EQ(TimeOfDayMinutes::stored(QTime(23, 59, 59)), 1439) << "seconds are not kept";
    // A value past the day, once changed, comes back below a day.
    const TimeOfDayMinutes::Shown midnight = TimeOfDayMinutes::shown(1440);
    // Only the time goes back in, so 00:00 plus five minutes gives 5, not 1445.
    EXPECT_EQ(TimeOfDayMinutes::stored(midnight.time.addSecs(5 * 60)), 5);
}
