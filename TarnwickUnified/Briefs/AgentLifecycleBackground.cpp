#include "Briefs/AgentLifecycle.h"

#include "Briefs/AgentFeatureState.h"
#include "Briefs/AgentPrepHost.h"
#include "PreparationContract/PrepContract.h"

#include <algorithm>

namespace tarnwick {

std::optional<QString> AgentLifecycle::preparationKey(const Event& event) const
{
    const auto profile = selectedProfile();
    if (!profile)
        return std::nullopt;
    Participation participation = Participation::unknown;
    if (const auto found = m_state.agentBriefs().find(event.id); found != m_state.agentBriefs().end())
        participation = found->second.participation.value_or(Participation::unknown);
    auto key = PrepContract::key(event, m_host.preparationBinding(event), *profile, participation);
    return key ? std::optional(*key) : std::nullopt;
}

bool AgentLifecycle::needsBackgroundPreparation(const Event& event) const
{
    const auto key = preparationKey(event);
    if (!key)
        return false;
    // A brief made from the same inputs needs nothing, unless its role was edited since.
    const auto made = m_runKeys.find(event.id);
    if (!m_state.agentParticipationStale().contains(event.id) && made != m_runKeys.end() && made->second == *key)
        return false;
    return !m_backgroundAttempts.contains(*key);
}

void AgentLifecycle::scheduleBackgroundPreparation()
{
    m_thread.check();
    // 1 to 4. Not beside meeting briefs, only with the switch on, one batch,
    // and only with the consent given in this launch to the chosen profile.
    const Settings& settings = m_host.settings();
    if (m_host.meetingBriefsEnabled() || !settings.prepBackgroundNextTwo || !settings.preparationEnabled() || m_backgroundTask)
        return;
    const auto profile = selectedProfile();
    if (profile ? m_consentFingerprint != profile->fingerprint : m_consentFingerprint.has_value())
        return;
    // 5. The upcoming meetings by start, then id.
    const Instant now = m_host.currentDate();
    std::vector<Event> candidates;
    for (const auto& event : m_host.eligibleEvents())
        if (event.category == Category::meeting && !event.allDay && event.start > now)
            candidates.push_back(event);
    std::sort(candidates.begin(), candidates.end(),
              [](const Event& a, const Event& b) { return a.start != b.start ? a.start < b.start : a.id < b.id; });
    // 6. Of the next two, those that still need it; never a third.
    std::vector<Event> batch;
    for (std::size_t i = 0; i < std::min<std::size_t>(2, candidates.size()); ++i)
        if (needsBackgroundPreparation(candidates[i]))
            batch.push_back(candidates[i]);
    if (batch.empty())
        return;
    // 7. One batch task, held before it runs: a batch that ends at once lets go of itself.
    FeatureTask::startIn(m_backgroundTask, [this, batch = std::move(batch)](std::stop_token stop) -> QCoro::Task<> {
        co_await runBackground(batch, std::move(stop));
    });
}

QCoro::Task<> AgentLifecycle::runBackground(std::vector<Event> events, std::stop_token stop)
{
    for (const Event& event : events) {
        // 1. Still wanted, and no other run going.
        if (stop.stop_requested() || !m_host.settings().prepBackgroundNextTwo || !isCurrent(event) || m_task)
            break;
        // 2. Recorded before it runs, so a failed meeting is not tried again.
        if (const auto key = preparationKey(event))
            m_backgroundAttempts.insert(*key);
        // 3 and 4. Through the one entry; its run is awaited.
        m_host.prepare(event, false, true);
        if (m_task) {
            const FeatureTask running = *m_task;
            co_await running;
            if (stop.stop_requested())
                co_return;
        }
        // 5. A failure ends the batch.
        if (m_state.agentFailure())
            break;
    }
    if (!stop.stop_requested())
        m_backgroundTask.reset();
}

void AgentLifecycle::setBackgroundPreparation(bool on)
{
    m_thread.check();
    if (!on) {
        Settings settings = m_host.settings();
        settings.prepBackgroundNextTwo = false;
        m_host.updateSettings(std::move(settings));
        if (m_backgroundTask) {
            m_backgroundTask->cancel();
            m_backgroundTask.reset();
        }
        if (m_runIsBackground)
            cancelPreparation();
        return;
    }
    const auto profile = selectedProfile();
    if (!profile || !profile->checkedAt || m_consentFingerprint != profile->fingerprint) {
        m_state.setAgentStage(backgroundRefusedStage);
        return;
    }
    ask({.message = QStringLiteral("Prepare the next two meetings automatically?"),
         .informativeText = QStringLiteral("After calendar updates, eligible upcoming meetings will be sent one at a time to ")
             + enumTitle(profile->provider)
             + QStringLiteral(" and its approved sources. Provider usage may be charged. Material meeting/profile changes may "
                              "need new preparation. Errors stop the batch; refresh is explicit. Turning this off cancels the "
                              "background batch."),
         .confirmTitle = QStringLiteral("Enable"),
         .cancelTitle = QStringLiteral("Cancel")},
        [this](bool enable) {
            if (!enable)
                return;
            Settings settings = m_host.settings();
            settings.prepBackgroundNextTwo = true;
            m_host.updateSettings(std::move(settings));
            m_backgroundAttempts.clear();
            scheduleBackgroundPreparation();
        });
}

} // namespace tarnwick
