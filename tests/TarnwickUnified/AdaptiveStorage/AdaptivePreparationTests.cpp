/*
 * Checks how adaptive preparation loads a workspace, compiles and verifies plans, stores
 * preparations and imports earlier briefs, with a fake host and a real store in a temporary place.
 * Most tests load the workspace first, since storing needs one published on the host. A change
 * that must strike while an operation waits is put into a hook of the fake, which runs inside the
 * operation. Tables of cases give each case a copy of the host and its own AdaptivePreparation,
 * while the store stays shared. The outcome is read three ways: from the result, from the host's
 * publication counts and from the rows in the database.
 */
#include "AdaptiveStorage/AdaptivePreparation.h"

#include "AdaptivePrepHostFake.h"
#include "HistoryStoreFixture.h"

#include "PreparationContract/AdaptiveArtifacts.h"
#include "PreparationContract/LocalDraftRenderer.h"
#include "PreparationContract/PrepContract.h"
#include "DomainModel/MeetingContextDomain.h"
#include "TestSupport/Coroutines.h"
#include "TestSupport/PreparationFixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// An error can hold other things than an AdaptiveError, such as a cancellation; those give nothing
// here.
std::optional<AdaptiveError> adaptiveCase(const AdaptivePrepError& error)
{
    if (const auto* adaptive = std::get_if<AdaptiveError>(&error))
        return *adaptive;
    return std::nullopt;
}

// Nothing comes back both for a success and for a failure of another kind, so a test that expects
// success must check hasValue as well.
template <class T>
std::optional<AdaptiveError> adaptiveFailureOf(const AdaptivePrepResult<T>& result)
{
    return result ? std::nullopt : adaptiveCase(result.error());
}

// The order of the members matters: the host is made from the event, and the preparation from the
// host and the store. They go in reverse, so the preparation ends before the store it points to.
struct AdaptivePreparationTest : ::testing::Test {
    HistoryStoreFixture files;
    Event event = adaptiveMeeting();
    std::shared_ptr<PrepHostFake> host = hostListing(event);
    AdaptivePreparation preparation{host, files.store.get()};

    AdaptiveWorkspace load()
    {
        auto loaded = runTask(preparation.loadWorkspace(event));
        EXPECT_TRUE(loaded.hasValue());
        // The expectation above doesn't end the test. After a failed load the caller goes on with
        // a default workspace, and its later checks fail too.
        return loaded ? *loaded : AdaptiveWorkspace();
    }

    // A plan of the meeting in `workspace`, for the owner.
    CompiledPrepPlan planIn(const AdaptiveWorkspace& workspace) const
    {
        CompiledPrepPlan plan = compiledPlan();
        // The scope is made anew from the loaded workspace, the verified binding and the meeting
        // as it is, because verification compares it with the host. A test that wants a mismatch
        // changes the plan after this.
        plan.scope = AdaptiveScope::make(workspace.id, adaptiveBinding, event);
        return plan;
    }

    // A note stored in the workspace, as a saved context item.
    LocalHistoryItem storeNote(const AdaptiveWorkspace& workspace)
    {
        LocalHistoryItem note = LocalHistoryItem::make(AdaptiveScope::make(workspace.id, adaptiveBinding, event),
            HistoryKind::outcome, QStringLiteral("Bring the budget."), planCompiledAt, 30, false, {}, {});
        // The record takes the note's own id, expiry and creation time, so deleting by note.id
        // finds it and a plan that lists the note can be matched to it.
        auto record = HistoryRecord::make(note.id, workspace.id, HistoryKind::outcome, note, note.expiresAt, note.createdAt);
        EXPECT_TRUE(record.hasValue());
        // The workspace is saved as it was, only with the record added. The host isn't told, so
        // its published history stays behind the store until a load reads it.
        EXPECT_TRUE(runTask(files.store->save(workspace, workspace, {*record})).hasValue());
        return note;
    }

