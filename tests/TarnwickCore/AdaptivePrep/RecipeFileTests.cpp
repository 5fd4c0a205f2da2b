/*
 * Checks the exported recipe file: the bytes that RecipeFile::encode writes, what
 * RecipeFile::imported accepts and replaces, and the text shown before an export. One sample
 * recipe feeds the tests. The refusal table takes its exported JSON, changes one thing per row and
 * imports the result, so a refused row differs from an accepted file in a known way. Import takes
 * raw bytes, and its size limit applies to those bytes.
 */
#include "AdaptivePrep/RecipeFile.h"

#include "Support/Json.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tarnwick;

namespace {

// The values are picked so that an import visibly changes them: the author is not "imported" and
// learning is not off. The revision UUID is in lower case, so the upper-case form in the file must
// come from the encoder.
MeetingRecipe exportedRecipe()
{
    return MeetingRecipe{
        .id = "2B1E4A6C-93D0-4F57-8E21-6A0C5D7F1B34",
        .name = "Design review",
        .parentBuiltInID = "decision-review",
        .revisionID = QUuid("{0f8fad5b-d9cb-469f-a165-70867728950e}"),
        .purpose = PrepPurpose::team_coordination,
        .intent = "Agree on the layout.",
        .focusTopics = {"Owners", "Risks"},
        .questions = {"One?", "Two?", "Three?"},
        .customInstructions = "About {{meeting.title}}, see https://example.com/a",
        .sectionOrder = {"sources", "summary", "followups", "context", "questions", "limitations"},
        .lengthPreset = PrepLength::detailed,
        .questionStyle = "mixed",
        .learningMode = PrepLearning::autoTuneApprovedPreferences,
        .lockedFields = {"intent"},
        .retrievalPriorities = {"followups", "notes"},
        .author = "user",
        .parentRevisions = {QUuid("{7C9E6679-7425-40DE-944B-E07FC1F90AE7}")},
        .reason = "User edited recipe",
        .feedbackIDs = {QUuid("{A1B2C3D4-0000-4000-8000-000000000001}")},
    };
}

// The exported file of `exportedRecipe()` as a JSON value to change.
json::Value exportedValue()
{
    // A failed encode turns into empty bytes, which do not parse, so the caller then gets an empty
    // Value.
    const auto bytes = RecipeFile::encode(exportedRecipe());
    auto value = json::parse(bytes.value_or(QByteArray()).toStdString());
    return value ? *value : json::Value();
}

QByteArray bytesOf(const json::Value& value)
{
    return QByteArray::fromStdString(value.dump());
}

// The exported file followed by blanks up to `size` bytes.
QByteArray paddedTo(qsizetype size)
{
    QByteArray bytes = RecipeFile::encode(exportedRecipe()).value_or(QByteArray());
    // Blanks after the closing brace are legal JSON whitespace, so only the length changes and the
    // recipe stays the same. The size must not be smaller than the encoded recipe, because the
    // number of blanks is the difference between the two.
    bytes.append(QByteArray(size - bytes.size(), ' '));
    return bytes;
}

} // namespace

