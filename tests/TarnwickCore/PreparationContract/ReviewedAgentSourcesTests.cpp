/*
 * Exercises the JSON decoding and encoding of ReviewedAgentSources, starting from one valid
 * document. Two helpers build that document: a single source, and an inventory that maps server
 * names to method names. The decoding test compares the resulting values, then breaks fresh copies
 * of the document one change at a time. The other test counts the inventory's methods and checks
 * that encoding drops a key the type does not hold, yet still decodes to an equal value.
 */
#include "PreparationContract/ReviewedAgentSources.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

json::Value source(const char* id, const char* server)
{
    return json::Value{{"sourceID", id}, {"serverID", server}, {"exactTools", {"read_thread"}},
                       {"schemaFingerprint", "sha256:1"}, {"reviewedReadSemantics", true}, {"upstreamReadOnly", true},
                       {"required", false}, {"approvedHosts", {"example.com"}}};
}

json::Value document()
{
    return json::Value{{"sources", {source("slack", "runlayer")}},
                       {"inventory", {{"runlayer", {"read_thread", "search", "post"}}, {"granola", {"a", "b", "c", "d"}}}}};
}

} // namespace

TEST(ReviewedAgentSources, DecodesBothKeysStrictlyAndIgnoresTheRest)
{
    const auto decoded = json::fromValue<ReviewedAgentSources>(document());
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->sources.size(), 1u);
    EXPECT_EQ(decoded->sources[0], (SourcePolicy{"slack", "runlayer", {"read_thread"}, "sha256:1", true, true, false, {"example.com"}}));
    EXPECT_EQ(decoded->inventory.at("granola"), (QStringList{"a", "b", "c", "d"}));

    // Each change is applied to its own copy of a document that decodes, so a refusal can only
    // come from that change. Both containers may be empty but must keep their JSON kind: an empty
    // array passes for sources, while an empty object does not.
    struct Case {
        const char* name;
        void (*change)(json::Value&);
        bool decodes;
    } cases[] = {
        {"empty lists", [](json::Value& v) { v["sources"] = json::Value::array(); v["inventory"] = json::Value::object(); }, true},
        {"a stray key", [](json::Value& v) { v["token"] = "secret"; }, true},
        {"no sources", [](json::Value& v) { v.erase("sources"); }, false},
        {"no inventory", [](json::Value& v) { v.erase("inventory"); }, false},
        {"sources as an object", [](json::Value& v) { v["sources"] = json::Value::object(); }, false},
        {"inventory as an array", [](json::Value& v) { v["inventory"] = json::Value::array(); }, false},
        {"a method that is no string", [](json::Value& v) { v["inventory"]["runlayer"][0] = 3; }, false},
        {"a source without approvedHosts", [](json::Value& v) { v["sources"][0].erase("approvedHosts"); }, false},
        {"required as a string", [](json::Value& v) { v["sources"][0]["required"] = "true"; }, false},
        {"the document is an array", [](json::Value& v) { v = json::Value::array(); }, false},
    };
    for (const auto& c : cases) {
        auto changed = document();
        c.change(changed);
        EXPECT_EQ(bool(json::fromValue<ReviewedAgentSources>(changed)), c.decodes) << c.name;
    }
    EXPECT_FALSE(json::decode<ReviewedAgentSources>("{\"sources\": [")) << "malformed text";
}

TEST(ReviewedAgentSources, CountsEveryListedMethodAndEncodesOnlyItsTwoKeys)
{
    auto withStray = document();
    withStray["token"] = "secret";
    const auto decoded = *json::fromValue<ReviewedAgentSources>(withStray);
    // Three names under runlayer and four under granola give 7. The read_thread listed in the
    // source's exactTools adds nothing, or the total would be 8.
    EXPECT_EQ(decoded.methodCount(), 7);
    EXPECT_EQ(ReviewedAgentSources{}.methodCount(), 0);
    EXPECT_EQ((ReviewedAgentSources{{}, {{"a", {"x", "x"}}}}.methodCount()), 2) << "duplicates count";

    const auto encoded = json::toValue(decoded);
    EXPECT_EQ(encoded.size(), 2u);
    EXPECT_FALSE(encoded.contains("token"));
    EXPECT_EQ(*json::fromValue<ReviewedAgentSources>(encoded), decoded);
}
