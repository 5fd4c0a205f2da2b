/*
 * Drives AgentLifecycle against a real AgentFeatureState and a fake host, then reads the outcome
 * back from those two. A test arranges state or host fields, makes one lifecycle call and
 * compares; most calls have done their work on return, while a failed cache clearing shows up
 * after the event loop has run. AgentLifecycleRoom holds all three objects, prepared so that a
 * brief from briefFor counts as current. Each test, and each table case, builds its own room
 * because the calls leave changes behind.
 */
#include "Briefs/AgentLifecycle.h"

#include "Briefs/AgentFeatureState.h"
#include "PreparationContract/PrepContract.h"
#include "PreparationContract/PromptCompiler.h"
#include "TarnwickUnified/Briefs/AgentPrepHostFake.h"
#include "TestSupport/Coroutines.h"
#include "TestSupport/SyntheticPreparation.h"

#include <QCoro/QCoroTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>

using namespace tarnwick;
using tarnwick::testing::AgentPrepHostFake;

namespace {

// A cache that cannot be emptied.
class UnclearablePrepCache final : public PrepCaching {
public:
    // Success holding an empty optional is a plain miss. Together with the store that succeeds, it
    // leaves removeAll as the one source of failure here.
    QCoro::Task<Result<std::optional<ValidatedBrief>, PrepCacheError>> brief(QString, Instant) override
    {
        co_return std::optional<ValidatedBrief>();
    }
    QCoro::Task<Result<void, PrepCacheError>> store(ValidatedBrief, std::stop_token) override { co_return Success{}; }
    QCoro::Task<Result<void, PrepCacheError>> removeAll() override { co_return Failure{PrepCacheError::unavailable()}; }
};

// The order of the members matters: lifecycle is built from state and host, so both are declared
// ahead of it and are destroyed after it.
struct AgentLifecycleRoom {
    AgentFeatureState state;
    AgentPrepHostFake host;
    AgentLifecycle lifecycle{state, host};
    Event meeting = tarnwick::testing::syntheticMeeting();
    ContextProfile profile = tarnwick::testing::syntheticContextProfile(PrepAssistant::claude);

    // Chosen assistant, eligible list, panel meeting and profile all agree here. The staleness
    // cases depend on this: each starts from a match and moves one thing away from it.
    AgentLifecycleRoom()
    {
        host.currentSettings.prepAssistant = PrepAssistant::claude;
        host.eligible = {meeting};
        host.panelEvent = meeting;
        state.setAgentProfiles({profile});
    }

    // The brief a run for the panel's meeting would have stored.
    ValidatedBrief briefFor(const Event& event, Participation participation = Participation::unknown) const
    {
        ValidatedBrief brief;
        brief.participation = participation;
        // The dereference assumes that a key can be made for this event and profile. The binding
        // comes from the host and the role is also stored in the brief, so a brief made for owner
        // carries both the owner role and a key made with it.
        brief.cacheKey = *PrepContract::key(event, host.preparationBinding(event), profile, participation);
        return brief;
    }

    // Gives the event loop five short turns, so that work which a lifecycle call started without
    // waiting for it can finish before the test looks.
    void pump()
    {
        for (int i = 0; i < 5; ++i)
            tarnwick::testing::runTask(QCoro::sleepFor(std::chrono::milliseconds(1)));
    }
};

} // namespace