TEST(RecipeFile, ExportWritesEveryKeySortedAsCompactCanonicalJson)
{
    const auto bytes = RecipeFile::encode(exportedRecipe());
    ASSERT_TRUE(bytes);
    const auto parsed = json::parse(bytes->toStdString());
    ASSERT_TRUE(parsed);
    std::vector<std::string> keys;
    for (const auto& [key, value] : parsed->items())
        keys.push_back(key);
    // Sorting goes by byte value, not by dictionary order: questionStyle stands before questions
    // because "S" (0x53) is lower than "s" (0x73). A new recipe field that is exported has to be
    // added here in its sorted place.
    const std::vector<std::string> expected{"author", "customInstructions", "feedbackIDs", "focusTopics", "id", "intent",
        "learningMode", "lengthPreset", "lockedFields", "name", "parentBuiltInID", "parentRevisions", "purpose",
        "questionStyle", "questions", "reason", "retrievalPriorities", "revisionID", "sectionOrder"};
    EXPECT_EQ(keys, expected);
    EXPECT_TRUE(bytes->startsWith("{\"author\":\"user\","));
    EXPECT_FALSE(bytes->contains('\n'));
    // UUIDs are written in upper case and without the braces used to build them.
    EXPECT_TRUE(bytes->contains("\"revisionID\":\"0F8FAD5B-D9CB-469F-A165-70867728950E\""));
    EXPECT_TRUE(bytes->contains("\"feedbackIDs\":[\"A1B2C3D4-0000-4000-8000-000000000001\"]"));
    // Slashes stay plain; the equally legal JSON escape \/ would fail here.
    EXPECT_TRUE(bytes->contains("https://example.com/a"));
}

TEST(RecipeFile, ImportKeepsEveryFieldButIdentityAuthorAndLearning)
{
    const auto original = exportedRecipe();
    const auto bytes = RecipeFile::encode(original);
    ASSERT_TRUE(bytes);
    // The same bytes are imported twice so that the fresh identities can be compared with each
    // other at the end.
    const auto first = RecipeFile::imported(*bytes);
    const auto second = RecipeFile::imported(*bytes);
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);

    EXPECT_TRUE(isUuidText(first->id));
    EXPECT_EQ(first->id, first->id.toUpper());
    EXPECT_NE(first->id, original.id);
    EXPECT_NE(first->revisionID, original.revisionID);
    // A null UUID would also differ from the original, so the comparison above is not enough to
    // show that a real revision was made.
    EXPECT_FALSE(first->revisionID.isNull());
    EXPECT_EQ(first->author, "imported");
    EXPECT_EQ(first->learningMode, PrepLearning::off);

    // The new id and revision cannot be known beforehand, so they are copied from the result after
    // their own checks. Comparing the whole recipe then catches a change or loss in any other
    // compared field.
    MeetingRecipe expected = original;
    expected.id = first->id;
    expected.revisionID = first->revisionID;
    expected.author = "imported";
    expected.learningMode = PrepLearning::off;
    EXPECT_EQ(*first, expected);

    // The same file imported twice makes two separate drafts.
    EXPECT_NE(first->id, second->id);
    EXPECT_NE(first->revisionID, second->revisionID);
}

