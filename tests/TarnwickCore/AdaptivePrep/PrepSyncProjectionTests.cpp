#include "AdaptivePrep/PrepSyncProjection.h"
#include "AdaptivePrep/PromptPlaceholders.h"

#include "TestSupport/AdaptiveFixtures.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tarnwick;
using tarnwick::testing::test;

namespace {

const QUuid workspaceID("{11111111-2222-4333-8444-555555555555}");
const Instant now{1000};

PrepSyncPolicy enabledPolicy()
{
    auto policy = PrepSyncPolicy::make("acct").value();
    policy.enabled = true;
    policy.history = true;
    return policy;
}

MeetingRecipe userRecipe()
{
    auto recipe = AdaptiveRecipeLibrary::load()->front().fork("Edited", "user");
    recipe.learningMode = PrepLearning::suggest;
    recipe.feedbackIDs = {QUuid::createUuid()};
    return recipe;
}

std::optional<SyncEnvelope> projected(const Projection& projection)
{
    EXPECT_TRUE(projection);
    return projection ? *projection : std::nullopt;
}

} // namespace

TEST(PrepSyncProjection, RecipesLeaveWithoutLearningStateAndNeverBuiltIn)
{
    const auto policy = enabledPolicy();
    const auto recipe = userRecipe();
    const auto first = projected(PrepSyncProjection::recipe(recipe, workspaceID, policy, now));
    const auto second = projected(PrepSyncProjection::recipe(recipe, workspaceID, policy, now));
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->id, second->id);
    EXPECT_EQ(first->recordID, recipe.revisionID);
    EXPECT_EQ(first->revisionID, recipe.revisionID);
    EXPECT_EQ(first->payload, second->payload);
    EXPECT_EQ(first->kind, "recipe");
    EXPECT_EQ(first->operation, "upsert");
    EXPECT_EQ(first->workspaceID, workspaceID);
    EXPECT_EQ(first->accountNamespace, "acct");
    EXPECT_EQ(first->epoch, policy.epoch);
    EXPECT_EQ(first->createdAt, now);
    EXPECT_TRUE(first->validate());

    const auto sent = json::decode<MeetingRecipe>(first->payload.toStdString()).value();
    EXPECT_EQ(sent.learningMode, PrepLearning::off);
    EXPECT_TRUE(sent.feedbackIDs.empty());
    EXPECT_EQ(recipe.learningMode, PrepLearning::suggest);
    auto expected = recipe;
    expected.learningMode = PrepLearning::off;
    expected.feedbackIDs.clear();
    EXPECT_EQ(first->payload.toStdString(), PromptCompiler::canonical(expected).value());

    auto builtIn = recipe;
    builtIn.author = "built_in";
    EXPECT_EQ(projected(PrepSyncProjection::recipe(builtIn, workspaceID, policy, now)), std::nullopt);
    builtIn.author = "Built_in";
    EXPECT_TRUE(projected(PrepSyncProjection::recipe(builtIn, workspaceID, policy, now)));

    auto invalid = recipe;
    invalid.questions.clear();
    EXPECT_EQ(std::get<AdaptiveError>(PrepSyncProjection::recipe(invalid, workspaceID, policy, now).error()),
              AdaptiveError::invalidRecipe);
    auto disabled = policy;
    disabled.enabled = false;
    EXPECT_EQ(projected(PrepSyncProjection::recipe(invalid, workspaceID, disabled, now)), std::nullopt);

    auto partitioned = policy;
    partitioned.partitionID = QUuid::createUuid();
    EXPECT_EQ(projected(PrepSyncProjection::recipe(recipe, workspaceID, partitioned, now))->workspaceID, *partitioned.partitionID);
}

TEST(PrepSyncProjection, RulesNamingPeopleOrSeriesAtTheTopStayHere)
{
    const auto policy = enabledPolicy();
    const auto seriesOnly = MeetingRule::make("S", 0, {test("series", "equals", {"s"})}, "team-sync");
    EXPECT_EQ(projected(PrepSyncProjection::rule(seriesOnly, workspaceID, policy, now)), std::nullopt);
    const auto nested = MeetingRule::make(
        "N", 0,
        {test("calendar", "equals", {"c"}),
         RecipeCondition{.field = "any", .operation = "", .values = {}, .any = std::vector{test("series", "equals", {"s"})}}},
        "team-sync");
    const auto sent = projected(PrepSyncProjection::rule(nested, workspaceID, policy, now));
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->recordID, nested.revisionID);
    EXPECT_EQ(sent->kind, "rule");
    EXPECT_EQ(json::decode<MeetingRule>(sent->payload.toStdString()).value(), nested);

    auto invalid = nested;
    invalid.name.clear();
    EXPECT_EQ(std::get<AdaptiveError>(PrepSyncProjection::rule(invalid, workspaceID, policy, now).error()),
              AdaptiveError::invalidRule);
}

