/*
 * Runs the feature's user actions against real folders in a temporary home: naming a brief's
 * writer, comparing a brief with its previous version, copying it as Markdown, retrying the
 * storage and moving the briefs folder. Where a feature is needed, a test builds a rig whose
 * folder chooser and clipboard are callbacks into the rig itself, then sets the answer, calls the
 * action and checks message, storage and files. Results that arrive later are waited for by
 * pumping events. The move tests list a folder tree before and after, so a stray entry or a
 * changed mode shows as a difference.
 */
#include "BriefFeatureHostFake.h"
#include "TaskGate.h"

#include "DomainModel/MeetingContextDomain.h"
#include "MeetingBriefs/BriefRules.h"
#include "TestSupport/Coroutines.h"
#include "TestSupport/ScopedEnvironment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick {

// Holds a run in the task slot and marks the saved settings unreadable, as
// the queue and a failed restore do; points the feature at a briefs folder
// of the test's without saving a configuration.
struct BriefFeatureActionsProbe {
    static void holdTask(BriefFeature& feature, std::optional<FeatureTask> task) { feature.m_task = std::move(task); }
    static void pauseRestore(BriefFeature& feature) { feature.m_configurationRestorePaused = true; }
    static void useRoot(BriefFeature& feature, const QString& root)
    {
        // The storage is built from the root as it is at that moment, so the root is set first.
        // Changing the root alone would leave the feature with a storage made for the old folder.
        feature.m_configuration.root = root;
        feature.m_storage = std::make_shared<BriefStorage>(feature.m_configuration.rootPath());
    }
};

} // namespace tarnwick

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

using ActionsProbe = BriefFeatureActionsProbe;

const QString actionsWorkBinding = domainBinding(MeetingContextDomain::work, QStringLiteral("ada@example.com"));
// The messages are spelled out here instead of being taken from the feature, so a change of
// wording there fails these tests.
const QString actionsFolderOverlap = QStringLiteral("Choose a folder outside the current briefs folder.");
const QString actionsFolderTaken = QStringLiteral("That folder already contains MeetingPrep. Choose another destination.");
const QString actionsMoved = QStringLiteral("Briefs copied. The previous folder is retained as a recovery copy.");
const QString actionsNotMoved = QStringLiteral("Could not move the briefs. The original folder is preserved.");

BriefDocument actionsBrief(const Event& event, BriefWriter provider, const QString& line)
{
    return savedTeamBrief(event, provider, line);
}

// Parent folders are made as needed and keep their default modes; just the file gets `mode`. An
// ASSERT that fails in a helper like this one returns from the helper alone: the test is marked
// failed but goes on.
void actionsWrite(const QString& path, const QByteArray& bytes, mode_t mode)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();
    // Set after writing, so that a read-only mode such as 0444 cannot get in the way of the open
    // above. Unlike a mode given at creation, chmod is not cut down by the umask.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

