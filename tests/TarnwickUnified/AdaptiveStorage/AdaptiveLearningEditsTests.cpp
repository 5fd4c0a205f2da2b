/*
 * Drives the learning edits of the adaptive preparation against a fake host and a real store:
 * feedback, recipe assignments, proposals, undo and the opening of the editor. A test puts a state
 * into the store and the host, calls one edit, drains the host's persistence barrier and then
 * reads the stored workspace back. Edits that must be refused are checked through a pending count
 * of zero, without draining. The fixture's workspace, the host's copy and the stored one have to
 * agree before an edit, which publish sees to.
 */
#include "AdaptiveStorage/AdaptiveEdits.h"

#include "AdaptiveEditsFixture.h"

#include "PreparationContract/LocalDraftRenderer.h"

#include <QDeadlineTimer>

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// The scope key of a meeting without a series: "occurrence:" followed by the id that
// adaptiveMeeting gives its event, occ-1.
const QString learnedScope = QStringLiteral("occurrence:occ-1");

// Waits for the editor to open or the message to say why not.
void settleEditor(PrepHostFake& host)
{
    // Ten seconds at most, so an editor that neither opens nor reports makes the expectations
    // after the wait fail instead of hanging the run.
    QDeadlineTimer deadline(10000);
    // A message left over from an earlier step would end the loop at once, so it has to be empty
    // before the editor is opened.
    while (!host.editor && host.message.isEmpty() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
}

struct AdaptiveLearningEditsTest : AdaptiveEditsTest {
    AdaptiveLearningEditsTest()
    {
        CompiledPrepPlan plan = compiledPlan();
        // The plan must name the fixture's workspace, or the preparation rendered from it would
        // belong to another one than the edits work on.
        plan.scope.workspaceID = workspace.id;
        host->artifact = LocalDraftRenderer::render(plan, 30);
    }

    // Saves `changed` as the published and stored workspace.
    void publish(const AdaptiveWorkspace& changed)
    {
        // A failed assertion returns from this helper alone: workspace and the host then keep
        // their old values and the calling test runs on.
        ASSERT_TRUE(runTask(files.store->save(changed, std::nullopt, {})));
        workspace = changed;
        host->workspace = changed;
    }

    // Preferences of the shown scope with a pending proposal to shorten
    // them, made from three runs judged too long.
    ImprovementProposal proposeShorter()
    {
        AdaptiveWorkspace changed = workspace;
        const PrepPreferences preferences{.scopeID = learnedScope, .learningMode = PrepLearning::suggest};
        changed.preferences[learnedScope] = preferences;
        // Ties the proposal to the revision these preferences have now. resolveProposal applies it
        // only on that base.
        ImprovementProposal proposal{.scopeID = learnedScope, .baseRevisionID = preferences.revisionID};
        for (int i = 0; i < 3; ++i) {
            // Fresh random ids give each entry a preparation and a run of its own.
            changed.feedback.push_back(PrepFeedback::make(learnedScope, QUuid::createUuid(), QUuid::createUuid(),
                FeedbackSignal::too_long, planCompiledAt, {}));
            // The proposal names the entries it rests on. Dismissing it later moves exactly these
            // three ids into consumedFeedback.
            proposal.feedbackIDs.push_back(changed.feedback.back().id);
        }
        proposal.patches = {PreferencePatch{.change = PreferencePatch::Length{PrepLength::short_}}};
        changed.proposals = {proposal};
        publish(changed);
        return proposal;
    }
};

} // namespace

// The scope, artifact id and run id of the stored entry come from the preparation on the host; the
// run id is the id of its plan. With no artifact set, the call queues nothing.
TEST_F(AdaptiveLearningEditsTest, FeedbackIsKeptForTheShownPreparationOnly)
{
    const auto shown = host->artifact;
    host->artifact.reset();
    edits.recordFeedback(FeedbackSignal::useful);
    EXPECT_EQ(host->barrier->pendingCount(), 0) << "no preparation shown";

    host->artifact = shown;
    edits.recordFeedback(FeedbackSignal::too_long);
    // The store and the host's copy are compared below, so the queued write has to be finished
    // first.
    drainEdits(*host->barrier);
    const auto feedback = storedWorkspace().feedback;
    ASSERT_EQ(feedback.size(), 1u);
    EXPECT_EQ(feedback.front().scopeID, learnedScope);
    EXPECT_EQ(feedback.front().artifactID, shown->id);
    EXPECT_EQ(feedback.front().runID, shown->plan.id);
    EXPECT_EQ(feedback.front().signal, FeedbackSignal::too_long);
    EXPECT_EQ(host->workspace->feedback, feedback);
    EXPECT_EQ(host->message, AdaptiveEdits::workspaceSavedMessage);
}

