/*
 * Checks the JSON form of a brief candidate in both directions: values are written, read back and
 * compared with the original. Optional fields of an action or source may be null or missing, while
 * the nine top-level keys must be present. The minimal literal is the smallest accepted candidate
 * and the base for the edits that must fail.
 */
#include "PreparationContract/BriefCandidate.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

const char* minimal = R"({"schema_version":"tarnwick.prep.brief.v1","coverage":"event_only",
  "summary":{"text":"S","kind":"suggested","source_ids":[]},"context":[],"actions":[],"talking_points":[],
  "questions":[],"limitations":[],"sources":[]})";

} // namespace

TEST(BriefCandidate, AbsentValuesAreWrittenAsNull)
{
    const BriefCandidate::Action action{QStringLiteral("Send deck"), std::nullopt, QStringLiteral("open"), std::nullopt, {QStringLiteral("event")}};
    const auto value = json::toValue(action);
    EXPECT_TRUE(value.at("owner").is_null());
    EXPECT_TRUE(value.at("recorded_at").is_null());
    EXPECT_EQ(*json::fromValue<BriefCandidate::Action>(value), action);
    // On reading, a missing owner key gives the same nullopt as an explicit null, although writing
    // puts the null in.
    EXPECT_EQ(json::decode<BriefCandidate::Action>(R"({"text":"t","status":"open","source_ids":[]})")->owner, std::nullopt);

    const BriefCandidate::Source source{QStringLiteral("event"), QStringLiteral("calendar"), QStringLiteral("Sync"), std::nullopt, std::nullopt};
    EXPECT_TRUE(json::toValue(source).at("url").is_null());
    EXPECT_EQ(*json::fromValue<BriefCandidate::Source>(json::toValue(source)), source);
}

TEST(BriefCandidate, AllTopLevelKeysAreRequired)
{
    const auto base = *json::parse(minimal);
    const auto candidate = json::fromValue<BriefCandidate>(base);
    ASSERT_TRUE(candidate);
    EXPECT_EQ(*json::fromValue<BriefCandidate>(json::toValue(*candidate)), *candidate);
    for (const char* key : {"schema_version", "coverage", "summary", "context", "actions", "talking_points", "questions", "limitations", "sources"}) {
        // A fresh copy per key, so that one missing key alone causes the refusal.
        auto without = base;
        without.erase(key);
        EXPECT_FALSE(json::fromValue<BriefCandidate>(without)) << key;
    }
    // The key is present here but holds an array, so presence alone is not enough.
    auto arraySummary = base;
    arraySummary["summary"] = json::Value::array();
    EXPECT_FALSE(json::fromValue<BriefCandidate>(arraySummary));
}