// mkpath also succeeds for a folder that is already there, so this serves to change the mode of an
// existing folder too.
void actionsMakeFolder(const QString& path, mode_t mode)
{
    ASSERT_TRUE(QDir().mkpath(path));
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

// The target is stored as given and need not exist. A relative one is resolved from the folder
// that holds the link, not from the working folder.
void actionsLink(const QString& target, const QString& link)
{
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
}

// The permission bits of the entry itself, a link not followed; -1 when missing.
int actionsMode(const QString& path)
{
    struct stat info {};
    // The mask keeps the permission bits with set-user, set-group and sticky, and drops the bits
    // that tell the entry's type.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// Every entry under `folder`, hidden ones too, links listed and never
// followed: relative path → what it is ("file: bytes", "folder", "link →
// target"), with its mode where the copy keeps it.
std::map<QString, QString> actionsTree(const QString& folder)
{
    std::map<QString, QString> tree;
    // QDir::System is what makes Qt list links whose target is missing; without it a dangling link
    // would be absent from the tree.
    QDirIterator entries(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString path = entries.next();
        const QFileInfo info = entries.fileInfo();
        const QString mode = QString::number(actionsMode(path), 8);
        QString kind;
        // Asked before isDir(), which follows links and would report a link to a folder as a
        // folder.
        if (info.isSymLink()) {
            QByteArray target(4096, '\0');
            // Reads the text stored in the link. QFileInfo would give an absolute path instead,
            // and a relative link would then differ between a folder and its copy. readlink adds
            // no end mark, so the buffer is cut to the returned length; a failure gives -1, which
            // becomes an empty target.
            const ssize_t length = ::readlink(QFile::encodeName(path).constData(), target.data(), std::size_t(target.size()));
            target.truncate(qMax<ssize_t>(length, 0));
            kind = QStringLiteral("link → ") + QFile::decodeName(target);
        } else if (info.isDir()) {
            kind = QStringLiteral("folder ") + mode;
        } else {
            QFile file(path);
            // The mode is in octal, so a private file reads "file 600: ...". The marker keeps a
            // file that cannot be opened from looking like an empty one.
            kind = QStringLiteral("file ") + mode + QStringLiteral(": ")
                + QString::fromUtf8(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>"));
        }
        // Keys are relative to `folder`, so the trees of two different folders can be compared
        // directly. The folder itself has no entry, which is why the tests check its mode
        // separately.
        tree[QDir(folder).relativeFilePath(path)] = kind;
    }
    return tree;
}

// A feature whose briefs folder is "Briefs" in a temporary home; the folder
// chooser answers `chosen` and the clipboard is a list.
struct ActionsRig {
    // The order of these members matters, since they are destroyed from last to first: the rig
    // with its feature goes before the clipboard and the answer its callbacks use, and before the
    // environment and the folder on disk.
    QTemporaryDir home;
    ScopedEnvironment environment;
    std::optional<QString> chosen;
    int asked = 0;
    std::vector<QString> clipboard;
    BriefFeatureRig rig;
    TaskGate gate;

    explicit ActionsRig(bool demo = false)
    {
        // Set before the feature is made, so that paths looked up from these variables from then
        // on lie in the temporary home and not in that of whoever runs the tests.
        environment.set("HOME", home.path().toUtf8());
        environment.set("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
        environment.set("XDG_STATE_HOME", (home.path() + "/state").toUtf8());
        environment.set("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
        rig.host->demoMode = demo;
        BriefFeature::Injections injections;
        // The callbacks hold `this`, so a rig must stay where it was built. `chosen` is read when
        // the chooser is called, not now, and a test can therefore set the answer later; `asked`
        // tells a cancelled chooser from one that was never opened.
        injections.folderChooser = [this] {
            ++asked;
            return chosen;
        };
        injections.copyToClipboard = [this](const QString& text) { clipboard.push_back(text); };
        rig.make(std::move(injections), std::make_unique<BriefDiagnosticLog>(std::nullopt));
        // Needs the feature that make() has just built, so it cannot come earlier.
        ActionsProbe::useRoot(feature(), path("Briefs"));
    }
    ~ActionsRig()
    {
        // Releases a task that a test left waiting at the gate. The few rounds of the event loop
        // let it finish while the members are still alive, and their fixed number keeps the
        // destructor from waiting forever.
        gate.open();
        for (int round = 0; round < 5; ++round)
            QCoreApplication::processEvents();
    }
    BriefFeature& feature() { return *rig.feature; }
    BriefFeatureHostFake& host() { return *rig.host; }
    QString path(const QString& relative) const { return home.path() + QLatin1Char('/') + relative; }

    // Saves `first`, then `second` over it with the first kept as the previous version.
    void saveTwice(const Event& event, const BriefDocument& first, const BriefDocument& second,
        const std::optional<QString>& binding)
    {
        BriefStorage& storage = *feature().storage();
        ASSERT_TRUE(runTask(storage.prepareWorkspace(false)));
        ASSERT_TRUE(runTask(storage.write(first, event, host().zone, false, binding, 0, true)));
        // The fourth argument is true here and false above: this write goes over a brief that is
        // already there, the first one does not.
        ASSERT_TRUE(runTask(storage.write(second, event, host().zone, true, binding, 0, true)));
    }
    // One move through the chooser answering `folder`.
    void move(std::optional<QString> folder)
    {
        // Must be in place before the call, because the chooser is answered during it. An empty
        // optional is a cancelled chooser.
        chosen = std::move(folder);
        feature().moveBriefsFolder();
    }
};

} // namespace

// ---- Origin and comparison --------------------------------------------------------------

TEST(BriefActionsOrigin, NamesTheWriterOrSaysThereIsNoBrief)
{
    const Event meeting = budgetReview(QStringLiteral("occ-1"));
    struct Case {
        std::optional<BriefWriter> writer;
        QString label;
    };
    const Case cases[] = {
        {std::nullopt, QStringLiteral("No saved brief")},
        {BriefWriter::none, QStringLiteral("Calendar-only preparation")},
        {BriefWriter::claude, QStringLiteral("Claude draft")},
        {BriefWriter::codex, QStringLiteral("Codex draft")},
        {BriefWriter::apple, QStringLiteral("On device draft")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label.toStdString());
        // No writer means no document at all, whereas BriefWriter::none makes a saved document
        // without a named writer. The two have different labels, so they must not be merged.
        const auto document = c.writer ? std::optional(actionsBrief(meeting, *c.writer, QStringLiteral("Text."))) : std::nullopt;
        EXPECT_EQ(BriefFeature::originLabel(document), c.label);
    }
}

TEST(BriefActionsCompare, ShowsTheSavedBriefBesideThePreviousVersionOfItsCalendarBinding)
{
    ActionsRig rig;
    const Event meeting = budgetReview(QStringLiteral("occ-1"));
    // The same binding is used for the saved files below, so the meeting's calendar and its two
    // versions on disk agree.
    rig.host().bindings[meeting.calendarID] = actionsWorkBinding;
    const BriefDocument first = actionsBrief(meeting, BriefWriter::claude, QStringLiteral("First draft."));
    const BriefDocument second = actionsBrief(meeting, BriefWriter::codex, QStringLiteral("Second draft."));
    rig.saveTwice(meeting, first, second, actionsWorkBinding);
    rig.feature().contentState().setDocuments({{meeting.id, second}});

    // The current side comes from the documents set above and is there as soon as the call
    // returns. The previous side is read from the storage and arrives later, so just that one is
    // waited for.
    rig.feature().compareWithPrevious(meeting);
    EXPECT_EQ(rig.feature().comparisonCurrent(), second.body);
    EXPECT_EQ(rig.feature().comparisonCurrentOrigin(), QStringLiteral("Codex draft"));
    briefPumpUntil([&] { return rig.feature().comparison().has_value(); });
    EXPECT_EQ(rig.feature().comparison(), first.body);
    EXPECT_EQ(rig.feature().comparisonPreviousOrigin(), QStringLiteral("Claude draft"));
}

TEST(BriefActionsCompare, AMeetingWithoutBriefsComparesNothingWithNothing)
{
    ActionsRig rig;
    const Event meeting = budgetReview(QStringLiteral("occ-1"));

    rig.feature().compareWithPrevious(meeting);
    // A missing previous brief still sets a text. An empty optional therefore means that no answer
    // has come yet, and the wait ends even with nothing on disk.
    briefPumpUntil([&] { return rig.feature().comparison().has_value(); });
    EXPECT_EQ(rig.feature().comparisonCurrent(), QStringLiteral("No current brief"));
    EXPECT_EQ(rig.feature().comparisonCurrentOrigin(), QStringLiteral("No saved brief"));
    EXPECT_EQ(rig.feature().comparison(), QStringLiteral("No previous brief is saved yet."));
    EXPECT_EQ(rig.feature().comparisonPreviousOrigin(), QStringLiteral("No saved brief"));
}

TEST(BriefActionsCompare, AnAnswerAfterTheRevisionMovedOpensNoSheet)
{
    ActionsRig rig;
    const Event meeting = budgetReview(QStringLiteral("occ-1"));
    const BriefDocument first = actionsBrief(meeting, BriefWriter::claude, QStringLiteral("First draft."));
    const BriefDocument second = actionsBrief(meeting, BriefWriter::codex, QStringLiteral("Second draft."));
    rig.saveTwice(meeting, first, second, std::nullopt);
    rig.feature().contentState().setDocuments({{meeting.id, second}});

    // The answer to a click made before the feature stopped: a read that
    // finished at once could publish before the stop, so the stale revision
    // is handed over directly.
    const std::int64_t clicked = rig.feature().revision();
    rig.feature().stop();
    // Without a new revision the old number would still match, and the check below would prove
    // nothing about late answers.
    ASSERT_NE(rig.feature().revision(), clicked);
    runTask(rig.feature().loadPreviousComparison(meeting, std::nullopt, clicked));
    // Lets anything already queued be delivered before the test claims that no comparison
    // appeared.
    QCoreApplication::processEvents();

    EXPECT_EQ(rig.feature().comparison(), std::nullopt);
    EXPECT_EQ(rig.feature().comparisonPreviousOrigin(), QString());
}

// ---- Copy and retry -----------------------------------------------------------------------

TEST(BriefActionsCopy, PutsTheMarkdownFileOnTheClipboardAndOnlyPretendsInADemo)
{
    for (const bool demo : {false, true}) {
        SCOPED_TRACE(demo ? "demo" : "saved state");
        ActionsRig rig(demo);
        const Event meeting = budgetReview(QStringLiteral("occ-1"));
        const BriefDocument saved = actionsBrief(meeting, BriefWriter::claude, QStringLiteral("Numbers first."));
        rig.feature().contentState().setDocuments({{meeting.id, saved}});

        // A meeting without a document is passed over silently. This runs in the demo too, where
        // the simulated copy must not be announced when there is nothing to copy.
        rig.feature().copyMarkdown(budgetReview(QStringLiteral("no-brief")));
        EXPECT_TRUE(rig.clipboard.empty());
        EXPECT_EQ(rig.feature().message(), QString());

        rig.feature().copyMarkdown(meeting);
        if (demo) {
            EXPECT_TRUE(rig.clipboard.empty());
            EXPECT_EQ(rig.feature().message(), QStringLiteral("Demo: simulated copy"));
        } else {
            const auto markdown = saved.markdown();
            ASSERT_TRUE(markdown);
            EXPECT_EQ(rig.clipboard, std::vector<QString>{markdown.value()});
            // The Markdown text is more than the body, so a copy of the body alone would not pass
            // the check above.
            EXPECT_NE(markdown.value(), saved.body);
            EXPECT_EQ(rig.feature().message(), QString());
        }
    }
}

TEST(BriefActionsRetry, UnreadableSettingsKeepThePauseWithTheRecoveryMessage)
{
    ActionsRig rig;
    ActionsProbe::pauseRestore(rig.feature());
    // Both values are set to the opposite of what is expected, so the pause and the message below
    // can come from the retry alone.
    rig.feature().setDiskPaused(false);
    rig.feature().setMessage(QStringLiteral("Something else"));

    rig.feature().retryStorage();
    EXPECT_TRUE(rig.feature().diskPaused());
    EXPECT_EQ(rig.feature().message(), BriefFeature::recoveryMessage);
}

TEST(BriefActionsRetry, AReadableConfigurationEndsThePauseAndStartsTheQueuedMeetingAtOnce)
{
    ActionsRig rig;
    const Event meeting = budgetReview(QStringLiteral("occ-1"));
    rig.host().loaded = {meeting};
    rig.feature().setDiskPaused(true);
    rig.feature().setMessage(QStringLiteral("Brief storage is unavailable."));
    rig.feature().requestPreparation(meeting);
    // While the storage is paused, a request waits in the queue and nothing runs. Checked first,
    // because otherwise the start below might not be the work of the retry.
    ASSERT_EQ(rig.feature().queue().size(), 1u);
    ASSERT_EQ(rig.feature().runningEvent(), std::nullopt);

    rig.feature().retryStorage();
    EXPECT_FALSE(rig.feature().diskPaused());
    EXPECT_EQ(rig.feature().message(), QString());
    // Looked at without pumping events: the meeting must leave the queue and become the running
    // one within the call itself.
    EXPECT_EQ(rig.feature().runningEvent(), meeting.id);
    EXPECT_TRUE(rig.feature().queue().empty());
    // Ends the run that the retry has just started, before the rig is taken down.
    rig.feature().stop();
}

// ---- Moving the briefs folder ---------------------------------------------------------------

TEST(BriefActionsMove, NothingIsAskedWithoutAModelInADemoOrDuringARun)
{
    struct Case {
        const char* name;
        bool demo;
        std::function<void(ActionsRig&)> arrange;
    };
    // The held task waits at a gate that the rig's destructor opens, so it is still unfinished
    // when the move is asked for. Ending the model leaves the feature object usable: the checks
    // below still read from it.
    const std::vector<Case> cases{
        {"demo", true, [](ActionsRig&) {}},
        {"a preparation running", false, [](ActionsRig& rig) { ActionsProbe::holdTask(rig.feature(), rig.gate.task()); }},
        {"the model ended", false, [](ActionsRig& rig) { rig.rig.end(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ActionsRig rig(c.demo);
        c.arrange(rig);
        const auto storage = rig.feature().storage();
        rig.move(rig.path("Elsewhere"));
        EXPECT_EQ(rig.asked, 0);
        EXPECT_EQ(rig.feature().message(), QString());
        // Compares pointers: the very same storage object must still be in use, not a new one for
        // the same folder.
        EXPECT_EQ(rig.feature().storage(), storage);
        EXPECT_FALSE(QFileInfo::exists(rig.path("Elsewhere")));
    }
}

TEST(BriefActionsMove, RefusedDestinationsChangeNothing)
{
    struct Case {
        const char* name;
        QString chosen; // relative to the home folder; empty: the chooser is cancelled
        std::function<void(ActionsRig&)> arrange;
        QString message;
    };
    // Cancelling and choosing the current folder again are silent; the other rows give a reason.
    // "Briefs/sub" is never made, so "Briefs/sub/.." can only be recognised from its text. An
    // overlap counts both ways, for a folder inside the briefs folder and for one that contains
    // it, up to the file-system root.
    const std::vector<Case> cases{
        {"cancelled", {}, {}, {}},
        {"the current folder itself", "Briefs/", {}, {}},
        {"the current folder spelled another way", "Briefs/sub/..", {}, {}},
        {"a subfolder", "Briefs/sub", {}, actionsFolderOverlap},
        {"a parent", ".", {}, actionsFolderOverlap},
        {"the file-system root", "/", {}, actionsFolderOverlap},
        {"a folder that holds MeetingPrep", "Dest",
            [](ActionsRig& rig) { actionsMakeFolder(rig.path("Dest/MeetingPrep"), 0700); }, actionsFolderTaken},
        {"a folder whose MeetingPrep is a dangling link", "Dest",
            [](ActionsRig& rig) {
                actionsMakeFolder(rig.path("Dest"), 0700);
                // A plain existence check follows the link and reports that nothing is there, so
                // the entry itself has to be looked at. The name is taken even though its target
                // is missing.
                actionsLink(rig.path("nowhere"), rig.path("Dest/MeetingPrep"));
            },
            actionsFolderTaken},
        {"a folder reached through a link", "Alias",
            [](ActionsRig& rig) {
                // Mode 0755 makes a side effect visible: if the refused move had tightened the
                // real folder behind the link, the trees would differ.
                actionsMakeFolder(rig.path("Real"), 0755);
                actionsLink(rig.path("Real"), rig.path("Alias"));
            },
            actionsNotMoved},
        {"a file", "Plain",
            [](ActionsRig& rig) { actionsWrite(rig.path("Plain"), "text", 0600); }, actionsNotMoved},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ActionsRig rig;
        actionsWrite(rig.path("Briefs/briefs/2027-01-15/occ-1.md"), "brief", 0600);
        if (c.arrange)
            c.arrange(rig);
        const auto storage = rig.feature().storage();
        const BriefConfiguration configuration = rig.feature().configuration();
        // Listed after the row's own files and links are made, so they belong to the expected
        // state.
        const auto before = actionsTree(rig.home.path());

        // An empty text becomes a cancelled chooser, a text that starts with a slash is used as it
        // is, and the rest is put under the home folder.
        rig.move(c.chosen.isEmpty()             ? std::nullopt
                : c.chosen.startsWith(u'/') ? std::optional(c.chosen)
                                            : std::optional(rig.path(c.chosen)));
        EXPECT_EQ(rig.asked, 1);
        EXPECT_EQ(rig.feature().message(), c.message);
        EXPECT_EQ(rig.feature().storage(), storage);
        EXPECT_EQ(rig.feature().configuration(), configuration);
        // Covers the whole home and not just the briefs, so a half-made copy left beside them
        // would be found as well.
        EXPECT_EQ(actionsTree(rig.home.path()), before);
    }
}

TEST(BriefActionsMove, CopiesTheFolderWithItsModesAndLinksAndWorksInTheCopyFromThenOn)
{
    ActionsRig rig;
    actionsWrite(rig.path("outside.txt"), "not a brief", 0644);
    actionsWrite(rig.path("Briefs/briefs/2027-01-15/occ-1.md"), "brief", 0600);
    actionsWrite(rig.path("Briefs/briefs/2027-01-15/occ-1.prev.md"), "older", 0640);
    actionsMakeFolder(rig.path("Briefs/state"), 0750);
    actionsWrite(rig.path("Briefs/state/runs.jsonl"), "{}\n", 0600);
    // The file has to come before its folder's mode: without the write bit in 0500, an ordinary
    // user can create nothing in there. The copy meets the same order, and must fill this folder
    // before it gives it the final mode.
    actionsWrite(rig.path("Briefs/prompts/user/note.md"), "mine", 0444);
    actionsMakeFolder(rig.path("Briefs/prompts/user"), 0500);
    // One absolute link that leads out of the folder and one relative link that stays within it;
    // both must arrive with their text unchanged.
    actionsLink(rig.path("outside.txt"), rig.path("Briefs/outside-link"));
    actionsLink(QStringLiteral("briefs/2027-01-15"), rig.path("Briefs/today"));
    const auto storage = rig.feature().storage();
    const auto source = actionsTree(rig.path("Briefs"));

    // A sibling that only shares the folder's name as a prefix is outside it.
    rig.move(rig.path("Briefs-moved"));
    // The briefs go into a MeetingPrep folder inside the chosen one, not straight into it.
    const QString destination = rig.path("Briefs-moved/MeetingPrep");
    EXPECT_EQ(rig.feature().message(), actionsMoved);

    // The copy alone, whole, private; the link's outside file is not in it.
    EXPECT_EQ(QDir(rig.path("Briefs-moved")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList{QStringLiteral("MeetingPrep")});
    // This folder did not exist before, so the move makes it and makes it private. A folder that
    // is already there keeps its mode, as the next test shows with 0755.
    EXPECT_EQ(actionsMode(rig.path("Briefs-moved")), 0700);
    EXPECT_EQ(actionsMode(destination), 0700);
    // Compared before the configuration is saved: config.json would be one entry more than the
    // source has.
    EXPECT_EQ(actionsTree(destination), source);
    // The absolute link still names the original file, so the copy is not cut loose from files
    // outside it. The relative link is covered by the equal trees and now leads into the copy.
    EXPECT_EQ(actionsTree(destination)["outside-link"], QStringLiteral("link → ") + rig.path("outside.txt"));
    EXPECT_EQ(actionsTree(rig.path("Briefs")), source);

    // The storage and the configuration follow; the saved configuration lands
    // in the copy.
    ASSERT_NE(rig.feature().storage(), storage);
    EXPECT_EQ(rig.feature().storage()->root(), std::optional(destination));
    EXPECT_EQ(rig.feature().configuration().root, destination);
    // The configuration is written after the move has returned, so its file is looked for once the
    // pending work is done.
    rig.rig.settle();
    EXPECT_TRUE(QFileInfo::exists(destination + QStringLiteral("/config.json")));
    EXPECT_FALSE(QFileInfo::exists(rig.path("Briefs/config.json")));
}

TEST(BriefActionsMove, ABriefsFolderNeverMadeMovesAsAnEmptyPrivateFolder)
{
    ActionsRig rig;
    // Just names the folder; nothing is made on disk.
    ActionsProbe::useRoot(rig.feature(), rig.path("Missing"));
    actionsMakeFolder(rig.path("Dest"), 0755);

    rig.move(rig.path("Dest"));
    EXPECT_EQ(rig.feature().message(), actionsMoved);
    EXPECT_TRUE(QFileInfo(rig.path("Dest/MeetingPrep")).isDir());
    EXPECT_EQ(actionsMode(rig.path("Dest/MeetingPrep")), 0700);
    EXPECT_EQ(actionsMode(rig.path("Dest")), 0755);
    EXPECT_EQ(rig.feature().configuration().root, rig.path("Dest/MeetingPrep"));
    // The move must not create the missing source on the way, even though it reports that the
    // briefs were copied.
    EXPECT_FALSE(QFileInfo::exists(rig.path("Missing")));
}

TEST(BriefActionsMove, ACopyThatFailsPartWayLeavesNothingThatWouldBlockTheNextTry)
{
    // The briefs folder is named through a link, so a folder inside it does
    // not look inside by its path; the copy meets its own folder and fails
    // after it has copied part of the briefs.
    ActionsRig rig;
    actionsWrite(rig.path("Real/Briefs/briefs/2027-01-15/occ-1.md"), "brief", 0600);
    actionsMakeFolder(rig.path("Real/Briefs/inner"), 0700);
    actionsLink(rig.path("Real"), rig.path("Alias"));
    // The root is now "Alias/Briefs" and the destination "Real/Briefs/inner". As text neither
    // contains the other, so the overlap check lets the move begin, although on disk one lies
    // inside the other.
    ActionsProbe::useRoot(rig.feature(), rig.path("Alias/Briefs"));
    const auto storage = rig.feature().storage();
    const BriefConfiguration configuration = rig.feature().configuration();
    const auto source = actionsTree(rig.path("Real/Briefs"));

    rig.move(rig.path("Real/Briefs/inner"));
    EXPECT_EQ(rig.feature().message(), actionsNotMoved);
    EXPECT_EQ(rig.feature().storage(), storage);
    EXPECT_EQ(rig.feature().configuration(), configuration);
    // The source tree has `inner` as an empty folder, so this comparison also fails if part of the
    // copy stays behind.
    EXPECT_EQ(actionsTree(rig.path("Real/Briefs")), source);
    // A MeetingPrep left in here would have the next try refused as a folder that already contains
    // one.
    EXPECT_TRUE(QDir(rig.path("Real/Briefs/inner")).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}
