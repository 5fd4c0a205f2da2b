/*
 * Exercises a preparation run of BriefFeature from request to stored result: writer selection,
 * reuse or regeneration of a saved brief, the history read, the write, and the notices left
 * behind. Most tests build a RunRig, which puts a real feature and its storage over a fake host
 * and a temporary home, with a fixed clock. They seed host, configuration or disk state, call
 * runPreparation or a smaller method, and then compare up to four records of the outcome: the
 * brief file, the run ledger, the feature's in-memory content state and its message line. State
 * must be seeded before the run, because a run reads it as it goes. The tables without a rig call
 * static helpers of the feature directly.
 */
#include "BriefFeatureHostFake.h"

#include "Briefs/BriefRunLedger.h"
#include "Platform/Sqlite.h"
#include "MeetingBriefs/BriefRules.h"
#include "MeetingBriefs/MeetingBriefParticipationContext.h"
#include "MeetingBriefs/MeetingContextPolicy.h"
#include "PreparationContract/BriefSourceRegistry.h"
#include "TestSupport/Coroutines.h"
#include "TestSupport/ScopedEnvironment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

using RunParticipation = MeetingBriefReaderDocument::Participation;

// The clock the rigs start from. Offsets added to it are in seconds, so the limits under test are
// exact: 43201 is twelve hours and one second, 21600 is six hours, and 7776000 is ninety days.
const Instant runNow{1'800'000'000};
const QString runManual = QStringLiteral("Manual refresh");
const QString runAutomatic = QStringLiteral("Pre-meeting check");
// Compared as a whole string with the failure kept for the meeting, so a change to the wording in
// the feature has to be made here too.
const QString runUnreadableNotice = QStringLiteral("[SAVED_BRIEF_UNREADABLE · storage] The saved brief could not be read. "
                                                   "Edit or repair it before automatic preparation can continue for this "
                                                   "meeting.");

Event runMeeting()
{
    return budgetReview(QStringLiteral("occ-run"));
}

// A file that cannot be opened and an empty file both come back as an empty array. Tests about a
// file being absent therefore ask QFileInfo::exists instead.
QByteArray runReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A feature whose briefs folder lies in a temporary home, over a host with
// one eligible meeting on an unbound calendar.
struct RunRig {
    // Members are destroyed in reverse order, so the rig goes first and the temporary folder last.
    // Moving home below rig would remove the folder while the feature still exists.
    QTemporaryDir home;
    ScopedEnvironment environment;
    BriefFeatureRig rig;
    Event meeting = runMeeting();
    // Non-owning: it points at the object that rig.make returns by reference, and is usable once
    // the constructor has run.
    BriefFeature* feature = nullptr;

    explicit RunRig(BriefFeature::Injections injections = {}, bool demo = false)
    {
        // The variables are set before make, so the feature resolves its folders inside the
        // temporary home and not in the home of whoever runs the tests. Clock, mode and event list
        // are set before it for the same reason: they are in place from the feature's first look
        // at the host.
        environment.set("HOME", home.path().toUtf8());
        environment.set("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
        environment.set("XDG_STATE_HOME", (home.path() + "/state").toUtf8());
        environment.set("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
        host().now = runNow;
        host().demoMode = demo;
        host().loaded = {meeting};
        feature = &rig.make(std::move(injections));
        // No writer is asked: every run ends in the calendar-only brief.
        configure([](BriefConfiguration& configuration) { configuration.order = {BriefWriter::none}; });
    }

    BriefFeatureHostFake& host() { return *rig.host; }
    BriefStorage& storage() { return *feature->storage(); }
    // Needs a rig that is not a demo. Demo storage has no root, and dereferencing the empty
    // optional would be undefined behaviour; ledger() has the same precondition because it goes
    // through here.
    QString root() const { return *feature->storage()->root(); }
    // With previous set, gives the path where the version replaced by a later write is kept, not
    // that of the current brief.
    QString briefPath(bool previous = false)
    {
        return *runTask(storage().briefPath(meeting, host().zone, previous, std::nullopt));
    }

    void run(const QString& reason, std::optional<BriefWriter> writer = std::nullopt)
    {
        // The revision is read at the moment of the call, so the request starts out matching the
        // feature. The default stop token can never ask for a stop; the cancellation tests pass
        // their own.
        runTask(feature->runPreparation(
            PreparationRequest{.event = meeting, .reason = reason, .writer = writer}, feature->revision(), {}));
    }

    // The brief a writer would have saved for the meeting now, current in every mark.
    BriefDocument currentBrief()
    {
        // Starts from a calendar brief of the same meeting, configuration, time and zone, so its
        // marks agree with what a run at runNow works out. Tests then spoil one mark at a time to
        // see how an automatic request reacts to it.
        BriefDocument brief = BriefDocument::calendar(meeting, feature->configuration(), runNow, {}, std::nullopt,
            RunParticipation::unknown, std::nullopt, host().zone, QLocale::c());
        // A provider other than none also makes the saved brief recognisable: runs in this rig end
        // with provider none, so seeing claude afterwards means the saved brief survived.
        brief.provider = BriefWriter::claude;
        brief.status = QStringLiteral("complete");
        // Derived from the same plan and host binding that describe the meeting now. With another
        // value the brief still counts as saved preparation, but with a purpose that is no longer
        // current.
        brief.preparationContextID = MeetingPreparationPlan::resolve(meeting, std::nullopt, std::nullopt, runNow)
                                         .fingerprint(meeting, host().preparationBinding(meeting));
        return brief;
    }
    void save(const BriefDocument& brief)
    {
        // The workspace is prepared before the write. A failing ASSERT here leaves just this
        // helper, not the calling test, which then goes on and fails at its own checks.
        ASSERT_TRUE(runTask(storage().prepareWorkspace(false)));
        ASSERT_TRUE(runTask(storage().write(brief, meeting, host().zone, false, std::nullopt, 0, true)));
    }
    std::vector<BriefRun> ledger()
    {
        // Reads the runs back from disk, independently of the list the feature holds in memory. A
        // read error becomes an empty list, so a test that breaks the ledger on purpose has to
        // count its rows another way.
        auto runs = BriefRunLedger::recentRuns(root());
        return runs ? *runs : std::vector<BriefRun>{};
    }
    std::optional<BriefDocument> shown()
    {
        // Returns a copy, or nullopt when the content state has no document for the meeting, so
        // the result stays valid when a later run replaces the document.
        const auto& documents = feature->contentState().documents();
        const auto found = documents.find(meeting.id);
        return found == documents.end() ? std::nullopt : std::optional(found->second);
    }
    void configure(const std::function<void(BriefConfiguration&)>& edit)
    {
        // Edits a copy and hands the whole configuration back, so fields the callback leaves alone
        // keep their values. That includes the writer order of none set by the constructor, until
        // a test replaces it.
        BriefConfiguration configuration = feature->configuration();
        edit(configuration);
        feature->setConfiguration(configuration);
    }
};

} // namespace

// ---- Writer order -------------------------------------------------------------------------

TEST(BriefRunWriterOrder, PreviewsSkipTheOnDeviceModelDemosAskOneWriterAndNoneIsNeverTried)
{
    struct Case {
        const char* name;
        bool demo;
        bool allowCLI;
        std::vector<BriefWriter> order;
        QString reason;
        std::optional<BriefWriter> writer;
        std::vector<BriefWriter> expected;
    };
    using W = BriefWriter;
    const QString preview = QStringLiteral("Tomorrow preview");
    // Each row gives the inputs and the writers that remain, in order. Outside a demo a preview
    // removes apple, so claude, apple, codex becomes claude, codex, and a preview that asks for
    // apple alone leaves nothing. A requested writer replaces the configured order, and a
    // requested none gives an empty list. In a demo, apple survives a preview, and without
    // allowCLI codex is dropped while claude stays.
    const Case cases[] = {
        {"configured order", false, true, {W::claude, W::apple, W::codex}, runManual, std::nullopt, {W::claude, W::apple, W::codex}},
        {"preview drops apple", false, true, {W::claude, W::apple, W::codex}, preview, std::nullopt, {W::claude, W::codex}},
        {"preview of a requested apple", false, true, {W::claude, W::apple}, preview, W::apple, {}},
        {"requested writer alone", false, true, {W::claude, W::codex}, runManual, W::codex, {W::codex}},
        {"requested none", false, true, {W::claude}, runManual, W::none, {}},
        {"demo without sharing", true, false, {W::codex, W::claude}, runManual, std::nullopt, {W::claude}},
        {"demo with codex first", true, true, {W::codex, W::claude}, runManual, std::nullopt, {W::codex, W::claude}},
        {"demo keeps apple in a preview", true, false, {W::apple}, preview, W::apple, {W::apple}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunRig rig({}, c.demo);
        // This copy is passed to writerOrder as an argument and not set on the feature, so the
        // rig's own order of none has no part in the result.
        BriefConfiguration configuration = rig.feature->configuration();
        configuration.allowCLI = c.allowCLI;
        // Cleared so that a writer disabled by default cannot shorten the list and hide what the
        // row is testing.
        configuration.disabled.clear();
        configuration.order = c.order;
        EXPECT_EQ(rig.feature->writerOrder(configuration, c.reason, c.writer), c.expected);
    }
}

// ---- Ticked items -------------------------------------------------------------------------

TEST(BriefRunTickedItems, AnItemTickedBeforeIsTickedAgainOnlyWhenItsTextReturns)
{
    struct Case {
        const char* name;
        std::optional<QString> previous;
        QString next;
        QString expected;
    };
    // Matching goes by the item's text. In the first row "Send the deck" was ticked and returns
    // open, so it becomes "- [x] Send the deck", while "Book a room" was open and stays open.
    // Changing "deck" to "slides" loses the tick. In the last row the text returns as a plain line
    // and under a "*" bullet, and neither is altered.
    const Case cases[] = {
        {"carried", QStringLiteral("- [x] Send the deck\n- [ ] Book a room"), QStringLiteral("- [ ] Send the deck\n- [ ] Book a room"),
            QStringLiteral("- [x] Send the deck\n- [ ] Book a room")},
        {"dropped item is lost", QStringLiteral("- [x] Send the deck"), QStringLiteral("- [ ] Send the slides"),
            QStringLiteral("- [ ] Send the slides")},
        {"no previous brief", std::nullopt, QStringLiteral("- [ ] Send the deck"), QStringLiteral("- [ ] Send the deck")},
        {"only open items are ticked", QStringLiteral("- [x] Send the deck"), QStringLiteral("Send the deck\n* [ ] Send the deck"),
            QStringLiteral("Send the deck\n* [ ] Send the deck")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BriefDocument next;
        next.body = c.next;
        std::optional<BriefDocument> previous;
        // Leaves the optional empty for the row without a previous brief, which is a different
        // input from a previous brief with an empty body.
        if (c.previous) {
            previous.emplace();
            previous->body = *c.previous;
        }
        EXPECT_EQ(BriefFeature::preserveTickedItems(next, previous).body, c.expected);
    }
}

// A registry names the body it belongs to by an identifier of the text. Carrying a tick changes "-
// [ ]" to "- [x]" and with it the identifier, so a registry bound to the generated body has to be
// bound again or it would stop matching its own brief.
TEST(BriefRunTickedItems, ARegistryBoundToTheGeneratedBodyFollowsTheTicksAndAnotherIsLeftAlone)
{
    RunRig rig;
    const EvidenceLedger evidence;
    MeetingContextSnapshot snapshot;
    snapshot.occurrenceID = rig.meeting.id;

    BriefDocument previous;
    previous.body = QStringLiteral("- [x] Send the deck");
    BriefDocument next;
    next.body = QStringLiteral("- [ ] Send the deck");
    const QString ticked = QStringLiteral("- [x] Send the deck");

    for (const bool bound : {true, false}) {
        SCOPED_TRACE(bound ? "bound to the body" : "bound to another body");
        // The first pass binds the registry to the body about to be ticked, the second to
        // unrelated text. A rebinding that did not compare identifiers first would pass the one
        // and fail the other.
        const auto registry = BriefSourceRegistry::build(evidence, rig.meeting, snapshot, runNow,
            bound ? std::optional(next.body) : std::optional(QStringLiteral("another body")));
        ASSERT_TRUE(registry) << "the registry fixture must build";
        BriefDocument withRegistry = next;
        withRegistry.sourceRegistry = json::toValue(*registry);

        const BriefDocument carried = BriefFeature::preserveTickedItems(withRegistry, previous);
        const auto after = json::fromValue<BriefSourceRegistry>(*carried.sourceRegistry);
        ASSERT_TRUE(after);
        // The expected identifier is computed from the ticked text for the bound registry. For the
        // other one it is the value the registry had before, unchanged.
        EXPECT_EQ(after->bodyID, bound ? std::optional(MeetingContextPolicy::identifier(ticked)) : registry->bodyID);
    }
}

// ---- One run ------------------------------------------------------------------------------

TEST(BriefRun, AManualRefreshWritesItsBriefKeepsThePreviousVersionAndRecordsOneRunEach)
{
    RunRig rig;
    // Seeds what an earlier attempt could have left: a failure notice, a raw file and a running
    // state. The checks after the run then tell what it clears from what it keeps.
    auto failures = std::map<QString, QString>{{rig.meeting.id, QStringLiteral("An earlier failure")}};
    rig.feature->contentState().setAgendaFailures(failures);
    rig.feature->contentState().setRawFiles({{rig.meeting.id, QStringLiteral("broken")}});
    rig.feature->setRunning(rig.meeting.id);
    rig.feature->setGenerationWriter(BriefWriter::claude);
    rig.feature->setGenerationStartedAt(runNow);

    rig.run(runManual);

    // Finishing clears the running state for the next request.
    EXPECT_FALSE(rig.feature->runningEvent());
    EXPECT_FALSE(rig.feature->generationWriter());
    EXPECT_FALSE(rig.feature->generationStartedAt());

    const QString path = rig.briefPath();
    ASSERT_TRUE(QFileInfo::exists(path));
    // The mask spans Qt's four permission groups: owner, user, group and other. Equality therefore
    // also demands that group and others have no access and that no execute bit is set, which is
    // mode 0600 on Unix.
    EXPECT_EQ(QFileInfo(path).permissions() & 0x7777,
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
    // The name starts with a key computed from the meeting's ID rather than with the ID itself.
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith(BriefRules::fileKey(rig.meeting.id)));
    auto runs = rig.ledger();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].status, "calendar_only");
    EXPECT_EQ(runs[0].reason, runManual);
    EXPECT_EQ(runs[0].provider, BriefWriter::none);
    EXPECT_EQ(runs[0].message, "");
    // The feature's in-memory list has to agree with the rows just read from disk.
    EXPECT_EQ(rig.feature->activity(), runs);
    ASSERT_TRUE(rig.shown());
    EXPECT_EQ(rig.shown()->provider, BriefWriter::none);
    EXPECT_TRUE(rig.feature->isPersisted(rig.meeting.id));
    EXPECT_EQ(rig.feature->progress(), "Ready");
    EXPECT_EQ(rig.feature->message(), "");
    EXPECT_FALSE(rig.feature->contentState().rawFiles().contains(rig.meeting.id));
    // A calendar-only brief does not clear the meeting's failure notice.
    EXPECT_EQ(rig.feature->contentState().agendaFailures(), failures);

    // The bytes are taken before the second run replaces the file. After it, the same bytes must
    // lie at the previous path, and the ledger holds one row for each run.
    const QByteArray first = runReadFile(path);
    rig.run(runManual);
    EXPECT_EQ(runReadFile(rig.briefPath(true)), first);
    EXPECT_EQ(rig.ledger().size(), 2u);
}

TEST(BriefRun, AnAutomaticRequestKeepsACurrentSavedBriefAndRecordsNoRun)
{
    struct Case {
        const char* name;
        bool purposeChanged;
        QString progress;
    };
    // Both rows keep the brief; the progress text is what differs. A changed purpose alone does
    // not make an automatic request write over saved work, it only points the user to Refresh.
    const Case cases[] = {
        {"current", false, QStringLiteral("Saved preparation ready")},
        {"purpose no longer current", true, QStringLiteral("Saved preparation retained; Refresh to apply the current purpose")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunRig rig;
        BriefDocument saved = rig.currentBrief();
        if (c.purposeChanged)
            saved.preparationContextID = QUuid::createUuid();
        rig.save(saved);
        // Read after the save and before the run, so the last check compares the file byte for
        // byte and would notice even an equivalent rewrite.
        const QByteArray file = runReadFile(rig.briefPath());

        rig.run(runAutomatic);

        EXPECT_EQ(rig.feature->progress(), c.progress);
        EXPECT_TRUE(rig.ledger().empty());
        ASSERT_TRUE(rig.shown());
        EXPECT_EQ(rig.shown()->provider, BriefWriter::claude);
        EXPECT_TRUE(rig.feature->isPersisted(rig.meeting.id));
        EXPECT_EQ(runReadFile(rig.briefPath()), file);
    }
}

TEST(BriefRun, AnAutomaticRequestRegeneratesASavedBriefThatIsStaleByTimeOrParticipation)
{
    struct Case {
        const char* name;
        std::function<void(BriefDocument&)> age;
    };
    // Each row spoils a single mark and leaves the others current, which shows that any one of the
    // three is enough to regenerate. An age of 43201 seconds is one second past twelve hours.
    const Case cases[] = {
        {"older than twelve hours", [](BriefDocument& brief) { brief.generatedAt = runNow - 43201; }},
        {"made for another participation", [](BriefDocument& brief) { brief.participationContextID = QUuid::createUuid(); }},
        {"meeting edited since", [](BriefDocument& brief) { brief.contentKey = QStringLiteral("v2:other"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunRig rig;
        BriefDocument saved = rig.currentBrief();
        c.age(saved);
        rig.save(saved);

        rig.run(runAutomatic);

        const auto runs = rig.ledger();
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].status, "calendar_only");
        EXPECT_EQ(runs[0].reason, runAutomatic);
        ASSERT_TRUE(rig.shown());
        // The saved brief came from claude, so provider none shows that a new brief took its
        // place. The replaced one must then be found at the previous path.
        EXPECT_EQ(rig.shown()->provider, BriefWriter::none);
        EXPECT_TRUE(QFileInfo::exists(rig.briefPath(true)));
    }
}

TEST(BriefRun, AnUnreadableSavedBriefIsKeptForRepairAndShownWithItsCalendarOnlyNotice)
{
    RunRig rig;
    ASSERT_TRUE(runTask(rig.storage().prepareWorkspace(false)));
    const QString path = rig.briefPath();
    // The file is put in place by hand, because storage writes well-formed briefs. Its parent
    // folder may not exist yet at this point, so it is created first.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a brief at all");
    file.close();

    rig.run(runAutomatic);

    // The unreadable text is held in memory for repair while the file keeps the same bytes. The
    // meeting still shows a calendar-only brief, marked stale, and since nothing was generated to
    // disk the ledger stays empty.
    EXPECT_EQ(rig.feature->contentState().rawFiles().at(rig.meeting.id), "not a brief at all");
    EXPECT_EQ(rig.feature->contentState().agendaFailures().at(rig.meeting.id), runUnreadableNotice);
    ASSERT_TRUE(rig.shown());
    EXPECT_EQ(rig.shown()->provider, BriefWriter::none);
    EXPECT_TRUE(rig.feature->contentState().preparationStale().contains(rig.meeting.id));
    EXPECT_EQ(runReadFile(path), "not a brief at all");
    EXPECT_TRUE(rig.ledger().empty());
    // The failure shows with the meeting, not on the message line.
    EXPECT_EQ(rig.feature->message(), "");
    EXPECT_FALSE(rig.feature->diskPaused());
}

TEST(BriefRun, AContextThatMovesBeforeTheWriteLeavesTheSavedBriefAndRecordsAFailedRun)
{
    // The history read falls between the run's counter read and its write:
    // the purpose saved there moves the counter, in that order every time.
    BriefStorage* storage = nullptr;
    Event moved;
    int advances = 0;
    BriefFeature::Injections injections;
    // The callback holds references to storage and moved, which get their values after the rig
    // exists, since the rig itself needs the injections to be built. This works because the reader
    // is first called during the run; a call while the feature is being made would meet a null
    // storage.
    injections.historyReader = [&](Instant, Instant) -> QCoro::Task<Result<std::vector<Event>, QString>> {
        auto advancing = storage->advanceGenerationRevision(moved, std::nullopt);
        co_await std::move(advancing);
        ++advances;
        co_return std::vector<Event>{};
    };
    RunRig rig(std::move(injections));
    storage = &rig.storage();
    moved = rig.meeting;
    BriefDocument saved = rig.currentBrief();
    // 50000 seconds is beyond the twelve-hour limit of 43200, so the automatic request does not
    // settle for the saved brief and goes on to read history and attempt a write.
    saved.generatedAt = runNow - 50000;
    rig.save(saved);
    const QByteArray file = runReadFile(rig.briefPath());
    rig.feature->setMessage(QString());

    rig.run(runAutomatic);

    // Fatal on purpose: unless the reader ran exactly once, the counter did not move as planned
    // and the checks below would prove nothing.
    ASSERT_EQ(advances, 1);
    EXPECT_EQ(runReadFile(rig.briefPath()), file);
    // No previous version appears either, so the write is refused before the current file is moved
    // aside.
    EXPECT_FALSE(QFileInfo::exists(rig.briefPath(true)));
    // The message line carries the precise reason, while the ledger row keeps the general text
    // about saving. A moved context is not a storage failure, so automatic runs are not paused.
    EXPECT_EQ(rig.feature->message(), errorDescription(BriefError::contextChanged));
    const auto runs = rig.ledger();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].status, "failed");
    EXPECT_EQ(runs[0].provider, BriefWriter::none);
    EXPECT_EQ(runs[0].message, "Could not save preparation. Check the briefs folder and try again.");
    EXPECT_FALSE(rig.feature->diskPaused());
}

TEST(BriefRun, ARunListThatCannotBeReadAfterASavedBriefLeavesTheRunSaved)
{
    RunRig rig;
    // A ledger whose table takes the run but not the query of the newest runs.
    ASSERT_TRUE(runTask(rig.storage().prepareWorkspace(false)));
    // Kept open beyond the inner scope because the same connection counts the rows at the end.
    std::optional<Sqlite::Connection> ledger;
    {
        auto opened = Sqlite::Connection::open(BriefRunLedger::path(rig.root()), Sqlite::Connection::Mode::create);
        ASSERT_TRUE(opened);
        ledger.emplace(std::move(*opened));
    }
    ASSERT_TRUE(ledger->execute("CREATE TABLE runs(id TEXT PRIMARY KEY, body BLOB, finished INTEGER)"));
    // A recognisable list set beforehand. Finding it unchanged after the run shows that a failed
    // read of the newest runs does not empty or replace what the feature already holds.
    const std::vector<BriefRun> shownRuns{BriefRun{.eventID = QStringLiteral("earlier"), .status = QStringLiteral("complete")}};
    rig.feature->setActivity(shownRuns);

    rig.run(runManual);

    ASSERT_TRUE(rig.shown());
    EXPECT_TRUE(rig.feature->isPersisted(rig.meeting.id));
    EXPECT_TRUE(QFileInfo::exists(rig.briefPath()));
    EXPECT_EQ(rig.feature->activity(), shownRuns);
    EXPECT_FALSE(rig.feature->diskPaused());
    EXPECT_EQ(rig.feature->message(), "");
    EXPECT_EQ(rig.feature->progress(), "Ready");
    EXPECT_FALSE(rig.feature->contentState().agendaFailures().contains(rig.meeting.id));
    // One row, the saved run's: no failed run follows it.
    auto count = ledger->prepare("SELECT count(*) FROM runs");
    ASSERT_TRUE(count);
    const auto row = count->step();
    // Two conditions: the step itself succeeded, and it produced a row to read the count from.
    ASSERT_TRUE(row && *row);
    EXPECT_EQ(count->integer(0), 1);
}

TEST(BriefRun, ACancelledRunRecordsNothingAndLeavesTheMessage)
{
    RunRig rig;
    rig.feature->setMessage(QStringLiteral("Earlier message"));
    auto task = FeatureTask::start([&](std::stop_token stop) {
        return rig.feature->runPreparation(
            PreparationRequest{.event = rig.meeting, .reason = runManual}, rig.feature->revision(), stop);
    });
    // Cancelled before this test processes any events. The token reaches runPreparation through
    // the callback, and a cancelled run leaves no message, document, ledger row or file.
    task.cancel();
    // Ten seconds bounds the wait, so a run that ignores its token fails the assertion below
    // instead of hanging the suite. The loop has to process events, as the task may need them to
    // finish.
    const QDeadlineTimer deadline(10000);
    while (!task.finished() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_TRUE(task.finished());

    EXPECT_EQ(rig.feature->message(), "Earlier message");
    EXPECT_FALSE(rig.shown());
    EXPECT_TRUE(rig.ledger().empty());
    EXPECT_FALSE(QFileInfo::exists(rig.briefPath()));
}

TEST(BriefRun, ABriefsFolderThatCannotBeMadePausesAutomaticRunsAndKeepsTheMessageShown)
{
    RunRig rig;
    // A file where the briefs folder should be.
    QFile blocker(rig.root().chopped(rig.root().endsWith('/') ? 1 : 0));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(blocker.fileName()).path()));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    rig.run(runManual);

    const QString paused = QStringLiteral("Could not save preparation. Automatic runs are paused; check the briefs folder.");
    // A folder that cannot be made affects all meetings, so automatic runs pause. The same text
    // goes to the message line and to the meeting's own failure, in contrast to failures that
    // concern a single meeting.
    EXPECT_TRUE(rig.feature->diskPaused());
    EXPECT_EQ(rig.feature->message(), paused);
    EXPECT_EQ(rig.feature->contentState().agendaFailures().at(rig.meeting.id), paused);
    EXPECT_FALSE(rig.feature->isPersisted(rig.meeting.id));
    // No brief was generated into a failed save, so no run is recorded.
    EXPECT_TRUE(rig.feature->activity().empty());
}

TEST(BriefRun, AnInvitationWithAnUnboundedUidPreparesAloneAndPausesNoOtherMeeting)
{
    // RFC 5545 bounds no UID: anyone who can send the user an invitation can send this one.
    const Event invited = budgetReview(QString(9000, u'u'), QStringLiteral("Invited"));
    for (const bool localContext : {false, true}) {
        SCOPED_TRACE(localContext ? "with saved local context" : "without saved local context");
        RunRig rig;
        rig.host().currentSettings.localMeetingContextEnabled = localContext;
        rig.host().bindings[rig.meeting.calendarID] = QStringLiteral("google:ana@example.com|work");
        rig.host().loaded = {invited, rig.meeting};
        const Event ordinary = rig.meeting;

        // Both meetings go through the same feature, the long one first, so a pause or message
        // left by it would show up in the checks for the ordinary one.
        for (const Event& event : {invited, ordinary}) {
            runTask(rig.feature->runPreparation(PreparationRequest{.event = event, .reason = runAutomatic},
                rig.feature->revision(), {}));
            EXPECT_FALSE(rig.feature->diskPaused()) << event.title.toStdString();
            EXPECT_EQ(rig.feature->message(), "") << event.title.toStdString();
            EXPECT_TRUE(rig.feature->isPersisted(event.id)) << event.title.toStdString();
        }

        // Each run is in the ledger; the long UID by its digest, an ordinary one as it is.
        QStringList named;
        for (const BriefRun& run : rig.ledger())
            named.append(run.eventID);
        // Sorted so that the comparison does not depend on the ledger's order; "occ-run" comes
        // before "sha256:".
        named.sort();
        EXPECT_EQ(named, QStringList({ordinary.id, "sha256:" + BriefRules::fileKey(invited.id)}));
        // Callers look runs up by the meeting's full ID even though the ledger row holds a digest,
        // so the lookup has to convert the ID in the same way as the write.
        EXPECT_EQ(rig.feature->activity(invited.id).size(), 1u);
        EXPECT_EQ(rig.feature->activity(ordinary.id).size(), 1u);
    }
    // A UID at the bound is stored as it is.
    const QString atBound(BriefRun::storedEventIDLimit, u'u');
    EXPECT_EQ(BriefRun::storedEventID(atBound), atBound);
}

// ---- Occurrence context -------------------------------------------------------------------

TEST(BriefRunContext, ASessionChoiceThatDisagreesWithTheSavedParticipationStopsTheRun)
{
    struct Case {
        const char* name;
        RunParticipation chosen;
        bool written;
    };
    const Case cases[] = {
        {"same participation", RunParticipation::owner, true},
        {"another participation", RunParticipation::listener, false},
    };
    // Settings, calendar binding and stored fact must share this one binding. If they differed,
    // the run would not find the saved participation and there would be nothing to disagree with.
    const QString binding = domainBinding(MeetingContextDomain::work, QStringLiteral("google:ana@example.com"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunRig rig;
        rig.host().currentSettings.localMeetingContextEnabled = true;
        rig.host().bindings[rig.meeting.calendarID] = binding;
        // The saved answer is owner, recorded a minute before the run. The rows then choose owner,
        // which agrees, or listener, which does not.
        rig.host().repository.knowledgeOf[binding].facts.push_back(
            MeetingBriefParticipationContext::fact(RunParticipation::owner, rig.meeting, binding, runNow - 60));
        rig.feature->setSessionParticipation(rig.meeting.id,
            BriefFeature::SessionParticipation{.identityKey = rig.feature->identityKey(rig.meeting), .participation = c.chosen});

        rig.run(runManual);

        // A disagreement stops the run before a ledger row is added, unlike a context that moves
        // just before the write, which is recorded as a failed run.
        EXPECT_EQ(rig.ledger().size(), c.written ? 1u : 0u);
        if (c.written) {
            ASSERT_TRUE(rig.shown());
            EXPECT_EQ(rig.shown()->participationContextID,
                MeetingBriefParticipationContext::fingerprint(RunParticipation::owner, rig.meeting, binding));
        } else {
            // With no ledger row, the failure kept for the meeting is where the user learns why
            // nothing was prepared.
            EXPECT_EQ(rig.feature->contentState().agendaFailures().at(rig.meeting.id),
                errorDescription(BriefError::contextChanged));
        }
    }
}

TEST(BriefRunHistory, HistoryIsReadAfterSixHoursAndRetriedFiveMinutesAfterAFailure)
{
    bool failing = false;
    int reads = 0;
    BriefFeature::Injections injections;
    injections.historyReader = [&](Instant, Instant) -> QCoro::Task<Result<std::vector<Event>, QString>> {
        ++reads;
        if (failing)
            co_return Failure{QStringLiteral("offline")};
        co_return std::vector<Event>{};
    };
    RunRig rig(std::move(injections));
    auto& feature = *rig.feature;

    // With no earlier read there is nothing to wait for, so the first one is due at once.
    EXPECT_TRUE(feature.shouldReadHistory(runNow));
    runTask(feature.refreshCalendarHistory(runNow, {}));
    EXPECT_EQ(reads, 1);
    // The six-hour limit is exclusive: 21600 seconds after a read is still fresh, and 21601 is
    // due.
    EXPECT_FALSE(feature.shouldReadHistory(runNow + 21600));
    EXPECT_TRUE(feature.shouldReadHistory(runNow + 21601));

    failing = true;
    // 30000 seconds is past the six hours, so a read is due again when the failure happens.
    const Instant failedAt = runNow + 30000;
    runTask(feature.refreshCalendarHistory(failedAt, {}));
    // After a failure the wait is 300 seconds and inclusive: 299 is too early, 300 is enough. It
    // stands in for the six hours, which a failed read does not start.
    EXPECT_FALSE(feature.shouldReadHistory(failedAt + 299));
    EXPECT_TRUE(feature.shouldReadHistory(failedAt + 300));

    // A successful read clears the wait.
    failing = false;
    runTask(feature.refreshCalendarHistory(failedAt + 300, {}));
    EXPECT_FALSE(feature.shouldReadHistory(failedAt + 301));
    // The six hours count from the successful retry at failedAt + 300, not from the failure before
    // it.
    EXPECT_TRUE(feature.shouldReadHistory(failedAt + 300 + 21601));
}

TEST(BriefRunHistory, AClockSetBackDoesNotHoldTheHistoryUntilTheTimeItLeft)
{
    bool failing = false;
    BriefFeature::Injections injections;
    injections.historyReader = [&](Instant, Instant) -> QCoro::Task<Result<std::vector<Event>, QString>> {
        if (failing)
            co_return Failure{QStringLiteral("offline")};
        co_return std::vector<Event>{};
    };
    RunRig rig(std::move(injections));
    auto& feature = *rig.feature;
    // The clock stood a year ahead when these reads happened, then was corrected.
    const Instant ahead = runNow + 365 * 86400.0;

    failing = true;
    runTask(feature.refreshCalendarHistory(ahead, {}));
    EXPECT_FALSE(feature.shouldReadHistory(ahead + 299));
    // The recorded failure now lies a year in the future. Comparing with the retry time alone
    // would hold reads back until the clock caught up, so a time ahead of the present must not
    // count as a reason to wait.
    EXPECT_TRUE(feature.shouldReadHistory(runNow));

    failing = false;
    // The same rule for the time of the last successful read: 21600 seconds later it is still
    // fresh, yet seen from the corrected clock a read is due.
    runTask(feature.refreshCalendarHistory(ahead, {}));
    EXPECT_FALSE(feature.shouldReadHistory(ahead + 21600));
    EXPECT_TRUE(feature.shouldReadHistory(runNow));
}

TEST(BriefRunHistory, TheHostRereadsNinetyDaysUnlessADemoHasNoReader)
{
    {
        // No reader is injected, so the run asks the host instead. It does so once, for the range
        // from 7776000 seconds (90 × 86400) before now up to now.
        RunRig rig;
        rig.run(runManual);
        ASSERT_EQ(rig.host().revalidations.size(), 1u);
        EXPECT_EQ(rig.host().revalidations[0], std::pair(runNow - 7776000, runNow));
    }
    {
        // A demo without a reader has no source of history, so a read is not due even though none
        // has happened yet.
        RunRig demo({}, true);
        EXPECT_FALSE(demo.feature->shouldReadHistory(runNow));
    }
}

TEST(BriefRunHistory, ARunCancelledWhileHistoryIsReadSetsNoRetryTime)
{
    std::stop_source source;
    BriefFeature::Injections injections;
    injections.historyReader = [&](Instant, Instant) -> QCoro::Task<Result<std::vector<Event>, QString>> {
        // The stop is requested inside the reader, so the failure arrives with the token already
        // stopped. If it counted as an ordinary failure, the 300-second wait would make the check
        // at runNow + 1 false.
        source.request_stop();
        co_return Failure{QStringLiteral("cancelled")};
    };
    RunRig rig(std::move(injections));
    runTask(rig.feature->refreshCalendarHistory(runNow, source.get_token()));
    EXPECT_TRUE(rig.feature->shouldReadHistory(runNow + 1));
}

// ---- Notices ------------------------------------------------------------------------------

TEST(BriefRunNotices, TheStatusNoticeIsTheFirstConditionThatHolds)
{
    const QString queued = QStringLiteral("This meeting is queued. Manual requests start next after the current preparation; "
                                          "automatic work runs one meeting at a time.");
    const QString folder = QStringLiteral("Preparation is paused because the briefs folder is unavailable. Retry storage in "
                                          "Meeting prep settings.");
    const QString failed = QStringLiteral("The latest preparation draft could not be saved. Retry to generate a new agenda; "
                                          "saved preparation is still available in the three-dot menu.");
    const QString noWriter = QStringLiteral("Enable an assistant in Meeting prep settings to generate preparation.");
    const QString manualOnly = QStringLiteral("Generate preparation with your selected assistant, or enable automatic "
                                              "preparation in Meeting prep settings.");
    const QString outside = QStringLiteral("This meeting is outside the three-hour automatic preparation window. You can "
                                           "generate an agenda now, or leave automatic preparation to check closer to its start.");
    const QString general = QStringLiteral("Automatic preparation checks the next three meetings up to three hours ahead, "
                                           "with one additional check near their start. Your enabled assistant is used; "
                                           "available sources depend on its connection.");
    // The defaults describe a meeting an hour ahead with a writer, automatic preparation on and no
    // trouble. Each row therefore names just what departs from that.
    struct Case {
        const char* name;
        bool queued = false;
        bool diskPaused = false;
        bool failure = false;
        bool writers = true;
        bool automatic = true;
        std::optional<double> pausedFor; // seconds from now
        double startsIn = 3600;
        QString expected;
    };
    // Several rows set two conditions at once to fix which one wins: queued over an unavailable
    // folder, the folder over a failure, a failure over missing writers, and missing writers over
    // automatic being off. A pause that ended a second ago has no effect. The window is inclusive:
    // 10800 seconds ahead is inside it, 10801 outside.
    const Case cases[] = {
        {.name = "queued while the folder is unavailable", .queued = true, .diskPaused = true, .expected = queued},
        {.name = "folder unavailable", .diskPaused = true, .failure = true, .expected = folder},
        {.name = "failed", .failure = true, .writers = false, .expected = failed},
        {.name = "no writer", .writers = false, .automatic = false, .expected = noWriter},
        {.name = "not automatic", .automatic = false, .pausedFor = 600, .expected = manualOnly},
        {.name = "pause ended", .pausedFor = -1, .startsIn = 10801, .expected = outside},
        {.name = "exactly three hours ahead", .startsIn = 10800, .expected = general},
        {.name = "within the window", .expected = general},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunRig rig;
        // A local copy with its own start is handed to statusText. The end moves along with the
        // start, so the meeting stays thirty minutes long in each row.
        Event meeting = rig.meeting;
        meeting.start = runNow + c.startsIn;
        meeting.end = meeting.start + 1800;
        // Replaces the rig's order of none, which would otherwise not stand for an enabled
        // assistant.
        rig.configure([&](BriefConfiguration& configuration) {
            configuration.enabled = true;
            configuration.disabled.clear();
            configuration.order = c.writers ? std::vector{BriefWriter::apple} : std::vector<BriefWriter>{};
            configuration.automatic = c.automatic;
        });
        if (c.queued)
            rig.feature->setQueue({PreparationRequest{.event = meeting, .reason = runAutomatic}});
        rig.feature->setDiskPaused(c.diskPaused);
        if (c.failure)
            rig.feature->contentState().setAgendaFailures({{meeting.id, QStringLiteral("failed")}});
        if (c.pausedFor)
            rig.feature->setPausedUntil(runNow + *c.pausedFor);
        EXPECT_EQ(rig.feature->statusText(meeting), c.expected);
    }
}

TEST(BriefRunNotices, AnActivePauseShowsTheAutomaticPreparationLine)
{
    RunRig rig;
    rig.configure([](BriefConfiguration& configuration) {
        configuration.enabled = true;
        configuration.disabled.clear();
        configuration.order = {BriefWriter::apple};
        configuration.automatic = true;
    });
    rig.feature->setPausedUntil(runNow + 600);
    // The notice is checked up to "until "; the rest of the line is left open.
    EXPECT_TRUE(rig.feature->statusText(rig.meeting).startsWith(QStringLiteral("Automatic preparation paused until ")));
}

TEST(BriefRunNotices, AFailureIsRecordedOnlyForAnEligibleMeetingAndABriefAlreadyShownStays)
{
    // The sentence about the previous brief occurs twice, in the middle and at the end. Both are
    // removed, with their spacing, which leaves "Writer failed. Try later."
    const QString twice = QStringLiteral("Writer failed. The previous brief is preserved. Try later. The previous brief is preserved.");
    {
        SCOPED_TRACE("no brief yet");
        RunRig rig;
        rig.feature->calendarOnlyDocument(rig.meeting, twice);
        ASSERT_TRUE(rig.shown());
        EXPECT_EQ(rig.shown()->provider, BriefWriter::none);
        EXPECT_EQ(rig.shown()->eventUID, rig.meeting.id);
        EXPECT_TRUE(rig.feature->contentState().preparationStale().contains(rig.meeting.id));
        EXPECT_EQ(rig.feature->contentState().agendaFailures().at(rig.meeting.id), "Writer failed. Try later.");
    }
    {
        SCOPED_TRACE("brief already shown");
        RunRig rig;
        const BriefDocument shown = rig.currentBrief();
        rig.feature->contentState().setDocuments({{rig.meeting.id, shown}});
        // The failure is recorded, but the brief on show is neither replaced by a calendar-only
        // one nor marked stale.
        rig.feature->calendarOnlyDocument(rig.meeting, QStringLiteral("Writer failed."));
        EXPECT_EQ(rig.shown(), shown);
        EXPECT_TRUE(rig.feature->contentState().preparationStale().isEmpty());
        EXPECT_EQ(rig.feature->contentState().agendaFailures().at(rig.meeting.id), "Writer failed.");
    }
    {
        SCOPED_TRACE("meeting no longer eligible");
        RunRig rig;
        // The fake host now reports no eligible meetings, so the late failure of one that has
        // dropped out leaves neither a document nor a notice.
        rig.host().eligible = std::vector<Event>{};
        rig.feature->calendarOnlyDocument(rig.meeting, QStringLiteral("Writer failed."));
        EXPECT_FALSE(rig.shown());
        EXPECT_TRUE(rig.feature->contentState().agendaFailures().empty());
    }
}

TEST(BriefRunNotices, TheRetentionNoticeNamesTheWriterOfTheBriefKept)
{
    struct Case {
        const char* name;
        std::optional<BriefWriter> provider; // none: no brief
        bool persisted;
        std::optional<QString> expected;
    };
    // Without a document, the persisted flag decides between the saved-file notice and no notice.
    // With one, the wording follows the provider: claude and the on-device model are named, codex
    // gets the neutral sentence, and none is described as calendar-only rather than as a retained
    // brief.
    const Case cases[] = {
        {"saved file only", std::nullopt, true, QStringLiteral("Previous brief retained in the saved file.")},
        {"nothing", std::nullopt, false, std::nullopt},
        {"claude", BriefWriter::claude, false, QStringLiteral("Previous Claude brief retained.")},
        {"codex", BriefWriter::codex, true, QStringLiteral("Previous brief retained.")},
        {"on device", BriefWriter::apple, false, QStringLiteral("Previous on-device brief retained.")},
        {"calendar only", BriefWriter::none, true, QStringLiteral("Calendar-only preparation is available.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<BriefDocument> document;
        if (c.provider) {
            document.emplace();
            document->provider = *c.provider;
        }
        EXPECT_EQ(BriefFeature::retainedBriefNotice(document, c.persisted), c.expected);
    }
}

TEST(BriefRunNotices, OnlyAClaudeBriefHasAgendaItemsFromItsFirstAgendaSection)
{
    BriefDocument brief;
    // Three sections with one or two bullets each. "Context" is not an agenda section, and "Your
    // contribution" comes before "Suggested agenda", so its two bullets are the whole result and
    // the later section adds nothing.
    brief.body = QStringLiteral("## Context\n- Not an agenda item\n\n"
                                "## Your contribution\n- **Budget** Share the numbers\n- Ask about hiring\n\n"
                                "## Suggested agenda\n- Later section item\n");
    struct Case {
        const char* name;
        BriefWriter provider;
        QStringList expected;
    };
    const Case cases[] = {
        {"claude, first section in order", BriefWriter::claude,
            {QStringLiteral("**Budget** Share the numbers"), QStringLiteral("Ask about hiring")}},
        {"codex", BriefWriter::codex, {}},
        {"on device", BriefWriter::apple, {}},
        {"calendar only", BriefWriter::none, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        brief.provider = c.provider;
        const QStringList lines = BriefFeature::agendaLines(brief);
        EXPECT_EQ(lines.size(), c.expected.size()) << lines.join(u'|').toStdString();
        // The size check above does not stop the test, so the loop stays within the shorter list.
        // Lines are tested with contains, which lets them carry more than the expected text.
        for (qsizetype index = 0; index < std::min(lines.size(), c.expected.size()); ++index)
            EXPECT_TRUE(lines[index].contains(c.expected[index])) << lines[index].toStdString();
        // The structured items and the plain lines are two views of the same section and have to
        // agree in number.
        EXPECT_EQ(BriefFeature::agendaItems(brief).size(), std::size_t(c.expected.size()));
    }
    EXPECT_TRUE(BriefFeature::agendaLines(std::nullopt).isEmpty());
}

TEST(BriefRun, AMeetingEditedDuringAManualRunShowsTheCalendarChangeWithTheMeetingAndRecordsNoRun)
{
    RunRig rig;
    Event edited = rig.meeting;
    edited.title = QStringLiteral("Budget review (moved)");
    // The host now holds the edited meeting while the request still carries the original with the
    // same ID. The run finds the difference and gives up without writing.
    rig.host().loaded = {edited};

    rig.run(runManual);

    EXPECT_TRUE(rig.ledger().empty());
    EXPECT_FALSE(QFileInfo::exists(rig.briefPath()));
    EXPECT_EQ(rig.feature->contentState().agendaFailures().at(rig.meeting.id),
        "[CALENDAR_CHANGED · validation] The meeting changed while preparation was running. Generate again to use the "
        "updated calendar details.");
    EXPECT_EQ(rig.feature->message(), "");
    // An edited meeting concerns that meeting alone, so neither the shared message line nor the
    // pause for storage trouble is touched.
    EXPECT_FALSE(rig.feature->diskPaused());
}

TEST(BriefRun, ADemoRunKeepsItsBriefAndRunInMemoryWithoutReadingHistory)
{
    RunRig rig({}, true);
    // Fatal, because the rest of the test relies on storage that keeps everything in memory.
    ASSERT_FALSE(rig.feature->storage()->root());
    rig.feature->setRunning(rig.meeting.id); // so that progress lines are kept as steps

    rig.run(runManual, BriefWriter::none);

    ASSERT_TRUE(rig.shown());
    EXPECT_EQ(rig.shown()->provider, BriefWriter::none);
    ASSERT_EQ(rig.feature->activity().size(), 1u);
    EXPECT_EQ(rig.feature->activity()[0].status, "calendar_only");
    // Two signs that history was skipped: the host was not asked for it, and no progress step
    // mentions it. The steps are first checked to be non-empty, or the loop would pass without
    // looking at one.
    EXPECT_TRUE(rig.host().revalidations.empty());
    ASSERT_FALSE(rig.feature->progressSteps().empty());
    for (const auto& step : rig.feature->progressSteps())
        EXPECT_NE(step.label, "Reading recent calendar history…");
    // Reading through storage returns the brief although there is no folder, so callers can use
    // the same read path in a demo as elsewhere.
    const auto saved = runTask(rig.storage().read(rig.meeting, rig.host().zone, false, std::nullopt));
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, rig.shown());
}
