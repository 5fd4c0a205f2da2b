#include "AdaptivePrep/AdaptiveError.h"
#include "AdaptivePrep/PrepVocabulary.h"
#include "Support/Json.h"

#include <gtest/gtest.h>

using namespace tarnwick;

TEST(PrepVocabulary, RawValuesMatchExactlyAndCaseSensitively)
{
    EXPECT_EQ(enumFromRaw<PrepPurpose>("daily_scrum"), PrepPurpose::daily_scrum);
    EXPECT_EQ(enumFromRaw<PrepPurpose>("Daily_scrum"), std::nullopt);
    EXPECT_EQ(enumFromRaw<PrepLength>("medium"), std::nullopt);
    EXPECT_EQ(enumFromRaw<PrepLength>("short"), PrepLength::short_);
    EXPECT_EQ(enumFromRaw<PrepLearning>("autoTuneApprovedPreferences"), PrepLearning::autoTuneApprovedPreferences);
    EXPECT_EQ(enumFromRaw<PrepLearning>("auto_tune_approved_preferences"), std::nullopt);
    EXPECT_EQ(enumFromRaw<PrepRelationship>("my_manager"), PrepRelationship::my_manager);
}

TEST(PrepVocabulary, CasesAreListedInDeclarationOrder)
{
    const auto purposes = allCases<PrepPurpose>();
    ASSERT_EQ(purposes.size(), 22u);
    EXPECT_EQ(purposes.front(), PrepPurpose::daily_scrum);
    EXPECT_EQ(purposes[19], PrepPurpose::general);
    EXPECT_EQ(purposes[20], PrepPurpose::context_only);
    EXPECT_EQ(purposes[21], PrepPurpose::unknown);
    EXPECT_EQ(allCases<PrepRelationship>().size(), 7u);
    for (const auto purpose : purposes)
        EXPECT_EQ(enumFromRaw<PrepPurpose>(rawValue(purpose)), purpose);
}

TEST(PrepVocabulary, WordLimitsPerLength)
{
    EXPECT_EQ(wordLimit(PrepLength::short_), 300);
    EXPECT_EQ(wordLimit(PrepLength::standard), 650);
    EXPECT_EQ(wordLimit(PrepLength::detailed), 900);
}

TEST(PrepVocabulary, UnknownTextRefusesTheValue)
{
    auto decoded = json::decode<PrepLength>("\"medium\"");
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().kind, json::DecodeError::Kind::InvalidValue);
    EXPECT_EQ(json::encode(PrepLearning::autoTuneApprovedPreferences).value(), "\"autoTuneApprovedPreferences\"");
}

TEST(AdaptiveErrorCases, CompareByCase)
{
    EXPECT_EQ(AdaptiveError::stale, AdaptiveError::stale);
    EXPECT_NE(AdaptiveError::stale, AdaptiveError::conflict);
}