    qint64 artifactRows() const
    {
        // Asks the database itself, so a row counts even when the host was never told of it. Notes
        // are of another kind and don't count.
        return files.count("SELECT count(*) FROM records WHERE kind='artifact'");
    }
};

} // namespace

// ---- Workspace loading ------------------------------------------------------------------------

TEST_F(AdaptivePreparationTest, AnUnverifiedCalendarHasNoWorkspace)
{
    // The load must give up before it touches the store: the database file, which an opened store
    // would create, is still missing at the end.
    host->bindings.clear();
    const auto loaded = runTask(preparation.loadWorkspace(event));
    EXPECT_EQ(adaptiveFailureOf(loaded), AdaptiveError::scope);
    EXPECT_EQ(host->workspacePublications, 0);
    EXPECT_FALSE(QFile::exists(files.path)) << "the store was opened";
}

TEST_F(AdaptivePreparationTest, TheStoredWorkspaceIsPublishedWithItsHistory)
{
    const AdaptiveWorkspace first = load();
    EXPECT_EQ(first.calendarBinding, adaptiveBinding);
    ASSERT_TRUE(host->workspace);
    EXPECT_EQ(host->workspace->id, first.id);
    EXPECT_TRUE(host->history.empty());

    // Another meeting of the calendar, once the published workspace was cleared.
    const LocalHistoryItem note = storeNote(first);
    // A published workspace would be returned as it is, without a look at the store. Clearing it
    // forces the read that brings the note into the history.
    host->workspace.reset();
    const AdaptiveWorkspace again = load();
    EXPECT_EQ(again.id, first.id);
    ASSERT_EQ(host->history.size(), 1u);
    EXPECT_EQ(host->history.front().id, note.id);
}

TEST_F(AdaptivePreparationTest, TheWorkspaceAlreadyPublishedIsReturnedAndLeftAsItIs)
{
    const AdaptiveWorkspace first = load();
    storeNote(first);
    // The note is in the store but not in the published history. Had the second load read the
    // store, this count would have gone up and the history would hold one record.
    const int publications = host->historyPublications;

    const AdaptiveWorkspace again = load();
    EXPECT_EQ(again.id, first.id);
    EXPECT_EQ(host->historyPublications, publications);
    EXPECT_TRUE(host->history.empty()) << "the history was read again";
}

TEST_F(AdaptivePreparationTest, ALoadOvertakenWhileItWaitsPublishesNothing)
{
    // In each case the store itself would answer well. A changed calendar or a stopped model makes
    // the load stale, while a stop request must be told apart as a cancellation.
    const struct {
        const char* name;
        std::function<void(PrepHostFake&, std::stop_source&)> meanwhile;
        bool cancelled;
    } cases[] = {
        {"calendar reset", [](PrepHostFake& h, auto&) { ++h.revision; }, false},
        {"model stopped", [](PrepHostFake& h, auto&) { h.stopped = true; }, false},
        {"calendar rebound", [](PrepHostFake& h, auto&) { h.bindings["cal-1"] = "work:acct-2"; }, false},
        {"calendar no longer verified", [](PrepHostFake& h, auto&) { h.bindings.clear(); }, false},
        {"cancelled", [](auto&, std::stop_source& stop) { stop.request_stop(); }, true},
    };
    for (const auto& c : cases) {
        // A copy per case keeps the change out of the next one. Nothing was loaded on the
        // original, so its publication counts are 0 and any publication shows.
        auto fresh = std::make_shared<PrepHostFake>(*host);
        AdaptivePreparation isolated(fresh, files.store.get());
        std::stop_source stop;
        // The change lands after the load noted the calendar state and before
        // it waits for the store, whose answer may already be there when it
        // looks.
        fresh->duringLegacyLookup = [&] { c.meanwhile(*fresh, stop); };
        const auto loaded = runTask(isolated.loadWorkspace(event, stop.get_token()));
        ASSERT_FALSE(loaded) << c.name;
        if (c.cancelled)
            EXPECT_TRUE(std::holds_alternative<AdaptiveCancelled>(loaded.error())) << c.name;
        else
            EXPECT_EQ(adaptiveCase(loaded.error()), AdaptiveError::stale) << c.name;
        EXPECT_EQ(fresh->workspacePublications, 0) << c.name;
        EXPECT_EQ(fresh->historyPublications, 0) << c.name;
    }
}

