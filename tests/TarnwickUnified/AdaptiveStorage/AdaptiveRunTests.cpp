/*
 * Runs AdaptiveRun::run against a fake host and a history store on disk, then checks what the run
 * put on the host and which rows it left in the database. The fixture's context() takes a snapshot
 * of the host's generation, revision and local-context setting, and run() completes the run before
 * the test looks at the host. Some tests change the host or the store in the middle of a run
 * through the duringParticipation hook, so that the snapshot no longer matches. The table-driven
 * tests share one store, so rows saved by one pass are there for the next.
 */
#include "AdaptiveStorage/AdaptiveRun.h"

#include "AdaptivePrepHostFake.h"
#include "HistoryStoreFixture.h"

#include "PreparationContract/AdaptiveArtifacts.h"
#include "PreparationContract/LocalDraftRenderer.h"
#include "PreparationContract/PromptCompiler.h"
#include "TestSupport/Coroutines.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// checkedAt is filled in because a profile without it does not get the assistant. The fingerprint
// is what the background test compares consent with, so changing it here means changing it there.
ContextProfile readyProfile(ContextReadiness readiness = ContextReadiness::contextReady)
{
    ContextProfile profile;
    profile.provider = PrepAssistant::claude;
    profile.fingerprint = QStringLiteral("fingerprint-1");
    profile.checkedAt = planCompiledAt;
    profile.readiness = readiness;
    return profile;
}

// The member order matters: hostListing(event) reads event, so event has to be declared, and
// thereby initialised, before host.
struct AdaptiveRunTest : ::testing::Test {
    HistoryStoreFixture files;
    Event event = adaptiveMeeting();
    std::shared_ptr<PrepHostFake> host = hostListing(event);

    AdaptiveRunTest() { host->panelEvent = event; }

    // Reads the host at the moment of the call, so set preferences before calling it. Whatever
    // changes on the host afterwards makes the returned context out of date, which is how the
    // stale and superseded cases come about.
    AdaptiveRunContext context(bool localOnly = false, bool background = false, bool refresh = false) const
    {
        return {.event = event, .generation = host->generation, .revision = host->revision,
            .localContextEnabled = host->prefs.localMeetingContextEnabled, .localOnly = localOnly,
            .background = background, .refresh = refresh};
    }

    void run(AdaptiveRunContext started, std::stop_token stop = {})
    {
        runTask(AdaptiveRun::run(host, files.store.get(), std::move(started), stop));
    }

    // Asks the database itself, so it tells what was kept apart from what the host was merely
    // shown.
    qint64 rows(const char* kind) const
    {
        return files.count(std::string("SELECT count(*) FROM records WHERE kind='") + kind + "'");
    }
};

} // namespace

TEST_F(AdaptiveRunTest, WithoutAProfileTheLocalChecklistIsShownAndKept)
{
    run(context());
    ASSERT_TRUE(host->workspace);
    ASSERT_TRUE(host->draft);
    EXPECT_EQ(host->artifact, host->draft);
    EXPECT_EQ(host->stage, AdaptiveRun::localStage);
    EXPECT_FALSE(host->agentBrief);
    EXPECT_EQ(host->templateID, host->draft->plan.recipe.id);
    EXPECT_TRUE(host->agentRequests.empty());
    // The run ended with the local checklist, so it gives the slot back itself, exactly once. A
    // run that hands over to the assistant leaves this count at 0.
    EXPECT_EQ(host->releases, 1);
    EXPECT_TRUE(host->message.isEmpty());
    EXPECT_EQ(rows("artifact"), 1);
    ASSERT_EQ(host->history.size(), 1u);
    // The same id on both sides shows that the kept preparation is the one on display, not a
    // second draft.
    EXPECT_EQ(host->history.front().id, host->draft->id);
}