TEST(PrepSyncProjection, HistoryOnlyWhenChosenLiveAndShareable)
{
    const AdaptiveScope scope{.workspaceID = workspaceID, .calendarBinding = "b", .occurrenceID = "o"};
    auto item = LocalHistoryItem::make(scope, HistoryKind::followup, "a/b", Instant{0}, 0, false, {"agent"}, {});
    item.expiresAt = now;
    auto policy = enabledPolicy();
    policy.selectedHistory = {item.id};

    EXPECT_EQ(projected(PrepSyncProjection::history(item, policy, now, false)), std::nullopt) << "expires now";
    item.expiresAt = Instant{now.secondsSinceReferenceDate + 1};
    const auto sent = projected(PrepSyncProjection::history(item, policy, now, false));
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->kind, "followup");
    EXPECT_EQ(sent->recordID, item.id);
    EXPECT_EQ(sent->revisionID, item.revisionID);
    EXPECT_NE(sent->payload.indexOf("\"a/b\""), -1) << "slashes stay plain";

    EXPECT_EQ(projected(PrepSyncProjection::history(item, policy, now, true)), std::nullopt) << "demo";

    auto partitioned = policy;
    partitioned.partitionID = QUuid::createUuid();
    const auto inPartition = projected(PrepSyncProjection::history(item, partitioned, now, false));
    const auto payload = json::decode<LocalHistoryItem>(inPartition->payload.toStdString()).value();
    EXPECT_EQ(inPartition->workspaceID, *partitioned.partitionID);
    EXPECT_EQ(payload.workspaceID, *partitioned.partitionID);
    EXPECT_TRUE(payload.eligibleProfiles.isEmpty());

    struct Case {
        const char* what;
        std::function<void(LocalHistoryItem&, PrepSyncPolicy&)> change;
        bool sent;
    } cases[] = {
        {"not selected", [](auto&, auto& p) { p.selectedHistory.clear(); }, false},
        {"history off", [](auto&, auto& p) { p.history = false; }, false},
        {"revoked", [](auto& i, auto&) { i.revoked = true; }, false},
        {"prompt", [](auto& i, auto&) { i.kind = HistoryKind::prompt; }, false},
        {"feedback", [](auto& i, auto&) { i.kind = HistoryKind::feedback; }, true},
        {"no expiry, unpinned", [](auto& i, auto&) { i.expiresAt.reset(); }, false},
        {"no expiry, pinned", [](auto& i, auto&) { i.expiresAt.reset(); i.pinned = true; }, true},
    };
    for (const auto& c : cases) {
        auto i = item;
        auto p = policy;
        c.change(i, p);
        EXPECT_EQ(projected(PrepSyncProjection::history(i, p, now, false)).has_value(), c.sent) << c.what;
    }
}

TEST(PrepSyncProjection, DeletionsIgnoreThePolicyAndAlwaysGiveAMarker)
{
    // A disabled policy, and one stored before namespaces were required.
    auto unnamed = enabledPolicy();
    unnamed.namespace_.clear();
    const auto id = QUuid::createUuid();
    for (const auto& policy : {PrepSyncPolicy::make("acct").value(), unnamed}) {
        SCOPED_TRACE(policy.namespace_.toStdString());
        const SyncEnvelope marker = PrepSyncProjection::deletion(workspaceID, id, policy, now);
        EXPECT_EQ(marker.kind, "tombstone");
        EXPECT_EQ(marker.operation, "delete");
        EXPECT_TRUE(marker.payload.isEmpty());
        EXPECT_EQ(marker.recordID, id);
        EXPECT_EQ(marker.accountNamespace, policy.namespace_);
    }
    // An upsert still needs the namespace.
    EXPECT_EQ(std::get<AdaptiveError>(PrepSyncProjection::recipe(userRecipe(), workspaceID, unnamed, now).error()),
              AdaptiveError::provisioning);
}