TEST_F(AdaptivePreparationTest, AStoreThatCannotBeOpenedFailsTheLoad)
{
    // A file where the folder must be.
    QFile blocker(files.folder);
    // Opening for writing creates the file, and a file at this path keeps the store from making
    // its folder there.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const auto loaded = runTask(preparation.loadWorkspace(event));
    ASSERT_FALSE(loaded);
    // The trouble lies in the store, not in a meeting or calendar that changed, and a caller must
    // be able to tell the two apart.
    EXPECT_FALSE(isContextChange(loaded.error()));
    EXPECT_EQ(host->workspacePublications, 0);
}

// ---- Plans ---------------------------------------------------------------------------------------

TEST_F(AdaptivePreparationTest, APlanIsCompiledOffTheMainThreadAsTheCompilerWould)
{
    const AdaptiveWorkspace workspace = load();
    const AdaptiveScope scope = AdaptiveScope::make(workspace.id, adaptiveBinding, event);
    const Instant now = planCompiledAt + 60;
    auto compiled = runTask(AdaptivePreparation::compilePlan(
        {.event = event, .scope = scope, .workspace = workspace, .context = {.evidenceCutoff = now},
            .timeZone = QTimeZone::utc(), .participation = Participation::owner},
        now));
    ASSERT_TRUE(compiled);
    // The time the plan was created isn't known beforehand, so the direct call is given the one
    // the first plan carries. With another time the two hashes could not be compared; the time
    // itself is only held between now and now + 60 seconds.
    auto direct = PromptCompiler::compile(event, scope, workspace, {.evidenceCutoff = now}, std::nullopt, compiled->createdAt,
        QTimeZone::utc(), std::nullopt, Participation::owner);
    ASSERT_TRUE(direct);
    EXPECT_EQ(compiled->promptHash, direct->promptHash);
    EXPECT_GE(compiled->createdAt, now);
    EXPECT_LT(compiled->createdAt, now + 60);
}

