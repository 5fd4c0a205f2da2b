#include "Briefs/AgentLifecycle.h"

#include "Briefs/AgentFeatureState.h"
#include "Briefs/AgentPrepHost.h"
#include "Briefs/MeetingPrepCoordinator.h"
#include "DomainModel/PrepAssistant.h"
#include "PreparationContract/PrepContract.h"
#include "PreparationContract/PrepRequest.h"
#include "Support/Overloaded.h"

#include <algorithm>
#include <functional>

namespace tarnwick {

namespace {

const QString contextBacked = QStringLiteral("context_backed");

QString consentText(const ContextProfile& profile, const PrepRequest& preview)
{
    QStringList sources;
    for (const auto& source : profile.sources)
        sources.append(source.sourceID);
    QStringList names;
    for (const auto& participant : preview.meeting.participants)
        names.append(participant.name);
    return QStringLiteral("Share this selected meeting’s title, dates, minimized description and up to 30 participant names/emails "
                          "with your configured provider. Approved sources: ")
        + sources.join(QStringLiteral(", ")) + QStringLiteral(".\n\n")
        + QStringLiteral("Provider usage may be billed or count toward limits. Work context can leave this computer through the "
                         "assistant and its authorized services. Optional summary caching is encrypted when enabled in Settings. "
                         "Saved briefs and adaptive history use their separate storage settings. Native hooks/session history "
                         "remain governed by the assistant. No joining, recording or record edits.")
        + QStringLiteral("\n\nPreview: ") + preview.meeting.title + QStringLiteral(" · ") + preview.meeting.start
        + QStringLiteral("\nDescription: ") + preview.meeting.description.left(400) + QStringLiteral("\nParticipants: ")
        + names.join(QStringLiteral(", "));
}

// The block of the shared call guard behind an error, if that is what stopped the run.
const AssistantCallBlock* callBlockOf(const MeetingPrepError& error)
{
    const auto* run = std::get_if<GuardedCallError<AgentAdapterError>>(&error.error);
    return run ? std::get_if<AssistantCallBlock>(run) : nullptr;
}

} // namespace

bool AgentLifecycle::isCurrent(const Event& event)
{
    const auto& eligible = m_host.eligibleEvents();
    return std::find(eligible.begin(), eligible.end(), event) != eligible.end();
}

void AgentLifecycle::ask(const AgentPrepAlert& alert, std::function<void(bool)> answered)
{
    if (!m_alerts) {
        answered(false);
        return;
    }
    m_alerts->ask(alert, std::move(answered));
}

void AgentLifecycle::prepareWithAgent(const Event& event, bool refresh, bool background, std::optional<CompiledPrepPlan> plan)
{
    m_thread.check();
    const qint64 admission = ++m_admission;
    // 1. Only a meeting as the calendar has it now, with preparation on.
    if (!m_host.settings().preparationEnabled() || !isCurrent(event)) {
        m_state.setAgentFailure(AgentPrepFailure::stale);
        return;
    }
    // 2 to 4. A profile checked since launch, else the settings page.
    loadProfilesIfNeeded();
    const auto profile = selectedProfile();
    const bool checked = profile && profile->checkedAt
        && (profile->readiness == ContextReadiness::contextReady || profile->readiness == ContextReadiness::limitedContext);
    if (!checked) {
        showMeetingPrepSettings();
        return;
    }
    // An answer counts only while its meeting is current and no newer request came.
    const auto stillWanted = [this, admission, event] { return admission == m_admission && isCurrent(event); };
    // 6 and 7. Consent to share meeting data with this profile, then the run.
    const auto consentThenRun = [this, event, profile = *profile, plan, refresh, background, stillWanted] {
        if (m_consentFingerprint == profile.fingerprint) {
            startRun(event, profile, plan, refresh, background);
            return;
        }
        if (background) {
            m_task.reset();
            return;
        }
        m_state.setAgentStage(QStringLiteral("Awaiting consent"));
        const PrepRequest preview = PrepRequest::build(event, profile, m_host.currentDate(), m_host.timeZone());
        ask({.message = QStringLiteral("Prepare with ") + enumTitle(profile.provider) + QStringLiteral("?"),
             .informativeText = consentText(profile, preview),
             .confirmTitle = QStringLiteral("Prepare"),
             .cancelTitle = QStringLiteral("Cancel")},
            [this, event, profile, plan, refresh, background, stillWanted](bool prepare) {
                if (!stillWanted())
                    return;
                if (!prepare) {
                    m_state.setAgentStage(QStringLiteral("Cancelled"));
                    m_task.reset();
                    return;
                }
                m_consentFingerprint = profile.fingerprint;
                startRun(event, profile, plan, refresh, background);
            });
    };
    // 5. One run at a time.
    if (const auto& running = m_state.agentRunEventID()) {
        if (*running == event.id) {
            if (!background)
                m_host.showPrepPanel(event, false, false);
            return;
        }
        if (background)
            return;
        ask({.message = QStringLiteral("Replace the current preparation?"),
             .informativeText = QStringLiteral("Only one assistant run executes at a time."),
             .confirmTitle = QStringLiteral("Replace"),
             .cancelTitle = QStringLiteral("Keep current")},
            [this, stillWanted, consentThenRun](bool replace) {
                if (!replace || !stillWanted())
                    return;
                cancelPreparation();
                consentThenRun();
            });
        return;
    }
    consentThenRun();
}

void AgentLifecycle::startRun(const Event& event, const ContextProfile& profile, const std::optional<CompiledPrepPlan>& plan,
                              bool refresh, bool background)
{
    // 1 and 2. A new generation and its event.
    const qint64 generation = ++m_generation;
    m_state.setAgentRunEventID(event.id);
    m_runIsBackground = background;
    m_state.setAgentFailure(std::nullopt);
    m_state.setAgentStage(QStringLiteral("Checking admission"));
    // 3. The panel, for a request of the user's; a planned run fills its adaptive content.
    if (!background) {
        m_host.showPrepPanel(event, true, !plan);
        const auto& briefs = m_state.agentBriefs();
        const auto found = briefs.find(event.id);
        m_state.setAgentBrief(found == briefs.end() ? std::nullopt : std::optional(found->second));
    }
    // 4. The run, in the slot before its body runs, so that a run ending
    // before it first waits empties the slot of itself; a handle that was
    // there is dropped, not cancelled.
    m_coordinatorInUse = true;
    FeatureTask::startIn(m_task, [this, event, profile, plan, refresh, generation](std::stop_token stop) -> QCoro::Task<> {
        co_await run(event, profile, plan, refresh, generation, std::move(stop));
    });
}

QCoro::Task<> AgentLifecycle::run(Event event, ContextProfile profile, std::optional<CompiledPrepPlan> plan, bool refresh,
                                  qint64 generation, std::stop_token stop)
{
    const std::function<bool()> current = [this, generation] { return generation == m_generation; };
    const std::function<void(MeetingPrepError)> fail = [this, generation](MeetingPrepError error) { failRun(error, generation); };
    const std::function<void()> stale = [&] { fail({AgentPrepFailure::stale}); };

    // 2. The agent's environment.
    auto environment = m_host.agentEnvironment(profile);
    if (!environment) {
        fail({environment.error()});
        co_return;
    }
    // 3. The installed agent and its settings, as reviewed.
    // Each task is awaited from a named variable: GCC 12 destroys the
    // temporaries of a co_await expression twice.
    auto checking = m_host.checkRuntime(profile, *environment);
    auto checked = co_await std::move(checking);
    if (stop.stop_requested())
        co_return;
    if (!checked) {
        fail({checked.error()});
        co_return;
    }
    // 4 and 5. Still wanted, for the meeting as it is.
    if (!current() || !isCurrent(event)) {
        stale();
        co_return;
    }
    // 6. What the run rests on.
    const QString binding = m_host.preparationBinding(event);
    const auto revision = m_host.calendarPreparationRevision();
    const bool localContext = m_host.settings().localMeetingContextEnabled;
    const std::function<bool()> unchanged = [&] {
        return current() && isCurrent(event) && m_host.preparationBinding(event) == binding
            && m_host.calendarPreparationRevision() == revision && m_host.settings().localMeetingContextEnabled == localContext;
    };
    // 7 and 8. The saved local context refreshed, and nothing moved meanwhile.
    auto reading = m_host.refreshMeetingContextSnapshot(event);
    const auto participation = co_await std::move(reading);
    if (stop.stop_requested())
        co_return;
    if (!participation) {
        fail({participation.error()});
        co_return;
    }
    if (!unchanged()) {
        stale();
        co_return;
    }
    // 9. A plan compiled for another role.
    if (plan && plan->participation.value_or(Participation::unknown) != *participation) {
        stale();
        co_return;
    }
    // 10. The key the brief is kept under.
    const auto key = PrepContract::key(event, binding, profile, *participation);
    if (!key) {
        fail({key.error()});
        co_return;
    }
    // 11. The coordinator, reporting its stages while this run is current.
    MeetingPrepCoordinator& coordinator = m_host.coordinator();
    MeetingPrepCoordinator::Request request{
        .event = event,
        .calendarBinding = binding,
        .profile = profile,
        .now = m_host.currentDate(),
        .timeZone = m_host.timeZone(),
        .environment = *environment,
        .refresh = refresh,
        .plan = plan,
        .participation = *participation,
        .progress = [this, alive = std::weak_ptr<int>(m_alive), generation](QString line) -> QCoro::Task<void> {
            if (alive.lock() && generation == m_generation)
                m_state.setAgentStage(std::move(line));
            co_return;
        }};
    auto preparing = coordinator.prepare(std::move(request), stop);
    auto brief = co_await std::move(preparing);
    if (stop.stop_requested())
        co_return;
    if (!brief) {
        fail(brief.error());
        co_return;
    }
    // 12. The same meeting, assistant and binding.
    if (!current() || !isCurrent(event) || m_host.settings().prepAssistant != profile.provider
        || m_host.preparationBinding(event) != binding) {
        stale();
        co_return;
    }
    // 13. The saved context read again gives the same role.
    auto rereading = m_host.refreshMeetingContextSnapshot(event);
    const auto again = co_await std::move(rereading);
    if (stop.stop_requested())
        co_return;
    if (!again) {
        fail({again.error()});
        co_return;
    }
    if (*again != *participation || !unchanged()) {
        stale();
        co_return;
    }
    // 14. A refresh never trades a sourced brief for a thinner one.
    const auto& briefs = m_state.agentBriefs();
    if (const auto earlier = briefs.find(event.id); refresh && earlier != briefs.end() && earlier->second.coverage == contextBacked
                                                     && brief->coverage != contextBacked) {
        m_state.setAgentStage(QStringLiteral("Refresh returned less context; previous sourced prep preserved"));
        endRun(generation);
        co_return;
    }
    // 15. A planned brief becomes the meeting's adaptive preparation too.
    if (plan) {
        auto adopting = m_host.adoptResearchedBrief(*brief, *plan, event);
        const auto adopted = co_await std::move(adopting);
        if (stop.stop_requested())
            co_return;
        if (!adopted) {
            fail({adopted.error()});
            co_return;
        }
    }
    // 16. Stored.
    auto stored = m_state.agentBriefs();
    stored[event.id] = *brief;
    m_state.setAgentBriefs(std::move(stored));
    m_runKeys[event.id] = *key;
    auto stalePrepared = m_state.agentParticipationStale();
    stalePrepared.remove(event.id);
    m_state.setAgentParticipationStale(std::move(stalePrepared));
    if (const auto& shown = m_host.prepEvent(); shown && *shown == event)
        m_state.setAgentBrief(*brief);
    m_state.setAgentStage(brief->coverage == contextBacked ? QStringLiteral("Ready")
                                                           : QStringLiteral("Limited context · review the draft"));
    // 17. Done.
    endRun(generation);
}

void AgentLifecycle::failRun(const MeetingPrepError& error, qint64 generation)
{
    // A run cancelled or replaced meanwhile ends without a word.
    if (generation != m_generation)
        return;
    if (const auto* block = callBlockOf(error)) {
        m_state.setAgentFailure(AgentPrepFailure::safetyPaused);
        m_state.setAgentStage(block->errorDescription());
    } else {
        const AgentPrepFailure failure = error.failure();
        m_state.setAgentFailure(failure);
        m_state.setAgentStage(message(failure));
    }
    endRun(generation);
}

void AgentLifecycle::endRun(qint64 generation)
{
    if (generation != m_generation)
        return;
    m_state.setAgentRunEventID(std::nullopt);
    m_task.reset();
}

} // namespace tarnwick
