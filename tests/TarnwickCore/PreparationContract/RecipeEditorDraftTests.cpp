/*
 * Exercises the recipe editor's draft as a plain value, without a UI. A draft is loaded from a
 * selected recipe, a workspace and a meeting, then edited through its public fields. Saving,
 * adding rules, confirming relationships and restoring revisions hand back a changed copy of the
 * workspace and leave the stored one to the caller, while feedback for the user goes into
 * editorMessage. Most checks therefore look at three things: the returned optional, the message,
 * and which draft fields stayed as typed. The helpers in the anonymous namespace build the shared
 * starting states, and selected has to be set before a draft is loaded, because loading looks the
 * recipe up by it.
 */
#include "PreparationContract/RecipeEditorDraft.h"

#include "PreparationContract/PrepContract.h"
#include "Support/JsonUuid.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

// A fixed clock value passed wherever the editor needs the current time, so activation dates and
// validity starts can be compared exactly.
const Instant editorNow = Instant::fromUnixSeconds(1741000000);

// Returns a copy, so tests can fork or alter the recipe without touching the library. The search
// result is dereferenced directly, so the id must name a recipe that the library really contains.
MeetingRecipe editorBuiltIn(const char* id)
{
    const auto& library = *AdaptiveRecipeLibrary::load();
    return *std::find_if(library.begin(), library.end(), [&](const MeetingRecipe& r) { return r.id == id; });
}

// A one-hour meeting; recurring when `series` is given.
Event editorMeeting(std::optional<QString> series = std::nullopt)
{
    Event event;
    event.id = QStringLiteral("occ-1");
    event.title = QStringLiteral("Roadmap review");
    event.start = editorNow + 86400;
    // 3600 seconds is what the preview test later expects to read as "lasting 60 minutes";
    // changing the length here changes that expected text.
    event.end = event.start + 3600;
    // The series id decides the storage scope. With "s1" the editor uses the key "series:s1";
    // without a series it falls back to the event id, giving "occurrence:occ-1".
    event.seriesID = std::move(series);
    return event;
}

// An editor showing `id` from `workspace`, as when the sheet opens.
RecipeEditorDraft editorShowing(const char* id, const std::optional<AdaptiveWorkspace>& workspace,
    const std::optional<Event>& meeting = std::nullopt)
{
    RecipeEditorDraft draft;
    draft.selected = QString::fromLatin1(id);
    // The same workspace supplies both the recipe list and the stored instructions, so an active
    // saved revision is what gets loaded. An id that matches nothing is allowed and yields a draft
    // without a base recipe.
    draft.loadSelectedRecipe(RecipeEditorDraft::availableRecipes(workspace), workspace, meeting);
    return draft;
}

// A workspace holding saved revisions of team-sync ("First", "Second") and one of interview.
struct SavedRevisions {
    AdaptiveWorkspace workspace{QStringLiteral("work")};
    MeetingRecipe first = editorBuiltIn("team-sync").fork("First", "user");
    MeetingRecipe second;

    SavedRevisions()
    {
        first.name = "Team sync v1";
        first.intent = "Old purpose";
        first.customInstructions = "Old instructions";
        first.lengthPreset = PrepLength::detailed;
        second = first.fork("Second", "user");
        second.name = "Team sync v2";
        // Non-fatal checks are used because the fatal ASSERT macros return from the enclosing
        // function and cannot be used in a constructor. The save times 10, 15 and 20 follow the
        // order of the calls, which leaves "Second" as the active team-sync revision.
        EXPECT_TRUE(workspace.saveRecipe(first, Instant{10}));
        EXPECT_TRUE(workspace.saveRecipe(editorBuiltIn("interview").fork("Other", "user"), Instant{15}));
        EXPECT_TRUE(workspace.saveRecipe(second, Instant{20}));
    }
};

} // namespace

TEST(RecipeEditorDraft, RecipeListFallsBackToBuiltIns)
{
    const auto& library = *AdaptiveRecipeLibrary::load();
    EXPECT_EQ(RecipeEditorDraft::availableRecipes(std::nullopt), library);

    const SavedRevisions saved;
    const auto active = RecipeEditorDraft::availableRecipes(saved.workspace);
    // Two recipes have saved revisions, yet the list does not grow: an active revision takes the
    // place of the built-in with the same id instead of being added next to it.
    ASSERT_EQ(active.size(), library.size());
    EXPECT_EQ(active, saved.workspace.activeRecipes().value());
    EXPECT_TRUE(std::any_of(active.begin(), active.end(),
        [&](const MeetingRecipe& r) { return r.revisionID == saved.second.revisionID; }));
}

