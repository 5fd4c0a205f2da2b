#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tarnwick {

// The token counts one agent run reports in its stream, for usage
// accounting. Claude's `input` already includes the cache reads and cache
// writes; Codex reports them inside its input count.
struct AssistantTokenUsage {
    // Counts above this are not believed; each count is at most 10^12.
    static constexpr std::int64_t maximumCount = 1'000'000'000'000;

    std::int64_t input = 0;
    std::int64_t output = 0;
    std::int64_t cached = 0;

    bool operator==(const AssistantTokenUsage&) const = default;

    // The counts of a Claude "result" or a Codex "turn.completed" line; any
    // other line, or one whose input or output count is not a whole number
    // from 0 to 10^12, gives none.
    static std::optional<AssistantTokenUsage> parse(std::string_view line);
};

} // namespace tarnwick
