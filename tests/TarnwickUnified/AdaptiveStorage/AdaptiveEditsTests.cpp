/*
 * Checks what becomes of a saved workspace or note: what reaches the store, what the host then
 * shows, and whether the completion hears true or false. A call either gives up at once, which
 * leaves nothing pending on the barrier, or queues a save that drainEdits carries through.
 * Whatever a test changes on the host between the call and the drain plays the part of something
 * that happens while the save is under way.
 */
#include "AdaptiveStorage/AdaptiveEdits.h"

#include "AdaptiveEditsFixture.h"

#include "PreparationContract/PromptCompiler.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::testing;

TEST_F(AdaptiveEditsTest, ASavedWorkspaceIsPublishedAndCounted)
{
    AdaptiveWorkspace edited = workspace;
    edited.workspaceInstructions = QStringLiteral("Keep it short.");
    edits.saveWorkspace(edited, record());
    drainEdits(*host->barrier);
    EXPECT_EQ(outcomes, std::vector<bool>{true});
    EXPECT_EQ(host->workspace, edited);
    EXPECT_EQ(host->editorRevision, 1);
    EXPECT_EQ(host->message, AdaptiveEdits::workspaceSavedMessage);
    EXPECT_EQ(runTask(files.store->workspace(workspace.id)).value().workspaceInstructions, "Keep it short.");

    // Unchanged, it is still written and counted.
    edits.saveWorkspace(edited, record());
    drainEdits(*host->barrier);
    EXPECT_EQ(host->editorRevision, 2);
}

TEST_F(AdaptiveEditsTest, AnEditIsRefusedOrDroppedWithoutWritingAnything)
{
    AdaptiveWorkspace other = workspace;
    // Only the id differs from the published workspace, so the id alone is what turns this save
    // away.
    other.id = QUuid::createUuid();
    edits.saveWorkspace(other, record());
    EXPECT_EQ(host->barrier->pendingCount(), 0) << "another workspace's save was submitted";

    // A drained barrier takes no further saves, so the two edits below are refused during the call
    // and need no drainEdits.
    runTask(host->barrier->drain()); // an update is being prepared
    AdaptiveWorkspace edited = workspace;
    edited.workspaceInstructions = QStringLiteral("Refused.");
    edits.saveWorkspace(edited, record());
    edits.saveNote(QStringLiteral("Refused too."), false, false, false, false, record());
    EXPECT_EQ(host->actionMessage, AdaptiveEdits::refusedMessage);
    // One false for the other workspace and one for each of the two refused edits: a caller hears
    // back even when nothing was queued.
    EXPECT_EQ(outcomes, (std::vector<bool>{false, false, false}));
    EXPECT_TRUE(host->barrier->hasFailures()) << "quitting must know of the refused edits";
    EXPECT_EQ(runTask(files.store->workspace(workspace.id)).value(), workspace);
    EXPECT_TRUE(stored().empty());
}

TEST_F(AdaptiveEditsTest, ACalendarChangeDuringTheSaveKeepsTheDataButPublishesNothing)
{
    AdaptiveWorkspace edited = workspace;
    edited.workspaceInstructions = QStringLiteral("Written regardless.");
    edits.saveWorkspace(edited, record());
    edits.saveNote(QStringLiteral("Also written."), false, false, false, false, record());
    ++host->revision; // before the saves run
    drainEdits(*host->barrier);
    // False means here that the result was not published. It does not mean that nothing was
    // written, as the store shows below.
    EXPECT_EQ(outcomes, (std::vector<bool>{false, false}));
    EXPECT_EQ(host->workspace, workspace);
    EXPECT_EQ(host->editorRevision, 0);
    EXPECT_TRUE(host->message.isEmpty());
    EXPECT_TRUE(host->history.empty());
    EXPECT_EQ(runTask(files.store->workspace(workspace.id)).value().workspaceInstructions, "Written regardless.");
    EXPECT_EQ(stored().size(), 1u);
}

TEST_F(AdaptiveEditsTest, ANoteIsKeptForItsMeetingAndSaysHowLong)
{
    struct Case {
        const char* name;
        bool pin;
        bool series;
        QString message;
    } cases[] = {
        {"kept for the retention", false, false, QStringLiteral("Saved locally · expires in %1 days").arg(workspace.retentionDays)},
        {"pinned", true, false, QStringLiteral("Saved locally · pinned until deleted")},
    };
    // The meeting belongs to a series although both cases pass false for it, so the missing
    // seriesID further down comes from the flag and not from the meeting.
    event.seriesID = QStringLiteral("series-1");
    host->panelEvent = event;
    host->eligible = {event};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        outcomes.clear();
        // Without the step of 60 seconds both notes would carry the same time, and the front of
        // the history need not be the note of the current case.
        host->date = host->date + 60; // newest first
        edits.saveNote(QStringLiteral("  Ask about the budget.\n"), true, c.series, c.pin, false, record());
        drainEdits(*host->barrier);
        EXPECT_EQ(outcomes, std::vector<bool>{true});
        EXPECT_EQ(host->message, c.message);
        ASSERT_FALSE(host->history.empty());
        const HistoryRecord& newest = host->history.front();
        EXPECT_EQ(newest.kind, HistoryKind::followup);
        const auto item = json::decode<LocalHistoryItem>(newest.data.toStdString());
        ASSERT_TRUE(item);
        // The blanks before the text and the line break after it are trimmed, while the text
        // itself stays as typed.
        EXPECT_EQ(item->text, "Ask about the budget.");
        EXPECT_EQ(item->occurrenceID, event.id);
        EXPECT_FALSE(item->seriesID) << "this occurrence only";
        EXPECT_EQ(item->pinned, c.pin);
        EXPECT_EQ(item->expiresAt.has_value(), !c.pin);
        EXPECT_TRUE(item->eligibleProfiles.isEmpty());
    }
}