TEST(RecipeEditorDraft, LoadingTheSelectionFillsTheDraftAndInstructions)
{
    AdaptiveWorkspace workspace("work");
    workspace.workspaceInstructions = "Workspace text";
    workspace.instructions["series:s1"] = "Series text";
    RecipeEditorDraft draft;
    // These fields are filled before loading so the test can tell apart what loading overwrites
    // from what it must leave alone. The toggle, the preview, the message and the unfinished rule
    // text do not come from the recipe and have to survive a change of selection.
    draft.selected = "team-sync";
    draft.allowLength = true;
    draft.preview = "old preview";
    draft.editorMessage = "old message";
    draft.ruleText = "phrase";
    draft.loadSelectedRecipe(RecipeEditorDraft::availableRecipes(workspace), workspace, editorMeeting("s1"));

    const auto teamSync = editorBuiltIn("team-sync");
    EXPECT_EQ(draft.recipe, teamSync);
    EXPECT_EQ(draft.name, teamSync.name);
    EXPECT_EQ(draft.intent, teamSync.intent);
    EXPECT_EQ(draft.instructions, teamSync.customInstructions);
    EXPECT_EQ(draft.length, teamSync.lengthPreset);
    EXPECT_EQ(draft.learning, PrepLearning::suggest);
    // Instructions come from two places: the recipe's own text from the selected recipe, the
    // workspace and series texts from the workspace. The series text is found under "series:" plus
    // the meeting's series id, here "series:s1".
    EXPECT_EQ(draft.globalInstructions, "Workspace text");
    EXPECT_EQ(draft.seriesInstructions, "Series text");
    EXPECT_TRUE(draft.allowLength);
    EXPECT_EQ(draft.preview, "old preview");
    EXPECT_EQ(draft.editorMessage, "old message");
    EXPECT_EQ(draft.ruleText, "phrase");
    EXPECT_EQ(draft.focusLine(), "Focus: " + teamSync.focusTopics.join(" · "));

    // A series without a stored entry, a meeting without a series, no workspace: no series text.
    for (const auto& [meeting, space] : std::vector<std::pair<std::optional<Event>, std::optional<AdaptiveWorkspace>>>{
             {editorMeeting("s2"), workspace}, {editorMeeting(), workspace}, {std::nullopt, workspace},
             {editorMeeting("s1"), std::nullopt}}) {
        // The copy already holds "Series text" and "Workspace text" from the first load. Expecting
        // an empty string therefore proves that loading clears stale text, which would otherwise
        // be carried from one meeting's series into another on the next save.
        auto reloaded = draft;
        reloaded.loadSelectedRecipe(RecipeEditorDraft::availableRecipes(space), space, meeting);
        EXPECT_EQ(reloaded.seriesInstructions, "");
        EXPECT_EQ(reloaded.globalInstructions, space ? "Workspace text" : "");
    }
    // This lookup keeps "nothing stored" (no value) apart from stored text, a difference that the
    // draft's own field loses because it shows an empty string for both. It matters since an empty
    // series text can itself be stored.
    EXPECT_EQ(RecipeEditorDraft::storedSeriesInstructions(workspace, "s1"), "Series text");
    EXPECT_EQ(RecipeEditorDraft::storedSeriesInstructions(workspace, "s2"), std::nullopt);
    EXPECT_EQ(RecipeEditorDraft::storedSeriesInstructions(std::nullopt, "s1"), std::nullopt);

    // A selection that matches nothing drops the base and keeps the typed fields.
    draft.name = "Typed name";
    draft.instructions = "Typed instructions";
    draft.learning = PrepLearning::autoTuneApprovedPreferences;
    // The earlier load left team-sync as the base, so this checks that a failed lookup really
    // removes it. Keeping the old base would let a later save create a revision of a recipe that
    // is no longer selected.
    draft.selected = "no-such-recipe";
    draft.loadSelectedRecipe(RecipeEditorDraft::availableRecipes(workspace), workspace, std::nullopt);
    EXPECT_EQ(draft.recipe, std::nullopt);
    EXPECT_EQ(draft.name, "Typed name");
    EXPECT_EQ(draft.instructions, "Typed instructions");
    EXPECT_EQ(draft.intent, teamSync.intent);
    EXPECT_EQ(draft.learning, PrepLearning::autoTuneApprovedPreferences);
    EXPECT_EQ(draft.focusLine(), std::nullopt);
    // Without a base there is nothing to fork, so building the edited recipe fails with the same
    // error as an invalid field, even though the typed name and instructions are fine.
    EXPECT_EQ(draft.editedRecipe().error(), AdaptiveError::invalidRecipe);
}

// The new recipe is a fork in everything but identity: it gets a fresh id, while parentBuiltInID
// and parentRevisions still point to where it came from. That link is what a later reset to the
// default follows.
TEST(RecipeEditorDraft, NewCustomRecipeForksUnderANewIdAndKeepsTheSelection)
{
    auto draft = editorShowing("general", std::nullopt);
    draft.intent = "Typed purpose";
    const auto general = *draft.recipe;
    draft.newCustomRecipe();

    ASSERT_TRUE(draft.recipe);
    EXPECT_TRUE(isUuidText(draft.recipe->id)) << draft.recipe->id.toStdString();
    EXPECT_EQ(draft.recipe->parentBuiltInID, "general");
    EXPECT_EQ(draft.recipe->name, "Custom meeting");
    EXPECT_EQ(draft.name, "Custom meeting");
    EXPECT_EQ(draft.recipe->parentRevisions, std::vector<QUuid>{general.revisionID});
    EXPECT_NE(draft.recipe->revisionID, general.revisionID);
    EXPECT_EQ(draft.recipe->reason, "New custom recipe");
    EXPECT_EQ(draft.recipe->author, "user");
    // The selection still names the list entry, although the draft's base now has another id.
    // Rules depend on this, because they refer to the selection and not to the unsaved recipe.
    EXPECT_EQ(draft.selected, "general");
    // Only the name field is replaced. Text already typed into the purpose stays in the draft and
    // becomes part of the recipe when it is saved.
    EXPECT_EQ(draft.intent, "Typed purpose");
    ASSERT_TRUE(draft.editedRecipe()) << "the custom recipe is a valid draft";

    // Creating a custom recipe from one that is already custom gives yet another id, so the two
    // never share a revision history.
    auto second = draft;
    second.newCustomRecipe();
    EXPECT_NE(second.recipe->id, draft.recipe->id);

    RecipeEditorDraft empty;
    empty.newCustomRecipe();
    // Comparing the whole draft with a fresh one shows that the call changes nothing at all
    // without a base, not even the message.
    EXPECT_EQ(empty, RecipeEditorDraft{});
}

TEST(RecipeEditorDraft, ResetToDefaultTakesTheShippedRecipe)
{
    auto draft = editorShowing("general", std::nullopt);
    // Three possible sources for the reset are made to differ: the selection says "general", the
    // recipe's id is a random UUID, and parentBuiltInID still says "team-sync" from the fork. The
    // expected result can only come from parentBuiltInID.
    auto imported = editorBuiltIn("team-sync").fork("Imported", "imported");
    imported.id = uuidText(QUuid::createUuid());
    imported.name = "Imported name";
    draft.recipe = imported;
    draft.name = "Typed";
    draft.intent = "Typed purpose";
    draft.instructions = "Typed instructions";
    draft.length = PrepLength::detailed;
    draft.learning = PrepLearning::autoTuneApprovedPreferences;
    draft.resetToDefault();

    const auto teamSync = editorBuiltIn("team-sync");
    EXPECT_EQ(draft.recipe, teamSync) << "the whole base, including its id";
    EXPECT_EQ(draft.name, teamSync.name);
    EXPECT_EQ(draft.intent, teamSync.intent);
    EXPECT_EQ(draft.instructions, teamSync.customInstructions);
    EXPECT_EQ(draft.length, teamSync.lengthPreset);
    // The learning mode is the user's choice and not part of the shipped text, so a reset leaves
    // it. Restoring a revision and adopting an imported recipe follow the same rule.
    EXPECT_EQ(draft.learning, PrepLearning::autoTuneApprovedPreferences);
    EXPECT_EQ(draft.editorMessage, RecipeEditorDraft::resetMessage);
    EXPECT_EQ(draft.selected, "general");

    // No base, or a base naming no built-in recipe: nothing, not even a message.
    RecipeEditorDraft empty;
    empty.resetToDefault();
    EXPECT_EQ(empty, RecipeEditorDraft{});
    auto orphan = editorShowing("general", std::nullopt);
    // The recipe's id and the selection both still say "general". Since nothing happens, a reset
    // does not fall back to either of them when the parent cannot be found.
    orphan.recipe->parentBuiltInID = "gone";
    const auto before = orphan;
    orphan.resetToDefault();
    EXPECT_EQ(orphan, before);
}

