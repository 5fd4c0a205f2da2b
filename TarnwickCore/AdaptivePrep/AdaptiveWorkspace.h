#pragma once

#include "AdaptivePrep/AdaptiveScope.h"
#include "AdaptivePrep/MeetingRecipe.h"
#include "AdaptivePrep/MeetingRule.h"
#include "AdaptivePrep/PrepFeedback.h"
#include "AdaptivePrep/PrepPreferences.h"
#include "AdaptivePrep/SyncEnvelope.h"

#include <map>
#include <optional>
#include <vector>

namespace tarnwick {

// One change of the active revision of one recipe.
struct RecipeActivation {
    QUuid revisionID; // identity of this activation
    QString recipeID;
    std::optional<QUuid> previous; // the revision active before, by the log
    QUuid active;
    Instant date;
    QString reason; // the saved revision's reason, or "User rollback"

    bool operator==(const RecipeActivation&) const = default;
};

// A proposed change of one scope's preferences, made from its feedback.
struct ImprovementProposal {
    QUuid id = QUuid::createUuid();
    QString scopeID;
    QUuid baseRevisionID;
    QUuid candidateRevisionID = QUuid::createUuid();
    std::vector<QUuid> feedbackIDs; // in feedback order
    std::vector<PreferencePatch> patches;
    QString reason;
    Instant createdAt;
    QString state = QStringLiteral("pending"); // "pending", "applied" or "dismissed"

    bool operator==(const ImprovementProposal&) const = default;
};

// Everything stored and learned about preparing the meetings of one calendar
// binding. A plain value: every operation changes the caller's copy, and a
// failing one leaves it as it was. Local history items live apart.
struct AdaptiveWorkspace {
    bool legacyMigrationComplete = false;
    QUuid id = QUuid::createUuid();
    QString calendarBinding;
    int retentionDays = 7;
    QString workspaceInstructions;
    std::map<QString, QString> instructions; // "series:…" or "occurrence:…"
    std::vector<MeetingRecipe> recipes;       // every saved revision, in the order saved
    std::vector<RecipeActivation> activations; // oldest first; only grows
    std::vector<RecipeAssignment> assignments;
    std::vector<MeetingRule> rules;
    std::vector<ConfirmedRelationship> relationships;
    std::map<QString, PrepPreferences> preferences; // by instruction scope
    std::vector<PrepPreferences> preferenceHistory;  // superseded revisions, oldest first
    std::vector<PrepFeedback> feedback;
    std::vector<ImprovementProposal> proposals;
    std::optional<PrepSyncPolicy> syncPolicy;
    // Kept for the stored form; this platform has no on-device model.
    bool onDeviceEnabled = false;
    bool syncEnabled = false;
    bool syncHistory = false;
    std::optional<Instant> lastLearningReview;

    bool operator==(const AdaptiveWorkspace&) const = default;

    explicit AdaptiveWorkspace(QString binding = {}) : calendarBinding(std::move(binding)) {}
    static AdaptiveWorkspace fallback(const QUuid& id, const QString& binding);

    // The built-in recipes overlaid with the activated saved revisions, by name.
    Result<std::vector<MeetingRecipe>, RecipeLibraryError> activeRecipes() const;
    // The same over a given built-in library.
    std::vector<MeetingRecipe> activeRecipes(std::vector<MeetingRecipe> builtIns) const;

    // Validates, stores and activates a new revision.
    Result<void, AdaptiveError> saveRecipe(const MeetingRecipe& recipe, Instant date);
    // Reactivates a saved revision; `stale` when there is none.
    Result<void, AdaptiveError> rollback(const QString& recipeID, const QUuid& revision, Instant date);

    void recordFeedback(const PrepFeedback& entry);

    // The daily learning review: forgets feedback beyond the retention, then
    // proposes (and, where allowed, applies) one length change per scope.
    void evaluate(Instant date);

private:
    std::optional<QUuid> activeRevision(const QString& recipeID) const;
};

namespace json {
template <>
struct Codec<RecipeActivation> {
    static Value encode(const RecipeActivation& activation);
    static RecipeActivation decode(const Node& node);
};
template <>
struct Codec<ImprovementProposal> {
    static Value encode(const ImprovementProposal& proposal);
    static ImprovementProposal decode(const Node& node);
};
template <>
struct Codec<AdaptiveWorkspace> {
    static Value encode(const AdaptiveWorkspace& workspace);
    static AdaptiveWorkspace decode(const Node& node);
};
} // namespace json

} // namespace tarnwick
