#pragma once

#include <QString>

#include <algorithm>
#include <numeric>
#include <optional>
#include <vector>

namespace tarnwick {

// Light questions shown while an assistant prepares a brief.
namespace ConversationStarters {

const std::vector<QString>& prompts();

} // namespace ConversationStarters

// Deals prompt indices so that none repeats until every one has been shown,
// and none comes twice in a row across a reshuffle.
struct ConversationStarterDeck {
    int count = 1;
    std::vector<int> remaining; // the next card is the last element
    std::optional<int> last; // absent: nothing dealt yet

    // A deck needs at least one card; a smaller count deals from one card
    // rather than from nothing.
    explicit ConversationStarterDeck(int count) : count(std::max(count, 1)) {}

    template <class Generator>
    int next(Generator& generator)
    {
        if (remaining.empty()) {
            remaining.resize(std::size_t(count));
            std::iota(remaining.begin(), remaining.end(), 0);
            std::shuffle(remaining.begin(), remaining.end(), generator);
            if (count >= 2 && remaining.back() == last)
                std::swap(remaining.front(), remaining.back());
        }
        const int card = remaining.back();
        remaining.pop_back();
        last = card;
        return card;
    }

    bool operator==(const ConversationStarterDeck&) const = default;
};

} // namespace tarnwick
