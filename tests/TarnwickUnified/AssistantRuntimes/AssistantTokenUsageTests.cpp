/*
 * Checks which output lines AssistantTokenUsage::parse turns into token counts, and how it adds
 * them up for two event types. A result event counts cache traffic on top of its input, while a
 * turn.completed event reports input that already includes the cached part. Each row holds one
 * line and the expected input, output and cached counts, or nullopt where the line must yield no
 * usage.
 */
#include "AssistantRuntimes/AssistantTokenUsage.h"

#include <gtest/gtest.h>

#include <string>

using namespace tarnwick;

// Input and output counts are strict: one that is missing, negative, fractional, text or above
// 10^12 drops the whole usage. Cache counts are brought into range instead. In the clamping row a
// cache read of -4 becomes 0 and the oversized cache creation becomes 10^12, so the input is 1 +
// 10^12 + 0.
TEST(AssistantTokenUsage, CountsOfEitherDialect)
{
    // For a result line with input 10, cache creation 5 and cache read 100, the input is 10 + 5 +
    // 100 = 115 and cached is 100. For turn.completed, an input of 10 stays 10 and a cache
    // creation of 5 is left out.
    struct Case {
        const char* name;
        std::string line;
        // A cache name that is present decides even if its value is unusable: with the text "9"
        // under cache_read_input_tokens, the 4 under cached_input_tokens is passed over and cached
        // is 0.
        std::optional<AssistantTokenUsage> usage;
    } cases[] = {
        {"claude adds cache traffic to its input",
         R"({"type":"result","subtype":"success","usage":{"input_tokens":10,"cache_creation_input_tokens":5,"cache_read_input_tokens":100,"output_tokens":7}})",
         AssistantTokenUsage{115, 7, 100}},
        {"codex input already holds the cached part",
         R"({"type":"turn.completed","usage":{"input_tokens":10,"cached_input_tokens":4,"output_tokens":3}})", AssistantTokenUsage{10, 3, 4}},
        {"codex adds no cache creation",
         R"({"type":"turn.completed","usage":{"input_tokens":10,"cache_creation_input_tokens":5,"output_tokens":3}})", AssistantTokenUsage{10, 3, 0}},
        {"a negative output count", R"({"type":"result","usage":{"input_tokens":10,"output_tokens":-1}})", std::nullopt},
        {"a negative input count", R"({"type":"turn.completed","usage":{"input_tokens":-10,"output_tokens":1}})", std::nullopt},
        {"a missing output count", R"({"type":"result","usage":{"input_tokens":10}})", std::nullopt},
        {"a fractional count", R"({"type":"result","usage":{"input_tokens":1.5,"output_tokens":1}})", std::nullopt},
        {"a whole count written with a fraction", R"({"type":"turn.completed","usage":{"input_tokens":10.0,"output_tokens":2}})",
         AssistantTokenUsage{10, 2, 0}},
        {"a count written as text", R"({"type":"result","usage":{"input_tokens":"10","output_tokens":1}})", std::nullopt},
        {"counts of 10^12", R"({"type":"turn.completed","usage":{"input_tokens":1000000000000,"output_tokens":1000000000000}})",
         AssistantTokenUsage{1000000000000, 1000000000000, 0}},
        {"a count past 10^12", R"({"type":"result","usage":{"input_tokens":1000000000001,"output_tokens":1}})", std::nullopt},
        {"a fractional count past 10^12", R"({"type":"result","usage":{"input_tokens":1,"output_tokens":1e300}})", std::nullopt},
        {"a count past any integer", R"({"type":"result","usage":{"input_tokens":18446744073709551615,"output_tokens":1}})", std::nullopt},
        {"cache counts are clamped",
         R"({"type":"result","usage":{"input_tokens":1,"output_tokens":1,"cache_read_input_tokens":-4,"cache_creation_input_tokens":18446744073709551615}})",
         AssistantTokenUsage{1 + 1000000000000, 1, 0}},
        {"the first cache name present decides",
         R"({"type":"result","usage":{"input_tokens":1,"output_tokens":1,"cache_read_input_tokens":"9","cached_input_tokens":4}})",
         AssistantTokenUsage{1, 1, 0}},
        {"claude reads the codex cache name too",
         R"({"type":"result","usage":{"input_tokens":1,"output_tokens":1,"cached_input_tokens":4}})", AssistantTokenUsage{5, 1, 4}},
        {"another event type", R"({"type":"assistant","usage":{"input_tokens":1,"output_tokens":1}})", std::nullopt},
        {"usage that is not an object", R"({"type":"result","usage":[1,1]})", std::nullopt},
        {"no usage", R"({"type":"turn.completed"})", std::nullopt},
        {"a line that is an array", R"([{"type":"result"}])", std::nullopt},
        {"a line that is not JSON", R"({"type":"result","usage":{)", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AssistantTokenUsage::parse(c.line), c.usage) << c.name;
}
