/*
 * Checks that a morning run failure survives the trip to JSON and back, with its keys in a fixed
 * order, and that only the provider may be missing.
 */
#include "MorningBrief/MorningRunFailure.h"

#include <gtest/gtest.h>

using namespace tarnwick;

TEST(MorningRunFailure, ItsJsonNamesTheFieldsAndLeavesAnAbsentProviderOut)
{
    const MorningRunFailure failure{.date = Instant{789.5}, .stage = "review", .provider = BriefWriter::codex, .summary = "Review refused.", .code = "REVIEW_REFUSED"};
    EXPECT_EQ(*json::encode(failure), R"({"date":789.5,"stage":"review","provider":"codex","summary":"Review refused.","code":"REVIEW_REFUSED"})");
    EXPECT_EQ(*json::decode<MorningRunFailure>(*json::encode(failure)), failure);

    auto withoutProvider = failure;
    withoutProvider.provider.reset();
    EXPECT_EQ(json::toValue(withoutProvider).count("provider"), 0u);
    EXPECT_EQ(*json::decode<MorningRunFailure>(*json::encode(withoutProvider)), withoutProvider);

    // Each pass removes one key from a fresh copy of the complete value, so a refusal can only
    // come from that key.
    for (const char* key : {"date", "stage", "summary", "code"}) {
        auto value = json::toValue(failure);
        value.erase(key);
        EXPECT_FALSE(json::fromValue<MorningRunFailure>(value)) << key;
    }
}
