#include "AdaptivePrep/AdaptiveWorkspace.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

const std::vector<MeetingRecipe>& builtIns()
{
    return *AdaptiveRecipeLibrary::load();
}

MeetingRecipe builtIn(const char* id)
{
    return *std::find_if(builtIns().begin(), builtIns().end(), [&](const MeetingRecipe& r) { return r.id == id; });
}

const MeetingRecipe* inForce(const std::vector<MeetingRecipe>& active, const QString& id)
{
    const auto it = std::find_if(active.begin(), active.end(), [&](const MeetingRecipe& r) { return r.id == id; });
    return it == active.end() ? nullptr : &*it;
}

} // namespace

TEST(AdaptiveWorkspace, NewWorkspaceDefaultsAndStoredForm)
{
    const AdaptiveWorkspace workspace("calendar-binding");
    EXPECT_EQ(workspace.retentionDays, 7);
    EXPECT_FALSE(workspace.id.isNull());
    const auto bytes = json::encode(workspace).value();
    EXPECT_EQ(bytes.find("syncPolicy"), std::string::npos);
    EXPECT_EQ(bytes.find("lastLearningReview"), std::string::npos);
    EXPECT_NE(bytes.find(R"("onDeviceEnabled":false)"), std::string::npos);
    EXPECT_NE(bytes.find(R"("instructions":{})"), std::string::npos);
    const auto decoded = json::decode<AdaptiveWorkspace>(bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, workspace);

    for (const char* key : {"onDeviceEnabled", "legacyMigrationComplete", "preferences", "proposals", "retentionDays"}) {
        auto value = json::toValue(workspace);
        value.erase(key);
        const auto result = json::fromValue<AdaptiveWorkspace>(value);
        ASSERT_FALSE(result) << key;
        EXPECT_EQ(result.error().path, key);
    }

    const auto id = QUuid::createUuid();
    auto fallback = AdaptiveWorkspace::fallback(id, "calendar-binding");
    EXPECT_EQ(fallback.id, id);
    fallback.id = workspace.id;
    EXPECT_EQ(fallback, workspace);
}

TEST(AdaptiveWorkspace, FullWorkspaceRoundTrips)
{
    AdaptiveWorkspace workspace("b");
    workspace.instructions["series:s/1"] = "Keep it short";
    ASSERT_TRUE(workspace.saveRecipe(builtIn("team-sync").fork("Edited", "user"), Instant{10}));
    workspace.assignments.push_back({"series:s", "team-sync"});
    workspace.rules.push_back(MeetingRule::make("R", 1, {{.field = "calendar", .operation = "equals", .values = {"c"}}}, "team-sync"));
    workspace.relationships.push_back(ConfirmedRelationship::make(workspace.id, "a@x", PrepRelationship::peer, Instant{1}, Instant{2}));
    PrepPreferences preferences;
    preferences.scopeID = "series:s";
    preferences.acceptedAt = Instant{3};
    workspace.preferences["series:s"] = preferences;
    workspace.preferenceHistory.push_back(PrepPreferences{});
    workspace.recordFeedback(PrepFeedback::make("series:s", QUuid::createUuid(), QUuid::createUuid(), FeedbackSignal::useful, Instant{4}, ""));
    workspace.proposals.push_back(ImprovementProposal{.scopeID = "series:s", .baseRevisionID = preferences.revisionID,
                                                      .patches = {{PreferencePatch::Questions{2}}}, .reason = "Shorter", .createdAt = Instant{5}});
    workspace.syncPolicy = PrepSyncPolicy::make("acct").value();
    workspace.lastLearningReview = Instant{6};
    const auto bytes = json::encode(workspace).value();
    const auto decoded = json::decode<AdaptiveWorkspace>(bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, workspace);
    EXPECT_EQ(json::encode(*decoded).value(), bytes);

    auto proposal = json::toValue(workspace.proposals[0]);
    proposal.erase("state");
    EXPECT_EQ(json::fromValue<ImprovementProposal>(proposal).error().path, "state");
    auto activation = json::toValue(workspace.activations[0]);
    EXPECT_FALSE(activation.contains("previous"));
    activation.erase("reason");
    EXPECT_EQ(json::fromValue<RecipeActivation>(activation).error().path, "reason");
}

