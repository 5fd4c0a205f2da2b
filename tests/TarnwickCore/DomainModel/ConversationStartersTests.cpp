#include "DomainModel/ConversationStarters.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

using namespace tarnwick;

TEST(ConversationStarters, HoldsTheSixtyFourPromptsInOrder)
{
    const auto& prompts = ConversationStarters::prompts();
    ASSERT_EQ(prompts.size(), 64u);
    EXPECT_EQ(prompts.front(), "Would you rather explore the deep ocean or outer space?");
    EXPECT_EQ(prompts[4], QString::fromUtf8("What would you name a caf\xc3\xa9 on the Moon?"));
    EXPECT_EQ(prompts.back(), "What would a perfect five-minute break include?");
    EXPECT_EQ(std::set<QString>(prompts.begin(), prompts.end()).size(), 64u);
}

TEST(ConversationStarterDeck, DealsEveryCardOncePerPassAndNeverTwiceInARow)
{
    std::mt19937 generator(7);
    ConversationStarterDeck deck(64);
    std::optional<int> previous;
    for (int pass = 0; pass < 200; ++pass) {
        std::set<int> seen;
        for (int i = 0; i < 64; ++i) {
            const int card = deck.next(generator);
            ASSERT_GE(card, 0);
            ASSERT_LT(card, 64);
            EXPECT_NE(std::optional<int>(card), previous) << "pass " << pass;
            seen.insert(card);
            previous = card;
        }
        EXPECT_EQ(seen.size(), 64u);
    }
}

TEST(ConversationStarterDeck, SmallDecks)
{
    std::mt19937 generator(1);
    ConversationStarterDeck two(2);
    int previous = two.next(generator);
    for (int i = 0; i < 100; ++i) {
        const int card = two.next(generator);
        EXPECT_EQ(card, 1 - previous);
        previous = card;
    }

    for (const int count : {1, 0}) {
        ConversationStarterDeck one(count);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(one.next(generator), 0) << count;
    }
}
