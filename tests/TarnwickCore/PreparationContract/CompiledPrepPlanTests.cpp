/*
 * Checks the JSON form of a compiled prep plan, alone and inside a prep request. A sample plan is
 * encoded, its keys are inspected or altered, and the result is decoded again, so a change to the
 * keys on either side shows up as a failed round trip. Decoding reports failure through its
 * result, which is tested before its value or error is read.
 */
#include "PreparationContract/CompiledPrepPlan.h"
#include "PreparationContract/PrepRequest.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

// Each call draws fresh UUIDs, so two sample plans are never equal; comparisons must reuse one
// plan. The empty instructions and the doubled missing variable must survive encoding in place and
// in number.
CompiledPrepPlan samplePlan()
{
    CompiledPrepPlan plan;
    plan.scope.workspaceID = QUuid::createUuid();
    plan.scope.calendarBinding = QStringLiteral("work");
    plan.scope.occurrenceID = QStringLiteral("occ-1");
    plan.selection.recipeID = QStringLiteral("team-sync");
    plan.recipe.id = QStringLiteral("team-sync");
    plan.recipe.revisionID = QUuid::createUuid();
    plan.participation = Participation::listener;
    plan.instructions = {QStringLiteral("a/b"), QString(), QString(), QStringLiteral("focus")};
    plan.effectivePrompt = QStringLiteral("prompt");
    plan.createdAt = Instant::fromUnixSeconds(1741080600);
    plan.missingVariables = {QStringLiteral("followups.summary"), QStringLiteral("followups.summary")};
    plan.wordLimit = 300;
    return plan;
}

} // namespace

TEST(CompiledPrepPlan, RoundTripsAndOmitsAbsentOptionals)
{
    auto plan = samplePlan();
    const auto value = json::toValue(plan);
    EXPECT_FALSE(value.contains("profileBinding"));
    EXPECT_FALSE(value.contains("preferenceRevisionID"));
    EXPECT_EQ(value.at("participation"), "listener");
    EXPECT_EQ(value.at("allowedPolicyFingerprint"), "local-only");
    // The 18 keys include participation, which is set here; the two absent optionals bring the
    // count to 20 below. A new encoded field changes both numbers.
    EXPECT_EQ(value.size(), 18u);
    EXPECT_EQ(json::fromValue<CompiledPrepPlan>(value).value(), plan);

    plan.profileBinding = QStringLiteral("binding");
    plan.preferenceRevisionID = QUuid::createUuid();
    const auto full = json::toValue(plan);
    EXPECT_EQ(full.size(), 20u);
    EXPECT_EQ(full.at("preferenceRevisionID"), uuidText(*plan.preferenceRevisionID).toStdString());
    EXPECT_EQ(json::fromValue<CompiledPrepPlan>(full).value(), plan);
}

TEST(CompiledPrepPlan, OptionalKeysMayBeMissingButNoOtherKey)
{
    auto value = json::toValue(samplePlan());
    value.erase("participation");
    const auto older = json::fromValue<CompiledPrepPlan>(value);
    ASSERT_TRUE(older);
    EXPECT_FALSE(older->participation);

    // The sample never sets context or schemaVersion, yet both are written and required.
    for (const char* key : {"wordLimit", "instructions", "createdAt", "context", "schemaVersion"}) {
        auto missing = json::toValue(samplePlan());
        missing.erase(key);
        const auto decoded = json::fromValue<CompiledPrepPlan>(missing);
        ASSERT_FALSE(decoded) << key;
        EXPECT_EQ(decoded.error().kind, json::DecodeError::Kind::MissingKey) << key;
    }
    auto wrong = json::toValue(samplePlan());
    // Number text is refused, not converted.
    wrong["wordLimit"] = "650";
    EXPECT_FALSE(json::fromValue<CompiledPrepPlan>(wrong));
}

TEST(CompiledPrepPlan, TravelsInsideTheRequestUnderItsOwnKeys)
{
    PrepRequest request;
    request.adaptive_plan = samplePlan();
    const auto value = json::toValue(request);
    EXPECT_EQ(value.at("adaptive_plan"), json::toValue(*request.adaptive_plan));
    EXPECT_EQ(json::fromValue<PrepRequest>(value).value(), request);

    auto notAnObject = value;
    notAnObject["adaptive_plan"] = "plan";
    EXPECT_FALSE(json::fromValue<PrepRequest>(notAnObject));
    // An explicit null means no plan and still decodes, whereas the string above fails the whole
    // request.
    auto null = value;
    null["adaptive_plan"] = nullptr;
    EXPECT_FALSE(json::fromValue<PrepRequest>(null).value().adaptive_plan);
}