// True assigns to the series, false to the single occurrence. First goes to the occurrence, weekly
// to the series, then second to the occurrence again: it replaces first and moves to the end,
// which leaves series with weekly, then occurrence with second.
TEST_F(AdaptiveLearningEditsTest, ARecipeIsAssignedOncePerScopeTheNewestLast)
{
    edits.assignRecipe(QStringLiteral("first"), true);
    EXPECT_EQ(host->barrier->pendingCount(), 0) << "the meeting has no series";

    event.seriesID = QStringLiteral("series-1");
    // The host holds a copy of the event, so a change to event reaches the edits only once it is
    // set again.
    host->panelEvent = event;
    edits.assignRecipe(QStringLiteral("first"), false);
    drainEdits(*host->barrier);
    edits.assignRecipe(QStringLiteral("weekly"), true);
    drainEdits(*host->barrier);
    edits.assignRecipe(QStringLiteral("second"), false);
    drainEdits(*host->barrier);
    EXPECT_EQ(storedWorkspace().assignments,
        (std::vector<RecipeAssignment>{{QStringLiteral("series:series-1"), QStringLiteral("weekly")},
            {QStringLiteral("occurrence:occ-1"), QStringLiteral("second")}}));
}

TEST_F(AdaptiveLearningEditsTest, AProposalIsAppliedOnItsBaseOrDismissedWithItsFeedback)
{
    const ImprovementProposal proposal = proposeShorter();
    const PrepPreferences base = workspace.preferences.at(learnedScope);

    // Another revision came in between: nothing is activated.
    ImprovementProposal outdated = proposal;
    // The id still matches the stored proposal; only the base differs, so the refusal can come
    // from nothing but the revision check.
    outdated.baseRevisionID = QUuid::createUuid();
    edits.resolveProposal(outdated, true);
    EXPECT_EQ(host->message, AdaptiveEdits::proposalOutdatedMessage);
    EXPECT_EQ(host->barrier->pendingCount(), 0);

    edits.resolveProposal(proposal, true);
    drainEdits(*host->barrier);
    AdaptiveWorkspace applied = storedWorkspace();
    EXPECT_EQ(applied.proposals.front().state, "applied");
    EXPECT_EQ(applied.preferences.at(learnedScope).lengthPreset, PrepLength::short_);
    EXPECT_EQ(applied.preferences.at(learnedScope).parentRevisionID, base.revisionID);
    // Applying makes a new revision whose parent is the base, and the base itself moves to the
    // history, where an undo can find it.
    EXPECT_EQ(applied.preferenceHistory, std::vector<PrepPreferences>{base});

    // Dismissing keeps the revision and uses up the feedback.
    publish(workspace);
    // The fixture's workspace was not touched by the edit and still holds the pending proposal, so
    // publishing it again took the applied change back and the same proposal can be resolved a
    // second time.
    edits.resolveProposal(proposal, false);
    drainEdits(*host->barrier);
    const AdaptiveWorkspace dismissed = storedWorkspace();
    EXPECT_EQ(dismissed.proposals.front().state, "dismissed");
    EXPECT_EQ(dismissed.preferences.at(learnedScope).revisionID, base.revisionID);
    EXPECT_EQ(dismissed.preferences.at(learnedScope).consumedFeedback,
        std::set<QUuid>(proposal.feedbackIDs.begin(), proposal.feedbackIDs.end()));

    ImprovementProposal unknown = proposal;
    // The base revision is right this time and only the id is foreign, so even a dismissal queues
    // nothing.
    unknown.id = QUuid::createUuid();
    edits.resolveProposal(unknown, false);
    EXPECT_EQ(host->barrier->pendingCount(), 0) << "not a proposal of the workspace";
}