TEST(RecipeEditorDraft, EditedRecipeIsAValidatedForkOfTheBase)
{
    auto draft = editorShowing("team-sync", std::nullopt);
    const auto base = *draft.recipe;
    draft.name = "Weekly sync";
    draft.intent = "Unblock the team";
    draft.instructions = "Mention {{meeting.title}}";
    draft.length = PrepLength::short_;
    draft.learning = PrepLearning::off;

    // Building the edited recipe twice from one unchanged draft gives two revisions with different
    // ids. The remaining fields are compared by first copying one revision id over the other,
    // since equality covers the id as well.
    const auto first = draft.editedRecipe();
    const auto second = draft.editedRecipe();
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_NE(first->revisionID, second->revisionID);
    auto same = *second;
    same.revisionID = first->revisionID;
    EXPECT_EQ(same, *first) << "only the revision id differs";

    // The expectation starts from the base and changes just the fields the editor owns. Any field
    // the editor does not show, such as the focus topics, is thereby checked to pass through the
    // fork unchanged.
    auto expected = base;
    expected.revisionID = first->revisionID;
    expected.parentRevisions = {base.revisionID};
    expected.reason = "User edited recipe";
    expected.author = "user";
    expected.name = "Weekly sync";
    expected.intent = "Unblock the team";
    expected.customInstructions = "Mention {{meeting.title}}";
    expected.lengthPreset = PrepLength::short_;
    expected.learningMode = PrepLearning::off;
    EXPECT_EQ(*first, expected);

    // The two names lie outside the accepted range at both ends: an empty one and one of 161
    // characters. Each copy changes nothing but the name, so the name is the cause of the error.
    for (const auto& broken : {QString(), QString(161, 'n')}) {
        auto invalid = draft;
        invalid.name = broken;
        EXPECT_EQ(invalid.editedRecipe().error(), AdaptiveError::invalidRecipe);
    }
    auto badPlaceholder = draft;
    badPlaceholder.instructions = "{{agenda}}";
    EXPECT_FALSE(badPlaceholder.editedRecipe());

    draft.recipe->focusTopics.clear();
    // An empty topic list still gives a line, just without topics. The line is absent when there
    // is no base recipe, so callers cannot use its absence to mean "no topics".
    EXPECT_EQ(draft.focusLine(), "Focus: ");
}

TEST(RecipeEditorDraft, SaveRefusesInvalidDraftsAndUnknownPlaceholders)
{
    const AdaptiveWorkspace workspace("work");
    // Placeholders must match a known name exactly between the braces: "{{meeting.title}}" passes,
    // while "{{ meeting.title }}" is refused because of its spaces. An opening pair that is never
    // closed is refused too, so plain text cannot contain "{{" by itself.
    struct Case {
        const char* what;
        QString global;
        QString series;
        bool accepted;
    } cases[] = {
        {"known variable", "Use {{meeting.title}}", "", true},
        {"every variable in the series text", "{{user_focus}} {{followups.summary}}",
         "{{meeting.start_local}} {{meeting.duration_minutes}} {{meeting.type}} {{relationship.label}} "
         "{{previous_meeting.date}}",
         true},
        {"spaces inside the braces", "Use {{ meeting.title }}", "", false},
        {"unknown name", "Use {{meeting.owner}}", "", false},
        {"unknown name in the series text, even without a meeting", "", "{{agenda}}", false},
        {"lone braces", "Open {{ only", "", false},
    };
    for (const auto& c : cases) {
        auto draft = editorShowing("team-sync", workspace);
        // The texts are set after loading, because loading fills both fields from the workspace
        // and would overwrite them.
        draft.globalInstructions = c.global;
        draft.seriesInstructions = c.series;
        // No meeting is given, so the series text would not be stored anyway. It is still
        // validated, and bad text in it blocks the whole save.
        const auto result = draft.saved(workspace, std::nullopt, editorNow);
        EXPECT_EQ(result.has_value(), c.accepted) << c.what;
        EXPECT_EQ(draft.editorMessage, c.accepted ? "" : RecipeEditorDraft::invalidMessage) << c.what;
    }

    auto noBase = editorShowing("no-such-recipe", workspace);
    // A name is filled in so that an empty name cannot be the reason for the refusal; what is left
    // is the absent base.
    noBase.name = "Name";
    EXPECT_EQ(noBase.saved(workspace, std::nullopt, editorNow), std::nullopt);
    EXPECT_EQ(noBase.editorMessage, RecipeEditorDraft::invalidMessage);

    auto tooLong = editorShowing("team-sync", workspace);
    // The purpose is checked through the edited recipe and not through the placeholder check, but
    // the user gets the same message for both.
    tooLong.intent = QString(2001, 'i');
    EXPECT_EQ(tooLong.saved(workspace, std::nullopt, editorNow), std::nullopt);
    EXPECT_EQ(tooLong.editorMessage, RecipeEditorDraft::invalidMessage);

    auto noWorkspace = editorShowing("team-sync", std::nullopt);
    EXPECT_EQ(noWorkspace.saved(std::nullopt, editorMeeting(), editorNow), std::nullopt);
    // Having no workspace is not treated as a user error: nothing is returned and no message
    // appears. Callers must therefore not rely on the message to learn whether a save took place.
    EXPECT_EQ(noWorkspace.editorMessage, "");
}

