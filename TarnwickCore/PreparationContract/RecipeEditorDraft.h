#pragma once

#include "AdaptivePrep/AdaptiveError.h"
#include "AdaptivePrep/AdaptiveWorkspace.h"
#include "AdaptivePrep/MeetingRecipe.h"
#include "AdaptivePrep/PrepVocabulary.h"
#include "DomainModel/Event.h"
#include "Support/Instant.h"
#include "Support/Result.h"

#include <QString>
#include <QTimeZone>
#include <QUuid>

#include <optional>
#include <vector>

namespace tarnwick {

// The meeting recipe editor's inputs and what its actions do with them,
// apart from any widget. A plain value: nothing here is stored; the actions
// that write hand back an edited copy of the workspace for the caller to
// save, and set `editorMessage` where the editor says something.
//
// `workspace` is the published adaptive workspace (none: not loaded) and
// `meeting` the meeting the prep panel is open for (none: no meeting).
struct RecipeEditorDraft {
    // ---- The editor's texts ------------------------------------------------------------------------
    inline static const QString resetMessage = QStringLiteral("Reset draft. Save to create a new revision; history stays.");
    inline static const QString invalidMessage =
        QStringLiteral("Instructions are invalid or exceed limits. Check supported variables and required sections.");
    inline static const QString saveFailedMessage =
        QStringLiteral("Instructions could not be saved. Your draft is still here; retry before updating or quitting.");
    inline static const QString previewMessage = QStringLiteral("Local preview only · no assistant or MCP calls.");
    inline static const QString previewFailedMessage =
        QStringLiteral("Preview failed. Check instructions and recipe validation.");
    inline static const QString ruleRefusedMessage = QStringLiteral("Choose a supported condition and value.");
    inline static const QString revisionUnavailableMessage = QStringLiteral("Revision unavailable.");
    inline static const QString onDeviceDraftMessage = QStringLiteral("On-device draft for review; Save to activate.");
    inline static const QString deterministicDraftMessage =
        QStringLiteral("Deterministic draft, not AI-generated. Review before saving.");
    inline static const QString importedMessage = QStringLiteral("Imported inactive draft. Save only after reviewing.");
    inline static const QString importFailedMessage = QStringLiteral("Invalid or oversized recipe file.");
    inline static const QString exportFailedMessage = QStringLiteral("Recipe export failed.");
    inline static const QString noProposalCaption = QStringLiteral(
        "No pending proposal. Periodic review needs feedback on three distinct runs, including two matching "
        "requests, and a 72-hour pause after a change.");
    inline static const QString variablesCaption = QStringLiteral(
        "Supported variables: {{meeting.title}}, {{meeting.start_local}}, {{meeting.duration_minutes}}, "
        "{{meeting.type}}, {{relationship.label}}, {{previous_meeting.date}}, {{followups.summary}}, {{user_focus}}.");
    // The most rules one workspace keeps.
    static constexpr std::size_t maximumRules = 100;

    // ---- The inputs -----------------------------------------------------------------------------------
    QString selected = QStringLiteral("general"); // the recipe chosen in the list
    std::optional<MeetingRecipe> recipe;          // the draft's base
    QString name;
    QString intent;
    QString instructions;
    PrepLength length = PrepLength::standard;
    PrepLearning learning = PrepLearning::off;
    bool allowLength = false;
    bool allowQuestions = false;
    QString ruleText;
    QString ruleField = QStringLiteral("title");
    int rulePriority = 10;
    QString person;
    PrepRelationship relationship = PrepRelationship::unknown;
    QString preview;
    QString editorMessage;
    bool drafting = false;
    QString globalInstructions;
    QString seriesInstructions;

    bool operator==(const RecipeEditorDraft&) const = default;

    // ---- The recipe list and the draft ------------------------------------------------------------

    // The workspace's active recipes; without a workspace, or when that
    // fails, the built-in ones; when those fail too, none.
    static std::vector<MeetingRecipe> availableRecipes(const std::optional<AdaptiveWorkspace>& workspace);
    // The workspace's instructions for the series `seriesID`, if stored.
    static std::optional<QString> storedSeriesInstructions(const std::optional<AdaptiveWorkspace>& workspace,
        const QString& seriesID);
    // Loads the recipe `selected` names from `available` and the workspace
    // and series instructions; a name that matches none keeps the fields.
    void loadSelectedRecipe(const std::vector<MeetingRecipe>& available,
        const std::optional<AdaptiveWorkspace>& workspace, const std::optional<Event>& meeting);
    // "New recipe…": a fork of the base named "Custom meeting" under a new id.
    void newCustomRecipe();
    // "Reset to default": the base's built-in recipe as shipped.
    void resetToDefault();
    // The draft as a new validated revision of its base.
    Result<MeetingRecipe, AdaptiveError> editedRecipe() const;
    // "Focus: " and the base's focus topics; none without a base.
    std::optional<QString> focusLine() const;