TEST(AgentLifecycle, ProfilesAreReadOnceUncheckedAndAChangedProfileResetsEverything)
{
    AgentLifecycleRoom room;
    // Removes the profile the room put in, so the one found after loading can have come only from
    // the host.
    room.state.setAgentProfiles({});
    ContextProfile checked = room.profile;
    // A check result is saved with the profile on purpose: loading must drop the time to nullopt
    // and lower contextReady to runtimeReady, so a new launch does not rely on an old check.
    checked.checkedAt = Instant::fromUnixSeconds(1'700'000'000);
    checked.readiness = ContextReadiness::contextReady;
    room.host.saved = {checked};
    room.lifecycle.loadProfilesIfNeeded();
    ASSERT_EQ(room.state.agentProfiles().size(), 1u);
    EXPECT_EQ(room.state.agentProfiles()[0].checkedAt, std::nullopt);
    EXPECT_EQ(room.state.agentProfiles()[0].readiness, ContextReadiness::runtimeReady);
    // With nothing saved any more, a second read would bring an empty list; the size staying at 1
    // shows that the first read stands.
    room.host.saved.clear();
    room.lifecycle.loadProfilesIfNeeded();
    EXPECT_EQ(room.state.agentProfiles().size(), 1u) << "read once per launch";

    // The same profile saved again keeps the briefs; a changed one under its id resets them.
    room.state.setAgentBriefs({{room.meeting.id, room.briefFor(room.meeting)}});
    room.lifecycle.saveProfile(room.state.agentProfiles()[0]);
    EXPECT_EQ(room.state.agentBriefs().size(), 1u);
    ContextProfile changed = room.state.agentProfiles()[0];
    // The id stays the same and the fingerprint alone differs, which is enough to clear the
    // briefs. The stage then reads as cancelled although no run was in progress.
    changed.fingerprint = "synthetic-policy-v2";
    room.lifecycle.saveProfile(changed);
    EXPECT_TRUE(room.state.agentBriefs().empty());
    EXPECT_EQ(room.state.agentStage(), AgentLifecycle::cancelledStage);

    // One profile per assistant, the others kept in their order.
    ContextProfile codex = tarnwick::testing::syntheticContextProfile(PrepAssistant::codex);
    codex.id = QUuid::createUuid();
    room.lifecycle.saveProfile(codex);
    ContextProfile claude = changed;
    // The new id makes this a replacement by assistant, not by id. The earlier Claude profile
    // goes, Codex keeps its place and the new Claude profile comes after it, so the list ends as
    // Codex, Claude.
    claude.id = QUuid::createUuid();
    room.lifecycle.saveProfile(claude);
    ASSERT_EQ(room.state.agentProfiles().size(), 2u);
    EXPECT_EQ(room.state.agentProfiles()[0].provider, PrepAssistant::codex);
    EXPECT_EQ(room.state.agentProfiles()[1].id, claude.id);
    // The host is handed the whole list on a save, not just the profile that changed.
    EXPECT_EQ(room.host.saves.back(), room.state.agentProfiles());
    EXPECT_EQ(room.lifecycle.selectedProfile()->id, claude.id);
    // No profile exists for this assistant, and the selection stays empty instead of falling back
    // to another one.
    room.host.currentSettings.prepAssistant = PrepAssistant::apple;
    EXPECT_EQ(room.lifecycle.selectedProfile(), std::nullopt);
}

TEST(AgentLifecycle, TheMenuTitleFollowsTheRunThenTheBrief)
{
    AgentLifecycleRoom room;
    EXPECT_EQ(room.lifecycle.prepMenuTitle(room.meeting), "Prepare for Meeting…");
    room.state.setAgentBriefs({{room.meeting.id, room.briefFor(room.meeting)}});
    EXPECT_EQ(room.lifecycle.prepMenuTitle(room.meeting), "Open Meeting Prep");
    // The brief is still in the state, so the title changing again shows that a run takes
    // precedence over a finished brief.
    room.state.setAgentRunEventID(room.meeting.id);
    EXPECT_EQ(room.lifecycle.prepMenuTitle(room.meeting), "View Preparation Progress");
}

TEST(AgentLifecycle, ABriefIsStaleWhenItsMeetingRoleProfileOrPlanMoved)
{
    Event moved = tarnwick::testing::syntheticMeeting();
    moved.start = moved.start + 900;
    // Each case changes one thing in a fresh room. The brief made for owner is not stale, because
    // its role and key agree with each other; a role edited afterwards is what the stale set of
    // meeting ids reports. Having no brief at all also counts as not stale.
    const struct Case {
        const char* name;
        std::function<void(AgentLifecycleRoom&)> arrange;
        bool stale;
    } cases[] = {
        {"made for the panel's meeting as it is", [](AgentLifecycleRoom&) {}, false},
        {"no brief shown", [](AgentLifecycleRoom& r) { r.state.setAgentBrief(std::nullopt); }, false},
        {"participation edited after it",
         [](AgentLifecycleRoom& r) { r.state.setAgentParticipationStale({r.meeting.id}); }, true},
        {"no panel meeting", [](AgentLifecycleRoom& r) { r.host.panelEvent.reset(); }, true},
        {"no profile for the chosen assistant",
         [](AgentLifecycleRoom& r) { r.host.currentSettings.prepAssistant = PrepAssistant::codex; }, true},
        {"the meeting moved in the calendar", [moved](AgentLifecycleRoom& r) { r.host.eligible = {moved}; }, true},
        {"made for another role", [](AgentLifecycleRoom& r) { r.state.setAgentBrief(r.briefFor(r.meeting, Participation::owner)); }, false},
        {"the profile changed",
         [](AgentLifecycleRoom& r) {
             ContextProfile changed = r.profile;
             changed.fingerprint = "synthetic-policy-v2";
             r.state.setAgentProfiles({changed});
         },
         true},
    };
    for (const auto& c : cases) {
        AgentLifecycleRoom room;
        // Set before arrange runs, since two of the cases replace or remove this brief.
        room.state.setAgentBrief(room.briefFor(room.meeting));
        c.arrange(room);
        EXPECT_EQ(room.lifecycle.isStale(), c.stale) << c.name;
    }

    // A brief an adaptive plan researched is judged by that plan's key and profile binding.
    for (const bool bound : {true, false}) {
        AgentLifecycleRoom room;
        PrepArtifactV2 artifact;
        // The binding goes into the plan before the cache key is derived, because the plan is an
        // input of that key. Both rounds therefore have a key that fits their plan, and the
        // missing binding alone makes the second brief stale.
        artifact.plan.profileBinding = bound ? std::optional(PromptCompiler::profileBinding(room.profile)) : std::nullopt;
        ValidatedBrief brief = room.briefFor(room.meeting);
        brief.cacheKey = PromptCompiler::cacheKey(brief.cacheKey, artifact.plan);
        artifact.briefV1 = brief;
        // Host and state must hold the same brief: the artifact's copy already carries the plan's
        // key when it is handed over.
        room.host.artifact = artifact;
        room.state.setAgentBrief(brief);
        EXPECT_EQ(room.lifecycle.isStale(), !bound) << (bound ? "bound plan" : "plan without a binding");
    }
}

TEST(AgentLifecycle, CancelResetAndReconcileLeaveTheStateTheyPromise)
{
    AgentLifecycleRoom room;
    room.state.setAgentRunEventID(room.meeting.id);
    // A failure is set first, so finding none afterwards shows that cancelling clears it.
    room.state.setAgentFailure(AgentPrepFailure::quiet);
    room.lifecycle.cancelPreparation();
    EXPECT_EQ(room.state.agentRunEventID(), std::nullopt);
    EXPECT_EQ(room.state.agentStage(), "Preparation cancelled");
    EXPECT_EQ(room.state.agentFailure(), std::nullopt);
    // One cancel raises the lifecycle's own generation and the host's adaptive one, each from 0 to
    // 1.
    EXPECT_EQ(room.lifecycle.generation(), 1);
    EXPECT_EQ(room.host.adaptiveGeneration, 1);

    // A reset forgets every result; a cache that cannot be emptied is reported.
    room.host.cache = std::make_shared<UnclearablePrepCache>();
    room.state.setAgentBrief(room.briefFor(room.meeting));
    room.state.setAgentBriefs({{room.meeting.id, room.briefFor(room.meeting)}});
    room.state.setAgentParticipationStale({room.meeting.id});
    room.lifecycle.resetPreparation();
    EXPECT_EQ(room.state.agentBrief(), std::nullopt);
    EXPECT_TRUE(room.state.agentBriefs().empty());
    EXPECT_TRUE(room.state.agentParticipationStale().isEmpty());
    EXPECT_EQ(room.lifecycle.consentFingerprint(), std::nullopt);
    // The reset returns before the cache's refusal is known; without these turns of the loop the
    // failure would not be there yet.
    room.pump();
    EXPECT_EQ(room.state.agentFailure(), AgentPrepFailure::cacheUnavailable);

    // A calendar refresh keeps briefs of listed meetings by id; a run for
    // the panel's meeting that changed is cancelled as stale.
    Event other = tarnwick::testing::syntheticMeeting();
    other.id = "gone";
    Event moved = room.meeting;
    moved.start = moved.start + 900;
    room.state.setAgentBriefs({{room.meeting.id, room.briefFor(room.meeting)}, {other.id, room.briefFor(other)}});
    // The panel keeps the old start while the calendar now lists the later one. Of the two briefs,
    // the one under the listed id stays even though its meeting moved, and the one under "gone" is
    // dropped.
    room.host.eligible = {moved};
    room.state.setAgentRunEventID(room.meeting.id);
    room.lifecycle.reconcileWithCalendar();
    EXPECT_EQ(room.state.agentBriefs().size(), 1u);
    EXPECT_TRUE(room.state.agentBriefs().contains(room.meeting.id));
    EXPECT_EQ(room.state.agentRunEventID(), std::nullopt);
    EXPECT_EQ(room.state.agentFailure(), AgentPrepFailure::stale);

    room.lifecycle.showMeetingPrepSettings();
    EXPECT_EQ(room.host.settingsOpened, 1);
}

namespace {

// A save dialog that answers with a path the test chose.
class ChosenSaveFile final : public AgentPrepAlerts {
public:
    // Left unset, it stands for a user who closed the dialog.
    std::optional<QString> path;
    QString proposed;
    void ask(const AgentPrepAlert&, std::function<void(bool)> answered) override { answered(false); }
    // Answers before it returns, so a test can check the export's result straight after the call
    // without running the event loop.
    void chooseSaveFile(const QString& fileName, std::function<void(std::optional<QString>)> chosen) override
    {
        proposed = fileName;
        chosen(path);
    }
};

} // namespace

TEST(AgentLifecycle, AnExportWritesTheMarkdownPrivatelyAndNeverThroughALink)
{
    QTemporaryDir home;
    AgentLifecycleRoom room;
    auto dialog = std::make_shared<ChosenSaveFile>();
    room.lifecycle.setAlerts(dialog);
    ValidatedBrief brief = room.briefFor(room.meeting);
    brief.candidate.summary.text = "Confirm the owner of the follow-up.";

    // Cancelled: nothing written, nothing said.
    room.lifecycle.exportPreparation(brief);
    EXPECT_EQ(dialog->proposed, "Meeting prep.md");
    EXPECT_TRUE(room.host.prepMessage.isEmpty());

    // Saved: the Markdown byte for byte, 0600.
    dialog->path = home.filePath("Meeting prep.md");
    room.lifecycle.exportPreparation(brief);
    EXPECT_EQ(room.host.prepMessage, "Prep saved");
    QFile saved(*dialog->path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), brief.markdown().toUtf8());
    // The mask keeps the read bits of group and others; an empty result means that neither is set.
    EXPECT_EQ(saved.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());

    // A link at the chosen name to another file of the user's: refused, that file unchanged.
    const QString other = home.filePath("notes.txt");
    {
        // The inner block closes the file, so its text is on disk before the export meets the
        // link.
        QFile file(other);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("mine");
    }
    ASSERT_TRUE(QFile::link(other, home.filePath("linked.md")));
    dialog->path = home.filePath("linked.md");
    room.lifecycle.exportPreparation(brief);
    EXPECT_EQ(room.host.prepMessage, "Could not save the prep. Choose a writable location.");
    // Opened by its own name, not through the link, to show that the refused export left the
    // target's content alone.
    QFile kept(other);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "mine");
}