TEST_F(AdaptivePreparationTest, APlanIsVerifiedAgainstTheCalendarAndTheParticipationAsTheyAreNow)
{
    const AdaptiveWorkspace workspace = load();
    // The first five cases change the host before the call. Those marked "meanwhile" only install
    // a hook, so the state is still as planned when verification begins and changes while it asks
    // for the participation.
    const struct {
        const char* name;
        std::function<void(PrepHostFake&, Event&, std::stop_source&)> change;
        std::optional<AdaptiveError> failure; // none with `cancelled` false: it passes
        bool cancelled = false;
    } cases[] = {
        {"as planned", [](auto&, auto&, auto&) {}, std::nullopt},
        {"meeting no longer eligible", [](PrepHostFake& h, auto&, auto&) { h.eligible.clear(); }, AdaptiveError::stale},
        {"meeting moved",
            [](PrepHostFake& h, Event& e, auto&) {
                // The shown meeting and the host's move together, from 7200 to 8100 seconds after
                // planCompiledAt. They agree with each other, and only the plan still has the old
                // start.
                e.start = e.start + 900;
                h.eligible = {e};
            },
            AdaptiveError::stale},
        {"calendar rebound", [](PrepHostFake& h, auto&, auto&) { h.bindings["cal-1"] = "work:acct-2"; }, AdaptiveError::stale},
        {"model stopped", [](PrepHostFake& h, auto&, auto&) { h.stopped = true; }, AdaptiveError::stale},
        {"participation changed meanwhile",
            [](PrepHostFake& h, auto&, auto&) { h.duringParticipation = [&h] { h.role = Participation::listener; }; },
            AdaptiveError::stale},
        {"calendar reset meanwhile",
            [](PrepHostFake& h, auto&, auto&) { h.duringParticipation = [&h] { ++h.revision; }; }, AdaptiveError::stale},
        {"local context switched meanwhile",
            [](PrepHostFake& h, auto&, auto&) {
                // Flipped rather than set, so it is a change whatever the default is.
                h.duringParticipation = [&h] { h.prefs.localMeetingContextEnabled = !h.prefs.localMeetingContextEnabled; };
            },
            AdaptiveError::stale},
        {"cancelled meanwhile",
            [](PrepHostFake& h, auto&, std::stop_source& s) { h.duringParticipation = [&s] { s.request_stop(); }; },
            std::nullopt, true},
    };
    for (const auto& c : cases) {
        auto fresh = std::make_shared<PrepHostFake>(*host);
        AdaptivePreparation isolated(fresh, files.store.get());
        // A copy, since planIn builds the plan from the fixture's event, which has to keep the old
        // start when a case moves the meeting.
        Event shown = event;
        std::stop_source stop;
        c.change(*fresh, shown, stop);
        const auto verified = runTask(isolated.verifyPlan(planIn(workspace), shown, stop.get_token()));
        if (c.cancelled) {
            ASSERT_FALSE(verified) << c.name;
            EXPECT_TRUE(std::holds_alternative<AdaptiveCancelled>(verified.error())) << c.name;
        } else {
            EXPECT_EQ(adaptiveFailureOf(verified), c.failure) << c.name;
            // A failure that isn't an AdaptiveError would look like a pass in the line above; this
            // one catches it.
            EXPECT_EQ(verified.hasValue(), !c.failure) << c.name;
        }
    }
}

// ---- Saved preparations -----------------------------------------------------------------------

TEST_F(AdaptivePreparationTest, AStoredPreparationIsKeptWithItsDependenciesAndTheHistoryPublished)
{
    const AdaptiveWorkspace workspace = load();
    const LocalHistoryItem note = storeNote(workspace);
    CompiledPrepPlan plan = planIn(workspace);
    // The items of the plan's context are what the stored preparation depends on.
    plan.context.items = {note};
    const PrepArtifactV2 artifact = LocalDraftRenderer::render(plan, 30);

    ASSERT_TRUE(runTask(preparation.storeArtifact(artifact)));
    // The note and the preparation. The note was stored without the host knowing, so the history
    // was read from the store after the save.
    ASSERT_EQ(host->history.size(), 2u);
    EXPECT_EQ(host->history.front().id, artifact.id) << "newest first";
    EXPECT_FALSE(host->artifact) << "showing it is the caller's";

    // Deleting the note takes the preparation made from it along.
    ASSERT_TRUE(runTask(files.store->deleteRecords(workspace.id, {note.id}, host->date)));
    // Only the note was named in the deletion, yet both records must be gone.
    auto left = runTask(files.store->records(workspace.id, host->date));
    ASSERT_TRUE(left);
    EXPECT_TRUE(left->empty());
}

