/*
 * Checks Iso8601 in both directions: an Instant written as UTC text, and text read back as an
 * Instant or a QDate. The readers return an empty optional for what they refuse, so the tables
 * hold accepted and refused forms side by side. The shared instant `morning` is the reference that
 * offsets and fractions are measured against.
 */
#include "Support/Iso8601.h"

#include <gtest/gtest.h>

#include <optional>

using namespace tarnwick;

namespace {

// 2025-03-04T09:30:00Z
const Instant morning = Instant::fromUnixSeconds(1741080600);

} // namespace

TEST(Iso8601, WritesUtcWholeSeconds)
{
    // The fraction is floored, not rounded: 0.9999 s past 09:30:00 still reads 09:30:00, and half
    // a second before it reads 09:29:59. Instant counts from 2001, so Instant{0} is the first
    // second of that year.
    EXPECT_EQ(Iso8601::text(morning), "2025-03-04T09:30:00Z");
    EXPECT_EQ(Iso8601::text(morning + 0.9999), "2025-03-04T09:30:00Z");
    EXPECT_EQ(Iso8601::text(morning - 0.5), "2025-03-04T09:29:59Z");
    EXPECT_EQ(Iso8601::text(Instant{0}), "2001-01-01T00:00:00Z");
}

TEST(Iso8601, DateTimeReaderTakesOnlyTheStrictForms)
{
    struct Case {
        const char* text;
        // The same text goes to both readers. They differ just in the rows with a fraction, which
        // dateTime refuses and dateTimeWithFractions takes. The fractions .25 and .5 are exact in
        // binary, so comparing with == is sound.
        std::optional<Instant> strict;
        std::optional<Instant> withFractions;
    } cases[] = {
        {"2025-03-04T09:30:00Z", morning, morning},
        {"2025-03-04T11:30:00+02:00", morning, morning},
        {"2025-03-04T04:00:00-05:30", morning, morning},
        {"2025-03-04T09:30:00.250Z", std::nullopt, morning + 0.25},
        {"2025-03-04T09:30:00.5+00:00", std::nullopt, morning + 0.5},
        {"2025-03-04T09:30:00.Z", std::nullopt, std::nullopt},
        {"2025-03-04T09:30Z", std::nullopt, std::nullopt},             // seconds required
        {"2025-03-04 09:30:00Z", std::nullopt, std::nullopt},          // "T" required
        {"2025-03-04T09:30:00", std::nullopt, std::nullopt},           // zone required
        {"2025-03-04t09:30:00z", std::nullopt, std::nullopt},
        {"2025-3-04T09:30:00Z", std::nullopt, std::nullopt},           // zero-padded
        {"2025-02-29T09:30:00Z", std::nullopt, std::nullopt},          // no such day
        {"2024-02-29T09:30:00Z", Instant::fromUnixSeconds(1709199000), Instant::fromUnixSeconds(1709199000)},
        {"2025-03-04T24:00:00Z", std::nullopt, std::nullopt},
        {"2025-03-04T09:30:60Z", std::nullopt, std::nullopt},
        {"2025-03-04T09:30:00+0200", std::nullopt, std::nullopt},
        {"2025-03-04T09:30:00+24:00", std::nullopt, std::nullopt},
        {"2025-03-04T09:30:00Z ", std::nullopt, std::nullopt},
        {"\u0662025-03-04T09:30:00Z", std::nullopt, std::nullopt},     // an Arabic-Indic digit
        {"0001-01-01T00:30:00+01:00", std::nullopt, std::nullopt},     // before year 1 in UTC
        {"9999-12-31T23:00:00-02:00", std::nullopt, std::nullopt},     // after year 9999 in UTC
        {"", std::nullopt, std::nullopt},
    };
    // Range is judged after the offset is applied: 00:30 on the first day of year 1 at +01:00 is
    // 23:30 of the day before in UTC, and 23:00 on the last day of 9999 at -02:00 falls in year
    // 10000.
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(Iso8601::dateTime(text), c.strict) << c.text;
        EXPECT_EQ(Iso8601::dateTimeWithFractions(text), c.withFractions) << c.text;
    }
}

TEST(Iso8601, WhatTheReaderTakesIsWrittenBackInUtc)
{
    // The first two texts are the ends of the range the reader takes. The optional is dereferenced
    // unchecked, so a text added here must be one that dateTime accepts.
    for (const char* text : {"0001-01-01T00:00:00Z", "9999-12-31T23:59:59Z", "1999-12-31T23:59:59Z"})
        EXPECT_EQ(Iso8601::text(*Iso8601::dateTime(QString::fromLatin1(text))), QString::fromLatin1(text));
    EXPECT_EQ(Iso8601::text(*Iso8601::dateTime("2025-03-04T11:30:00+02:00")), "2025-03-04T09:30:00Z");
}

// A trailing zone or time is refused rather than cut off, and so is year 0000, which QDate does
// not have.
TEST(Iso8601, DayReaderTakesARealZeroPaddedDayWithoutZone)
{
    struct Case {
        const char* text;
        std::optional<QDate> day;
    } cases[] = {
        {"2024-02-29", QDate(2024, 2, 29)},
        {"2025-12-31", QDate(2025, 12, 31)},
        {"2025-02-29", std::nullopt},
        {"2025-13-01", std::nullopt},
        {"2025-00-10", std::nullopt},
        {"2025-1-01", std::nullopt},
        {"25-01-01", std::nullopt},
        {"2025-01-01Z", std::nullopt},
        {"2025-01-01T00:00:00Z", std::nullopt},
        {"0000-01-01", std::nullopt},
        {"2025/01/01", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Iso8601::day(QString::fromLatin1(c.text)), c.day) << c.text;
}