TEST(RecipeEditorDraft, SaveWithoutAMeetingStoresTheRevisionAndWorkspaceInstructionsOnly)
{
    AdaptiveWorkspace workspace("work");
    // The workspace already holds entries for a series, so the comparison further down can show
    // that a save without a meeting neither edits nor drops them.
    workspace.instructions["series:s1"] = "Series text";
    workspace.preferences["series:s1"] = PrepPreferences{.scopeID = "series:s1"};
    auto draft = editorShowing("team-sync", workspace);
    draft.name = "Weekly sync";
    draft.globalInstructions = "Be brief";
    // The series text and the length toggle belong to a meeting's scope. Without a meeting there
    // is no scope to write them to, so both are left out without an error.
    draft.seriesInstructions = "Ignored without a meeting";
    draft.allowLength = true;
    const auto saved = draft.saved(workspace, std::nullopt, editorNow);
    ASSERT_TRUE(saved);

    ASSERT_EQ(saved->recipes.size(), 1u);
    const auto& revision = saved->recipes[0];
    EXPECT_EQ(revision.id, "team-sync");
    EXPECT_EQ(revision.name, "Weekly sync");
    EXPECT_EQ(revision.reason, "User edited recipe");
    EXPECT_EQ(revision.parentRevisions, std::vector<QUuid>{editorBuiltIn("team-sync").revisionID});
    ASSERT_EQ(saved->activations.size(), 1u);
    // Saving does two things at once: it appends the revision and activates it. An appended
    // revision without an activation would be stored but not be the one in use.
    EXPECT_EQ(saved->activations[0].active, revision.revisionID);
    EXPECT_EQ(saved->activations[0].date, editorNow);

    // Copying the lists from the result removes the randomly generated ids from the comparison.
    // Whatever else differs from the original workspace, apart from the workspace instructions,
    // makes the test fail.
    auto expected = workspace;
    expected.recipes = saved->recipes;
    expected.activations = saved->activations;
    expected.workspaceInstructions = "Be brief";
    EXPECT_EQ(*saved, expected) << "preferences and series instructions untouched";

    // Each save is a new revision, even unchanged.
    const auto again = draft.saved(*saved, std::nullopt, editorNow + 1);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->recipes.size(), 2u);
}

TEST(RecipeEditorDraft, SaveWithAMeetingWritesItsScope)
{
    AdaptiveWorkspace workspace("work");
    // Each value here has a job. The question count and revision id must survive a save, the
    // learning mode must be replaced, and questionStyle is an automatic permission for which this
    // test sets no toggle.
    PrepPreferences existing{.scopeID = "series:s1", .questionCount = 5, .learningMode = PrepLearning::suggest};
    existing.allowedAutomatic = {PreferenceField::questionStyle};
    workspace.preferences["series:s1"] = existing;
    workspace.instructions["series:s1"] = "Old series text";

    // A recurring meeting: the series text, even empty, and the series preferences.
    auto draft = editorShowing("team-sync", workspace, editorMeeting("s1"));
    ASSERT_EQ(draft.seriesInstructions, "Old series text");
    // Clearing the text has to overwrite the stored entry. If an empty text were skipped, "Old
    // series text" would stay in force and the user could not remove it.
    draft.seriesInstructions = "";
    draft.learning = PrepLearning::off;
    draft.length = PrepLength::detailed;
    draft.allowLength = true;
    draft.allowQuestions = true;
    const auto series = draft.saved(workspace, editorMeeting("s1"), editorNow);
    ASSERT_TRUE(series);
    ASSERT_TRUE(series->instructions.count("series:s1"));
    EXPECT_EQ(series->instructions.at("series:s1"), "");
    ASSERT_EQ(series->preferences.size(), 1u);
    const auto& preferences = series->preferences.at("series:s1");
    EXPECT_EQ(preferences.learningMode, PrepLearning::off);
    EXPECT_EQ(preferences.lengthPreset, PrepLength::detailed);
    // The permission set is rebuilt from the toggles and not merged with the old one:
    // {questionStyle} becomes {lengthPreset, questionCount}. The toggles count although learning
    // is off, so switching learning on again finds them as they were set.
    EXPECT_EQ(preferences.allowedAutomatic,
        (std::set<PreferenceField>{PreferenceField::lengthPreset, PreferenceField::questionCount}))
        << "the toggles are saved while hidden";
    // Existing preferences are edited in place. Starting from defaults instead would lose the
    // question count of 5, which the draft does not set.
    EXPECT_EQ(preferences.questionCount, 5);
    EXPECT_EQ(preferences.revisionID, existing.revisionID);

    // A single occurrence: new default preferences under its id, no series entry.
    auto single = editorShowing("team-sync", workspace, editorMeeting());
    // The text is typed although the meeting has no series. Comparing the instructions with the
    // original map shows that it is not stored under the occurrence either.
    single.seriesInstructions = "Never written";
    single.learning = PrepLearning::suggest;
    single.allowQuestions = true;
    const auto occurrence = single.saved(workspace, editorMeeting(), editorNow);
    ASSERT_TRUE(occurrence);
    EXPECT_EQ(occurrence->instructions, workspace.instructions);
    EXPECT_EQ(occurrence->preferences.at("series:s1"), existing);
    ASSERT_TRUE(occurrence->preferences.count("occurrence:occ-1"));
    // No entry existed for this scope, so one is created from the defaults with its scope id
    // filled in. It does not inherit from the series preferences: the question count is the
    // default, not necessarily the 5 stored there.
    const auto& fresh = occurrence->preferences.at("occurrence:occ-1");
    EXPECT_EQ(fresh.scopeID, "occurrence:occ-1");
    EXPECT_EQ(fresh.learningMode, PrepLearning::suggest);
    EXPECT_EQ(fresh.allowedAutomatic, std::set<PreferenceField>{PreferenceField::questionCount});
    EXPECT_EQ(fresh.questionCount, PrepPreferences{}.questionCount);
}

