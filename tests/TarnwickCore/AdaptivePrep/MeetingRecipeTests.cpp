/*
 * Checks meeting recipes from single field limits up to the built-in library. Most tests start
 * from sampleRecipe(), which passes validation, and change one thing so that a failure has one
 * cause. A recipe is validated, forked into a new revision, or sent through JSON, while
 * placeholder checks run on plain text. The library tests encode the shipped recipes again, damage
 * the set, and load it back to see which error comes out.
 */
#include "AdaptivePrep/MeetingRecipe.h"
#include "AdaptivePrep/PromptPlaceholders.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tarnwick;

namespace {

// Has to stay valid, because the validation table relies on it as its accepted starting point. The
// three questions are the fewest allowed, and the UUIDs are in upper case, the form in which they
// are encoded.
MeetingRecipe sampleRecipe()
{
    return MeetingRecipe{
        .id = "team-sync",
        .name = "Team sync",
        .parentBuiltInID = "team-sync",
        .revisionID = QUuid("{0F8FAD5B-D9CB-469F-A165-70867728950E}"),
        .purpose = PrepPurpose::team_coordination,
        .intent = "Coordinate.",
        .focusTopics = {"Owners"},
        .questions = {"One?", "Two?", "Three?"},
        .customInstructions = "About {{meeting.title}} at https://example.com/a",
        .sectionOrder = MeetingRecipe::sections(),
        .lengthPreset = PrepLength::short_,
        .questionStyle = "direct",
        .learningMode = PrepLearning::autoTuneApprovedPreferences,
        .lockedFields = {"intent"},
        .retrievalPriorities = {"followups"},
        .author = "user",
        .parentRevisions = {QUuid("{7C9E6679-7425-40DE-944B-E07FC1F90AE7}")},
        .reason = "Edited",
        .feedbackIDs = {QUuid("{A1B2C3D4-0000-4000-8000-000000000001}")},
    };
}

// Returns text whose byte length is twice its character count, which tells a limit in bytes from
// one in characters: letters(81) is 81 characters but 162 bytes.
QString letters(int count)
{
    return QString(count, QChar(0x00E9)); // "é": two UTF-8 bytes
}

} // namespace

TEST(MeetingRecipe, ValidationBounds)
{
    // Text limits are in bytes: a name of 80 two-byte letters is 160 bytes and passes, 81 make 162
    // and fail. Questions must number 3 to 10 and topics at most 12, with no empty entry in
    // either. The six sections may come in any order but each must appear once, so a repeat in
    // place of another fails although the count is right.
    struct Case {
        const char* what;
        std::function<void(MeetingRecipe&)> change;
        // No value means that the recipe must be accepted.
        std::optional<AdaptiveError> expected;
    } cases[] = {
        {"unchanged", [](MeetingRecipe&) {}, std::nullopt},
        {"80 two-byte letters", [](MeetingRecipe& r) { r.name = letters(80); }, std::nullopt},
        {"81 two-byte letters", [](MeetingRecipe& r) { r.name = letters(81); }, AdaptiveError::invalidRecipe},
        {"empty name", [](MeetingRecipe& r) { r.name.clear(); }, AdaptiveError::invalidRecipe},
        {"intent 2000 bytes", [](MeetingRecipe& r) { r.intent = letters(1000); }, std::nullopt},
        {"intent 2002 bytes", [](MeetingRecipe& r) { r.intent = letters(1001); }, AdaptiveError::invalidRecipe},
        {"empty intent and instructions", [](MeetingRecipe& r) { r.intent.clear(); r.customInstructions.clear(); }, std::nullopt},
        {"instructions 8002 bytes", [](MeetingRecipe& r) { r.customInstructions = letters(4001); }, AdaptiveError::invalidRecipe},
        {"2 questions", [](MeetingRecipe& r) { r.questions = {"a", "b"}; }, AdaptiveError::invalidRecipe},
        {"10 questions", [](MeetingRecipe& r) { r.questions = QStringList(10, "q"); }, std::nullopt},
        {"11 questions", [](MeetingRecipe& r) { r.questions = QStringList(11, "q"); }, AdaptiveError::invalidRecipe},
        {"empty question", [](MeetingRecipe& r) { r.questions[1].clear(); }, AdaptiveError::invalidRecipe},
        {"question 602 bytes", [](MeetingRecipe& r) { r.questions[0] = letters(301); }, AdaptiveError::invalidRecipe},
        {"12 topics", [](MeetingRecipe& r) { r.focusTopics = QStringList(12, "t"); }, std::nullopt},
        {"13 topics", [](MeetingRecipe& r) { r.focusTopics = QStringList(13, "t"); }, AdaptiveError::invalidRecipe},
        {"empty topic", [](MeetingRecipe& r) { r.focusTopics = {""}; }, AdaptiveError::invalidRecipe},
        {"topic 162 bytes", [](MeetingRecipe& r) { r.focusTopics = {letters(81)}; }, AdaptiveError::invalidRecipe},
        {"sections reversed",
         [](MeetingRecipe& r) { std::reverse(r.sectionOrder.begin(), r.sectionOrder.end()); }, std::nullopt},
        {"section twice, one missing", [](MeetingRecipe& r) { r.sectionOrder[5] = "summary"; }, AdaptiveError::invalidRecipe},
        {"seven sections", [](MeetingRecipe& r) { r.sectionOrder.append("summary"); }, AdaptiveError::invalidRecipe},
        {"style in other case", [](MeetingRecipe& r) { r.questionStyle = "Direct"; }, AdaptiveError::invalidRecipe},
        {"unknown parent", [](MeetingRecipe& r) { r.parentBuiltInID = "custom"; }, AdaptiveError::invalidRecipe},
        {"id neither built-in nor UUID", [](MeetingRecipe& r) { r.id = "my-recipe"; }, AdaptiveError::invalidRecipe},
        {"lower-case UUID id", [](MeetingRecipe& r) { r.id = "0f8fad5b-d9cb-469f-a165-70867728950e"; }, std::nullopt},
        {"unknown placeholder", [](MeetingRecipe& r) { r.customInstructions = "{{meeting.owner}}"; }, AdaptiveError::placeholder},
        {"unknown placeholder and one question",
         [](MeetingRecipe& r) { r.customInstructions = "{{meeting.owner}}"; r.questions = {"q"}; }, AdaptiveError::invalidRecipe},
    };
    for (const auto& c : cases) {
        // Built anew for each row, since the change edits it in place.
        auto recipe = sampleRecipe();
        c.change(recipe);
        const auto result = recipe.validated();
        if (c.expected) {
            ASSERT_FALSE(result) << c.what;
            // The last row breaks two rules at once and expects invalidRecipe, so the field limits
            // take precedence over the placeholder error.
            EXPECT_EQ(result.error(), *c.expected) << c.what;
        } else {
            ASSERT_TRUE(result) << c.what;
            // Validation returns the recipe unchanged. A lower-case UUID id, for example, is
            // accepted and not rewritten in upper case.
            EXPECT_EQ(*result, recipe) << c.what;
        }
    }
}