    // ---- Save and the local preview -----------------------------------------------------------------

    // The workspace to save for "Save": the new revision, the workspace
    // instructions and, with a meeting, its series instructions and scope
    // preferences. None (with the message set) when the draft is invalid or
    // there is no workspace.
    std::optional<AdaptiveWorkspace> saved(const std::optional<AdaptiveWorkspace>& workspace,
        const std::optional<Event>& meeting, Instant now);
    // The sample meeting a preview compiles when no meeting is open.
    static Event sampleMeeting(Instant now);
    // Compiles the draft for the meeting (or the sample) into `preview`;
    // stores nothing.
    void runPreview(const std::optional<AdaptiveWorkspace>& workspace, const std::optional<Event>& meeting,
        Instant now, const QTimeZone& timeZone);

    // ---- Rules and relationships ----------------------------------------------------------------------

    struct MatchOption {
        QString label;
        QString field;
        QString operation;
    };
    // The six conditions the editor offers, in order.
    static const std::vector<MatchOption>& matchOptions();
    // The picker label of a role: its raw value with spaces for "_".
    static QString roleLabel(PrepRelationship role);

    // An edited workspace and the input text it was made from, which its
    // save clears only while the input still holds it.
    struct Submission {
        AdaptiveWorkspace workspace;
        QString submitted;
    };
    // "Add rule for this recipe": none (with the message set when the rule
    // is refused) when nothing is to be saved.
    std::optional<Submission> addRule(const std::optional<AdaptiveWorkspace>& workspace);
    void ruleSaved(bool saved, const QString& submitted);
    static std::optional<AdaptiveWorkspace> withoutRule(const std::optional<AdaptiveWorkspace>& workspace,
        const QUuid& id);
    // "Confirm this relationship": none while `person` is empty.
    std::optional<Submission> confirmRelationship(const std::optional<AdaptiveWorkspace>& workspace, Instant now);
    void relationshipSaved(bool saved, const QString& submitted);
    static std::optional<AdaptiveWorkspace> withoutRelationship(const std::optional<AdaptiveWorkspace>& workspace,
        const QUuid& id);
    // "Use " and the draft's name · priority N.
    static QString ruleRow(const MeetingRule& rule);
    static QString relationshipRow(const ConfirmedRelationship& relationship);

    // ---- Revisions, proposals and drafts from the purpose ----------------------------------------

    // The saved revisions of the selected recipe, oldest first.
    static std::vector<MeetingRecipe> revisions(const std::optional<AdaptiveWorkspace>& workspace,
        const QString& recipeID);
    static QString revisionCaption(const MeetingRecipe& revision);
    // "Restore": the workspace with `revision` active again (none, with the
    // message set, when it is not saved), and the revision in the draft.
    std::optional<AdaptiveWorkspace> restoreRevision(const std::optional<AdaptiveWorkspace>& workspace,
        const MeetingRecipe& revision, Instant now);
    // "Review eligible feedback now": the workspace after its learning review.
    static std::optional<AdaptiveWorkspace> reviewedFeedback(const std::optional<AdaptiveWorkspace>& workspace,
        Instant now);
    static std::vector<ImprovementProposal> pendingProposals(const std::optional<AdaptiveWorkspace>& workspace);
    // "Scope: This recurring series · length short, …".
    static QString proposalCaption(const ImprovementProposal& proposal);

    // "Build instructions from purpose…": the base it starts from, and
    // `drafting` set; none while there is no base or a build runs.
    std::optional<MeetingRecipe> startDrafting();
    // The build's end: the on-device recipe when there is one, else the
    // deterministic draft from `base`.
    void finishDrafting(const MeetingRecipe& base, const std::optional<MeetingRecipe>& onDevice);

    // ---- Recipe files ----------------------------------------------------------------------------------

    // An imported recipe becomes the draft's base, not yet saved.
    void adoptImported(const MeetingRecipe& imported);

private:
    // The recipe becomes the draft's base, and its texts and length the fields'.
    void take(const MeetingRecipe& source);
};

} // namespace tarnwick
