/*
 * Checks that a day label depends on three inputs: the instant, the time zone that decides which
 * day it falls on, and the locale that decides the word. A formatter is built for one locale,
 * while the zone and the short form are passed on each call.
 */
#include "AppModel/DayFormatters.h"
#include "Support/LocalTime.h"

#include <gtest/gtest.h>

using namespace tarnwick;

TEST(DayFormatters, WeekdaysAreNamedInTheZoneAndLocaleGiven)
{
    // 2025-03-10 20:00 UTC: still Monday in London, already Tuesday in Tokyo.
    const Instant evening = Instant::fromUnixSeconds(1741636800);
    const DayFormatters english(QLocale(QLocale::English, QLocale::UnitedStates));
    const DayFormatters german(QLocale(QLocale::German, QLocale::Germany));
    const QTimeZone london("Europe/London");
    const QTimeZone tokyo("Asia/Tokyo");

    // London is still on GMT on this date, so it reads 20:00 Monday, while Tokyo at UTC+9 reads
    // 05:00 Tuesday.
    EXPECT_EQ(english.dayLabel(evening, london, false), "Monday");
    EXPECT_EQ(english.dayLabel(evening, london, true), "Mon");
    EXPECT_EQ(english.dayLabel(evening, tokyo, false), "Tuesday");
    EXPECT_EQ(english.dayLabel(evening, tokyo, true), "Tue");
    EXPECT_EQ(german.dayLabel(evening, tokyo, false), "Dienstag");
    // Only the prefix is compared, because locale data may write the German short form with or
    // without a trailing dot.
    EXPECT_TRUE(german.dayLabel(evening, tokyo, true).startsWith("Di")) << german.dayLabel(evening, tokyo, true).toStdString();
}

TEST(DayFormatters, DaylightSavingDaysKeepTheirName)
{
    // The spring-forward Sunday in Berlin has 23 hours; its last minute is still Sunday.
    const QTimeZone berlin("Europe/Berlin");
    // Monday's midnight in Berlin is 22:00 UTC, at the summer offset of +2, so 60 seconds earlier
    // is 23:59 on Sunday 30 March. Counting 24 hours from Sunday's own start would instead land at
    // 01:00 on Monday.
    const Instant lastMinute = LocalTime::startOfDay(QDate(2025, 3, 31), berlin) - 60;
    const DayFormatters english(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(english.dayLabel(lastMinute, berlin, false), "Sunday");
}
