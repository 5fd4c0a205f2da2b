/*
 * Compares AsciiTitleOrder with the English QCollator it stands in for, which serves as the
 * reference. Titles made from printable ASCII are compared in both orders and against themselves,
 * followed by random pairs. A further test fixes the limits beyond which compare must give no
 * answer, so that a caller can turn to the collator.
 */
#include "Support/AsciiTitleOrder.h"

#include <QCollator>
#include <QLocale>

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace tarnwick;

namespace {

// QCollator promises only a negative, zero or positive result, so its value is reduced to -1, 0 or
// 1 before it is compared. For example, -5 gives 0 - 1 = -1.
int sign(int value)
{
    return (value > 0) - (value < 0);
}

// The collator the order stands in for, as the calendar lists make it.
QCollator englishTitles()
{
    QCollator collator{QLocale(QLocale::English)};
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

// Printable ASCII, with digits and spaces more likely so that runs and
// prefixes meet often.
QString randomTitle(std::mt19937& random)
{
    static const QString extra = QStringLiteral("0000111999  aA");
    std::uniform_int_distribution<int> length(0, 7);
    // The range runs 14 past 0x7e, one step for each character in extra. A pick of 0x7f takes
    // extra[0] and the highest pick, 0x8c, takes extra[13], so changing the string's length
    // adjusts the range with it.
    std::uniform_int_distribution<int> printable(0x20, 0x7e + int(extra.size()));
    QString title;
    for (int n = length(random); n > 0; --n) {
        const int pick = printable(random);
        title += pick <= 0x7e ? QChar(pick) : extra[pick - 0x7f];
    }
    return title;
}

} // namespace

TEST(AsciiTitleOrder, AgreesWithTheEnglishCollatorOnEveryPairOfCharactersAndOnRandomTitles)
{
    const QCollator collator = englishTitles();
    std::vector<QString> titles;
    for (int c = 0x20; c <= 0x7e; ++c) {
        titles.push_back(QString(QChar(c)));
        // The same character is also placed between letters, where it is weighed against the text
        // around it and not just alone.
        titles.push_back(QStringLiteral("a%1b").arg(QChar(c)));
    }
    for (const char* title : {"", "Work 9", "work 10", "a01", "a1", "a001b", "0", "000", "x10y2", "x10y10", "10", "9 ",
             "Birthdays & Anniversaries", "Measured week", "Personal"})
        titles.push_back(QString::fromLatin1(title));
    for (const QString& a : titles) {
        for (const QString& b : titles) {
            const auto order = AsciiTitleOrder::compare(a, b);
            ASSERT_TRUE(order.has_value()) << qPrintable(a) << " | " << qPrintable(b);
            ASSERT_EQ(*order, sign(collator.compare(a, b))) << '"' << qPrintable(a) << "\" against \"" << qPrintable(b) << '"';
        }
    }
    // The fixed seed repeats the same titles on each run with the same standard library, so a
    // failure can be reproduced.
    std::mt19937 random(94);
    for (int n = 0; n < 50000; ++n) {
        const QString a = randomTitle(random);
        const QString b = randomTitle(random);
        // compare returns an optional, and an empty one never equals an int, so a refusal to
        // answer fails here as well.
        ASSERT_EQ(AsciiTitleOrder::compare(a, b), sign(collator.compare(a, b))) << '"' << qPrintable(a) << "\" against \"" << qPrintable(b) << '"';
    }
}

TEST(AsciiTitleOrder, LeavesToTheCollatorWhatItCannotBeSureOf)
{
    struct Case {
        QString title;
        bool covered;
    };
    const Case cases[] = {
        {QStringLiteral("Team 2"), true},
        {QStringLiteral("Ärzte"), false},
        {QStringLiteral("tab\there"), false},
        {QStringLiteral("line\nbreak"), false},
        {QString(QChar(0x7f)), false},
        {QString(40, u'7'), true},
        {QString(41, u'7'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(c.title));
        EXPECT_EQ(AsciiTitleOrder::covers(c.title), c.covered);
        // The other title is plain ASCII, so one uncovered side is enough to leave the result
        // empty.
        EXPECT_EQ(AsciiTitleOrder::compare(c.title, QStringLiteral("a")).has_value(), c.covered);
    }
}
