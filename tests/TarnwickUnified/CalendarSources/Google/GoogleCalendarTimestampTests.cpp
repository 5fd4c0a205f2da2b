/*
 * Tests the strict reading of Google's timestamps into instants. Texts with an offset or Z stand
 * on their own, while wall-clock texts need the zone argument and must name exactly one instant
 * there. Most tests run a table through parse and compare Unix seconds with a reference computed
 * by Qt; refusal shows as an empty result.
 */
#include "CalendarSources/Google/GoogleCalendarTimestamp.h"

#include <gtest/gtest.h>

#include <QDateTime>

namespace tarnwick {
namespace {

// Keeps a refusal apart from the valid instant 0, so tables can expect either one.
std::optional<double> unixSeconds(const QString& text, const std::optional<QString>& zone = std::nullopt)
{
    const auto instant = GoogleCalendarTimestamp::parse(text, zone);
    if (!instant)
        return std::nullopt;
    return instant->unixSeconds();
}

// Gives whole seconds only; cases with fractions add them to this value.
double utc(const char* isoText)
{
    return double(QDateTime::fromString(QString::fromLatin1(isoText), Qt::ISODate).toSecsSinceEpoch());
}

// An empty zone means no zone is passed, which differs from passing "". An empty expected value
// means the text must be refused.
struct Case {
    const char* text;
    std::optional<const char*> zone;
    std::optional<double> expected;
};

TEST(GoogleCalendarTimestamp, ReadsOffsetsAndFractions)
{
    const double tenUTC = utc("2024-06-01T10:00:00Z");
    // The offset is subtracted: 10:00 at +02:00 is 08:00 UTC, hence minus 7200. The fractions .5
    // and .25 are exact in binary, which allows the comparison without a tolerance. An unknown
    // zone name does no harm when the text has its own offset.
    const Case cases[] = {
        {"2024-06-01T10:00:00Z", {}, tenUTC},
        {"2024-06-01T10:00:00.5+02:00", {}, tenUTC - 7200 + 0.5},
        {"2024-06-01T10:00:00.250Z", {}, tenUTC + 0.25},
        {"2024-06-01T10:00:00-05:00", {}, tenUTC + 5 * 3600},
        {"2024-06-01T10:00:00+00:00", {}, tenUTC},
        {"2024-06-01T10:00:00-00:00", {}, tenUTC},
        {"2024-06-01T10:00:00+23:59", {}, tenUTC - 23 * 3600 - 59 * 60},
        // An explicit zone wins over the zone argument.
        {"2024-06-01T10:00:00Z", "Asia/Tokyo", tenUTC},
        {"2024-06-01T10:00:00+02:00", "not/a-zone", tenUTC - 7200},
        {"2024-02-29T00:00:00Z", {}, utc("2024-02-29T00:00:00Z")},
        {"0001-01-01T00:00:00Z", {}, utc("0001-01-01T00:00:00Z")},
    };
    for (const auto& c : cases) {
        const auto zone = c.zone ? std::optional<QString>(QString::fromLatin1(*c.zone)) : std::nullopt;
        EXPECT_EQ(unixSeconds(QString::fromLatin1(c.text), zone), c.expected) << c.text;
    }
}

TEST(GoogleCalendarTimestamp, NineFractionDigitsReachTheResultAsFarAsADoubleHolds)
{
    // Cutting the fraction to milliseconds would lose 0.000456789 seconds, far more than the
    // tolerance of 1e-6.
    const auto instant = GoogleCalendarTimestamp::parse(QStringLiteral("2024-06-01T10:00:00.123456789Z"), {});
    ASSERT_TRUE(instant);
    // Seconds since 2001 keep about a microsecond at this distance.
    EXPECT_NEAR(instant->unixSeconds() - utc("2024-06-01T10:00:00Z"), 0.123456789, 1e-6);
    EXPECT_NE(instant->unixSeconds() - utc("2024-06-01T10:00:00Z"), 0.123);
}

TEST(GoogleCalendarTimestamp, RefusesEveryOtherShape)
{
    const char* rejected[] = {
        "2024-06-01t10:00:00Z",           // lower-case t
        "2024-06-01T10:00:00z",           // lower-case z
        "2024-06-01 10:00:00Z",           // space for T
        "2024-06-01T10:00Z",              // no seconds
        "2024-06-01T10:00:00.1234567890Z", // ten fraction digits
        "2024-06-01T10:00:00.Z",          // a dot without digits
        "2024-06-01T10:00:00+0200",       // offset without colon
        "2024-06-01T10:00:00+2:00",
        "2024-6-01T10:00:00Z",
        "+2024-06-01T10:00:00Z",
        "2024-06-01T10:00:00Z ",
        " 2024-06-01T10:00:00Z",
        "2024-06-01T10:00:00Z\n",        // the match must reach the last character
        "2024-06-01T10:00:00+02:00\n",
        "2024-06-01T10:00:00\n",
        "２０２４-06-01T10:00:00Z",         // fullwidth digits
        "",
    };
    // A valid zone is passed so that a text without an offset, such as the one ending in a bare
    // newline, is refused for its shape and not for a missing zone.
    for (const char* text : rejected)
        EXPECT_FALSE(GoogleCalendarTimestamp::parse(QString::fromUtf8(text), QStringLiteral("UTC"))) << text;
}

TEST(GoogleCalendarTimestamp, RefusesImpossibleCalendarFields)
{
    // Values out of range are refused, not carried over: 29 February 2023 does not become 1 March.
    // Year 1 and the offset +23:59 pass in the first table, so year 0 and +24:00 lie just outside
    // the limits.
    const char* rejected[] = {
        "2023-02-29T10:00:00Z", // not a leap year
        "2024-04-31T10:00:00Z",
        "2024-02-30T10:00:00Z",
        "0000-01-01T10:00:00Z",
        "2024-00-10T10:00:00Z",
        "2024-13-10T10:00:00Z",
        "2024-06-00T10:00:00Z",
        "2024-06-01T24:00:00Z",
        "2024-06-01T10:60:00Z",
        "2024-06-01T23:59:60Z", // leap second
        "2024-06-01T10:00:00+24:00",
        "2024-06-01T10:00:00+05:60",
        "1900-02-29T00:00:00Z", // century, not a leap year
    };
    for (const char* text : rejected)
        EXPECT_FALSE(GoogleCalendarTimestamp::parse(QString::fromLatin1(text), {})) << text;
    // 2000 is divisible by 400 and so is a leap year, unlike 1900 above.
    EXPECT_TRUE(GoogleCalendarTimestamp::parse(QStringLiteral("2000-02-29T00:00:00Z"), {}));
}

TEST(GoogleCalendarTimestamp, RefusesOverlongTextBeforeMatching)
{
    // A valid timestamp padded past 64 bytes with characters the pattern
    // would refuse anyway, and one padded with multi-byte characters that
    // stay under 64 code units.
    EXPECT_FALSE(GoogleCalendarTimestamp::parse(QStringLiteral("2024-06-01T10:00:00Z") + QString(45, u'0'), {}));
    EXPECT_FALSE(GoogleCalendarTimestamp::parse(QString(30, QChar(0x00E9)) + QStringLiteral("Z"), {}));
}

TEST(GoogleCalendarTimestamp, WallClockTimesNeedAKnownZoneAndOneInstant)
{
    // A local time that was skipped or occurs twice is refused instead of guessed. In New York
    // 01:59:59 on 10 March is 06:59:59 UTC and 03:00:00 is 07:00:00 UTC, one second later, so
    // nothing in between exists. The neighbors of each New York gap are included to show that only
    // the affected times are refused. Lord Howe's half hour and Samoa's full day catch code that
    // assumes shifts of one hour.
    const Case cases[] = {
        {"2024-06-01T10:00:00", {}, std::nullopt},
        {"2024-06-01T10:00:00", "Europe/Berlin", utc("2024-06-01T08:00:00Z")},
        {"2024-06-01T10:00:00.75", "Europe/Berlin", utc("2024-06-01T08:00:00Z") + 0.75},
        {"2024-06-01T10:00:00", "Mars/Olympus_Mons", std::nullopt},
        {"2024-06-01T10:00:00", "", std::nullopt},
        // America/New_York: 02:30 is skipped on 10 March, 01:30 repeats on 3 November.
        {"2024-03-10T02:30:00", "America/New_York", std::nullopt},
        {"2024-03-10T01:59:59", "America/New_York", utc("2024-03-10T06:59:59Z")},
        {"2024-03-10T03:00:00", "America/New_York", utc("2024-03-10T07:00:00Z")},
        {"2024-11-03T01:30:00", "America/New_York", std::nullopt},
        {"2024-11-03T03:30:00", "America/New_York", utc("2024-11-03T08:30:00Z")},
        {"2024-11-03T00:59:59", "America/New_York", utc("2024-11-03T04:59:59Z")},
        // Europe/Berlin: 02:xx skipped in March, repeated in October.
        {"2024-03-31T02:15:00", "Europe/Berlin", std::nullopt},
        {"2024-10-27T02:15:00", "Europe/Berlin", std::nullopt},
        // Lord Howe moves its clocks by half an hour.
        {"2024-10-06T02:15:00", "Australia/Lord_Howe", std::nullopt},
        {"2024-04-07T01:45:00", "Australia/Lord_Howe", std::nullopt},
        // Samoa skipped the whole of 30 December 2011.
        {"2011-12-30T12:00:00", "Pacific/Apia", std::nullopt},
        {"2011-12-31T12:00:00", "Pacific/Apia", utc("2011-12-30T22:00:00Z")},
    };
    for (const auto& c : cases) {
        // Turns "" into a zone that is present but empty, which must be refused just like an
        // unknown name.
        const auto zone = c.zone ? std::optional<QString>(QString::fromLatin1(*c.zone)) : std::nullopt;
        EXPECT_EQ(unixSeconds(QString::fromLatin1(c.text), zone), c.expected)
            << c.text << " in " << (c.zone ? *c.zone : "no zone");
    }
}

} // namespace
} // namespace tarnwick