TEST(RecipeEditorDraft, PreviewCompilesTheDraftForTheSampleMeetingAndStoresNothing)
{
    const auto sample = RecipeEditorDraft::sampleMeeting(editorNow);
    EXPECT_EQ(sample.id, "synthetic-editor-preview");
    EXPECT_EQ(sample.calendarID, "demo");
    EXPECT_EQ(sample.title, "Sample meeting");
    EXPECT_EQ(sample.start, editorNow);
    // Times subtract to seconds, so 1800 is the 30 minutes that the first preview case expects in
    // its text.
    EXPECT_EQ(sample.end - sample.start, 1800.0);
    EXPECT_EQ(sample.attendance, Attendance::unknown);
    EXPECT_EQ(sample.category, Category::meeting);
    EXPECT_FALSE(sample.allDay || sample.cancelled || sample.demoJoinable);
    EXPECT_EQ(sample.seriesID, std::nullopt);

    AdaptiveWorkspace workspace("work");
    // An assignment that would pick another recipe for the sample meeting.
    workspace.assignments = {{"occurrence:synthetic-editor-preview", "interview"}};
    ASSERT_TRUE(workspace.saveRecipe(editorBuiltIn("general").fork("Saved", "user"), Instant{10}));
    // The snapshot is taken after the setup, so the later comparison covers a workspace that
    // already has a revision, an activation and an assignment.
    const auto before = workspace;
    const auto policy = QString::fromUtf8(*PrepContract::resource("compiler-policy.v2", "txt"));

    // The expected texts trace the substitution of both placeholders. Without a meeting the sample
    // is used (1800 seconds, 30 minutes); with one, its own title and length are used (3600
    // seconds, 60 minutes).
    struct Case {
        std::optional<Event> meeting;
        QString expected;
    } cases[] = {
        {std::nullopt, "Marker Sample meeting lasting 30 minutes"},
        {editorMeeting(), "Marker Roadmap review lasting 60 minutes"},
    };
    for (const auto& c : cases) {
        auto draft = editorShowing("team-sync", workspace);
        draft.name = "Draft name";
        draft.instructions = "Marker {{meeting.title}} lasting {{meeting.duration_minutes}} minutes";
        draft.length = PrepLength::short_;
        draft.runPreview(workspace, c.meeting, editorNow, QTimeZone::utc());

        EXPECT_EQ(draft.editorMessage, RecipeEditorDraft::previewMessage);
        EXPECT_TRUE(draft.preview.startsWith("# Draft name\n\n")) << draft.preview.left(80).toStdString();
        // The preview is a heading part followed by the compiled prompt, which begins with the
        // policy text. Searching for the policy after a blank line finds the border, and adding 2
        // skips the two newlines, so the prompt starts exactly at the policy.
        const auto split = draft.preview.indexOf("\n\n" + policy);
        // A failed search gives -1, so this stops the test before it would cut the text at a
        // meaningless position.
        ASSERT_GT(split, 0);
        const auto prompt = draft.preview.mid(split + 2);
        // The search is limited to the prompt part. Finding the text in the heading part would not
        // prove that it was compiled into the prompt.
        EXPECT_TRUE(prompt.contains(c.expected)) << c.expected.toStdString();
        EXPECT_TRUE(prompt.endsWith("Max words: 300.\n")) << "the draft's length";
        EXPECT_EQ(workspace, before) << "the preview stores nothing";
    }
}

TEST(RecipeEditorDraft, FailedPreviewKeepsThePreviousText)
{
    const AdaptiveWorkspace workspace("work");
    // Stored workspace instructions that only the compiler checks.
    AdaptiveWorkspace brokenLayer("work");
    brokenLayer.workspaceInstructions = "{{agenda}}";
    // The cases fail at different stages: in the draft's own text, for lack of a base recipe, and
    // in compilation of an otherwise valid draft. All of them must end in the same state, with the
    // earlier preview kept and the failure message set.
    struct Case {
        const char* what;
        const char* selected;
        QString instructions;
        AdaptiveWorkspace workspace;
    } cases[] = {
        {"unknown variable in the draft", "team-sync", "{{agenda}}", workspace},
        {"no base", "no-such-recipe", "", workspace},
        {"compilation fails", "team-sync", "", brokenLayer},
    };
    for (const auto& c : cases) {
        auto draft = editorShowing(c.selected, c.workspace);
        // The condition leaves the loaded recipe text in place for the other cases. Assigning an
        // empty string there would change the draft and blur which cause is being tested.
        if (!c.instructions.isEmpty())
            draft.instructions = c.instructions;
        draft.preview = "previous";
        draft.runPreview(c.workspace, std::nullopt, editorNow, QTimeZone::utc());
        EXPECT_EQ(draft.preview, "previous") << c.what;
        EXPECT_EQ(draft.editorMessage, RecipeEditorDraft::previewFailedMessage) << c.what;
    }

    auto noWorkspace = editorShowing("team-sync", std::nullopt);
    noWorkspace.runPreview(std::nullopt, std::nullopt, editorNow, QTimeZone::utc());
    EXPECT_EQ(noWorkspace.preview, "");
    // As with saving, an absent workspace means there is nothing to do, so the failure message is
    // not shown.
    EXPECT_EQ(noWorkspace.editorMessage, "");
}

TEST(RecipeEditorDraft, MatchOptionsAndTheRulesTheyMake)
{
    const AdaptiveWorkspace workspace("work");
    const auto& options = RecipeEditorDraft::matchOptions();
    ASSERT_EQ(options.size(), 6u);
    EXPECT_EQ(options[0].label, "Title contains phrase");
    EXPECT_EQ(options[5].label, "Confirmed relationship includes");
    // The values are paired with the options by position, so the order of the options matters
    // here. A reordering could pair a field with a value it refuses; the purpose field, for
    // example, accepts "one_on_one" but not free text with spaces.
    const QStringList values{"weekly", "work", "one_on_one", "s1", "ana@example.com", "peer"};
    for (std::size_t i = 0; i < options.size(); ++i) {
        auto draft = editorShowing("team-sync", workspace);
        // The draft stores just the field. The operation is looked up from the option with that
        // field, which is why the condition below must carry the option's own operation.
        draft.ruleField = options[i].field;
        draft.ruleText = values[qsizetype(i)];
        draft.rulePriority = 42;
        const auto submission = draft.addRule(workspace);
        ASSERT_TRUE(submission) << options[i].label.toStdString();
        EXPECT_EQ(submission->submitted, values[qsizetype(i)]);
        // One rule is expected in every round because the shared workspace is never changed: each
        // call adds its rule to a new copy.
        ASSERT_EQ(submission->workspace.rules.size(), 1u);
        const auto& rule = submission->workspace.rules[0];
        EXPECT_EQ(rule.all, (std::vector<RecipeCondition>{
                                {.field = options[i].field, .operation = options[i].operation, .values = {values[qsizetype(i)]}}}));
        EXPECT_EQ(rule.name, "Use Team sync");
        EXPECT_EQ(rule.priority, 42);
        EXPECT_EQ(rule.recipeID, "team-sync");
        EXPECT_TRUE(rule.enabled);
        EXPECT_EQ(RecipeEditorDraft::ruleRow(rule), "Use Team sync · priority 42");
        EXPECT_EQ(draft.editorMessage, "");
    }
}

