#include "TitleColorPolicy/TitleColorPolicy.h"

#include "Support/Json.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

QString kindText(std::optional<TitleColorKind> kind)
{
    return kind ? rawText(*kind) : QStringLiteral("none");
}

} // namespace

TEST(TitleColorPolicy, BuiltInTableClassifiesTitles)
{
    struct Case {
        const char* title;
        const char* kind;
    } cases[] = {
        {"Weekly 1:1", "people"},
        {"Ana 1on1", "people"},
        {"One-on-one with Ben", "people"},
        {"Daily sync", "daily"},
        {"Team standup", "work"},
        {"Stand-up", "work"},
        {"Lunch", "lunch"},
        {"Mittagspause", "lunch"},
        {"Meal break", "lunch"},
        {"Deep Work", "focus"},
        {"Board prep", "focus"},
        {"All-Hands", "leadership"},
        {"Eng leads", "leadership"},
        {"Interview: candidate", "interview"},
        {"Hiring debrief", "interview"},
        {"Show & Tell", "celebration"},
        {"What we shipped", "celebration"},
        {"Team sync", "work"},
        {"Sprint planning", "work"},
        {"RÉTRO", "work"},
        {"Design workshop", "work"},
        // The pairing rule beats the work rows, and "weekly" alone decides nothing.
        {"Ana / Ben weekly", "none"},
        {"Ana & Ben sync", "none"},
        {"Ana and Ben biweekly", "none"},
        {"Ana and Ben bi-weekly", "none"},
        {"Ana and Ben planning", "work"},
        {"Weekly", "none"},
        // Interview comes before the pairing rule; daily before standup.
        {"Interview sync / Ana", "interview"},
        {"Daily standup", "daily"},
        // Whole words only.
        {"Dashboard", "none"},
        {"Prepaid review", "work"},
        {"Refocus", "none"},
        {"", "none"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kindText(TitleColorPolicy::classify(QString::fromUtf8(c.title))), QString::fromLatin1(c.kind)) << c.title;
}

TEST(TitleColorPolicy, UserPhrasesComeBeforeTheTableAndMatchWholeWords)
{
    const TitleColorRules rules{
        {"leadership", "\nboard\n\n"},
        {"celebration", "Offsite"},
        {"people", "Ana & Ben"},
        {"unknown", "dashboard"},
    };
    struct Case {
        const char* title;
        const char* kind;
    } cases[] = {
        {"Board prep", "leadership"}, // rules before the focus row
        {"Dashboard", "none"},        // a phrase never matches part of a word
        {"BOARD", "leadership"},
        {"Q3 offsite", "celebration"},
        {"ana and ben", "none"},      // punctuation in a phrase is a word break, not a wildcard
        {"Ana/Ben weekly", "people"}, // "ana ben" in both
        {"Lunch", "lunch"},           // falls through to the table
    };
    for (const auto& c : cases)
        EXPECT_EQ(kindText(TitleColorPolicy::classify(QString::fromUtf8(c.title), rules)), QString::fromLatin1(c.kind)) << c.title;

    // Kinds are tried in declared order, whatever order the map holds them in.
    const TitleColorRules both{{"work", "offsite"}, {"people", "offsite"}};
    EXPECT_EQ(TitleColorPolicy::classify(QStringLiteral("Offsite"), both), TitleColorKind::people);
}

TEST(TitleColorPolicy, KeysFoldCaseAccentsAndSpacing)
{
    EXPECT_EQ(TitleColorPolicy::key(QStringLiteral("  Équipe\n\tRÉVIEW  ")), QStringLiteral("equipe review"));
    EXPECT_EQ(TitleColorPolicy::key(QStringLiteral("Planning  Offsite")), TitleColorPolicy::key(QStringLiteral("planning offsite")));
    EXPECT_EQ(TitleColorPolicy::key(QStringLiteral("Straße STRASSE")), QStringLiteral("strasse strasse"));
    // Width variants are not folded: only case and accents are.
    EXPECT_EQ(TitleColorPolicy::key(QStringLiteral("\uFF33\uFF39\uFF2E\uFF23 Q\u00B2")), QStringLiteral("\uFF53\uFF59\uFF4E\uFF43 q\u00B2"));
    EXPECT_EQ(TitleColorPolicy::matchText(QStringLiteral("1:1 — Ana/Ben")), QStringLiteral("1 1 ana ben"));
    EXPECT_EQ(TitleColorPolicy::matchText(QStringLiteral("Réunion 東京")), QStringLiteral("reunion 東京"));

    // 240 user-perceived characters, never half of one.
    const QString flag = QString::fromUcs4(U"\U0001F1E9\U0001F1EA");
    const QString key = TitleColorPolicy::key(QString(239, QLatin1Char('a')) + flag + QStringLiteral("bcd"));
    EXPECT_EQ(key, QString(239, QLatin1Char('a')) + flag);
}

TEST(TitleColorPolicy, EnabledOnlyForThePlatformStoreWithCalendarsAndEventColours)
{
    EXPECT_TRUE(TitleColorPolicy::enabled(QStringLiteral("apple"), 1, true));
    EXPECT_FALSE(TitleColorPolicy::enabled(QStringLiteral("apple"), 0, true));
    EXPECT_FALSE(TitleColorPolicy::enabled(QStringLiteral("apple"), 3, false));
    EXPECT_FALSE(TitleColorPolicy::enabled(QStringLiteral("google"), 3, true));
}

TEST(TitleColorKind, RawValuesAndColours)
{
    EXPECT_EQ(allCases<TitleColorKind>().size(), 8u);
    EXPECT_EQ(hex(TitleColorKind::people), QStringLiteral("A76BE7"));
    EXPECT_EQ(hex(TitleColorKind::celebration), QStringLiteral("DA699A"));
    EXPECT_EQ(enumFromRaw<TitleColorKind>(QStringLiteral("lunch")), TitleColorKind::lunch);
    EXPECT_EQ(enumFromRaw<TitleColorKind>(QStringLiteral("Lunch")), std::nullopt);
    for (const auto kind : allCases<TitleColorKind>())
        EXPECT_EQ(hex(kind), hex(kind).toUpper());
}
