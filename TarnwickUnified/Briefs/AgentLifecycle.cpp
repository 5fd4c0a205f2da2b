/*
 * Keeps the agent's task slot, profiles and held briefs in step with the settings and the
 * calendar. Runs enter the slot through `holdTask` and leave it through `releaseTask` or
 * `cancelPreparation`, which also raises a generation number so that late results can be told from
 * current ones. `resetPreparation` builds on that cancel and forgets the briefs and the
 * coordinator's cache as well. What the panel shows is written through the shared feature state,
 * and the methods that change it check the thread first.
 */
#include "Briefs/AgentLifecycle.h"

#include "Briefs/AgentFeatureState.h"
#include "Briefs/AgentPrepHost.h"
#include "Briefs/MeetingPrepCoordinator.h"
#include "Platform/PrivateFiles.h"
#include "PreparationContract/PrepContract.h"
#include "PreparationContract/PromptCompiler.h"

#include <algorithm>

namespace tarnwick {

AgentLifecycle::~AgentLifecycle()
{
    // A run or a reset still going reports to no one.
    if (m_task)
        m_task->cancel();
    if (m_backgroundTask)
        m_backgroundTask->cancel();
    // The coroutine of `resetPreparation` holds a bare `this`; the stop request tells it not to
    // use it after this object has gone.
    if (m_coordinatorWork)
        m_coordinatorWork->cancel();
}

void AgentLifecycle::loadProfilesIfNeeded()
{
    m_thread.check();
    // A list already in memory wins over the saved one, so results of checks made since loading
    // survive. An empty list is read again on the next call.
    if (!m_state.agentProfiles().empty())
        return;
    auto profiles = m_host.savedProfiles();
    for (auto& profile : profiles) {
        // A check counts only for the launch that made it: whatever readiness was saved, the
        // profile starts at `runtimeReady` with no check time.
        profile.checkedAt = std::nullopt;
        profile.readiness = ContextReadiness::runtimeReady;
    }
    m_state.setAgentProfiles(std::move(profiles));
}

void AgentLifecycle::saveProfile(ContextProfile profile)
{
    m_thread.check();
    const auto& current = m_state.agentProfiles();
    const auto same = std::find_if(current.begin(), current.end(), [&](const ContextProfile& p) { return p.id == profile.id; });
    // Briefs and run keys rest on the profile's old content, so a changed profile of the same id
    // drops them. Saving it unchanged keeps them and leaves a run going.
    if (same != current.end() && !(*same == profile))
        resetPreparation();
    std::vector<ContextProfile> kept;
    // Matched by assistant, not by id, so a profile with a new id still replaces the assistant's
    // former one.
    for (const auto& existing : m_state.agentProfiles())
        if (existing.provider != profile.provider)
            kept.push_back(existing);
    kept.push_back(std::move(profile));
    m_state.setAgentProfiles(kept);
    m_host.saveProfiles(kept);
}

std::optional<ContextProfile> AgentLifecycle::selectedProfile() const
{
    const PrepAssistant chosen = m_host.settings().prepAssistant;
    for (const auto& profile : m_state.agentProfiles())
        if (profile.provider == chosen)
            return profile;
    return std::nullopt;
}

QString AgentLifecycle::prepMenuTitle(const Event& event) const
{
    // A run comes before a held brief: while a meeting is prepared again, the menu leads to its
    // progress.
    if (m_state.agentRunEventID() == event.id)
        return QStringLiteral("View Preparation Progress");
    if (m_state.agentBriefs().contains(event.id))
        return QStringLiteral("Open Meeting Prep");
    return QStringLiteral("Prepare for Meeting…");
}

bool AgentLifecycle::isStale()
{
    m_thread.check();
    const auto& prepEvent = m_host.prepEvent();
    // 1. A participation edited after the brief.
    if (prepEvent && m_state.agentParticipationStale().contains(prepEvent->id))
        return true;
    // 2. Nothing shown is nothing stale.
    const auto& brief = m_state.agentBrief();
    if (!brief)
        return false;
    // 3. A brief without its meeting or profile cannot be checked.
    const auto profile = selectedProfile();
    if (!prepEvent || !profile)
        return true;
    // 4. The key the brief would be made under now.
    const QString binding = m_host.preparationBinding(*prepEvent);
    // Uses the participation stored in the brief, so this key shows changes of meeting, binding or
    // profile; a changed participation is caught by step 1.
    const auto key = PrepContract::key(*prepEvent, binding, *profile, brief->participation.value_or(Participation::unknown));
    const bool current = isCurrent(*prepEvent);
    // 5. A brief the adaptive plan researched is judged by that plan.
    if (const auto& artifact = m_host.adaptiveArtifact(); key && artifact && artifact->briefV1
                                                          && artifact->briefV1->cacheKey == brief->cacheKey) {
        // Reached only when the artifact's own brief is the one shown; an artifact of another
        // brief falls through to the plain key. A plan without a profile binding counts as stale,
        // since nothing ties it to the profile.
        const auto& plan = artifact->plan;
        return PromptCompiler::cacheKey(*key, plan) != brief->cacheKey || !plan.profileBinding
            || *plan.profileBinding != PromptCompiler::profileBinding(*profile) || !current;
    }
    // 6. Otherwise by the plain key.
    return !key || *key != brief->cacheKey || !current;
}

void AgentLifecycle::cancelPreparation()
{
    m_thread.check();
    m_host.raiseAdaptiveGeneration();
    // Raised before anything is stopped, so work that took the old number can see that it has been
    // overtaken.
    ++m_generation;
    if (m_task) {
        m_task->cancel();
        // The slot is free at once, without waiting for the task to wind down.
        m_task.reset();
    }
    m_state.setAgentRunEventID(std::nullopt);
    if (m_coordinatorInUse) {
        MeetingPrepCoordinator& coordinator = m_host.coordinator();
        // Captures the coordinator but not `this`, so this work does not depend on the lifecycle
        // object.
        m_coordinatorWork = FeatureTask::start([&coordinator](std::stop_token) -> QCoro::Task<> { co_await coordinator.cancel(); });
    }
    m_state.setAgentStage(cancelledStage);
    // Clears the failure too, so a caller that cancels for a reason must set its failure after
    // this call.
    m_state.setAgentFailure(std::nullopt);
}

void AgentLifecycle::holdTask(FeatureTask task)
{
    m_thread.check();
    // Replaces what the slot held without cancelling it, so callers look at `isRunning` first, as
    // `AgentContextCheck::start` does.
    m_task = std::move(task);
}

void AgentLifecycle::releaseTask(const FeatureTask& task)
{
    m_thread.check();
    // A cancelled task may end after a newer one took the slot; comparing the two keeps the late
    // end from emptying it.
    if (m_task && *m_task == task)
        m_task.reset();
}

void AgentLifecycle::resetForCalendarChange()
{
    // Lighter than `resetPreparation`: held briefs stay, and `reconcileWithCalendar` drops those
    // whose meeting is gone.
    cancelPreparation();
    m_runKeys.clear();
    m_backgroundAttempts.clear();
}

void AgentLifecycle::resetPreparation()
{
    m_thread.check();
    cancelPreparation();
    if (m_backgroundTask) {
        m_backgroundTask->cancel();
        m_backgroundTask.reset();
    }
    m_state.setAgentBrief(std::nullopt);
    m_state.setAgentBriefs({});
    m_runKeys.clear();
    m_state.setAgentParticipationStale({});
    m_backgroundAttempts.clear();
    m_consentFingerprint.reset();
    // The cache goes too; a failure to empty it is the one thing reported.
    m_coordinatorInUse = true;
    MeetingPrepCoordinator& coordinator = m_host.coordinator();
    // Read after `cancelPreparation` has raised it, so it stands for this reset. If it is 5 here
    // and a later cancel makes it 6, a failure of this reset goes unreported.
    const std::int64_t generation = m_generation;
    m_coordinatorWork = FeatureTask::start([this, &coordinator, generation](std::stop_token stop) -> QCoro::Task<> {
        const auto reset = co_await coordinator.reset();
        // The stop request is tested before `m_generation`, because after a cancel from the
        // destructor that member no longer exists.
        if (!reset && !stop.stop_requested() && generation == m_generation)
            m_state.setAgentFailure(AgentPrepFailure::cacheUnavailable);
    });
}

void AgentLifecycle::reconcileWithCalendar()
{
    m_thread.check();
    // 1. Briefs only of meetings still listed, matched by id.
    const auto& eligible = m_host.eligibleEvents();
    auto briefs = m_state.agentBriefs();
    // An empty calendar list drops every brief.
    std::erase_if(briefs, [&](const auto& entry) {
        return std::none_of(eligible.begin(), eligible.end(), [&](const Event& event) { return event.id == entry.first; });
    });
    m_state.setAgentBriefs(std::move(briefs));
    // 2 and 3. A run for the panel's meeting that changed is stale.
    const auto& prepEvent = m_host.prepEvent();
    if (prepEvent && !isCurrent(*prepEvent) && m_state.agentRunEventID() == prepEvent->id) {
        cancelPreparation();
        // Must follow the cancel, which clears the failure.
        m_state.setAgentFailure(AgentPrepFailure::stale);
    }
    // 4. The next meetings, in every case.
    scheduleBackgroundPreparation();
}

void AgentLifecycle::exportPreparation(const ValidatedBrief& brief)
{
    m_thread.check();
    // The text is rendered before the user is asked, so the saved file is the brief as it was at
    // the click. A dismissed dialog gives no path and shows no message.
    const auto save = [this, markdown = brief.markdown().toUtf8()](std::optional<QString> path) {
        if (!path || path->isEmpty())
            return;
        // Atomic and private; a link at the chosen name is refused, so the
        // file it points at stays as it was.
        const bool written = bool(PrivateFiles::writeAtomically(*path, markdown));
        m_host.setPrepMessage(written ? QStringLiteral("Prep saved")
                                      : QStringLiteral("Could not save the prep. Choose a writable location."));
    };
    if (!m_alerts)
        return;
    m_alerts->chooseSaveFile(exportFileName, save);
}

void AgentLifecycle::showMeetingPrepSettings()
{
    m_thread.check();
    loadProfilesIfNeeded();
    m_host.openMeetingPrepSettings();
}

void AgentLifecycle::applyParticipation(const QString& eventID, Participation participation)
{
    m_thread.check();
    bool due = false;
    // A missing participation counts as unknown. A brief made for unknown is due once another
    // value is chosen, and choosing unknown again takes the mark off.
    if (const auto brief = m_state.agentBriefs().find(eventID); brief != m_state.agentBriefs().end())
        due = brief->second.participation.value_or(Participation::unknown) != participation;
    if (const auto& artifact = m_host.adaptiveArtifact(); artifact && artifact->plan.scope.occurrenceID == eventID)
        due = due || artifact->plan.participation.value_or(Participation::unknown) != participation;
    auto stale = m_state.agentParticipationStale();
    if (due)
        stale.insert(eventID);
    else
        stale.remove(eventID);
    m_state.setAgentParticipationStale(std::move(stale));
}

void AgentLifecycle::markParticipationStale(const QString& eventID)
{
    m_thread.check();
    auto stale = m_state.agentParticipationStale();
    // Marks without comparing; a later `applyParticipation` may take the mark off.
    stale.insert(eventID);
    m_state.setAgentParticipationStale(std::move(stale));
}

} // namespace tarnwick
