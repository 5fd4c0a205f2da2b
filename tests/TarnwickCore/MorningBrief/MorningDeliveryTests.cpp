/*
 * Checks when the morning brief is due and how a time is labelled beside it. Instants are built
 * from a local date and time in a named zone, because both the day key and the due decision depend
 * on the zone they are read in. deliveryDueAt fills in the conditions a test does not care about
 * and passes the rest to MorningDelivery::due. The key test also changes the default locale of the
 * whole process and has to put it back.
 */
#include "MorningBrief/MorningDelivery.h"
#include "MorningBrief/MorningTimeLabel.h"

#include "Support/LocalTime.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

// On 9 March 2026 New York is already on summer time and Berlin is not, so the two are five hours
// apart instead of the usual six.
const QTimeZone deliveryBerlin("Europe/Berlin");
const QTimeZone deliveryNewYork("America/New_York");

// 2026-03-09 is a Monday.
Instant deliveryAt(int day, int hour, int minute, int second = 0, const QTimeZone& zone = deliveryBerlin)
{
    // Month and year are fixed, so callers give only the day: 9 is a Monday, 13 a Friday, 14 and
    // 15 the weekend.
    return LocalTime::resolve(QDate(2026, 3, day), hour, minute, second, zone);
}

// The defaults are a state in which nothing holds the brief back. The cut-off is in minutes since
// local midnight, so 450 means 07:30.
bool deliveryDueAt(Instant now, int minutes = 450, bool lowBattery = false, std::optional<QString> previous = std::nullopt,
           std::optional<QString> publishedDay = std::nullopt, std::optional<QString> publishedZone = std::nullopt,
           const QTimeZone& zone = deliveryBerlin)
{
    // The last three arguments share one type, so the compiler would accept them in the wrong
    // order.
    return MorningDelivery::due(now, zone, minutes, lowBattery, previous, publishedDay, publishedZone);
}

} // namespace

TEST(MorningDelivery, TheDayKeyIsTheLocalDateAndTheZoneIdentifier)
{
    // 00:30 in Berlin on Monday is still Sunday evening in New York.
    const Instant now = deliveryAt(9, 0, 30);
    // The instant is 23:30 UTC on 8 March, so the two zones give keys with different dates for the
    // same moment.
    EXPECT_EQ(MorningDelivery::key(now, deliveryBerlin), "2026-03-09|Europe/Berlin");
    EXPECT_EQ(MorningDelivery::key(now, deliveryNewYork), "2026-03-08|America/New_York");

    // Western digits whatever the user's locale.
    const QLocale previous;
    // A default-constructed QLocale is a copy of the current default, so previous holds the
    // setting to return to. Egyptian Arabic writes numbers with other digits, so a key formatted
    // through the default locale would not match.
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    EXPECT_EQ(MorningDelivery::key(deliveryAt(1, 9, 0), deliveryBerlin), "2026-03-01|Europe/Berlin");
    // The default locale is shared by the whole process, and later tests would inherit it. The
    // check above is an EXPECT, which carries on after a mismatch, so this line still runs.
    QLocale::setDefault(previous);
}

TEST(MorningDelivery, TheBriefIsDueOnWeekdaysFromTheCutOffMinute)
{
    struct Case {
        const char* name;
        Instant now;
        bool due;
    };
    // The second before 07:30 still belongs to minute 449 and is too early. Friday at 23:59 shows
    // that the brief stays due until the day ends.
    const Case cases[] = {
        {"Monday 07:29:59", deliveryAt(9, 7, 29, 59), false},
        {"Monday 07:30", deliveryAt(9, 7, 30), true},
        {"Friday 23:59", deliveryAt(13, 23, 59), true},
        {"Saturday 10:00", deliveryAt(14, 10, 0), false},
        {"Sunday 10:00", deliveryAt(15, 10, 0), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(deliveryDueAt(c.now), c.due) << c.name;
    // A cut-off of 0 makes the brief due from midnight.
    EXPECT_TRUE(deliveryDueAt(deliveryAt(9, 0, 0), 0));
}

TEST(MorningDelivery, TheWeekdayAndTheMinuteAreThoseOfTheGivenZone)
{
    // Monday 00:30 in Berlin, Sunday 18:30 in New York.
    const Instant now = deliveryAt(9, 0, 30);
    // With a cut-off of 0 the minute cannot matter, so the weekday of the given zone alone decides
    // these two.
    EXPECT_TRUE(deliveryDueAt(now, 0, false, {}, {}, {}, deliveryBerlin));
    EXPECT_FALSE(deliveryDueAt(now, 0, false, {}, {}, {}, deliveryNewYork));
    // Monday 13:00 in Berlin is 08:00 in New York: past a 07:30 cut-off
    // there, not past a 14:00 one in Berlin.
    EXPECT_TRUE(deliveryDueAt(deliveryAt(9, 13, 0), 450, false, {}, {}, {}, deliveryNewYork));
    // 13:00 is minute 780, short of the cut-off at 840.
    EXPECT_FALSE(deliveryDueAt(deliveryAt(9, 13, 0), 840, false, {}, {}, {}, deliveryBerlin));
}

TEST(MorningDelivery, LowBatteryAReservationOrAPublicationOfTodayHoldItBack)
{
    const Instant now = deliveryAt(9, 8, 0);
    // Must have the exact form that MorningDelivery::key produces.
    const QString today = QStringLiteral("2026-03-09|Europe/Berlin");
    struct Case {
        const char* name;
        bool lowBattery;
        std::optional<QString> previous;
        std::optional<QString> publishedDay;
        std::optional<QString> publishedZone;
        bool due;
    };
    // A reservation is compared as a whole key, so the same date in another zone does not count. A
    // publication needs both day and zone to match, and a missing zone is no match.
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
    // Monday 08:00 is minute 480, past the cut-off of 450, so only the varied fields can hold the
    // brief back.
    for (const Case& c : cases)
        EXPECT_EQ(deliveryDueAt(now, 450, c.lowBattery, c.previous, c.publishedDay, c.publishedZone), c.due) << c.name;
}

namespace tarnwick {
namespace {

TEST(MorningTimeLabel, IsTheTimeOnTheSameDayAndTheDayAndTimeOtherwise)
{
    const QTimeZone london("Europe/London");
    const Instant now = Instant::fromUnixSeconds(1749114000); // 5 June 2025 10:00 in London
    struct Case {
        const char* name;
        double unixSeconds;
        QTimeZone zone;
        QString label;
    };
    // 1749078900 is 23:15 UTC on 4 June: 00:15 on 5 June in London, the same day as now, but 19:15
    // on 4 June in New York, where now is already the 5th. Only a different local day adds the
    // date.
    const std::vector<Case> cases{
        {"earlier today", 1749078900, london, QStringLiteral("00:15")},
        {"yesterday", 1749078900 - 86400, london, QStringLiteral("4 Jun · 00:15")},
        {"today in London, yesterday in New York", 1749078900, QTimeZone("America/New_York"), QStringLiteral("4 Jun · 19:15")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(morningTimeLabel(Instant::fromUnixSeconds(c.unixSeconds), now, c.zone), c.label);
    }
}

} // namespace
} // namespace tarnwick
