#include "Support/PhraseMatch.h"

#include <gtest/gtest.h>

using namespace tarnwick;

TEST(PhrasePattern, MatchesWholeWordsOfAnyScriptAndLiterally)
{
    struct Case {
        const char* phrase;
        const char* text;
        bool found;
    } cases[] = {
        {"demo", "product demo", true},
        {"demo", "demo: new api", true},
        {"demo", "demos", false},
        {"demo", "demonstration", false},
        {"demo", "2demo", false},
        {"demo", "\xc3\xa9" "demo", false}, // a letter outside ASCII is still a letter
        {"go/no-go", "go/no-go: launch", true},
        {"1:1", "1:1 alex / sam", true},
        {"1:1", "11:1", false},
        {"a.b", "axb", false}, // metacharacters match literally
        {"stand-up", "team stand-up.", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PhrasePattern(QString::fromUtf8(c.phrase)).foundIn(QString::fromUtf8(c.text)), c.found)
            << c.phrase << " in " << c.text;
}
