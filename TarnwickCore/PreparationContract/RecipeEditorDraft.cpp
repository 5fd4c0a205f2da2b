/*
 * Keeps the working state of a recipe editor and works out the workspace that each edit would
 * produce. Methods that change a workspace copy the one passed in, alter the copy and return it
 * for the caller to store; an absent result means there is nothing to store. A recipe enters the
 * typed fields through take and leaves them through editedRecipe, which both saving and previewing
 * use. Adding a rule or a relationship has two steps: the submission is returned first, and the
 * matching "saved" method clears the input once the caller reports success. Drafting is likewise a
 * pair, startDrafting and then finishDrafting, held together by one flag.
 */
#include "PreparationContract/RecipeEditorDraft.h"

#include "AdaptivePrep/LocalContextSelector.h"
#include "AdaptivePrep/PromptPlaceholders.h"
#include "PreparationContract/LocalDraftRenderer.h"
#include "PreparationContract/PromptCompiler.h"
#include "Support/JsonUuid.h"

#include <algorithm>

namespace tarnwick {

namespace {

// Starts the key of a series in the workspace's instructions, so series "abc" is stored under
// "series:abc", and also marks a proposal's scope as a series. Entries stored under the old prefix
// would no longer be found if it changed.
const QString seriesPrefix = QStringLiteral("series:");

// The operation the editor pairs with a rule's field.
QString operationForField(const QString& field)
{
    const auto& options = RecipeEditorDraft::matchOptions();
    const auto found = std::find_if(options.begin(), options.end(),
        [&](const RecipeEditorDraft::MatchOption& option) { return option.field == field; });
    // A field that is not in the table falls back to "equals"; "title" gives "contains_phrase" and
    // "participant" gives "includes".
    return found != options.end() ? found->operation : QStringLiteral("equals");
}

QString patchListing(const PreferencePatch& patch)
{
    return std::visit(
        [](const auto& change) -> QString {
            using Change = std::decay_t<decltype(change)>;
            // The branches must be chosen at compile time because value has a different type in
            // each alternative: a number cannot be joined and a list cannot be appended as text.
            // The last branch takes whatever alternative is left, so a new kind of change needs
            // its own branch before it.
            if constexpr (std::is_same_v<Change, PreferencePatch::Length>)
                return QStringLiteral("length ") + rawText(change.value);
            else if constexpr (std::is_same_v<Change, PreferencePatch::Questions>)
                return QStringLiteral("question count ") + QString::number(change.value);
            else if constexpr (std::is_same_v<Change, PreferencePatch::Style>)
                return QStringLiteral("question style ") + change.value;
            else
                return QStringLiteral("section order ") + change.value.join(QStringLiteral(", "));
        },
        patch.change);
}

} // namespace

// Prefers the workspace's active recipes and falls back to the library when there is no workspace
// or its recipes cannot be worked out. A successful but empty list is returned as it is. If the
// library cannot be loaded either, the result is empty.
std::vector<MeetingRecipe> RecipeEditorDraft::availableRecipes(const std::optional<AdaptiveWorkspace>& workspace)
{
    if (workspace) {
        if (auto active = workspace->activeRecipes())
            return std::move(active).value();
    }
    const auto& library = AdaptiveRecipeLibrary::load();
    if (library)
        return *library;
    return {};
}

// Tells "nothing stored" from "stored as empty": a missing entry gives no value, while an entry
// with empty text gives an empty string.
std::optional<QString> RecipeEditorDraft::storedSeriesInstructions(const std::optional<AdaptiveWorkspace>& workspace,
    const QString& seriesID)
{
    if (!workspace)
        return std::nullopt;
    const auto it = workspace->instructions.find(seriesPrefix + seriesID);
    if (it == workspace->instructions.end())
        return std::nullopt;
    return it->second;
}

// Looks up the recipe named by selected and refreshes the editor from it. The instruction texts
// are reloaded from the workspace whether or not the recipe is found, so unsaved typing in those
// two fields is replaced.
void RecipeEditorDraft::loadSelectedRecipe(const std::vector<MeetingRecipe>& available,
    const std::optional<AdaptiveWorkspace>& workspace, const std::optional<Event>& meeting)
{
    const auto found = std::find_if(available.begin(), available.end(),
        [&](const MeetingRecipe& candidate) { return candidate.id == selected; });
    if (found == available.end()) {
        // The typed fields stay so that switching back and forth loses nothing visible.
        recipe.reset();
    } else {
        take(*found);
        // Set here because take leaves the learning mode alone; resetting, importing or restoring
        // a recipe therefore keeps the user's current choice.
        learning = found->learningMode;
    }
    globalInstructions = workspace ? workspace->workspaceInstructions : QString();
    // Cleared first so that text from a previously shown series does not linger when there is no
    // meeting or the meeting has no series.
    seriesInstructions.clear();
    if (meeting && meeting->seriesID)
        seriesInstructions = storedSeriesInstructions(workspace, *meeting->seriesID).value_or(QString());
}

// Turns the held recipe into a draft with a fresh id. Only the name field is refreshed: the typed
// intent, instructions and length stay and go into the next editedRecipe. The selection in the
// list does not move to the draft.
void RecipeEditorDraft::newCustomRecipe()
{
    if (!recipe)
        return;
    auto copy = *recipe;
    copy.id = uuidText(QUuid::createUuid());
    auto fork = copy.fork(QStringLiteral("New custom recipe"), QStringLiteral("user"));
    fork.name = QStringLiteral("Custom meeting");
    recipe = std::move(fork);
    name = recipe->name;
}

// Finds the library recipe through parentBuiltInID, not through the held recipe's own id, which
// may be a custom one. Without a recipe, a readable library or a match, it returns with fields and
// message unchanged. On success only the editor changes; the workspace does so when the result is
// saved.
void RecipeEditorDraft::resetToDefault()
{
    if (!recipe)
        return;
    const auto& library = AdaptiveRecipeLibrary::load();
    if (!library)
        return;
    const auto shipped = std::find_if(library->begin(), library->end(),
        [&](const MeetingRecipe& candidate) { return candidate.id == recipe->parentBuiltInID; });
    if (shipped == library->end())
        return;
    take(*shipped);
    editorMessage = resetMessage;
}

// Lays the typed fields over a fork and leaves the held recipe untouched, so it can be called
// repeatedly while the user types. Validation comes last because it has to see the typed values.
Result<MeetingRecipe, AdaptiveError> RecipeEditorDraft::editedRecipe() const
{
    if (!recipe)
        return Failure{AdaptiveError::invalidRecipe};
    auto fork = recipe->fork(QStringLiteral("User edited recipe"), QStringLiteral("user"));
    fork.name = name;
    fork.intent = intent;
    fork.customInstructions = instructions;
    fork.lengthPreset = length;
    fork.learningMode = learning;
    return fork.validated();
}

// Reads the held recipe, not the typed fields. Topics "Risks" and "Budget" give "Focus: Risks ·
// Budget".
std::optional<QString> RecipeEditorDraft::focusLine() const
{
    if (!recipe)
        return std::nullopt;
    return QStringLiteral("Focus: ") + recipe->focusTopics.join(QStringLiteral(" · "));
}

std::optional<AdaptiveWorkspace> RecipeEditorDraft::saved(const std::optional<AdaptiveWorkspace>& workspace,
    const std::optional<Event>& meeting, Instant now)
{
    if (!workspace)
        return std::nullopt;
    auto copy = *workspace;
    const auto edited = editedRecipe();
    // The order matters: saveRecipe changes the copy and dereferences the edited recipe, so it
    // runs only after that recipe and both instruction texts have passed. Any failure discards the
    // copy, and the caller's workspace stays as it was.
    const bool valid = edited && PromptCompiler::validatePlaceholders(globalInstructions)
        && PromptCompiler::validatePlaceholders(seriesInstructions) && copy.saveRecipe(*edited, now);
    if (!valid) {
        editorMessage = invalidMessage;
        return std::nullopt;
    }
    copy.workspaceInstructions = globalInstructions;
    // Without a meeting there is no scope to attach to, so only the recipe and the workspace-wide
    // instructions are saved.
    if (meeting) {
        const auto scope = AdaptiveScope::make(copy.id, copy.calendarBinding, *meeting);
        // An emptied field is written as empty text; the entry is not removed.
        if (meeting->seriesID)
            copy.instructions[seriesPrefix + *meeting->seriesID] = seriesInstructions;
        const auto key = scope.instructionScope();
        // Starts from the stored preferences of this scope, if there are any, so that settings not
        // written below survive the save.
        auto preferences = copy.preferences.count(key) ? copy.preferences.at(key) : PrepPreferences{};
        preferences.scopeID = key;
        preferences.learningMode = learning;
        preferences.lengthPreset = length;
        // The toggles are written whatever the learning mode: they are only hidden.
        preferences.allowedAutomatic.clear();
        if (allowLength)
            preferences.allowedAutomatic.insert(PreferenceField::lengthPreset);
        if (allowQuestions)
            preferences.allowedAutomatic.insert(PreferenceField::questionCount);
        copy.preferences[key] = std::move(preferences);
    }
    return copy;
}

// Stands in for a meeting when the preview has none. The attendee and attachment lists are present
// but empty, which is different from leaving them absent.
Event RecipeEditorDraft::sampleMeeting(Instant now)
{
    Event event;
    event.id = QStringLiteral("synthetic-editor-preview");
    event.calendarID = QStringLiteral("demo");
    event.title = QStringLiteral("Sample meeting");
    event.start = now;
    event.end = now + 1800;
    event.attendance = Attendance::unknown;
    event.category = Category::meeting;
    event.availability = Availability::busy;
    event.color = QStringLiteral("7B9FC2");
    event.attendees = QList<Attendee>{};
    event.attachments = std::vector<EventAttachment>{};
    return event;
}

// Renders the draft without saving it: the recipe goes into a copy of the workspace that is
// dropped on return. After a failure only the message changes, and an earlier preview stays in
// place.
void RecipeEditorDraft::runPreview(const std::optional<AdaptiveWorkspace>& workspace,
    const std::optional<Event>& meeting, Instant now, const QTimeZone& timeZone)
{
    if (!workspace)
        return;
    auto copy = *workspace;
    const auto edited = editedRecipe();
    if (!edited || !copy.saveRecipe(*edited, now)) {
        editorMessage = previewFailedMessage;
        return;
    }
    const Event event = meeting ? *meeting : sampleMeeting(now);
    const auto scope = AdaptiveScope::make(copy.id, copy.calendarBinding, event);
    // The compiler must pick the draft for this meeting, whatever rules say.
    copy.assignments = {RecipeAssignment{.scopeID = QStringLiteral("occurrence:") + event.id, .recipeID = edited->id}};
    // The preview is compiled with an empty context packet and no profile, so saved context items
    // do not appear in it.
    const LocalContextPacket context{.items = {}, .omitted = 0, .evidenceCutoff = now};
    const auto plan = PromptCompiler::compile(event, scope, copy, context, std::nullopt, now, timeZone, std::nullopt,
        Participation::unknown);
    if (!plan) {
        editorMessage = previewFailedMessage;
        return;
    }
    const auto artifact = LocalDraftRenderer::render(*plan, 7);
    // The rendered checklist comes first, then an empty line, then the full prompt it was compiled
    // with.
    preview = artifact.markdown() + QStringLiteral("\n\n") + plan->effectivePrompt;
    editorMessage = previewMessage;
}

// The table is built once, and the returned reference stays valid until the program ends. Each
// field may appear only once, because operationForField takes the first entry that matches a
// field.
const std::vector<RecipeEditorDraft::MatchOption>& RecipeEditorDraft::matchOptions()
{
    static const std::vector<MatchOption> options{
        {QStringLiteral("Title contains phrase"), QStringLiteral("title"), QStringLiteral("contains_phrase")},
        {QStringLiteral("Calendar identity equals"), QStringLiteral("calendar"), QStringLiteral("equals")},
        {QStringLiteral("Purpose equals"), QStringLiteral("purpose"), QStringLiteral("equals")},
        {QStringLiteral("Recurring series equals"), QStringLiteral("series"), QStringLiteral("equals")},
        {QStringLiteral("Confirmed participant includes"), QStringLiteral("participant"), QStringLiteral("includes")},
        {QStringLiteral("Confirmed relationship includes"), QStringLiteral("relationship"), QStringLiteral("includes")},
    };
    return options;
}

QString RecipeEditorDraft::roleLabel(PrepRelationship role)
{
    return rawText(role).replace(u'_', u' ');
}

// Returns the extended workspace together with the submitted text. The input is not cleared here,
// because only ruleSaved learns whether the caller managed to store the result.
std::optional<RecipeEditorDraft::Submission> RecipeEditorDraft::addRule(
    const std::optional<AdaptiveWorkspace>& workspace)
{
    // An empty value is what the disabled button stands for.
    if (!workspace || ruleText.isEmpty())
        return std::nullopt;
    RecipeCondition condition{.field = ruleField, .operation = operationForField(ruleField), .values = {ruleText}};
    // The rule names the recipe chosen in the list, not an unsaved draft's id.
    const auto rule = MeetingRule::make(QStringLiteral("Use ") + name, rulePriority, {std::move(condition)}, selected);
    // The limit is tested before the rule is added, so a workspace already holding maximumRules
    // rules is refused and one with a single free place is accepted.
    if (!rule.validate() || workspace->rules.size() >= maximumRules) {
        editorMessage = ruleRefusedMessage;
        return std::nullopt;
    }
    auto copy = *workspace;
    copy.rules.push_back(rule);
    return Submission{.workspace = std::move(copy), .submitted = ruleText};
}

void RecipeEditorDraft::ruleSaved(bool saved, const QString& submitted)
{
    // Text typed while the save was in flight is kept.
    if (saved && ruleText == submitted)
        ruleText.clear();
}

// An id that matches no rule still returns a copy, equal in its rules to the original; an absent
// result means only that there was no workspace.
std::optional<AdaptiveWorkspace> RecipeEditorDraft::withoutRule(const std::optional<AdaptiveWorkspace>& workspace,
    const QUuid& id)
{
    if (!workspace)
        return std::nullopt;
    auto copy = *workspace;
    std::erase_if(copy.rules, [&](const MeetingRule& rule) { return rule.id == id; });
    return copy;
}

// Appends an entry without looking for an earlier one for the same person. As with addRule, the
// typed person stays until relationshipSaved confirms the save.
std::optional<RecipeEditorDraft::Submission> RecipeEditorDraft::confirmRelationship(
    const std::optional<AdaptiveWorkspace>& workspace, Instant now)
{
    if (!workspace || person.isEmpty())
        return std::nullopt;
    auto copy = *workspace;
    copy.relationships.push_back(ConfirmedRelationship::make(copy.id, person, relationship, now, std::nullopt));
    return Submission{.workspace = std::move(copy), .submitted = person};
}

void RecipeEditorDraft::relationshipSaved(bool saved, const QString& submitted)
{
    // If the field went from one person to another while the save was running, the comparison
    // fails and the new text is kept.
    if (saved && person == submitted)
        person.clear();
}

std::optional<AdaptiveWorkspace> RecipeEditorDraft::withoutRelationship(
    const std::optional<AdaptiveWorkspace>& workspace, const QUuid& id)
{
    if (!workspace)
        return std::nullopt;
    auto copy = *workspace;
    // Matches the entry's own id, not the person, so other entries for the same person stay.
    std::erase_if(copy.relationships, [&](const ConfirmedRelationship& entry) { return entry.id == id; });
    return copy;
}

// A rule named "Use Weekly" with priority 5 reads "Use Weekly · priority 5".
QString RecipeEditorDraft::ruleRow(const MeetingRule& rule)
{
    return rule.name + QStringLiteral(" · priority ") + QString::number(rule.priority);
}

QString RecipeEditorDraft::relationshipRow(const ConfirmedRelationship& relationship)
{
    return relationship.personID + QStringLiteral(" · ") + rawText(relationship.role);
}

// Revisions of one recipe share its id, so filtering on the id collects its history. An unknown id
// or an absent workspace gives an empty list.
std::vector<MeetingRecipe> RecipeEditorDraft::revisions(const std::optional<AdaptiveWorkspace>& workspace,
    const QString& recipeID)
{
    std::vector<MeetingRecipe> found;
    if (!workspace)
        return found;
    // The workspace keeps its revisions in the order saved.
    std::copy_if(workspace->recipes.begin(), workspace->recipes.end(), std::back_inserter(found),
        [&](const MeetingRecipe& revision) { return revision.id == recipeID; });
    return found;
}

QString RecipeEditorDraft::revisionCaption(const MeetingRecipe& revision)
{
    return revision.author + QStringLiteral(" · ") + revision.reason;
}

std::optional<AdaptiveWorkspace> RecipeEditorDraft::restoreRevision(const std::optional<AdaptiveWorkspace>& workspace,
    const MeetingRecipe& revision, Instant now)
{
    if (!workspace)
        return std::nullopt;
    auto copy = *workspace;
    // Rolls back the recipe chosen in the list, so the revision passed in should be one of that
    // recipe's. The editor takes over the revision's fields only after this succeeds; a refusal
    // leaves the typed text alone.
    if (!copy.rollback(selected, revision.revisionID, now)) {
        editorMessage = revisionUnavailableMessage;
        return std::nullopt;
    }
    take(revision);
    return copy;
}

std::optional<AdaptiveWorkspace> RecipeEditorDraft::reviewedFeedback(const std::optional<AdaptiveWorkspace>& workspace,
    Instant now)
{
    if (!workspace)
        return std::nullopt;
    auto copy = *workspace;
    copy.evaluate(now);
    return copy;
}

std::vector<ImprovementProposal> RecipeEditorDraft::pendingProposals(const std::optional<AdaptiveWorkspace>& workspace)
{
    std::vector<ImprovementProposal> pending;
    if (!workspace)
        return pending;
    // The state is compared as exact text, so a proposal in any other state is left out.
    std::copy_if(workspace->proposals.begin(), workspace->proposals.end(), std::back_inserter(pending),
        [](const ImprovementProposal& proposal) { return proposal.state == QLatin1String("pending"); });
    return pending;
}

// A scope "series:abc" with one question count patch of 5 reads "Scope: This recurring series ·
// question count 5". A scope without the series prefix is shown as the occurrence.
QString RecipeEditorDraft::proposalCaption(const ImprovementProposal& proposal)
{
    QStringList patches;
    for (const auto& patch : proposal.patches)
        patches.append(patchListing(patch));
    const QString scope = proposal.scopeID.startsWith(seriesPrefix) ? QStringLiteral("This recurring series")
                                                                     : QStringLiteral("This occurrence");
    return QStringLiteral("Scope: ") + scope + QStringLiteral(" · ") + patches.join(QStringLiteral(", "));
}

// Returns a copy of the held recipe as the base to hand back to finishDrafting. Until that call a
// second start is refused, so the caller must finish on every outcome, including a failed draft,
// or drafting stays blocked.
std::optional<MeetingRecipe> RecipeEditorDraft::startDrafting()
{
    if (!recipe || drafting)
        return std::nullopt;
    drafting = true;
    return *recipe;
}

// Without an on-device result, the goal line is added to the base's text: "Be brief" with the
// intent "Plan launch" becomes "Be brief", a line break and "Preparation goal: Plan launch".
// Because the held recipe is not altered, drafting again from it does not pile up goal lines.
void RecipeEditorDraft::finishDrafting(const MeetingRecipe& base, const std::optional<MeetingRecipe>& onDevice)
{
    if (onDevice) {
        instructions = onDevice->customInstructions;
        intent = onDevice->intent;
        editorMessage = onDeviceDraftMessage;
    } else {
        // Starts from the base's saved text: what was typed in the editor is replaced.
        instructions = base.customInstructions + QStringLiteral("\nPreparation goal: ") + intent;
        editorMessage = deterministicDraftMessage;
    }
    drafting = false;
}

// Replaces the held recipe and the typed fields, but neither the selection nor a workspace; the
// import is stored only through a later save.
void RecipeEditorDraft::adoptImported(const MeetingRecipe& imported)
{
    take(imported);
    editorMessage = importedMessage;
}

// The one place where a recipe is copied into the typed fields. A new editable field has to be
// added both here and in editedRecipe, or it is not loaded or not saved. The learning mode, the
// selection and the two shared instruction texts are deliberately outside it.
void RecipeEditorDraft::take(const MeetingRecipe& source)
{
    recipe = source;
    name = source.name;
    intent = source.intent;
    instructions = source.customInstructions;
    length = source.lengthPreset;
}

} // namespace tarnwick
