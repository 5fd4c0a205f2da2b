/*
 * Checks the edits that change stored history: deleting it, updating a follow-up and changing the
 * retention. The tests seed notes straight into the store, let the host publish what the store
 * lists, start an edit and drain the barrier. Rows are then counted by SQL, because the published
 * list stops at 500 records and would hide what an edit left behind. Failures are provoked by a
 * trigger in the database, and changes of the calendar by raising the host's revision while saves
 * are queued.
 */
#include "AdaptiveStorage/AdaptiveEdits.h"

#include "AdaptiveEditsFixture.h"

#include "PreparationContract/LocalDraftRenderer.h"

#include <gtest/gtest.h>

#include <optional>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// In seconds, the unit of the ages given to seedNotes: 20 * historyDay is 1728000.
constexpr double historyDay = 86400;

// A workspace that has learned something: kept preferences and a recipe
// choice beside feedback and a proposal.
AdaptiveWorkspace learnedWorkspace(AdaptiveWorkspace workspace)
{
    // Both groups must be filled. Deleting the history has to empty feedback and proposals but
    // leave instructions, assignments and preferences, and a field that was empty from the start
    // would prove neither.
    workspace.workspaceInstructions = QStringLiteral("Keep it short.");
    workspace.assignments = {RecipeAssignment{.scopeID = QStringLiteral("occurrence:occ-1"), .recipeID = QStringLiteral("custom")}};
    workspace.preferences[QStringLiteral("occurrence:occ-1")] = PrepPreferences{.scopeID = QStringLiteral("occurrence:occ-1")};
    workspace.feedback = {PrepFeedback::make(QStringLiteral("occurrence:occ-1"), QUuid::createUuid(), QUuid::createUuid(),
        FeedbackSignal::too_long, planCompiledAt, {})};
    workspace.proposals = {ImprovementProposal{.scopeID = QStringLiteral("occurrence:occ-1")}};
    return workspace;
}

// A payload that cannot be decoded gives nullopt, so the calling test asserts on it before reading
// a field.
std::optional<LocalHistoryItem> itemOf(const HistoryRecord& record)
{
    auto item = json::decode<LocalHistoryItem>(record.data.toStdString());
    return item ? std::optional(*item) : std::nullopt;
}

struct AdaptiveHistoryEditsTest : AdaptiveEditsTest {
    AdaptiveHistoryEditsTest()
    {
        workspace = learnedWorkspace(workspace);
        // The base fixture set up a plain workspace. The learned one must reach the store as well
        // as the host, since later checks compare the stored copy with this member.
        EXPECT_TRUE(runTask(files.store->save(workspace, std::nullopt, {})));
        host->workspace = workspace;
    }

