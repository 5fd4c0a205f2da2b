/*
 * Pins the fixed answers of the on-device preparation fake, so that tests built on it can rely on
 * them. The first test takes the standard unavailable value, the second shows that drafting and
 * follow-ups work even then, and the third builds an available fake around a scripted suggestion.
 * Calls that return a task are run to their end by await before the result is checked.
 */
#include "OnDevice/FakeOnDevicePrepIntelligence.h"

#include "TestSupport/AwaitTask.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using tarnwick::testing::await;

namespace {

// The library must load and hold at least one recipe, because the result is dereferenced and its
// front taken directly.
MeetingRecipe fakePrepBaseRecipe()
{
    return AdaptiveRecipeLibrary::load()->front();
}

} // namespace

TEST(FakeOnDevicePrep, TheStandardValueIsUnavailableWithAnAmbiguousGeneralSuggestion)
{
    FakeOnDevicePrepIntelligence fake = FakeOnDevicePrepIntelligence::unavailable();
    EXPECT_FALSE(fake.available());
    EXPECT_EQ(fake.statusText(), "Synthetic model unavailable");
    EXPECT_EQ(fake.suggestion, (PurposeSuggestion{.purpose = PrepPurpose::general, .certainty = "ambiguous",
                                                  .reason = "Synthetic ambiguous input", .supportingInputFields = {"title"}}));
    EXPECT_TRUE(fake.suggestion.valid());

    // Converting the failure once gives both comparisons below the error type that the results
    // carry.
    const PrepIntelligenceError unavailable = IntelligenceFailure::unavailable;
    EXPECT_EQ(await(fake.classify({.title = "Sprint review"})).error(), unavailable);
    PrepArtifactV2 artifact;
    EXPECT_EQ(await(fake.refineQuestions(artifact)).error(), unavailable);
}

TEST(FakeOnDevicePrep, DraftsAndFollowUpsAreDeterministicWhateverItsAvailability)
{
    FakeOnDevicePrepIntelligence fake = FakeOnDevicePrepIntelligence::unavailable();
    const MeetingRecipe base = fakePrepBaseRecipe();
    // 2,100 characters go in and 2,000 come out, so a long intent is cut, not refused.
    const auto draft = await(fake.draftRecipe(QString(2100, 'i'), base));
    ASSERT_TRUE(draft);
    EXPECT_EQ(draft->intent, QString(2000, 'i'));
    EXPECT_EQ(draft->reason, "Deterministic intent draft");
    EXPECT_EQ(draft->author, "user");
    EXPECT_EQ(draft->parentRevisions, std::vector<QUuid>{base.revisionID});
    EXPECT_EQ(draft->questions, base.questions);

    // Two thousand characters of two bytes each break the recipe's byte bound.
    const auto tooLong = await(fake.draftRecipe(QString::fromUtf8("\xC3\xA9").repeated(2000), base));
    // The cut counts characters, so this input passes it whole and then fails on its 4,000 bytes.
    ASSERT_FALSE(tooLong);
    EXPECT_EQ(tooLong.error(), PrepIntelligenceError{AdaptiveError::invalidRecipe});

    EXPECT_EQ(await(fake.followUpQuestions(QString(700, 'n'))).value(), QStringList{QString(600, 'n')});
    // Empty notes still give one question, an empty one, and not an empty list.
    EXPECT_EQ(await(fake.followUpQuestions("")).value(), QStringList{""});
}

TEST(FakeOnDevicePrep, WhenAvailableItClassifiesAsScriptedAndOnlyMarksTheArtifactAssisted)
{
    const PurposeSuggestion scripted{.purpose = PrepPurpose::one_on_one, .certainty = "clear", .reason = "1:1", .supportingInputFields = {}};
    FakeOnDevicePrepIntelligence fake(true, "Synthetic model ready", scripted);
    EXPECT_TRUE(fake.available());
    EXPECT_EQ(await(fake.classify({})).value(), scripted);

    PrepArtifactV2 artifact;
    artifact.mode = "local_checklist";
    artifact.questions = {"Kept?"};
    // Copied before the call with only the mode changed, so the whole-value comparison also proves
    // that the question survives.
    PrepArtifactV2 expected = artifact;
    expected.mode = "local_assisted";
    EXPECT_EQ(await(fake.refineQuestions(artifact)).value(), expected);

    using S = FeedbackSignal;
    // Two too_long signals yield a single patch, and the useful one between them does not prevent
    // it.
    EXPECT_EQ(await(fake.preferencePatches({S::too_long, S::useful, S::too_long})),
              std::vector<PreferencePatch>{PreferencePatch{PreferencePatch::Length{PrepLength::short_}}});
    // One signal alone is below the threshold.
    EXPECT_TRUE(await(fake.preferencePatches({S::too_long})).empty());
}