TEST_F(AdaptivePreparationTest, APreparationThatNoLongerFitsIsNotStored)
{
    const AdaptiveWorkspace workspace = load();
    const LocalHistoryItem deleted = storeNote(workspace);
    // The note was real once and is gone now, so a plan that lists it refers to a record the store
    // can no longer find.
    ASSERT_TRUE(runTask(files.store->deleteRecords(workspace.id, {deleted.id}, host->date)));
    // Copies of the host inherit this count, so each case compares with it and not with zero.
    const int publications = host->historyPublications;

    const struct {
        const char* name;
        std::function<void(PrepHostFake&, CompiledPrepPlan&)> change;
        AdaptiveError failure;
    } cases[] = {
        {"no published workspace", [](PrepHostFake& h, auto&) { h.workspace.reset(); }, AdaptiveError::scope},
        {"another workspace's", [](auto&, CompiledPrepPlan& p) { p.scope.workspaceID = QUuid::createUuid(); }, AdaptiveError::scope},
        {"meeting moved since", [](auto&, CompiledPrepPlan& p) { p.scope.start = p.scope.start + 900; }, AdaptiveError::stale},
        {"made for another participation", [](auto&, CompiledPrepPlan& p) { p.participation = Participation::listener; },
            AdaptiveError::stale},
        {"made from a deleted note", [&](auto&, CompiledPrepPlan& p) { p.context.items = {deleted}; }, AdaptiveError::scope},
    };
    for (const auto& c : cases) {
        auto fresh = std::make_shared<PrepHostFake>(*host);
        AdaptivePreparation isolated(fresh, files.store.get());
        CompiledPrepPlan plan = planIn(workspace);
        // The plan is changed before it is rendered, so the preparation carries the mismatch while
        // the host keeps the true meeting.
        c.change(*fresh, plan);
        const auto stored = runTask(isolated.storeArtifact(LocalDraftRenderer::render(plan, 30)));
        EXPECT_EQ(adaptiveFailureOf(stored), c.failure) << c.name;
        EXPECT_EQ(fresh->historyPublications, publications) << c.name;
        // The cases share one store, so a row written by an earlier case would show here as well.
        EXPECT_EQ(artifactRows(), 0) << c.name;
    }
}

TEST_F(AdaptivePreparationTest, ACalendarResetWhileStoringKeepsTheRecordButPublishesNothing)
{
    const AdaptiveWorkspace workspace = load();
    const int publications = host->historyPublications;
    // The second participation read comes after the save.
    host->duringParticipation = [this] {
        // The read is counted before the hook is called, so 2 means the second read is under way.
        // The first one belongs to the check before the save and has to pass, or nothing would be
        // stored at all.
        if (host->participationReads == 2)
            ++host->revision;
    };
    const auto stored = runTask(preparation.storeArtifact(LocalDraftRenderer::render(planIn(workspace), 30)));
    EXPECT_EQ(adaptiveFailureOf(stored), AdaptiveError::stale);
    EXPECT_EQ(host->historyPublications, publications);
    // The save was done when the calendar changed and isn't taken back: the caller gets a stale
    // error although the row exists.
    EXPECT_EQ(artifactRows(), 1);
}

TEST_F(AdaptivePreparationTest, AnAdoptedBriefIsShownOnlyWhileThePanelIsOnItsMeeting)
{
    const AdaptiveWorkspace workspace = load();
    Event other = event;
    other.id = QStringLiteral("occ-2");
    // The brief is adopted for the same meeting each time and only the panel differs, so storing
    // must succeed in all three cases and showing in the first alone.
    for (const auto& [name, panel, shown] : {std::tuple{"panel on the meeting", std::optional(event), true},
             std::tuple{"panel on another meeting", std::optional(other), false},
             std::tuple{"panel closed", std::optional<Event>(), false}}) {
        host->panelEvent = panel;
        // The first case shows a preparation, and left there it would look as if the next case had
        // shown its own.
        host->artifact.reset();
        ASSERT_TRUE(runTask(preparation.adoptResearchedBrief(researchedBrief(), planIn(workspace), event))) << name;
        EXPECT_EQ(host->artifact.has_value(), shown) << name;
        if (host->artifact) {
            EXPECT_EQ(host->artifact->briefV1, researchedBrief()) << name;
            // Rendered here with the workspace's retention days, so an adoption that used another
            // period would differ in expiresAt.
            const auto expected = LocalDraftRenderer::researched(planIn(workspace), researchedBrief(), workspace.retentionDays);
            ASSERT_TRUE(expected);
            EXPECT_EQ(host->artifact->expiresAt, expected->expiresAt) << "the workspace's retention";
        }
    }
    EXPECT_EQ(artifactRows(), 3) << "every adopted brief is kept";
}