    // Makes the given kind of statement fail as soon as it touches a row of records; ABORT also
    // undoes what that statement had already changed. Inserts still work under a DELETE or UPDATE
    // trigger. The trigger's name is fixed, so a second one needs the first dropped.
    void failing(const char* statement)
    {
        files.execute(std::string("CREATE TRIGGER refused BEFORE ") + statement
            + " ON records BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }
};

} // namespace

TEST_F(AdaptiveHistoryEditsTest, DeletingRemovesEveryRecordAndTheLearningButKeepsTheRest)
{
    // More than the panel lists: the oldest are deleted too.
    seedNotes(502, 3600);
    host->history = stored();
    // Two of the 502 notes are missing from the published list. A deletion that went by this list
    // would leave two rows and write only 500 tombstones.
    ASSERT_EQ(host->history.size(), 500u);
    host->artifact = LocalDraftRenderer::render(compiledPlan(), 30);
    host->draft = host->artifact;
    // An edit queued just before, while the older copy is still published.
    AdaptiveWorkspace edited = workspace;
    edited.workspaceInstructions = QStringLiteral("Edited just before.");
    edits.saveWorkspace(edited);
    host->workspace = workspace;

    edits.deleteHistory();
    drainEdits(*host->barrier);

    EXPECT_EQ(files.count("SELECT count(*) FROM records"), 0);
    EXPECT_EQ(files.count("SELECT count(*) FROM tombstones WHERE epoch = 'local-v2'"), 502);
    // The deletion must start from the workspace as stored when its turn comes. Starting from the
    // host's older copy would bring back "Keep it short." over the edit queued before it.
    const AdaptiveWorkspace kept = storedWorkspace();
    EXPECT_TRUE(kept.feedback.empty());
    EXPECT_TRUE(kept.proposals.empty());
    EXPECT_EQ(kept.workspaceInstructions, "Edited just before.");
    EXPECT_EQ(kept.assignments, workspace.assignments);
    EXPECT_EQ(kept.preferences, workspace.preferences);
    // What is published afterwards is the stored result, including the edit that the host's copy
    // lacked when the deletion was asked for.
    EXPECT_EQ(host->workspace, kept);
    EXPECT_TRUE(host->history.empty());
    EXPECT_FALSE(host->artifact);
    EXPECT_FALSE(host->draft);
    EXPECT_FALSE(host->barrier->hasFailures());
}

TEST_F(AdaptiveHistoryEditsTest, ACalendarChangeMeanwhileKeepsWhatWasWrittenButPublishesNothing)
{
    const LocalHistoryItem shown = seedNotes(1, 3600).front();
    host->history = stored();
    host->artifact = LocalDraftRenderer::render(compiledPlan(), 30);
    const auto published = host->history;
    // Both edits are queued in this order, so the follow-up is updated first and its row then
    // deleted. Neither result may show on the host once the revision has moved on.
    edits.setFollowUpStatus(shown, FollowupState::done, false);
    edits.deleteHistory();
    ++host->revision; // before the saves run
    drainEdits(*host->barrier);
    EXPECT_EQ(files.count("SELECT count(*) FROM records"), 0) << "written regardless";
    EXPECT_TRUE(storedWorkspace().feedback.empty());
    EXPECT_EQ(host->history, published);
    EXPECT_EQ(host->workspace, workspace);
    EXPECT_TRUE(host->artifact);
    EXPECT_TRUE(host->message.isEmpty());
}

TEST_F(AdaptiveHistoryEditsTest, AFailedDeletionRemovesNothingSaysSoAndARetryClearsIt)
{
    seedNotes(3, 3600);
    host->history = stored();
    failing("DELETE");
    edits.deleteHistory();
    drainEdits(*host->barrier);
    EXPECT_EQ(host->message, AdaptiveEdits::deletionFailedMessage);
    EXPECT_EQ(files.count("SELECT count(*) FROM records"), 3);
    EXPECT_EQ(storedWorkspace(), workspace) << "the workspace is not written after a failed delete";
    EXPECT_EQ(host->history.size(), 3u);
    EXPECT_TRUE(host->barrier->hasFailures()) << "quitting must know";

    // With the trigger gone the same deletion goes through. Its success must also take back the
    // recorded failure, or quitting would still count an edit as unsaved.
    files.execute("DROP TRIGGER refused");
    edits.deleteHistory();
    drainEdits(*host->barrier);
    EXPECT_EQ(files.count("SELECT count(*) FROM records"), 0);
    EXPECT_FALSE(host->barrier->hasFailures()) << "the retry saved the same key";
}

TEST_F(AdaptiveHistoryEditsTest, AFollowUpChangesOnlyWhatWasAskedAndIsPublished)
{
    const LocalHistoryItem shown = seedNotes(1, 3600).front();
    host->history = stored();
    // The cases build on each other, all on one record. The second passes no state, so done stays
    // and discussed becomes true. The third passes false for discussed and it still stays true:
    // false means leave it alone, not clear it.
    struct Case {
        const char* name;
        std::optional<FollowupState> state;
        bool discussed;
        FollowupState expectedState;
        bool expectedDiscussed;
    } cases[] = {
        {"marked done", FollowupState::done, false, FollowupState::done, false},
        {"marked discussed", std::nullopt, true, FollowupState::done, true},
        {"dismissed, still discussed", FollowupState::dismissed, false, FollowupState::dismissed, true},
    };
    LocalHistoryItem current = shown;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        edits.setFollowUpStatus(current, c.state, c.discussed);
        drainEdits(*host->barrier);
        ASSERT_EQ(host->history.size(), 1u);
        const auto item = itemOf(host->history.front());
        ASSERT_TRUE(item);
        EXPECT_EQ(item->state, c.expectedState);
        EXPECT_EQ(item->discussed, c.expectedDiscussed);
        EXPECT_NE(item->revisionID, current.revisionID);
        EXPECT_EQ(item->text, shown.text);
        EXPECT_EQ(files.count("SELECT count(*) FROM records"), 1) << "updated in place";
        // The next case starts from the item as just stored, with its new revision, the way a
        // panel would after the history was published.
        current = *item;
    }