TEST(PromptPlaceholders, KnownNamesOnlyAndBalancedBraces)
{
    // Names must match exactly, so inner spaces, other case or a line break make a placeholder
    // invalid. Double braces must also pair up: a stray closing pair fails even after a good
    // placeholder, while single braces are ordinary text.
    struct Case {
        QString text;
        bool valid;
    } cases[] = {
        {"", true},
        {"{{meeting.title}} and {{user_focus}}", true},
        {"{{ meeting.title }}", false},
        {"{{Meeting.Title}}", false},
        {"{{meeting.owner}}", false},
        {"{{meeting.title}} }}", false},
        {"{{meeting.title", false},
        {"{{meeting\n.title}}", false},
        {"{single}", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bool(PromptCompiler::validatePlaceholders(c.text)), c.valid) << c.text.toStdString();
}

TEST(MeetingRecipe, ForkReplacesParentsAndKeepsIdentity)
{
    auto recipe = sampleRecipe();
    // A second parent makes the difference visible: after the fork the list holds only the
    // revision forked from, so earlier parents are replaced and not added to.
    recipe.parentRevisions.push_back(QUuid::createUuid());
    const auto fork = recipe.fork("Tuned", "learning");
    EXPECT_EQ(fork.parentRevisions, std::vector<QUuid>{recipe.revisionID});
    EXPECT_NE(fork.revisionID, recipe.revisionID);
    EXPECT_EQ(fork.reason, "Tuned");
    EXPECT_EQ(fork.author, "learning");
    // The id and the feedback ids carry over, so a fork is a new revision of the same recipe.
    EXPECT_EQ(fork.id, recipe.id);
    EXPECT_EQ(fork.feedbackIDs, recipe.feedbackIDs);
}

TEST(MeetingRecipe, JsonRoundTripsWithDeclaredKeysAndUpperCaseUuids)
{
    const auto bytes = json::encode(sampleRecipe()).value();
    // Pins the order of the first keys, which follows the declaration, and the UUID form: upper
    // case without braces.
    EXPECT_TRUE(bytes.starts_with(R"({"id":"team-sync","name":"Team sync","parentBuiltInID":"team-sync","revisionID":"0F8FAD5B-D9CB-469F-A165-70867728950E","purpose":"team_coordination")"))
        << bytes;
    const auto decoded = json::decode<MeetingRecipe>(bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, sampleRecipe());
    EXPECT_EQ(json::encode(*decoded).value(), bytes);
}

TEST(MeetingRecipe, DecodingRefusesMissingKeysAndUnknownValues)
{
    const auto full = json::toValue(sampleRecipe());
    // Walks the keys of the encoded sample, so a field added to the encoding is covered without
    // changing this test. Each one is required, even where its value could be empty.
    for (const auto& [key, _] : full.items()) {
        auto missing = full;
        missing.erase(key);
        const auto decoded = json::fromValue<MeetingRecipe>(missing);
        ASSERT_FALSE(decoded) << key;
        EXPECT_EQ(decoded.error().kind, json::DecodeError::Kind::MissingKey) << key;
        EXPECT_EQ(decoded.error().path, key);
    }
    auto medium = full;
    medium["lengthPreset"] = "medium";
    EXPECT_FALSE(json::fromValue<MeetingRecipe>(medium));
    // UUIDs are read in either case, though written in upper case, so this decodes to an equal
    // recipe.
    auto lower = full;
    lower["revisionID"] = "0f8fad5b-d9cb-469f-a165-70867728950e";
    EXPECT_EQ(json::fromValue<MeetingRecipe>(lower).value(), sampleRecipe());
}

TEST(AdaptiveRecipeLibrary, ShippedLibraryHoldsEveryBuiltInIdOnce)
{
    EXPECT_EQ(AdaptiveRecipeLibrary::ids().size(), 23);
    const auto& library = AdaptiveRecipeLibrary::load();
    ASSERT_TRUE(library);
    QSet<QString> ids;
    for (const auto& recipe : *library) {
        ids.insert(recipe.id);
        EXPECT_EQ(recipe.author, builtInAuthor) << recipe.id.toStdString();
    }
    // Comparing whole sets catches both a missing id and an unexpected one.
    EXPECT_EQ(ids, AdaptiveRecipeLibrary::ids());
    // The position matters as well: the test below removes the first recipe in order to drop the
    // general one.
    EXPECT_EQ(library->front().id, "general");
}

TEST(AdaptiveRecipeLibrary, RefusesAResourceThatBreaksTheSet)
{
    // The resource's own recipes; the library adds the catalogue's to them.
    const auto& library = *AdaptiveRecipeLibrary::load();
    // The last 12 recipes come from the catalogue, and load() adds those itself. Passing them in
    // again would repeat their ids, so they are cut off here. The number has to follow the
    // catalogue's size.
    const std::vector<MeetingRecipe> shipped(library.begin(), library.end() - 12);
    const auto bytesOf = [](const std::vector<MeetingRecipe>& recipes) {
        return QByteArray::fromStdString(json::encode(recipes).value());
    };
    // Only for results that failed with an AdaptiveError: std::get throws if the variant holds a
    // decode error instead.
    const auto errorOf = [](const Result<std::vector<MeetingRecipe>, RecipeLibraryError>& result) {
        return std::get<AdaptiveError>(result.error());
    };

    auto withoutGeneral = shipped;
    withoutGeneral.erase(withoutGeneral.begin());
    EXPECT_EQ(errorOf(AdaptiveRecipeLibrary::load(bytesOf(withoutGeneral))), AdaptiveError::invalidRecipe);

    auto twice = shipped;
    // Adds a second team-sync while all other ids stay present, so the repeat is the only thing
    // wrong.
    twice.push_back(*std::find_if(shipped.begin(), shipped.end(), [](auto& r) { return r.id == "team-sync"; }));
    EXPECT_EQ(errorOf(AdaptiveRecipeLibrary::load(bytesOf(twice))), AdaptiveError::invalidRecipe);

    auto missing = shipped;
    missing.pop_back();
    EXPECT_EQ(errorOf(AdaptiveRecipeLibrary::load(bytesOf(missing))), AdaptiveError::invalidRecipe);

    auto badPlaceholder = shipped;
    badPlaceholder.back().customInstructions = "{{nope}}";
    // A recipe's own validation error comes through as it is and is not turned into invalidRecipe.
    EXPECT_EQ(errorOf(AdaptiveRecipeLibrary::load(bytesOf(badPlaceholder))), AdaptiveError::placeholder);

    const auto garbage = AdaptiveRecipeLibrary::load("{");
    ASSERT_FALSE(garbage);
    // Text that is not JSON gives the other alternative of the error, so callers can tell a broken
    // resource from a broken recipe.
    EXPECT_TRUE(std::holds_alternative<json::DecodeError>(garbage.error()));
    // The untouched list loads, which shows that the failures above come from the edits and not
    // from encoding the recipes again.
    EXPECT_TRUE(AdaptiveRecipeLibrary::load(bytesOf(shipped)));
}
