#include "AdaptivePrep/SyncEtagState.h"

#include <gtest/gtest.h>

using namespace tarnwick;

TEST(SyncEtagState, EncodesCanonicallyAndReadsBack)
{
    const SyncEtagState state{
        {QStringLiteral("zone.json"), QStringLiteral("\"1a-5f\"")},
        {QStringLiteral("0A000000-0000-4000-8000-000000000000.prep"), QStringLiteral("W/\"2b\"")},
    };
    const QByteArray bytes = SyncEtagStates::encode(state);
    EXPECT_EQ(bytes, R"({"0A000000-0000-4000-8000-000000000000.prep":"W/\"2b\"","zone.json":"\"1a-5f\""})");
    EXPECT_EQ(SyncEtagStates::decode(bytes), state);
    EXPECT_EQ(SyncEtagStates::decode(SyncEtagStates::encode({})), SyncEtagState{});
}

TEST(SyncEtagState, UnreadableBytesReadAsNothingSeen)
{
    for (const char* bytes : {"", "not json", "[]", R"({"a.prep":1})", R"({"a.prep":"x")", "\"x\""})
        EXPECT_EQ(SyncEtagStates::decode(QByteArrayView(bytes)), SyncEtagState{}) << bytes;
}