TEST_F(AdaptiveLearningEditsTest, UndoRestoresThePreviousPreferencesWithLearningOffAndUndoesItself)
{
    edits.undoLastPreferenceChange();
    EXPECT_EQ(host->barrier->pendingCount(), 0) << "nothing to undo";

    AdaptiveWorkspace changed = workspace;
    const PrepPreferences older{.scopeID = learnedScope, .lengthPreset = PrepLength::detailed, .learningMode = PrepLearning::suggest};
    // The newer revision names the older as its parent, and the older is the one history entry:
    // the state that a single accepted change leaves behind.
    const PrepPreferences newer{.scopeID = learnedScope, .parentRevisionID = older.revisionID,
        .lengthPreset = PrepLength::short_, .learningMode = PrepLearning::autoTuneApprovedPreferences};
    changed.preferenceHistory = {older};
    changed.preferences[learnedScope] = newer;
    publish(changed);

    edits.undoLastPreferenceChange();
    drainEdits(*host->barrier);
    const AdaptiveWorkspace once = storedWorkspace();
    const PrepPreferences& restored = once.preferences.at(learnedScope);
    EXPECT_EQ(restored.lengthPreset, PrepLength::detailed);
    EXPECT_EQ(restored.learningMode, PrepLearning::off);
    EXPECT_EQ(restored.parentRevisionID, newer.revisionID);
    // An undo doesn't reinstate the old revision. It makes a new one with the old values, the
    // undone revision as parent and the host's time as acceptance, so the chain of parents only
    // grows.
    EXPECT_NE(restored.revisionID, older.revisionID);
    EXPECT_EQ(restored.acceptedAt, host->date);
    // The undone revision joins the history as its last entry, and that is what the second undo
    // takes its values from: detailed goes back to short_.
    EXPECT_EQ(once.preferenceHistory, (std::vector<PrepPreferences>{older, newer}));

    edits.undoLastPreferenceChange();
    drainEdits(*host->barrier);
    const AdaptiveWorkspace twice = storedWorkspace();
    EXPECT_EQ(twice.preferences.at(learnedScope).lengthPreset, PrepLength::short_) << "the values before the first undo";
    EXPECT_EQ(twice.preferences.at(learnedScope).learningMode, PrepLearning::off);
    // The older, the newer and the revision the first undo made.
    EXPECT_EQ(twice.preferenceHistory.size(), 3u);
}

TEST_F(AdaptiveLearningEditsTest, TheEditorOpensOnTheMeetingsWorkspace)
{
    // With nothing published the editor has to get the workspace from the store through the
    // meeting, and it must be the same one by id.
    host->workspace.reset();
    edits.openEditor();
    settleEditor(*host);
    EXPECT_TRUE(host->editor);
    ASSERT_TRUE(host->workspace);
    EXPECT_EQ(host->workspace->id, workspace.id);
}

TEST_F(AdaptiveLearningEditsTest, WithoutAMeetingTheEditorNeedsOneBindingOnAStillCalendar)
{
    // Neither a panel event nor an eligible meeting is left to name a calendar, so the host's list
    // of bindings decides alone.
    host->panelEvent.reset();
    host->eligible.clear();
    host->workspace.reset();
    struct Case {
        const char* name;
        std::vector<QString> bindings;
        bool calendarChanges;
        bool opens;
    } cases[] = {
        {"one binding, twice over", {adaptiveBinding, adaptiveBinding}, false, true},
        {"two bindings", {adaptiveBinding, QStringLiteral("personal:acct-2")}, false, false},
        {"no binding", {}, false, false},
        {"the calendar changes meanwhile", {adaptiveBinding}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host->editor = false;
        host->message.clear();
        // The case that opens publishes a workspace. Left in place, it would make the has_value
        // check of the next case fail.
        host->workspace.reset();
        host->calendarList = c.bindings;
        // The hook runs inside calendarBindings, so the revision moves on between the start of the
        // opening and the answer. One binding would otherwise be enough to open.
        host->duringBindings = c.calendarChanges ? std::function<void()>([this] { ++host->revision; }) : nullptr;
        edits.openEditor();
        settleEditor(*host);
        EXPECT_EQ(host->editor, c.opens);
        EXPECT_EQ(host->message, c.opens ? QString() : AdaptiveEdits::editorUnavailableMessage);
        EXPECT_EQ(host->workspace.has_value(), c.opens);
        if (c.opens) {
            EXPECT_EQ(host->workspace->id, workspace.id) << "the stored workspace of the binding";
        }
    }
}
