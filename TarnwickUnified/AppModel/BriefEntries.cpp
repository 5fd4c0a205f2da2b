#include "AppModel/BriefEntries.h"

#include "AppModel/AppModel.h"
#include "AppModel/MorningFeatures.h"
#include "AppModel/AdaptiveFeatures.h"
#include "AppModel/PreparationLifecycle.h"
#include "AdaptiveStorage/AdaptivePreparation.h"
#include "Briefs/AgentFeatureState.h"
#include "Briefs/AgentLifecycle.h"
#include "Briefs/BriefFeatureControl.h"
#include "MeetingBriefs/BriefRules.h"

#include <algorithm>

namespace tarnwick {

namespace {

bool isEligible(AppModel& model, const Event& event)
{
    const std::vector<Event>& eligible = model.eligibleEvents();
    return std::find(eligible.begin(), eligible.end(), event) != eligible.end();
}

} // namespace

bool BriefEntries::meetingBriefsEnabled()
{
    if (!m_model.settings().preparationEnabled() || !m_model.briefFeature().enabled() || m_model.checkRun())
        return false;
    return !m_model.demoLocked() || m_model.arguments().contains(QStringLiteral("--brief-demo"));
}

std::optional<Event> BriefEntries::pinnedPrepEvent() { return m_model.preparationLifecycle().pinnedEvent(); }

void BriefEntries::openMeetingBriefs()
{
    // 1. The morning panel gives way.
    m_model.morning().setPanelOpen(false);
    // 2. Preparation off: its settings.
    if (!m_model.settings().preparationEnabled()) {
        if (openMeetingPrepSettings)
            openMeetingPrepSettings();
        return;
    }
    BriefFeatureControl& briefs = m_model.briefFeature();
    // 3. Briefs on: the first meeting of interest, in the floating panel.
    if (briefs.enabled()) {
        m_model.preparationState().setPinnedPrepIdentity(std::nullopt);
        m_model.preparationState().setPrepEvent(std::nullopt);
        briefs.syncSelectedEvent();
        m_model.preparationState().setPresentationDocked(false);
        m_model.preparationState().setBriefPanelVisible(true);
        briefs.start();
        if (m_model.windowHooks().openPrepPanel)
            m_model.windowHooks().openPrepPanel();
        return;
    }
    // 4. Briefs off: the next meeting's other preparation forms.
    const std::vector<Event> next = briefs.nextCandidates();
    if (next.empty())
        return;
    prepare(next.front(), false, false, false);
}

void BriefEntries::openBrief(const Event& event, bool refresh, std::optional<BriefWriter> writer)
{
    // 1. The morning panel gives way in every case.
    m_model.morning().setPanelOpen(false);
    // 2-3. Only the meeting as it is now, with preparation on.
    if (!isEligible(m_model, event) || !m_model.settings().preparationEnabled())
        return;
    // 4. The meeting, unpinned, in the floating brief panel.
    BriefFeatureControl& briefs = m_model.briefFeature();
    m_model.preparationState().setPinnedPrepIdentity(std::nullopt);
    m_model.preparationState().setPrepEvent(event);
    m_model.preparationState().setPresentationDocked(false);
    m_model.preparationState().setBriefPanelVisible(true);
    briefs.start();
    if (m_model.windowHooks().openPrepPanel)
        m_model.windowHooks().openPrepPanel();
    // 5. A saved brief is shown as it is, once read; otherwise, or on a
    // refresh, the user's own request.
    if (refresh)
        briefs.requestPreparation(event, QStringLiteral("Manual refresh"), writer);
    else
        briefs.requestUnlessSaved(event, writer);
}

void BriefEntries::prepare(const Event& event, bool refresh, bool background, bool localOnly)
{
    if (!m_model.settings().preparationEnabled() || m_model.isPreparingForUpdate())
        return;
    if (background && meetingBriefsEnabled()) {
        m_model.briefFeature().requestPreparation(event, QStringLiteral("Background"), std::nullopt);
        return;
    }
    if (!background) {
        m_model.morning().setPanelOpen(false);
        if (meetingBriefsEnabled()) {
            openBrief(event, refresh, std::nullopt);
            return;
        }
    }
    m_model.preparationState().setBriefPanelVisible(false);
    // Without adaptive preparation the agent prepares the meeting.
    if (!m_model.settings().adaptivePrepEnabled) {
        m_model.agentLifecycle().prepareWithAgent(event, refresh, background);
        return;
    }
    prepareAdaptively(event, refresh, background, localOnly);
}

void BriefEntries::prepareAdaptively(const Event& event, bool refresh, bool background, bool localOnly)
{
    // The meeting as the calendar has it now, with preparation still on.
    if (!m_model.settings().preparationEnabled() || !isEligible(m_model, event)) {
        m_model.assistantState().setAgentFailure(AgentPrepFailure::stale);
        return;
    }
    // One assistant run at a time: its own meeting only shows the panel.
    if (const auto& running = m_model.assistantState().agentRunEventID()) {
        if (background)
            return;
        if (*running == event.id) {
            m_model.preparationState().setPinnedPrepIdentity(std::nullopt);
            m_model.preparationState().setPrepEvent(event);
            m_model.preparationState().setPresentationDocked(false);
            if (m_model.windowHooks().openPrepPanel)
                m_model.windowHooks().openPrepPanel();
            return;
        }
        askToReplace(event, refresh, localOnly);
        return;
    }
    m_model.adaptiveFeatures().preparation().startRun(event, localOnly, background, refresh);
}

void BriefEntries::askToReplace(const Event& event, bool refresh, bool localOnly)
{
    AgentPrepAlerts* alerts = m_model.agentLifecycle().alerts();
    if (!alerts)
        return; // nobody to ask: the current run is kept
    const std::weak_ptr<int> alive = m_alive;
    alerts->ask({.message = QStringLiteral("Replace the current preparation?"),
                    .informativeText = QStringLiteral("Only one assistant run executes at a time."),
                    .confirmTitle = QStringLiteral("Replace"),
                    .cancelTitle = QStringLiteral("Keep current")},
        [this, alive, event, refresh, localOnly](bool replace) {
            // The meeting may have changed while the question was open.
            if (!replace || alive.expired() || !isEligible(m_model, event))
                return;
            m_model.agentLifecycle().cancelPreparation();
            m_model.adaptiveFeatures().preparation().startRun(event, localOnly, false, refresh);
        });
}

} // namespace tarnwick