    LocalHistoryItem foreign = current;
    foreign.workspaceID = QUuid::createUuid();
    edits.setFollowUpStatus(foreign, FollowupState::open, false);
    EXPECT_EQ(host->barrier->pendingCount(), 0) << "an item of another workspace";
}

TEST_F(AdaptiveHistoryEditsTest, AFollowUpOfADeletedRecordDoesNotBringItBack)
{
    const LocalHistoryItem shown = seedNotes(1, 3600).front();
    host->history = stored();
    edits.deleteHistory();
    // The deletion stands first in the queue, so this update finds no row when its turn comes.
    // Writing the item anyway would restore a deleted note. A missing row also does not count as a
    // failed save.
    edits.setFollowUpStatus(shown, FollowupState::done, false); // from a sheet still showing it
    drainEdits(*host->barrier);
    EXPECT_EQ(files.count("SELECT count(*) FROM records"), 0);
    EXPECT_TRUE(host->history.empty());
    EXPECT_FALSE(host->barrier->hasFailures());
}

TEST_F(AdaptiveHistoryEditsTest, AFollowUpThatCannotBeWrittenSaysSoAndLeavesTheHistory)
{
    const LocalHistoryItem shown = seedNotes(1, 3600).front();
    host->history = stored();
    const auto published = host->history;
    // Set only after seeding, and refuses updates alone, so reading the history and the stored
    // note stay as they were.
    failing("UPDATE");
    edits.setFollowUpStatus(shown, FollowupState::done, false);
    drainEdits(*host->barrier);
    EXPECT_EQ(host->message, AdaptiveEdits::followUpFailedMessage);
    EXPECT_EQ(host->history, published);
    EXPECT_TRUE(host->barrier->hasFailures());
}

TEST_F(AdaptiveHistoryEditsTest, RetentionIsAskedBeforeLengtheningAndNeverOtherwise)
{
    const auto retentionStored = [&] { return storedWorkspace().retentionDays; };
    ASSERT_EQ(workspace.retentionDays, 7);

    edits.setRetentionDays(14);
    EXPECT_TRUE(host->questions.empty());
    EXPECT_EQ(host->barrier->pendingCount(), 0) << "14 is no choice";

    // Going from 7 to 90 days lengthens the retention, so the question comes first. Declining
    // leaves nothing queued and the stored value at 7.
    host->answerYes = false;
    edits.setRetentionDays(90);
    ASSERT_EQ(host->questions.size(), 1u);
    EXPECT_EQ(host->questions.front(),
        (QStringList{"Remember preparation for 90 days on this computer?",
            "New notes and briefs can be retained longer for future preparation. Existing source expiry stays unchanged. "
            "Shorten retention or delete history at any time.",
            "Accept", "Keep current policy"}));
    EXPECT_EQ(host->barrier->pendingCount(), 0) << "kept the current policy";
    EXPECT_EQ(retentionStored(), 7);

    host->answerYes = true;
    edits.setRetentionDays(30);
    drainEdits(*host->barrier);
    EXPECT_EQ(retentionStored(), 30);
    EXPECT_EQ(host->workspace->retentionDays, 30);

    // The same value again is written once, asks nothing and prunes nothing.
    seedNotes(2, 20 * historyDay);
    const int revisions = host->editorRevision;
    edits.setRetentionDays(30);
    drainEdits(*host->barrier);
    // One question for 90 days and one for 30; saving 30 again added none.
    EXPECT_EQ(host->questions.size(), 2u);
    EXPECT_EQ(host->editorRevision, revisions + 1);
    EXPECT_EQ(files.count("SELECT count(*) FROM records"), 2);
}

