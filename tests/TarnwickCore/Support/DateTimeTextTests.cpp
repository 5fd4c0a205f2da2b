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