TEST(RecipeEditorDraft, RuleValuesAndLimits)
{
    AdaptiveWorkspace workspace("work");
    // Lengths are counted in UTF-8 bytes and not in characters. 128 letters of two bytes make 256
    // and pass, while 129 make 258 and fail. The draft name is limited through the rule name,
    // which puts "Use " in front: 4 + 156 = 160 passes and 4 + 157 = 161 does not.
    struct Case {
        const char* what;
        QString field;
        QString text;
        QString name = "Team sync";
        bool accepted;
    } cases[] = {
        {"purpose raw value", "purpose", "one_on_one", "Team sync", true},
        {"purpose with spaces", "purpose", "One on one", "Team sync", false},
        {"purpose in capitals", "purpose", "ONE_ON_ONE", "Team sync", false},
        {"role raw value", "relationship", "direct_report", "Team sync", true},
        {"role picker label", "relationship", "direct report", "Team sync", false},
        {"256-byte value", "title", QString(256, 'v'), "Team sync", true},
        {"257-byte value", "title", QString(257, 'v'), "Team sync", false},
        {"128 two-byte letters", "title", QString(128, QChar(0x00E9)), "Team sync", true},
        {"129 two-byte letters", "title", QString(129, QChar(0x00E9)), "Team sync", false},
        {"field the editor does not offer", "location", "Room 1", "Team sync", false},
        {"156-byte draft name", "title", "x", QString(156, 'n'), true},
        {"157-byte draft name", "title", "x", QString(157, 'n'), false},
    };
    for (const auto& c : cases) {
        auto draft = editorShowing("team-sync", workspace);
        draft.ruleField = c.field;
        draft.ruleText = c.text;
        draft.name = c.name;
        const auto submission = draft.addRule(workspace);
        EXPECT_EQ(submission.has_value(), c.accepted) << c.what;
        EXPECT_EQ(draft.editorMessage, c.accepted ? "" : RecipeEditorDraft::ruleRefusedMessage) << c.what;
        // The typed text stays even when the rule is accepted, because at this point nothing has
        // been stored. Clearing it is left to ruleSaved, once the outcome is known.
        EXPECT_EQ(draft.ruleText, c.text) << c.what;
    }

    auto draft = editorShowing("team-sync", workspace);
    draft.ruleText = "weekly";
    // 99 existing rules put the next one exactly at the limit: the 100th is accepted, and adding
    // to that result is refused.
    for (int i = 0; i < 99; ++i)
        workspace.rules.push_back(MeetingRule::make("R", 0, {{.field = "title", .operation = "equals", .values = {"x"}}}, "general"));
    const auto hundredth = draft.addRule(workspace);
    ASSERT_TRUE(hundredth);
    EXPECT_EQ(hundredth->workspace.rules.size(), 100u);
    EXPECT_EQ(draft.addRule(hundredth->workspace), std::nullopt) << "a 101st rule";
    EXPECT_EQ(draft.editorMessage, RecipeEditorDraft::ruleRefusedMessage);

    // Nothing to add: no text (the button is disabled), or no workspace.
    auto idle = editorShowing("team-sync", workspace);
    EXPECT_EQ(idle.addRule(workspace), std::nullopt);
    idle.ruleText = "weekly";
    EXPECT_EQ(idle.addRule(std::nullopt), std::nullopt);
    EXPECT_EQ(idle.editorMessage, "");
}

TEST(RecipeEditorDraft, RulesNameTheListSelectionAndClearOnlyTheSubmittedText)
{
    const AdaptiveWorkspace workspace("work");
    auto draft = editorShowing("team-sync", workspace);
    // After this call the selection and the base recipe have different ids, which is what makes
    // the check on the rule's recipe id meaningful. The rule's name, in contrast, follows the
    // draft's name field.
    draft.newCustomRecipe();
    draft.ruleText = "weekly";
    const auto submission = draft.addRule(workspace);
    ASSERT_TRUE(submission);
    EXPECT_EQ(submission->workspace.rules[0].recipeID, "team-sync") << "not the unsaved draft's id";
    EXPECT_EQ(submission->workspace.rules[0].name, "Use Custom meeting");

    // Saving may finish after the user has typed on. The text is cleared only if the save
    // succeeded and the field still equals what was submitted; a failure keeps it for another try,
    // and newer text such as "weekly sync" is not lost.
    auto failed = draft;
    failed.ruleSaved(false, submission->submitted);
    EXPECT_EQ(failed.ruleText, "weekly");
    auto retyped = draft;
    retyped.ruleText = "weekly sync";
    retyped.ruleSaved(true, submission->submitted);
    EXPECT_EQ(retyped.ruleText, "weekly sync");
    draft.ruleSaved(true, submission->submitted);
    EXPECT_EQ(draft.ruleText, "");

    // Remove takes every rule with the id, whatever recipe it names, and keeps the order.
    auto rules = submission->workspace;
    const auto other = MeetingRule::make("Use Interview", 1, {{.field = "series", .operation = "equals", .values = {"s"}}}, "interview");
    rules.rules.push_back(other);
    // The list is now the submitted rule, the interview rule and the submitted rule again.
    // Removing the first id must leave just the interview rule, and removing the interview rule
    // must leave both copies.
    rules.rules.push_back(rules.rules[0]);
    const auto removed = RecipeEditorDraft::withoutRule(rules, rules.rules[0].id);
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->rules, std::vector<MeetingRule>{other});
    EXPECT_EQ(RecipeEditorDraft::withoutRule(rules, other.id)->rules.size(), 2u);
    EXPECT_EQ(RecipeEditorDraft::withoutRule(std::nullopt, other.id), std::nullopt);
}

