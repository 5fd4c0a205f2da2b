#include "Support/LocalTime.h"
#include "Support/Text.h"

#include <gtest/gtest.h>

using namespace tarnwick;

TEST(Text, CodePointOrderDiffersFromUtf16Order)
{
    const QString astral = QString::fromUcs4(U"\U0001F600");
    const QString privateUse = QString::fromUcs4(U"\uE000");
    EXPECT_FALSE(privateUse < astral); // UTF-16 puts the surrogate first
    EXPECT_TRUE(Text::codePointLess(privateUse, astral));
    EXPECT_EQ(Text::codePointCompare(QStringLiteral("e\u0301"), QStringLiteral("\u00e9")), 0);
}

TEST(Text, GraphemesKeepCombinedCharactersTogether)
{
    const QString family = QString::fromUcs4(U"\U0001F468\u200D\U0001F469\u200D\U0001F467x");
    EXPECT_EQ(Text::graphemeCount(family), 2);
    EXPECT_EQ(Text::graphemePrefix(QStringLiteral("e\u0301tude"), 1), QStringLiteral("e\u0301"));
    EXPECT_EQ(Text::folded(QStringLiteral("Éclair")), QStringLiteral("eclair"));
}

TEST(Text, ShortestDecimalAlwaysHasAFraction)
{
    struct Case {
        double value;
        const char* text;
    } cases[] = {{12, "12.0"}, {0.1, "0.1"}, {1.7e9, "1700000000.0"}, {-3.25, "-3.25"}, {1e20, "1e+20"}};
    for (const auto& c : cases)
        EXPECT_EQ(Text::shortestDecimal(c.value), QString::fromLatin1(c.text));
}

TEST(LocalTime, GapsResolveToTheNextExistingTimeAndRepeatsToTheFirst)
{
    const QTimeZone berlin("Europe/Berlin");
    // 2026-03-29 02:30 does not exist in Berlin: the clocks jump from 02:00 to 03:00 (01:00 UTC).
    EXPECT_EQ(LocalTime::resolve(QDate(2026, 3, 29), 2, 30, 0, berlin).toDateTime(),
        QDateTime(QDate(2026, 3, 29), QTime(1, 0), Qt::UTC));
    // 2026-10-25 02:30 happens twice; the first is still summer time (00:30 UTC).
    EXPECT_EQ(LocalTime::resolve(QDate(2026, 10, 25), 2, 30, 0, berlin).toDateTime(),
        QDateTime(QDate(2026, 10, 25), QTime(0, 30), Qt::UTC));
    EXPECT_EQ(LocalTime::resolve(QDate(2026, 7, 1), 9, 0, 0, berlin).toDateTime(),
        QDateTime(QDate(2026, 7, 1), QTime(7, 0), Qt::UTC));
}

TEST(LocalTime, DaysOfTwentyThreeAndTwentyFiveHours)
{
    const QTimeZone newYork("America/New_York");
    const auto spring = LocalTime::startOfDay(QDate(2026, 3, 8), newYork);
    const auto fall = LocalTime::startOfDay(QDate(2026, 11, 1), newYork);
    EXPECT_EQ(LocalTime::startOfDay(QDate(2026, 3, 9), newYork) - spring, 23 * 3600);
    EXPECT_EQ(LocalTime::startOfDay(QDate(2026, 11, 2), newYork) - fall, 25 * 3600);
    EXPECT_EQ(LocalTime::dateOf(fall + 24.5 * 3600, newYork), QDate(2026, 11, 1));
}

TEST(Text, AlphanumericRunsSplitAtEverythingElse)
{
    const QString astralLetter = QString::fromUcs4(U"\U0001D400");
    EXPECT_EQ(Text::alphanumericRuns(QStringLiteral("a") + astralLetter + QStringLiteral("-b\u0301 2\u00BD!")),
        (QStringList{QStringLiteral("a") + astralLetter, QStringLiteral("b\u0301"), QStringLiteral("2\u00BD")}));
    EXPECT_TRUE(Text::alphanumericRuns(QStringLiteral(" :/ ")).isEmpty());
}