TEST_F(AdaptiveHistoryEditsTest, ShorteningDeletesTheOldUnpinnedRecordsBeyondTheListedOnes)
{
    // The 90 days are put straight into the store and the host, without the question, so that the
    // step to 7 below is a shortening.
    workspace.retentionDays = 90;
    ASSERT_TRUE(runTask(files.store->save(workspace, std::nullopt, {})));
    host->workspace = workspace;
    const LocalHistoryItem old = seedNotes(1, 8 * historyDay).front();
    const LocalHistoryItem pinned = seedNotes(1, 8 * historyDay, true).front();
    // These push both 8-day notes out of the 500 that are listed. Pruning must therefore search
    // the store: of 502 rows only the old unpinned one goes, which leaves 501.
    seedNotes(500, 6 * historyDay); // newer than the cutoff, and all the panel lists
    host->history = stored();
    const auto published = host->history;

    edits.setRetentionDays(7);
    drainEdits(*host->barrier);
    EXPECT_TRUE(host->questions.empty());
    EXPECT_EQ(storedWorkspace().retentionDays, 7);
    EXPECT_EQ(files.count("SELECT count(*) FROM records"), 501);
    EXPECT_EQ(files.count("SELECT count(*) FROM records WHERE id = '" + uuidText(old.id).toStdString() + "'"), 0);
    EXPECT_EQ(files.count("SELECT count(*) FROM records WHERE id = '" + uuidText(pinned.id).toStdString() + "'"), 1);
    EXPECT_EQ(host->history, published) << "left until the history is loaded again";
}

TEST_F(AdaptiveHistoryEditsTest, AFailedPruningIsSaidEvenAfterACalendarChange)
{
    workspace.retentionDays = 30;
    ASSERT_TRUE(runTask(files.store->save(workspace, std::nullopt, {})));
    host->workspace = workspace;
    // Ten days is within the former 30 but past the new 7, so the pruning has a row to delete and
    // meets the trigger.
    seedNotes(1, 10 * historyDay);
    failing("DELETE");
    edits.setRetentionDays(7);
    ++host->revision;
    drainEdits(*host->barrier);
    EXPECT_EQ(storedWorkspace().retentionDays, 7) << "saved by its own edit";
    // Unlike the message of a successful save, this one is shown although the revision has
    // changed, because the old records are still there.
    EXPECT_EQ(host->message, AdaptiveEdits::pruningFailedMessage);
    EXPECT_EQ(files.count("SELECT count(*) FROM records"), 1);
    EXPECT_TRUE(host->barrier->hasFailures());
}

TEST_F(AdaptiveHistoryEditsTest, EditsOfTheHistoryAreRefusedWhileAnUpdateIsPrepared)
{
    const LocalHistoryItem shown = seedNotes(1, 10 * historyDay).front();
    runTask(host->barrier->drain());
    edits.deleteHistory();
    EXPECT_EQ(host->actionMessage, AdaptiveEdits::refusedMessage);
    // Cleared so that the next check cannot pass on the text left by the refused deletion.
    host->actionMessage.clear();
    edits.setFollowUpStatus(shown, FollowupState::done, false);
    EXPECT_EQ(host->actionMessage, AdaptiveEdits::refusedMessage);
    EXPECT_EQ(files.count("SELECT count(*) FROM records"), 1);
    EXPECT_EQ(storedWorkspace(), workspace);
}
