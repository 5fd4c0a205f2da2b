/*
 * Holds the operations on one workspace's recipes, preferences and feedback. Recipe revisions are
 * kept once saved; saving and rolling back append to an activation log, and the list of active
 * recipes comes from replaying that log over the built-in library. Feedback is stored as it
 * arrives and may pause a scope's preferences, while the periodic review discards old entries,
 * collects proposals from FeedbackEvaluator and applies those the scope's learning mode allows.
 * The codecs at the end define the stored JSON form.
 */
#include "AdaptivePrep/AdaptiveWorkspace.h"

#include "AdaptivePrep/FeedbackEvaluator.h"

#include "Support/Text.h"

#include <algorithm>

namespace tarnwick {

AdaptiveWorkspace AdaptiveWorkspace::fallback(const QUuid& id, const QString& binding)
{
    // Only the id and the binding differ from a default workspace; the random id drawn by the
    // member initialiser is replaced by the given one.
    AdaptiveWorkspace workspace(binding);
    workspace.id = id;
    return workspace;
}

Result<std::vector<MeetingRecipe>, RecipeLibraryError> AdaptiveWorkspace::activeRecipes() const
{
    // A library that fails to load is reported as an error, not treated as empty, so the caller
    // never gets the saved revisions alone as if they were the full list.
    const auto& library = AdaptiveRecipeLibrary::load();
    if (!library)
        return Failure{library.error()};
    return activeRecipes(*library);
}

std::vector<MeetingRecipe> AdaptiveWorkspace::activeRecipes(std::vector<MeetingRecipe> working) const
{
    // The newest activation of an id decides which revision is in force.
    for (const auto& activation : activations) {
        // The lookup uses the revision id alone, which works because saveRecipe() refuses a
        // revision id that is already stored under any recipe.
        const auto saved = std::find_if(recipes.begin(), recipes.end(),
                                        [&](const MeetingRecipe& r) { return r.revisionID == activation.active; });
        // An activation whose revision is not stored changes nothing, so whatever was in force
        // before it stays.
        if (saved == recipes.end())
            continue;
        // Removing the entry with the same id before appending keeps one revision per activated
        // recipe. A log of revisions A, B, A for one recipe therefore ends with A. A saved recipe
        // whose id matches no built-in is simply added.
        std::erase_if(working, [&](const MeetingRecipe& r) { return r.id == saved->id; });
        working.push_back(*saved);
    }
    // Stability settles equal names: built-ins that were not replaced come first in library order,
    // then saved revisions in the order of their latest effective activation.
    std::stable_sort(working.begin(), working.end(),
                     [](const MeetingRecipe& a, const MeetingRecipe& b) { return Text::codePointLess(a.name, b.name); });
    return working;
}

std::optional<QUuid> AdaptiveWorkspace::activeRevision(const QString& recipeID) const
{
    // The log is oldest first, so the first match from the back is the latest activation. No match
    // means this recipe was never activated here.
    for (auto it = activations.rbegin(); it != activations.rend(); ++it) {
        if (it->recipeID == recipeID)
            return it->active;
    }
    return std::nullopt;
}

Result<void, AdaptiveError> AdaptiveWorkspace::saveRecipe(const MeetingRecipe& recipe, Instant date)
{
    // 1-2. A valid recipe with a revision not saved before.
    auto validated = recipe.validated();
    if (!validated)
        return Failure{validated.error()};
    // From here on the copy returned by validated() is used, not the argument. Its revision id is
    // checked against the revisions of all recipes, not just this one.
    const bool known = std::any_of(recipes.begin(), recipes.end(),
                                   [&](const MeetingRecipe& r) { return r.revisionID == validated->revisionID; });
    if (known)
        return Failure{AdaptiveError::conflict};

    // 3-5. Store it and activate it at once.
    const auto previous = activeRevision(validated->id);
    // The previous revision was read before this activation is appended; read afterwards, it would
    // name the new revision itself. Both appends follow the last check, so a refused recipe leaves
    // the workspace unchanged.
    recipes.push_back(*validated);
    activations.push_back(RecipeActivation{.revisionID = QUuid::createUuid(),
                                           .recipeID = validated->id,
                                           .previous = previous,
                                           .active = validated->revisionID,
                                           .date = date,
                                           .reason = validated->reason});
    return Success{};
}

Result<void, AdaptiveError> AdaptiveWorkspace::rollback(const QString& recipeID, const QUuid& revision, Instant date)
{
    // Both ids must match, otherwise a revision of one recipe could be logged as active under the
    // id of another.
    const bool saved = std::any_of(recipes.begin(), recipes.end(), [&](const MeetingRecipe& r) {
        return r.id == recipeID && r.revisionID == revision;
    });
    if (!saved)
        return Failure{AdaptiveError::stale};
    // The new entry is fully built before it is appended, so activeRevision() still sees the old
    // log: with A then B logged, going back to A records B as previous. Choosing the revision
    // already active is accepted and logs it as both previous and active.
    activations.push_back(RecipeActivation{.revisionID = QUuid::createUuid(),
                                           .recipeID = recipeID,
                                           .previous = activeRevision(recipeID),
                                           .active = revision,
                                           .date = date,
                                           .reason = QStringLiteral("User rollback")});
    return Success{};
}

void AdaptiveWorkspace::recordFeedback(const PrepFeedback& entry)
{
    // Stored before the checks below, so feedback for a scope without preferences is kept as well.
    feedback.push_back(entry);
    // Negative signals count only against an accepted change of the scope.
    const auto it = preferences.find(entry.scopeID);
    if (it == preferences.end() || !it->second.acceptedAt || !countsAsNegative(entry.signal))
        return;
    // The first negative signal brings the count to 1 and changes nothing else; the second brings
    // it to 2 and pauses the preferences.
    it->second.negativeAfterChange += 1;
    if (it->second.negativeAfterChange >= 2)
        it->second.paused = true;
}

void AdaptiveWorkspace::evaluate(Instant date)
{
    // 1-2. At most one review a day.
    if (lastLearningReview
        && date.secondsSinceReferenceDate - lastLearningReview->secondsSinceReferenceDate
               < FeedbackEvaluator::reviewIntervalSeconds)
        return;
    // Stamped before the work, so a review that proposes nothing still starts a new interval. A
    // workspace never reviewed gets here at once.
    lastLearningReview = date;

    // 3. Feedback older than the retention is forgotten.
    const double oldest = date.secondsSinceReferenceDate - double(retentionDays) * 86400.0;
    // With 7 days the cutoff lies 604800 seconds before the date, and an entry exactly that old
    // stays. This runs before the proposals so that forgotten feedback cannot support one.
    std::erase_if(feedback, [&](const PrepFeedback& f) { return f.date.secondsSinceReferenceDate < oldest; });

    // 4. Each scope, in key order: propose, and tune at once where allowed.
    std::vector<QString> keys;
    // The map iterates in QString's own order, which compares UTF-16 units; the keys are copied
    // out to be sorted by code point instead.
    for (const auto& [key, _] : preferences)
        keys.push_back(key);
    std::sort(keys.begin(), keys.end(), Text::codePointLess);
    for (const auto& key : keys) {
        // The proposals passed in include those added for earlier scopes in this same run.
        auto proposal = FeedbackEvaluator::propose(key, preferences.at(key), feedback, proposals, date);
        if (!proposal)
            continue;
        // Appended before any activation is tried, so the proposal stays on record whether or not
        // it can be applied.
        proposals.push_back(*proposal);
        const auto& current = preferences.at(key);
        if (current.learningMode != PrepLearning::autoTuneApprovedPreferences)
            continue;
        auto activated = FeedbackEvaluator::activate(*proposal, current, feedback, true, date);
        if (!activated)
            continue; // left pending for the user
        // The order matters: `current` refers to the map entry that the next line overwrites, so
        // the superseded preferences must be copied to the history first.
        preferenceHistory.push_back(current);
        preferences[key] = std::move(*activated);
        // Nothing has been appended since this scope's proposal, so the last element is still the
        // one just applied.
        proposals.back().state = QStringLiteral("applied");
    }
}

namespace json {

Value Codec<RecipeActivation>::encode(const RecipeActivation& a)
{
    return ObjectWriter()
        .field("revisionID", a.revisionID)
        .field("recipeID", a.recipeID)
        .optional("previous", a.previous)
        .field("active", a.active)
        .field("date", a.date)
        .field("reason", a.reason)
        .take();
}

RecipeActivation Codec<RecipeActivation>::decode(const Node& n)
{
    return RecipeActivation{
        .revisionID = n.required<QUuid>("revisionID"),
        .recipeID = n.required<QString>("recipeID"),
        .previous = n.optional<QUuid>("previous"),
        .active = n.required<QUuid>("active"),
        .date = n.required<Instant>("date"),
        .reason = n.required<QString>("reason"),
    };
}

Value Codec<ImprovementProposal>::encode(const ImprovementProposal& p)
{
    return ObjectWriter()
        .field("id", p.id)
        .field("scopeID", p.scopeID)
        .field("baseRevisionID", p.baseRevisionID)
        .field("candidateRevisionID", p.candidateRevisionID)
        .field("feedbackIDs", p.feedbackIDs)
        .field("patches", p.patches)
        .field("reason", p.reason)
        .field("createdAt", p.createdAt)
        .field("state", p.state)
        .take();
}

ImprovementProposal Codec<ImprovementProposal>::decode(const Node& n)
{
    // Both the proposal id and the candidate id default to random values, so they have to be read
    // back for a stored proposal to keep its identity.
    return ImprovementProposal{
        .id = n.required<QUuid>("id"),
        .scopeID = n.required<QString>("scopeID"),
        .baseRevisionID = n.required<QUuid>("baseRevisionID"),
        .candidateRevisionID = n.required<QUuid>("candidateRevisionID"),
        .feedbackIDs = n.required<std::vector<QUuid>>("feedbackIDs"),
        .patches = n.required<std::vector<PreferencePatch>>("patches"),
        .reason = n.required<QString>("reason"),
        .createdAt = n.required<Instant>("createdAt"),
        .state = n.required<QString>("state"),
    };
}

Value Codec<AdaptiveWorkspace>::encode(const AdaptiveWorkspace& w)
{
    // These key names are the stored form and must match those read in decode() below; a new
    // member needs a line in both.
    return ObjectWriter()
        .field("legacyMigrationComplete", w.legacyMigrationComplete)
        .field("id", w.id)
        .field("calendarBinding", w.calendarBinding)
        .field("retentionDays", w.retentionDays)
        .field("workspaceInstructions", w.workspaceInstructions)
        .field("instructions", w.instructions)
        .field("recipes", w.recipes)
        .field("activations", w.activations)
        .field("assignments", w.assignments)
        .field("rules", w.rules)
        .field("relationships", w.relationships)
        .field("preferences", w.preferences)
        .field("preferenceHistory", w.preferenceHistory)
        .field("feedback", w.feedback)
        .field("proposals", w.proposals)
        .optional("syncPolicy", w.syncPolicy)
        .field("onDeviceEnabled", w.onDeviceEnabled)
        .field("syncEnabled", w.syncEnabled)
        .field("syncHistory", w.syncHistory)
        .optional("lastLearningReview", w.lastLearningReview)
        .take();
}

AdaptiveWorkspace Codec<AdaptiveWorkspace>::decode(const Node& n)
{
    // The constructor draws a random id, which the stored one replaces below.
    AdaptiveWorkspace w;
    w.legacyMigrationComplete = n.required<bool>("legacyMigrationComplete");
    w.id = n.required<QUuid>("id");
    w.calendarBinding = n.required<QString>("calendarBinding");
    w.retentionDays = n.required<int>("retentionDays");
    w.workspaceInstructions = n.required<QString>("workspaceInstructions");
    w.instructions = n.required<std::map<QString, QString>>("instructions");
    w.recipes = n.required<std::vector<MeetingRecipe>>("recipes");
    w.activations = n.required<std::vector<RecipeActivation>>("activations");
    w.assignments = n.required<std::vector<RecipeAssignment>>("assignments");
    w.rules = n.required<std::vector<MeetingRule>>("rules");
    w.relationships = n.required<std::vector<ConfirmedRelationship>>("relationships");
    w.preferences = n.required<std::map<QString, PrepPreferences>>("preferences");
    w.preferenceHistory = n.required<std::vector<PrepPreferences>>("preferenceHistory");
    w.feedback = n.required<std::vector<PrepFeedback>>("feedback");
    w.proposals = n.required<std::vector<ImprovementProposal>>("proposals");
    w.syncPolicy = n.optional<PrepSyncPolicy>("syncPolicy");
    w.onDeviceEnabled = n.required<bool>("onDeviceEnabled");
    w.syncEnabled = n.required<bool>("syncEnabled");
    w.syncHistory = n.required<bool>("syncHistory");
    // When absent, the next evaluate() runs its review without waiting for the interval.
    w.lastLearningReview = n.optional<Instant>("lastLearningReview");
    return w;
}

} // namespace json

} // namespace tarnwick