TEST_F(AdaptiveRunTest, TheAssistantGetsThePlanOnlyWithACheckedReadyProfile)
{
    // The first row is the good case. The refused rows each spoil one condition of it: the
    // readiness, the check time, the permission for local agents, the local-only flag or the
    // profile itself. Limited context is still enough for the assistant.
    const struct {
        const char* name;
        std::optional<ContextProfile> profile;
        bool agentsAllowed;
        bool localOnly;
        bool assistant;
    } cases[] = {
        {"context ready", readyProfile(), true, false, true},
        {"limited context", readyProfile(ContextReadiness::limitedContext), true, false, true},
        {"runtime ready only", readyProfile(ContextReadiness::runtimeReady), true, false, false},
        {"unsafe configuration", readyProfile(ContextReadiness::unsafeConfiguration), true, false, false},
        {"never checked",
            [] {
                auto p = readyProfile();
                p.checkedAt.reset();
                return std::optional(p);
            }(),
            true, false, false},
        {"local agents not allowed", readyProfile(), false, false, false},
        {"local only", readyProfile(), true, true, false},
        {"no profile", std::nullopt, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host->profile = c.profile;
        host->agentsAllowed = c.agentsAllowed;
        // The host is shared by the rows, so the requests and the stage of the previous row have
        // to go before they are counted again.
        host->agentRequests.clear();
        host->stage.clear();
        // The refresh flag is on so that no row can be answered from a preparation that an earlier
        // row left in the store.
        run(context(c.localOnly, false, true));
        ASSERT_EQ(host->agentRequests.size(), c.assistant ? 1u : 0u);
        if (c.assistant) {
            // The plan sent out is bound to the profile it was compiled for, while the local draft
            // below carries no binding at all.
            EXPECT_EQ(host->agentRequests.front().plan.profileBinding, PromptCompiler::profileBinding(*c.profile));
            EXPECT_NE(host->stage, AdaptiveRun::localStage);
        } else {
            EXPECT_EQ(host->stage, AdaptiveRun::localStage);
            ASSERT_TRUE(host->draft);
            EXPECT_FALSE(host->draft->plan.profileBinding);
        }
    }
}

TEST_F(AdaptiveRunTest, AFailedAssistantLeavesTheChecklistAndSaysSo)
{
    host->profile = readyProfile();
    host->agentFails = true;
    run(context());
    EXPECT_EQ(host->message, AdaptiveRun::assistantFailedMessage);
    EXPECT_TRUE(host->draft);
    EXPECT_TRUE(host->artifact);
    EXPECT_EQ(host->releases, 0) << "the slot is the assistant's";
}

TEST_F(AdaptiveRunTest, ABackgroundRunUsesTheAssistantOnlyWithConsentAndShowsNothing)
{
    host->profile = readyProfile();
    // With no meeting in the panel there is nothing on screen for the run to update, which is why
    // the draft, the artifact and the brief must stay untouched even when the assistant is asked.
    host->panelEvent.reset();
    // Consent is held as a profile fingerprint. readyProfile() has "fingerprint-1", so "other"
    // counts for as little as no consent.
    for (const auto& [name, consent, assistant] : {std::tuple{"no consent", std::optional<QString>(), false},
             std::tuple{"consent to another profile", std::optional<QString>("other"), false},
             std::tuple{"consent to this profile", std::optional<QString>("fingerprint-1"), true}}) {
        SCOPED_TRACE(name);
        host->consent = consent;
        host->agentRequests.clear();
        run(context(false, true));
        EXPECT_EQ(host->agentRequests.size(), assistant ? 1u : 0u);
        EXPECT_TRUE(host->workspace) << "the workspace is still published";
        EXPECT_FALSE(host->draft);
        EXPECT_EQ(host->artifactPublications, 0);
        EXPECT_EQ(host->agentBriefWrites, 0);
        EXPECT_TRUE(host->message.isEmpty());
    }
}

TEST_F(AdaptiveRunTest, AFittingSavedPreparationIsShownInsteadOfPreparingAgain)
{
    host->profile = readyProfile();
    host->consent = QStringLiteral("fingerprint-1");
    // The plan this meeting compiles to, and a researched preparation made from it.
    run(context(false, false, true));
    ASSERT_EQ(host->agentRequests.size(), 1u);
    // This has to be a copy, since the loop below clears agentRequests and a reference into it
    // would dangle.
    const CompiledPrepPlan plan = host->agentRequests.front().plan;
    const ValidatedBrief brief = researchedBrief();
    auto researched = LocalDraftRenderer::researched(plan, brief, 30);
    ASSERT_TRUE(researched);
    auto record = AdaptiveArtifacts::record(*researched, host->workspace->id);
    ASSERT_TRUE(record);
    // The workspace goes in unchanged on both sides, so the researched record is the only new
    // thing in this save.
    ASSERT_TRUE(runTask(files.store->save(*host->workspace, *host->workspace, {*record})));

    // The refresh row comes first to show that a fitting saved preparation does not hold back an
    // explicit refresh. The two rows after it show that reuse works and does not use up the saved
    // record.
    const struct {
        const char* name;
        bool refresh;
        bool localOnly;
        bool reused;
    } cases[] = {
        {"refresh asks again", true, false, false},
        {"the saved one fits", false, false, true},
        {"and fits again", false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host->agentRequests.clear();
        host->stage.clear();
        run(context(c.localOnly, false, c.refresh));
        if (c.reused) {
            EXPECT_TRUE(host->agentRequests.empty());
            EXPECT_EQ(host->artifact, *researched);
            EXPECT_EQ(host->agentBrief, brief);
            EXPECT_EQ(host->stage, AdaptiveRun::savedStagePrefix + researched->mode);
        } else {
            EXPECT_EQ(host->agentRequests.size(), 1u);
        }
    }
    // The one row is the record saved by hand above. Neither the runs that asked the assistant nor
    // those that reused the saved preparation added another.
    EXPECT_EQ(rows("artifact"), 1) << "nothing new was kept";
}

TEST_F(AdaptiveRunTest, AStaleRunSaysTheContextChangedAndShowsNothingNew)
{
    const struct {
        const char* name;
        std::function<void(PrepHostFake&)> meanwhile;
    } cases[] = {
        {"participation changed before the first checkpoint",
            [](PrepHostFake& h) {
                // The hook runs during participation reads and acts when the count is 2, so the
                // run has already seen the old role once and then meets a different one.
                h.duringParticipation = [&h] {
                    if (h.participationReads == 2)
                        h.role = Participation::listener;
                };
            }},
        {"local context switched",
            [](PrepHostFake& h) {
                h.duringParticipation = [&h] { h.prefs.localMeetingContextEnabled = !h.prefs.localMeetingContextEnabled; };
            }},
        {"calendar reset", [](PrepHostFake& h) { h.duringParticipation = [&h] { ++h.revision; }; }},
        {"meeting removed", [](PrepHostFake& h) { h.duringParticipation = [&h] { h.eligible.clear(); }; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own copy of the host, so its change does not leak into the next. The
        // hook is installed after copying because it captures the host by reference and must point
        // at the copy.
        auto fresh = std::make_shared<PrepHostFake>(*host);
        c.meanwhile(*fresh);
        // Built by hand because context() reads the fixture's host, not the copy. The values are
        // taken before the run starts, so the hook's change makes them outdated.
        const AdaptiveRunContext started{.event = event, .generation = fresh->generation, .revision = fresh->revision,
            .localContextEnabled = fresh->prefs.localMeetingContextEnabled};
        runTask(AdaptiveRun::run(fresh, files.store.get(), started, {}));
        EXPECT_EQ(fresh->message, AdaptiveRun::contextChangedMessage);
        // A stale run is still the current one and has to give its slot back, unlike a superseded
        // run.
        EXPECT_EQ(fresh->releases, 1);
        EXPECT_FALSE(fresh->artifact);
        EXPECT_FALSE(fresh->draft);
    }
    EXPECT_EQ(rows("artifact"), 0);
}

TEST_F(AdaptiveRunTest, AWorkspaceChangedElsewhereBeforeTheSaveIsAChangedContext)
{
    // Another writer saves the workspace while the run reads the participation.
    host->duringParticipation = [this] {
        // The hook can fire on other reads too. The guard confines the edit to the second one,
        // with a workspace already published to start from.
        if (host->participationReads != 2 || !host->workspace)
            return;
        AdaptiveWorkspace edited = *host->workspace;
        edited.workspaceInstructions = QStringLiteral("Edited in the editor.");
        // host->workspace keeps the text from before the edit, so the run goes on with a copy that
        // the store has moved past.
        ASSERT_TRUE(runTask(files.store->save(edited, *host->workspace)));
    };
    auto loaded = runTask(files.store->workspace(adaptiveBinding));
    ASSERT_TRUE(loaded);
    host->workspace = *loaded; // published, so the load does not read it again
    run(context());
    EXPECT_EQ(host->message, AdaptiveRun::contextChangedMessage);
    EXPECT_FALSE(host->artifact);
}

TEST_F(AdaptiveRunTest, ASupersededRunLeavesTheNewerRunsStateAlone)
{
    // Raising the generation stands for a newer run having started. The message and the slot then
    // belong to that run, hence no release is expected here.
    host->duringParticipation = [this] { ++host->generation; };
    host->message = QStringLiteral("The newer run's.");
    run(context());
    EXPECT_EQ(host->message, QStringLiteral("The newer run's."));
    EXPECT_EQ(host->releases, 0);
    EXPECT_FALSE(host->artifact);
}

TEST_F(AdaptiveRunTest, UnusableHistoryShowsAFallbackChecklistOnlyWithoutLocalContext)
{
    // A record whose payload no longer opens makes the history unreadable.
    auto workspace = runTask(files.store->workspace(adaptiveBinding));
    ASSERT_TRUE(workspace);
    LocalHistoryItem note = LocalHistoryItem::make(AdaptiveScope::make(workspace->id, adaptiveBinding, event), HistoryKind::outcome,
        QStringLiteral("Note"), planCompiledAt, 30, false, {}, {});
    auto record = HistoryRecord::make(note.id, workspace->id, HistoryKind::outcome, note, note.expiresAt, note.createdAt);
    ASSERT_TRUE(runTask(files.store->save(*workspace, *workspace, {*record})));
    // The row stays and only its payload is overwritten, so the record is still found but cannot
    // be read.
    files.execute("UPDATE records SET payload = zeroblob(64)");

    for (const bool localContext : {false, true}) {
        SCOPED_TRACE(localContext ? "local context on" : "local context off");
        host->prefs.localMeetingContextEnabled = localContext;
        // Without these resets the draft of the first pass would still be there in the second,
        // where none is expected.
        host->artifact.reset();
        host->draft.reset();
        run(context());
        EXPECT_EQ(host->message, AdaptiveRun::unavailableMessage);
        // With local context off, a checklist without history items can still be offered. With it
        // on, the message is all that is shown.
        EXPECT_EQ(host->draft.has_value(), !localContext);
        EXPECT_EQ(host->artifact, host->draft);
        if (host->draft) {
            EXPECT_TRUE(host->draft->plan.context.items.empty());
            // The fallback lasts seven days, 7 * 86400 = 604800 seconds from its creation.
            EXPECT_EQ(host->draft->expiresAt, host->draft->createdAt + 7 * 86400.0);
        }
    }
    EXPECT_EQ(rows("artifact"), 0) << "the fallback is never kept";
}

TEST_F(AdaptiveRunTest, TheOnDeviceModelIsAskedOnlyWhereTheWorkspaceAllowsIt)
{
    auto workspace = runTask(files.store->workspace(adaptiveBinding));
    ASSERT_TRUE(workspace);
    run(context(true));
    EXPECT_EQ(host->onDeviceCalls, 0);

    AdaptiveWorkspace allowed = *workspace;
    allowed.onDeviceEnabled = true;
    ASSERT_TRUE(runTask(files.store->save(allowed, std::nullopt)));
    // A published workspace is not read again, so it has to be dropped for the run to pick up the
    // setting just saved.
    host->workspace.reset();
    host->refine = true;
    run(context(true));
    // The counter is not reset between the runs. It was 0 after the first, so both calls come from
    // the second.
    EXPECT_EQ(host->onDeviceCalls, 2) << "purpose and refinement";
    ASSERT_TRUE(host->draft);
    EXPECT_EQ(host->draft->questions, QStringList{"Refined on the device?"});
}
