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

TEST(PhrasePattern, ListFindsWhatAnyOneOfItsPhrasesFinds)
{
    struct Case {
        QStringList phrases;
        const char* text;
        bool found;
    } cases[] = {
        // The first phrase fails at a boundary; a longer one at the same place is still tried.
        {{"demo", "demonstration"}, "demonstration day", true},
        {{"demo", "demonstration"}, "demonstrations", false},
        {{"team sync", "sync"}, "team syncs, sync", true},
        {{"a.b", "c|d"}, "axb c d", false}, // each phrase stays literal
        {{"a.b", "c|d"}, "see c|d", true},
        {{}, "", false},
        {{}, "anything", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PhrasePattern(c.phrases).foundIn(QString::fromUtf8(c.text)), c.found)
            << c.phrases.join(QLatin1Char(',')).toStdString() << " in " << c.text;
}
