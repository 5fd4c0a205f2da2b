#include "MorningBrief/MorningDelivery.h"

#include "Support/LocalTime.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

const QTimeZone berlin("Europe/Berlin");
const QTimeZone newYork("America/New_York");

// 2026-03-09 is a Monday.
Instant at(int day, int hour, int minute, int second = 0, const QTimeZone& zone = berlin)
{
    return LocalTime::resolve(QDate(2026, 3, day), hour, minute, second, zone);
}

bool dueAt(Instant now, int minutes = 450, bool lowBattery = false, std::optional<QString> previous = std::nullopt,
           std::optional<QString> publishedDay = std::nullopt, std::optional<QString> publishedZone = std::nullopt,
           const QTimeZone& zone = berlin)
{
    return MorningDelivery::due(now, zone, minutes, lowBattery, previous, publishedDay, publishedZone);
}

} // namespace

TEST(MorningDelivery, TheDayKeyIsTheLocalDateAndTheZoneIdentifier)
{
    // 00:30 in Berlin on Monday is still Sunday evening in New York.
    const Instant now = at(9, 0, 30);
    EXPECT_EQ(MorningDelivery::key(now, berlin), "2026-03-09|Europe/Berlin");
    EXPECT_EQ(MorningDelivery::key(now, newYork), "2026-03-08|America/New_York");

    // Western digits whatever the user's locale.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    EXPECT_EQ(MorningDelivery::key(at(1, 9, 0), berlin), "2026-03-01|Europe/Berlin");
    QLocale::setDefault(previous);
}

TEST(MorningDelivery, TheBriefIsDueOnWeekdaysFromTheCutOffMinute)
{
    struct Case {
        const char* name;
        Instant now;
        bool due;
    };
    const Case cases[] = {
        {"Monday 07:29:59", at(9, 7, 29, 59), false},
        {"Monday 07:30", at(9, 7, 30), true},
        {"Friday 23:59", at(13, 23, 59), true},
        {"Saturday 10:00", at(14, 10, 0), false},
        {"Sunday 10:00", at(15, 10, 0), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dueAt(c.now), c.due) << c.name;
    EXPECT_TRUE(dueAt(at(9, 0, 0), 0));
}

TEST(MorningDelivery, TheWeekdayAndTheMinuteAreThoseOfTheGivenZone)
{
    // Monday 00:30 in Berlin, Sunday 18:30 in New York.
    const Instant now = at(9, 0, 30);
    EXPECT_TRUE(dueAt(now, 0, false, {}, {}, {}, berlin));
    EXPECT_FALSE(dueAt(now, 0, false, {}, {}, {}, newYork));
    // Monday 13:00 in Berlin is 08:00 in New York: past a 07:30 cut-off
    // there, not past a 14:00 one in Berlin.
    EXPECT_TRUE(dueAt(at(9, 13, 0), 450, false, {}, {}, {}, newYork));
    EXPECT_FALSE(dueAt(at(9, 13, 0), 840, false, {}, {}, {}, berlin));
}

TEST(MorningDelivery, LowBatteryAReservationOrAPublicationOfTodayHoldItBack)
{
    const Instant now = at(9, 8, 0);
    const QString today = QStringLiteral("2026-03-09|Europe/Berlin");
    struct Case {
        const char* name;
        bool lowBattery;
        std::optional<QString> previous;
        std::optional<QString> publishedDay;
        std::optional<QString> publishedZone;
        bool due;
    };
    const Case cases[] = {
        {"nothing yet", false, {}, {}, {}, true},
        {"low battery", true, {}, {}, {}, false},
        {"reserved today", false, today, {}, {}, false},
        {"reserved yesterday", false, QStringLiteral("2026-03-06|Europe/Berlin"), {}, {}, true},
        {"reserved today in another zone", false, QStringLiteral("2026-03-09|Europe/London"), {}, {}, true},
        {"published today", false, {}, QStringLiteral("2026-03-09"), QStringLiteral("Europe/Berlin"), false},
        {"published today in another zone", false, {}, QStringLiteral("2026-03-09"), QStringLiteral("Europe/London"), true},
        {"published today with no zone", false, {}, QStringLiteral("2026-03-09"), {}, true},
        {"published on Friday", false, {}, QStringLiteral("2026-03-06"), QStringLiteral("Europe/Berlin"), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dueAt(now, 450, c.lowBattery, c.previous, c.publishedDay, c.publishedZone), c.due) << c.name;
}
