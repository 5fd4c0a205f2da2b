#include "Support/RegexSearch.h"

#include <gtest/gtest.h>

using namespace tarnwick;

TEST(RegexSearch, FindsAMatchAnywhereAndNoneForAPatternThatDoesNotCompile)
{
    struct Case {
        const char* pattern;
        const char* text;
        bool found;
    } cases[] = {
        {"b", "abc", true},          {"^b", "abc", false},       {"(?m)^b$", "a\nb\nc", true},
        {"\\d{3}", "ab12c", false},  {"(", "(", false},          {"\\p{Lu}", "\u00C9t\u00E9", true},
        {"[a-", "a", false},         {"a*", "", true},
        {"", "abc", false}, // ICU compiles no empty pattern
    };
    for (const auto& c : cases)
        EXPECT_EQ(RegexSearch::contains(QString::fromUtf8(c.pattern), QString::fromUtf8(c.text)), c.found) << c.pattern;
}

TEST(RegexSearch, ASearchThatRunsOutOfTimeFindsNothingEvenWhereAMatchExists)
{
    // The first branch backtracks exponentially before the second can match.
    const QString pattern = QStringLiteral("^(?:(a+)+$|a*!)");
    EXPECT_TRUE(RegexSearch::contains(pattern, QString(12, u'a') + u'!'));
    EXPECT_FALSE(RegexSearch::contains(pattern, QString(98'000, u'a') + u'!'));
    // A search that is only long, not runaway, finishes within the limit.
    EXPECT_TRUE(RegexSearch::contains(QStringLiteral("b$"), QString(98'000, u'a') + u'b'));
}