TEST_F(AdaptivePreparationTest, AdoptingWithoutAPublishedWorkspaceStoresNothing)
{
    const AdaptiveWorkspace workspace = load();
    host->workspace.reset();
    // The panel is on the meeting, so the missing workspace is the one reason left for showing
    // nothing.
    host->panelEvent = event;
    const auto adopted = runTask(preparation.adoptResearchedBrief(researchedBrief(), planIn(workspace), event));
    EXPECT_EQ(adaptiveFailureOf(adopted), AdaptiveError::scope);
    EXPECT_FALSE(host->artifact);
    EXPECT_EQ(artifactRows(), 0);
}

TEST_F(AdaptivePreparationTest, OperationsWaitingWhenTheModelGoesEndAsStale)
{
    const AdaptiveWorkspace workspace = load();
    // Both tasks begin to run when they are made, before anything waits for them, so they may
    // already be under way when the host goes.
    auto storing = preparation.storeArtifact(LocalDraftRenderer::render(planIn(workspace), 30));
    auto loading = preparation.loadWorkspace(event);
    // A worker that answered before the load first waited (a busy machine
    // may run it first) leaves nothing waiting: the load was whole.
    const bool loadWaits = !loading.isReady();
    // This drops the test's own reference to the host. An operation that resumes afterwards must
    // notice that the model is gone and end as stale instead of using it.
    host.reset();
    const auto loaded = runTask(std::move(loading));
    if (loadWaits) {
        EXPECT_EQ(adaptiveFailureOf(loaded), AdaptiveError::stale);
    }
    // The store step ran before the model went, or the verification found it gone.
    const auto stored = runTask(std::move(storing));
    // No exception for a quick worker here: storing has to go back to the model after its store
    // step, so it ends as stale either way.
    EXPECT_EQ(adaptiveFailureOf(stored), AdaptiveError::stale);
}

// ---- The briefs kept before adaptive preparation -------------------------------------------

namespace {

// The agent brief cache as the one-time import sees it.
class ScriptedLegacySource final : public LegacyPrepSource {
public:
    QCoro::Task<Result<void, LegacyPrepError>> backupLegacy(QString folder) override
    {
        ++backups;
        // Leaves a real folder behind, so a test can see whether the import removed it or kept it.
        QDir().mkpath(folder); // the copy, as far as the load can tell
        co_return Success{};
    }
    QCoro::Task<Result<std::vector<ValidatedBrief>, LegacyPrepError>> legacyBriefs(Instant) override
    {
        ++reads;
        // The backup has succeeded by then and the read is counted, so a refusal stands for an
        // import that fails halfway.
        if (refuse)
            co_return Failure<LegacyPrepError>{AgentPrepFailure::cacheUnavailable};
        co_return briefs;
    }

    std::vector<ValidatedBrief> briefs;
    bool refuse = false;
    int backups = 0;
    int reads = 0;
};

ValidatedBrief legacyBrief(const QString& key)
{
    ValidatedBrief brief = researchedBrief();
    brief.cacheKey = key;
    // One day after planCompiledAt. The host's clock stands at 60 seconds after it, so the brief
    // hasn't expired when it is imported.
    brief.expiresAt = planCompiledAt + 86400;
    return brief;
}

} // namespace