TEST(RecipeFile, ImportRefusesAnyFileOutsideTheRecipeForm)
{
    // Each call starts from a newly exported value, so changes do not add up from one row to the
    // next.
    const auto changed = [](std::function<void(json::Value&)> change) {
        auto value = exportedValue();
        change(value);
        return bytesOf(value);
    };
    // Unknown extra keys are tolerated, but a missing key, a null list or a wrong type is refused.
    // The section list must name known sections without repeats: the sample already holds six, so
    // pushing "summary" again fails, and so does overwriting "sources" with it. The two padded
    // rows hold the same recipe and differ by one blank, which puts the limit at exactly
    // maximumBytes, inclusive.
    struct Case {
        const char* what;
        QByteArray file;
        bool accepted;
    } cases[] = {
        {"as exported", changed([](json::Value&) {}), true},
        {"empty feedback list", changed([](json::Value& v) { v["feedbackIDs"] = json::Value::array(); }), true},
        {"unknown extra key", changed([](json::Value& v) { v["history"] = json::Value::array({"run"}); }), true},
        {"lower-case UUIDs",
         changed([](json::Value& v) { v["parentRevisions"] = json::Value::array({"7c9e6679-7425-40de-944b-e07fc1f90ae7"}); }), true},
        {"built-in id", changed([](json::Value& v) { v["id"] = "team-sync"; }), true},
        {"exactly the largest size, blank-padded", paddedTo(RecipeFile::maximumBytes), true},

        {"one byte over the largest size", paddedTo(RecipeFile::maximumBytes + 1), false},
        {"seventh section", changed([](json::Value& v) { v["sectionOrder"].push_back("summary"); }), false},
        {"repeated section", changed([](json::Value& v) { v["sectionOrder"][0] = "summary"; }), false},
        {"unknown section", changed([](json::Value& v) { v["sectionOrder"][0] = "appendix"; }), false},
        {"feedback list missing", changed([](json::Value& v) { v.erase("feedbackIDs"); }), false},
        // Replaced on import, yet still part of the form.
        {"author missing", changed([](json::Value& v) { v.erase("author"); }), false},
        {"learning mode missing", changed([](json::Value& v) { v.erase("learningMode"); }), false},
        {"feedback list null", changed([](json::Value& v) { v["feedbackIDs"] = nullptr; }), false},
        {"questions as one string", changed([](json::Value& v) { v["questions"] = "One? Two? Three?"; }), false},
        {"id as a number", changed([](json::Value& v) { v["id"] = 7; }), false},
        {"feedback id not a UUID", changed([](json::Value& v) { v["feedbackIDs"] = json::Value::array({"feedback-1"}); }), false},
        {"unknown purpose", changed([](json::Value& v) { v["purpose"] = "brainstorm"; }), false},
        {"unknown learning mode", changed([](json::Value& v) { v["learningMode"] = "always"; }), false},
        {"id neither built-in nor UUID", changed([](json::Value& v) { v["id"] = "my-recipe"; }), false},
        {"parent not built-in", changed([](json::Value& v) { v["parentBuiltInID"] = "2B1E4A6C-93D0-4F57-8E21-6A0C5D7F1B34"; }),
         false},
        {"unknown placeholder", changed([](json::Value& v) { v["customInstructions"] = "For {{meeting.owner}}"; }), false},
        {"two questions", changed([](json::Value& v) { v["questions"] = json::Value::array({"One?", "Two?"}); }), false},
        {"not JSON", QByteArray("name: Design review"), false},
        {"array of the recipe", bytesOf(json::Value::array({exportedValue()})), false},
        {"empty file", QByteArray(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Only success or failure is compared, so a row does not show which check refused the
        // file. A changed row should therefore break one rule at a time.
        EXPECT_EQ(RecipeFile::imported(c.file).has_value(), c.accepted);
    }
}

TEST(RecipeFile, ConfirmationNamesTheFirst250UserPerceivedCharacters)
{
    const QString fixedEnd = QStringLiteral(". History, participant mappings and runtime configuration are excluded.");
    // "e" with a combining acute, and a thumbs-up with a skin tone: two and
    // four UTF-16 units for one character each.
    const QString accented = QStringLiteral("e\u0301");
    const QString thumb = QStringLiteral("\U0001F44D\U0001F3FD");
    // 150 pairs give 300 visible characters in 900 UTF-16 units, since a pair takes 2 + 4 units.
    QString pairs;
    for (int i = 0; i < 150; ++i)
        pairs += accented + thumb;

    // QString::left counts UTF-16 units, so the 250 characters expected are written as 125 pairs
    // of 6 units, 750 in all. Cutting at 250 units would keep 41 pairs, one accented letter and a
    // thumb without its skin tone.
    struct Case {
        const char* what;
        QString instructions;
        QString shown;
    } cases[] = {
        {"empty", QString(), QString()},
        {"short", QStringLiteral("Keep it brief."), QStringLiteral("Keep it brief.")},
        {"300 characters", pairs, pairs.left(125 * (accented.size() + thumb.size()))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MeetingRecipe recipe = exportedRecipe();
        recipe.customInstructions = c.instructions;
        // Nothing marks the cut in a long text, and empty instructions still give both fixed parts
        // of the sentence.
        EXPECT_EQ(RecipeFile::exportConfirmation(recipe), QStringLiteral("Includes custom text: ") + c.shown + fixedEnd);
    }
}
