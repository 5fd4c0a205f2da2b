#include "AppModel/ModelAgentPrepHost.h"

#include "AppModel/AdaptiveLifecycle.h"
#include "AppModel/AppModel.h"
#include "AppModel/BriefEntries.h"
#include "AppModel/PreparationFeatureState.h"
#include "Briefs/AgentPrepStorage.h"

namespace tarnwick {

void ModelAgentPrepHost::raiseAdaptiveGeneration() { m_model.adaptiveLifecycle().raiseGeneration(); }

const std::optional<PrepArtifactV2>& ModelAgentPrepHost::adaptiveArtifact() const
{
    return m_model.adaptiveLifecycle().adaptiveArtifact();
}

const Settings& ModelAgentPrepHost::settings() const { return m_model.settings(); }

const std::vector<Event>& ModelAgentPrepHost::eligibleEvents() { return m_model.eligibleEvents(); }

QString ModelAgentPrepHost::preparationBinding(const Event& event) const { return m_model.preparationBinding(event); }

const std::optional<Event>& ModelAgentPrepHost::prepEvent() const { return m_model.preparationState().prepEvent(); }

std::vector<ContextProfile> ModelAgentPrepHost::savedProfiles()
{
    const auto& services = m_model.agentServices();
    return services.profiles ? services.profiles() : std::vector<ContextProfile>();
}

bool ModelAgentPrepHost::saveProfiles(const std::vector<ContextProfile>& profiles)
{
    const auto& services = m_model.agentServices();
    return services.saveProfiles && services.saveProfiles(profiles);
}

MeetingPrepCoordinator& ModelAgentPrepHost::coordinator() { return m_model.agentPrepStorage().coordinator(); }

void ModelAgentPrepHost::openMeetingPrepSettings()
{
    if (const auto& open = m_model.briefEntries().openMeetingPrepSettings)
        open();
}

} // namespace tarnwick
