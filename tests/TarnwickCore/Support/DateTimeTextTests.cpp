/*
 * Checks the date and time texts made from an instant, a time zone and a locale. The one-off
 * functions are compared with literal texts, with and without seconds. The reusable
 * ShortTimeFormat is then compared with the one-off shortTime over changing minutes and zones, and
 * with a few literal texts, so that both being wrong in the same way would still show.
 */
#include "Support/DateTimeText.h"

#include <gtest/gtest.h>

using namespace tarnwick;

TEST(DateTimeText, TheWallClockOfTheZoneGivenIsNamedInTheLocalesStyleWithItsSeconds)
{
    // 2026-07-01 13:05:07 UTC: 09:05:07 in New York (summer time), 22:05:07 in Tokyo.
    const Instant instant = Instant::fromUnixSeconds(1782911107);
    const struct {
        const char* zone;
        QLocale locale;
        // The American text has a narrow no-break space, U+202F, before AM. An ordinary space
        // there would not compare equal, though it looks much the same.
        QString expected;
    } cases[] = {
        {"America/New_York", QLocale(QLocale::English, QLocale::UnitedStates), QString::fromUtf8("Jul 1, 2026, 9:05:07\u202fAM")},
        {"Asia/Tokyo", QLocale(QLocale::German, QLocale::Germany), "01.07.2026, 22:05:07"},
        {"UTC", QLocale(QLocale::English, QLocale::UnitedKingdom), "1 Jul 2026, 13:05:07"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        EXPECT_EQ(DateTimeText::abbreviatedDateStandardTime(instant, QTimeZone(c.zone), c.locale), c.expected);
    }
}

TEST(DateTimeText, TheShortTimeStyleLeavesTheSecondsOut)
{
    const Instant instant = Instant::fromUnixSeconds(1782911107);
    EXPECT_EQ(DateTimeText::mediumDateShortTime(instant, QTimeZone("America/New_York"), QLocale(QLocale::English, QLocale::UnitedStates)),
        QString::fromUtf8("Jul 1, 2026, 9:05\u202fAM"));
    EXPECT_EQ(DateTimeText::mediumDateShortTime(instant, QTimeZone("Asia/Tokyo"), QLocale(QLocale::German, QLocale::Germany)),
        "01.07.2026, 22:05");
}

TEST(DateTimeText, AHeldShortTimeFormatNamesEachTimeAsTheOneOffTextDoes)
{
    // 13:05:07 UTC, then seconds later in the same minute, the next minute, and the first again.
    const Instant first = Instant::fromUnixSeconds(1782911107);
    // These fall at 13:05:59 and 13:06:00 UTC, one second apart on either side of a minute change.
    const Instant sameMinute = Instant::fromUnixSeconds(1782911159);
    const Instant nextMinute = Instant::fromUnixSeconds(1782911160);
    for (const QLocale& locale : {QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::German, QLocale::Germany)}) {
        SCOPED_TRACE(locale.name().toStdString());
        // One object serves all the zones and instants below. New York and the first instant both
        // come round again, so a text kept from an earlier call without regard to its zone or
        // minute would be caught.
        DateTimeText::ShortTimeFormat clock(locale);
        for (const char* zone : {"America/New_York", "Asia/Kolkata", "America/New_York"}) {
            SCOPED_TRACE(zone);
            for (const Instant instant : {first, sameMinute, nextMinute, first}) {
                const QTimeZone tz(zone);
                EXPECT_EQ(clock(instant, tz), DateTimeText::shortTime(instant, tz, locale));
            }
        }
    }
    DateTimeText::ShortTimeFormat american(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(american(first, QTimeZone("America/New_York")), QString::fromUtf8("9:05\u202fAM"));
    EXPECT_EQ(american(nextMinute, QTimeZone("America/New_York")), QString::fromUtf8("9:06\u202fAM"));
    // Half-hour zone: the same instant names another minute.
    EXPECT_EQ(american(first, QTimeZone("Asia/Kolkata")), QString::fromUtf8("6:35\u202fPM"));
}