TEST_F(AdaptiveEditsTest, ANoteOfBlanksOrWithoutAMeetingIsNotSaved)
{
    edits.saveNote(QStringLiteral(" \n\t "), false, false, false, false, record());
    host->panelEvent.reset();
    edits.saveNote(QStringLiteral("No meeting."), false, false, false, false, record());
    // Both answers are in before any event loop has run, so a dropped note reports false from
    // within the call.
    EXPECT_EQ(outcomes, (std::vector<bool>{false, false}));
    EXPECT_EQ(host->barrier->pendingCount(), 0);
    EXPECT_TRUE(host->message.isEmpty());
}

TEST_F(AdaptiveEditsTest, SharingANoteAsksFirstAndKeepLocalSavesNothing)
{
    ContextProfile profile;
    profile.provider = PrepAssistant::claude;
    profile.fingerprint = QStringLiteral("fingerprint-1");
    // Needed before the note is saved: the question names the profile's provider, and a shared
    // note is bound to this profile.
    host->profile = profile;

    edits.saveNote(QStringLiteral("Private."), false, false, false, true, record());
    ASSERT_EQ(host->questions.size(), 1u);
    EXPECT_EQ(host->questions.front(),
        (QStringList{"Share this note with Claude?",
            "The note can leave this computer through this approved profile/account on future preparation. Sharing is not "
            "granted to other profiles.",
            "Share", "Keep local"}));
    // Declining drops the note altogether. It is not stored as an unshared one either, so the
    // caller must treat false as not saved.
    EXPECT_EQ(outcomes, std::vector<bool>{false});
    EXPECT_EQ(host->barrier->pendingCount(), 0);

    host->answerYes = true;
    edits.saveNote(QStringLiteral("Shared."), false, false, false, true, record());
    drainEdits(*host->barrier);
    EXPECT_EQ(outcomes, (std::vector<bool>{false, true}));
    // The front is the shared note, as the declined one never reached the store.
    const auto item = json::decode<LocalHistoryItem>(stored().front().data.toStdString());
    ASSERT_TRUE(item);
    EXPECT_EQ(item->eligibleProfiles, QStringList{PromptCompiler::profileBinding(profile)});
}

TEST_F(AdaptiveEditsTest, ANoteSavedAfterAWorkspaceEditLeavesTheEditInPlace)
{
    AdaptiveWorkspace edited = workspace;
    edited.workspaceInstructions = QStringLiteral("Kept.");
    edits.saveWorkspace(edited, record());
    host->workspace = workspace; // the note is written while the older copy is still the published one
    // If the note's save wrote the host's older copy of the workspace along with it, the
    // instructions queued just before would be lost. The last check sees them survive.
    edits.saveNote(QStringLiteral("A note."), false, false, false, false, record());
    drainEdits(*host->barrier);
    EXPECT_EQ(outcomes, (std::vector<bool>{true, true}));
    EXPECT_EQ(runTask(files.store->workspace(workspace.id)).value().workspaceInstructions, "Kept.");
}

TEST_F(AdaptiveEditsTest, ANoteWrittenButNotReadBackIsStillSaved)
{
    // The history cannot be read back: another record's payload is damaged.
    edits.saveNote(QStringLiteral("First."), false, false, false, false, record());
    drainEdits(*host->barrier);
    // Only the first note is in the table yet, so the second is stored intact. Reading the history
    // back after that save still fails, because it meets the damaged first record.
    files.execute("UPDATE records SET payload = zeroblob(64)");
    const auto published = host->history;
    edits.saveNote(QStringLiteral("Second."), false, false, false, false, record());
    drainEdits(*host->barrier);
    EXPECT_EQ(outcomes, (std::vector<bool>{true, true}));
    EXPECT_TRUE(host->message.startsWith("Saved locally · "));
    EXPECT_EQ(host->history, published) << "left to the next load";
    EXPECT_FALSE(host->barrier->hasFailures()) << "a stored note is no unsaved edit";
    // Two rows prove that the second note was written, though the published history does not list
    // it.
    EXPECT_EQ(files.count("SELECT count(*) FROM records"), 2);
}