TEST(RecipeEditorDraft, ConfirmedRelationships)
{
    const AdaptiveWorkspace workspace("work");
    RecipeEditorDraft draft;
    EXPECT_EQ(draft.confirmRelationship(workspace, editorNow), std::nullopt) << "empty person";

    // Mixed case separates two values: the stored person id is lowercased, while the submitted
    // text keeps its spelling. The latter must match the input field exactly, or the field would
    // not be cleared after a successful save.
    draft.person = "Ana@Example.COM";
    draft.relationship = PrepRelationship::direct_report;
    EXPECT_EQ(draft.confirmRelationship(std::nullopt, editorNow), std::nullopt);
    const auto first = draft.confirmRelationship(workspace, editorNow);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->submitted, "Ana@Example.COM");
    ASSERT_EQ(first->workspace.relationships.size(), 1u);
    const auto& entry = first->workspace.relationships[0];
    EXPECT_EQ(entry.personID, "ana@example.com");
    EXPECT_EQ(entry.workspaceID, workspace.id);
    EXPECT_EQ(entry.role, PrepRelationship::direct_report);
    EXPECT_EQ(entry.validFrom, editorNow);
    // A confirmation takes effect at the time passed in and has no end, so it stays valid until it
    // is removed.
    EXPECT_EQ(entry.validUntil, std::nullopt);
    EXPECT_EQ(RecipeEditorDraft::relationshipRow(entry), "ana@example.com · direct_report");

    // The draft still holds the same person and role, so this confirms an identical relationship
    // again. Both entries are kept under different ids, which is why removal goes by id and not by
    // person.
    const auto second = draft.confirmRelationship(first->workspace, editorNow);
    ASSERT_TRUE(second);
    ASSERT_EQ(second->workspace.relationships.size(), 2u) << "no duplicate check";
    EXPECT_NE(second->workspace.relationships[0].id, second->workspace.relationships[1].id);

    // The same rule as for rule text: the person field is cleared only after a successful save and
    // only if it has not been changed since.
    auto retyped = draft;
    retyped.person = "bo@example.com";
    retyped.relationshipSaved(true, first->submitted);
    EXPECT_EQ(retyped.person, "bo@example.com");
    draft.relationshipSaved(false, first->submitted);
    EXPECT_EQ(draft.person, "Ana@Example.COM");
    draft.relationshipSaved(true, first->submitted);
    EXPECT_EQ(draft.person, "");

    const auto removed = RecipeEditorDraft::withoutRelationship(second->workspace, entry.id);
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->relationships, std::vector<ConfirmedRelationship>{second->workspace.relationships[1]});
    EXPECT_EQ(RecipeEditorDraft::withoutRelationship(std::nullopt, entry.id), std::nullopt);

    // Labels for display replace the underscore with a space, while the relationship row above
    // shows the raw value. Labels are not accepted as rule values, so the two must not be mixed
    // up.
    EXPECT_EQ(RecipeEditorDraft::roleLabel(PrepRelationship::direct_report), "direct report");
    EXPECT_EQ(RecipeEditorDraft::roleLabel(PrepRelationship::my_manager), "my manager");
    EXPECT_EQ(RecipeEditorDraft::roleLabel(PrepRelationship::peer), "peer");
}

TEST(RecipeEditorDraft, RevisionsAndRestore)
{
    const SavedRevisions saved;
    EXPECT_TRUE(RecipeEditorDraft::revisions(saved.workspace, "retrospective").empty()) << "never saved";
    EXPECT_TRUE(RecipeEditorDraft::revisions(std::nullopt, "team-sync").empty());
    const auto list = RecipeEditorDraft::revisions(saved.workspace, "team-sync");
    // The list holds both team-sync revisions in the order they were saved and skips the interview
    // revision stored between them.
    EXPECT_EQ(list, (std::vector<MeetingRecipe>{saved.first, saved.second}));
    EXPECT_EQ(RecipeEditorDraft::revisionCaption(saved.first), "user · First");

    auto draft = editorShowing("team-sync", saved.workspace);
    // Confirms that the draft starts from the newer revision, since otherwise the restore below
    // could pass without changing anything.
    ASSERT_EQ(draft.name, "Team sync v2");
    draft.learning = PrepLearning::autoTuneApprovedPreferences;
    const auto restored = draft.restoreRevision(saved.workspace, saved.first, editorNow);
    ASSERT_TRUE(restored);
    // Restoring appends an activation that points back to the old revision. The draft is refilled
    // from that revision at the same time, so the editor shows what is now active.
    EXPECT_EQ(restored->activations.back().active, saved.first.revisionID);
    EXPECT_EQ(restored->activations.back().reason, "User rollback");
    EXPECT_EQ(restored->activations.back().date, editorNow);
    EXPECT_EQ(draft.recipe, saved.first);
    EXPECT_EQ(draft.name, "Team sync v1");
    EXPECT_EQ(draft.intent, "Old purpose");
    EXPECT_EQ(draft.instructions, "Old instructions");
    EXPECT_EQ(draft.length, PrepLength::detailed);
    EXPECT_EQ(draft.learning, PrepLearning::autoTuneApprovedPreferences);

    // Never saved, or saved under another recipe than the one selected: unavailable, draft unchanged.
    auto unavailable = editorShowing("team-sync", saved.workspace);
    const auto before = unavailable;
    // The built-in's own revision was never saved to this workspace, so it cannot be activated
    // even though it belongs to the right recipe. Comparing the full draft shows that the message
    // is the sole change.
    EXPECT_EQ(unavailable.restoreRevision(saved.workspace, editorBuiltIn("team-sync"), editorNow), std::nullopt);
    auto expected = before;
    expected.editorMessage = RecipeEditorDraft::revisionUnavailableMessage;
    EXPECT_EQ(unavailable, expected);
    // The revision does exist in the workspace, but under team-sync. Accepting it here would
    // activate one recipe's text while another is selected.
    unavailable.selected = "interview";
    EXPECT_EQ(unavailable.restoreRevision(saved.workspace, saved.first, editorNow), std::nullopt);
    EXPECT_EQ(unavailable.recipe, before.recipe);
    auto noWorkspace = before;
    EXPECT_EQ(noWorkspace.restoreRevision(std::nullopt, saved.first, editorNow), std::nullopt);
    EXPECT_EQ(noWorkspace, before);
}