TEST(AdaptiveWorkspace, ActiveRecipesOverlaySavedRevisionsSortedByName)
{
    AdaptiveWorkspace workspace("b");
    auto active = workspace.activeRecipes().value();
    ASSERT_EQ(active.size(), builtIns().size());
    EXPECT_TRUE(std::is_sorted(active.begin(), active.end(),
                               [](auto& a, auto& b) { return a.name < b.name; }));

    auto first = builtIn("team-sync").fork("First", "user");
    first.name = "Team sync v2";
    ASSERT_TRUE(workspace.saveRecipe(first, Instant{10}));
    EXPECT_EQ(workspace.activations.back().previous, std::nullopt);
    EXPECT_EQ(workspace.activations.back().reason, "First");

    auto second = first.fork("Second", "user");
    ASSERT_TRUE(workspace.saveRecipe(second, Instant{20}));
    EXPECT_EQ(workspace.activations.back().previous, first.revisionID);
    EXPECT_EQ(inForce(workspace.activeRecipes().value(), "team-sync")->revisionID, second.revisionID);
    EXPECT_EQ(workspace.activeRecipes().value().size(), builtIns().size());

    ASSERT_TRUE(workspace.rollback("team-sync", first.revisionID, Instant{30}));
    EXPECT_EQ(workspace.activations.back().reason, "User rollback");
    EXPECT_EQ(workspace.activations.back().previous, second.revisionID);
    EXPECT_EQ(inForce(workspace.activeRecipes().value(), "team-sync")->revisionID, first.revisionID);

    const auto before = workspace;
    EXPECT_EQ(workspace.saveRecipe(second, Instant{40}).error(), AdaptiveError::conflict);
    EXPECT_EQ(workspace.rollback("team-sync", builtIn("team-sync").revisionID, Instant{40}).error(), AdaptiveError::stale);
    EXPECT_EQ(workspace.rollback("interview", first.revisionID, Instant{40}).error(), AdaptiveError::stale);
    auto invalid = second.fork("x", "user");
    invalid.questions.clear();
    EXPECT_EQ(workspace.saveRecipe(invalid, Instant{40}).error(), AdaptiveError::invalidRecipe);
    EXPECT_EQ(workspace, before);

    workspace.activations.push_back(RecipeActivation{QUuid::createUuid(), "team-sync", std::nullopt, QUuid::createUuid(), Instant{50}, "gone"});
    EXPECT_EQ(inForce(workspace.activeRecipes().value(), "team-sync")->revisionID, first.revisionID);
}

TEST(AdaptiveWorkspace, EqualNamesKeepTheirWorkingOrder)
{
    AdaptiveWorkspace workspace("b");
    auto custom = builtIn("general").fork("Custom", "user");
    custom.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    custom.name = "General meeting";
    ASSERT_TRUE(workspace.saveRecipe(custom, Instant{1}));
    const auto active = workspace.activeRecipes().value();
    std::vector<QString> ids;
    for (const auto& r : active) {
        if (r.name == "General meeting")
            ids.push_back(r.id);
    }
    EXPECT_EQ(ids, (std::vector<QString>{"general", custom.id}));
}

TEST(AdaptiveWorkspace, NegativeSignalsAfterAnAcceptedChangePauseLearning)
{
    const auto feedback = [](const char* scope, FeedbackSignal signal) {
        return PrepFeedback::make(scope, QUuid::createUuid(), QUuid::createUuid(), signal, Instant{1}, "");
    };
    AdaptiveWorkspace workspace("b");
    workspace.preferences["series:new"] = PrepPreferences{.scopeID = "series:new"};
    PrepPreferences accepted{.scopeID = "series:s"};
    accepted.acceptedAt = Instant{0};
    workspace.preferences["series:s"] = accepted;

    workspace.recordFeedback(feedback("series:other", FeedbackSignal::negative));
    workspace.recordFeedback(feedback("series:new", FeedbackSignal::negative));
    EXPECT_EQ(workspace.preferences["series:new"].negativeAfterChange, 0);

    workspace.recordFeedback(feedback("series:s", FeedbackSignal::too_long));
    workspace.recordFeedback(feedback("series:s", FeedbackSignal::useful));
    workspace.recordFeedback(feedback("series:s", FeedbackSignal::too_generic));
    EXPECT_EQ(workspace.preferences["series:s"].negativeAfterChange, 1);
    EXPECT_FALSE(workspace.preferences["series:s"].paused);
    workspace.recordFeedback(feedback("series:s", FeedbackSignal::negative));
    EXPECT_EQ(workspace.preferences["series:s"].negativeAfterChange, 2);
    EXPECT_TRUE(workspace.preferences["series:s"].paused);
    EXPECT_EQ(workspace.feedback.size(), 6u);
    EXPECT_EQ(workspace.preferences.size(), 2u);
}