TEST_F(AdaptivePreparationTest, TheFirstLoadMovesTheKeptBriefsInOnceAndRemovesTheBackup)
{
    auto legacy = std::make_shared<ScriptedLegacySource>();
    host->legacy = legacy;
    host->backupFolder = files.root.filePath("AdaptivePrep/V1-private-backup");
    host->profile = ContextProfile{.provider = PrepAssistant::claude, .fingerprint = "fingerprint-1"};
    // The import finds this meeting's brief by its key, which depends on the meeting, the binding,
    // the host's profile and an unknown participation. With any of these different, the brief
    // would be taken for a foreign one.
    const auto ownKey = PrepContract::key(event, adaptiveBinding, *host->profile, Participation::unknown);
    ASSERT_TRUE(ownKey);
    // Matches no key of this meeting, so its brief must land in the quarantine workspace and not
    // in the meeting's history.
    const QString otherKey(64, QLatin1Char('b'));
    legacy->briefs = {legacyBrief(*ownKey), legacyBrief(otherKey)};

    const AdaptiveWorkspace workspace = load();
    EXPECT_TRUE(workspace.legacyMigrationComplete);
    EXPECT_TRUE(host->workspace && host->workspace->legacyMigrationComplete);
    EXPECT_FALSE(QFileInfo::exists(host->backupFolder)) << "the backup outlived the import";
    ASSERT_EQ(host->history.size(), 1u) << "this meeting's brief, in its workspace";
    EXPECT_EQ(host->history.front().kind, HistoryKind::legacy);
    // Briefs that can't be matched are kept in a workspace of their own, under a fixed binding
    // that belongs to no calendar.
    auto quarantine = runTask(files.store->workspace(QStringLiteral("legacy-quarantine-v2")));
    ASSERT_TRUE(quarantine);
    auto quarantined = runTask(files.store->records(quarantine->id, host->date));
    ASSERT_TRUE(quarantined);
    EXPECT_EQ(quarantined->size(), 1u);

    // Never again for this workspace.
    host->workspace.reset();
    // The published workspace was cleared, so this load reads the stored one. Its completed flag
    // was saved with it, and both counts of the source stay at 1.
    load();
    EXPECT_EQ(legacy->backups, 1);
    EXPECT_EQ(legacy->reads, 1);
}

TEST_F(AdaptivePreparationTest, ARefusedBriefLeavesTheImportForALaterLoadAndStillPublishes)
{
    auto legacy = std::make_shared<ScriptedLegacySource>();
    legacy->refuse = true;
    host->legacy = legacy;
    host->backupFolder = files.root.filePath("AdaptivePrep/V1-private-backup");

    const AdaptiveWorkspace first = load();
    // The refusal doesn't fail the load. The workspace is published without the flag, and the
    // missing flag is what makes a later load try again.
    EXPECT_FALSE(first.legacyMigrationComplete);
    EXPECT_TRUE(host->workspace);
    EXPECT_TRUE(QFileInfo::exists(host->backupFolder)) << "the first backup is kept";

    // Published already, yet the load tries again and publishes afresh.
    legacy->refuse = false;
    const int publications = host->workspacePublications;
    // A published workspace is normally returned as it is. With a source present and the import
    // still open, the load goes on, so the source is read a second time.
    const AdaptiveWorkspace again = load();
    EXPECT_TRUE(again.legacyMigrationComplete);
    EXPECT_EQ(legacy->reads, 2);
    EXPECT_EQ(host->workspacePublications, publications + 1) << "the migrated copy replaces the published one";
    EXPECT_EQ(host->workspace, again);
}

TEST_F(AdaptivePreparationTest, WorkAndPersonalCalendarsNeverImport)
{
    auto legacy = std::make_shared<ScriptedLegacySource>();
    host->legacy = legacy;
    host->backupFolder = files.root.filePath("AdaptivePrep/V1-private-backup");
    for (const MeetingContextDomain domain : {MeetingContextDomain::work, MeetingContextDomain::personal}) {
        // The binding has to come from domainBinding. The hand-written adaptiveBinding also begins
        // with "work:", yet the tests above import under it.
        host->bindings[event.calendarID] = domainBinding(domain, QStringLiteral("acct-1"));
        // The workspace of the domain before it would still be published, and each domain has to
        // be loaded for its own binding.
        host->workspace.reset();
        const AdaptiveWorkspace workspace = load();
        EXPECT_FALSE(workspace.legacyMigrationComplete);
    }
    // No backup was even begun: the calendar is ruled out before the source is asked for anything.
    EXPECT_EQ(legacy->backups, 0);
}