TEST(RecipeEditorDraft, ReviewAndPendingProposals)
{
    constexpr double day = 86400;
    AdaptiveWorkspace workspace("work");
    workspace.preferences["series:s"] = PrepPreferences{.scopeID = "series:s", .learningMode = PrepLearning::suggest};
    // Two "too long" signals from different runs are enough here for a proposal to shorten the
    // length, and the single "useful" signal leads to none. The scope's learning mode was set to
    // suggest beforehand.
    for (const auto& [signal, run] : {std::pair{FeedbackSignal::too_long, 1}, std::pair{FeedbackSignal::too_long, 2},
             std::pair{FeedbackSignal::useful, 3}}) {
        workspace.recordFeedback(PrepFeedback{.id = QUuid::createUuid(),
            .scopeID = "series:s",
            .artifactID = QUuid::createUuid(),
            .runID = QUuid(QString("{00000000-0000-4000-8000-%1}").arg(run, 12, 10, QChar('0'))),
            .signal = signal,
            .date = Instant{100 * day},
            .text = ""});
    }
    // Recording feedback creates no proposal by itself; proposals appear once the review has run.
    EXPECT_TRUE(RecipeEditorDraft::pendingProposals(workspace).empty());
    EXPECT_EQ(RecipeEditorDraft::reviewedFeedback(std::nullopt, Instant{100 * day}), std::nullopt);
    const auto reviewed = RecipeEditorDraft::reviewedFeedback(workspace, Instant{100 * day});
    ASSERT_TRUE(reviewed);
    EXPECT_EQ(reviewed->lastLearningReview, Instant{100 * day});
    const auto pending = RecipeEditorDraft::pendingProposals(reviewed);
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(RecipeEditorDraft::proposalCaption(pending[0]), "Scope: This recurring series · length short");

    auto proposal = [](const char* scope, const char* state, std::vector<PreferencePatch> patches) {
        return ImprovementProposal{.scopeID = scope, .patches = std::move(patches), .state = state};
    };
    // Replaces the list with a mix of states, with pending entries at positions 1 and 3, to check
    // both the filter and the order. The scope "serie:d" just misses the "series:" prefix and is
    // therefore described as an occurrence.
    workspace.proposals = {
        proposal("series:a", "applied", {}),
        proposal("occurrence:b", "pending",
            {{PreferencePatch::Questions{2}}, {PreferencePatch::Style{"direct"}},
                {PreferencePatch::Order{{"summary", "context"}}}}),
        proposal("series:c", "dismissed", {}),
        proposal("serie:d", "pending", {{PreferencePatch::Length{PrepLength::detailed}}}),
    };
    const auto listed = RecipeEditorDraft::pendingProposals(workspace);
    EXPECT_EQ(listed, (std::vector<ImprovementProposal>{workspace.proposals[1], workspace.proposals[3]}));
    // Patches are joined with a comma and so are the sections within an order patch, so "summary,
    // context" is one patch and not two.
    EXPECT_EQ(RecipeEditorDraft::proposalCaption(listed[0]),
        "Scope: This occurrence · question count 2, question style direct, section order summary, context");
    EXPECT_EQ(RecipeEditorDraft::proposalCaption(listed[1]), "Scope: This occurrence · length detailed");
    EXPECT_TRUE(RecipeEditorDraft::pendingProposals(std::nullopt).empty());
}

TEST(RecipeEditorDraft, DraftingFromThePurpose)
{
    RecipeEditorDraft empty;
    EXPECT_EQ(empty.startDrafting(), std::nullopt);
    EXPECT_FALSE(empty.drafting);

    auto draft = editorShowing("team-sync", std::nullopt);
    const auto saved = draft.recipe->customInstructions;
    draft.instructions = "Typed instructions";
    draft.intent = "";
    // Starting hands the base recipe to the caller and marks the draft as busy. The caller passes
    // the same base back when finishing, so the result is built on the recipe the work began with.
    const auto base = draft.startDrafting();
    ASSERT_EQ(base, draft.recipe);
    EXPECT_TRUE(draft.drafting);
    EXPECT_EQ(draft.startDrafting(), std::nullopt) << "one build at a time";

    // Each outcome is tried on its own copy of the busy draft, so one finish cannot affect the
    // next.
    auto deterministic = draft;
    deterministic.finishDrafting(*base, std::nullopt);
    // With no generated recipe, the text is built from the base's saved instructions plus a goal
    // line. The typed instructions are replaced, and the goal line is added even when the purpose
    // is empty.
    EXPECT_EQ(deterministic.instructions, saved + "\nPreparation goal: ");
    EXPECT_EQ(deterministic.editorMessage, RecipeEditorDraft::deterministicDraftMessage);
    EXPECT_FALSE(deterministic.drafting);

    // The purpose read is the current one, typed after the build started.
    auto withPurpose = draft;
    withPurpose.intent = "Agree the plan";
    withPurpose.finishDrafting(*base, std::nullopt);
    EXPECT_TRUE(withPurpose.instructions.endsWith("\nPreparation goal: Agree the plan"));

    auto generated = *base;
    generated.customInstructions = "Generated";
    generated.intent = "Generated purpose";
    // The questions are changed so that a finish which took over the whole generated recipe would
    // be noticed. Only its instructions and purpose go into the draft's fields, and the base stays
    // as it was.
    generated.questions = {"q1", "q2", "q3"};
    auto onDevice = draft;
    onDevice.finishDrafting(*base, generated);
    EXPECT_EQ(onDevice.instructions, "Generated");
    EXPECT_EQ(onDevice.intent, "Generated purpose");
    EXPECT_EQ(onDevice.recipe, base) << "the generated recipe's other fields are not used";
    EXPECT_EQ(onDevice.editorMessage, RecipeEditorDraft::onDeviceDraftMessage);
    EXPECT_FALSE(onDevice.drafting);
}

TEST(RecipeEditorDraft, AdoptingAnImportedRecipe)
{
    auto draft = editorShowing("general", std::nullopt);
    draft.learning = PrepLearning::autoTuneApprovedPreferences;
    draft.globalInstructions = "Workspace text";
    auto imported = editorBuiltIn("interview").fork("Shared", "imported");
    imported.id = uuidText(QUuid::createUuid());
    // The imported recipe's learning mode is made to differ from the draft's. The base keeps the
    // imported value, but the draft's field does not, and that field is what goes into the recipe
    // when it is next edited and saved.
    imported.learningMode = PrepLearning::off;
    imported.lengthPreset = PrepLength::short_;
    imported.customInstructions = "Imported instructions";
    draft.adoptImported(imported);

    EXPECT_EQ(draft.recipe, imported);
    EXPECT_EQ(draft.name, imported.name);
    EXPECT_EQ(draft.intent, imported.intent);
    EXPECT_EQ(draft.instructions, "Imported instructions");
    EXPECT_EQ(draft.length, PrepLength::short_);
    EXPECT_EQ(draft.learning, PrepLearning::autoTuneApprovedPreferences);
    // Adopting does not change the list selection, so it still names "general" while the base has
    // the imported id. Nothing is stored yet; the import reaches the workspace through a later
    // save.
    EXPECT_EQ(draft.selected, "general");
    EXPECT_EQ(draft.globalInstructions, "Workspace text");
    EXPECT_EQ(draft.editorMessage, RecipeEditorDraft::importedMessage);
}
