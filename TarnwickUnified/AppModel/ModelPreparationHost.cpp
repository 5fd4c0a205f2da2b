#include "AppModel/ModelPreparationHost.h"

#include "AppModel/AppModel.h"
#include "AppModel/BriefEntries.h"
#include "Briefs/BriefFeatureControl.h"

namespace tarnwick {

const std::vector<Event>& ModelPreparationHost::eligibleEvents() { return m_model.eligibleEvents(); }

QString ModelPreparationHost::preparationBinding(const Event& event) const { return m_model.preparationBinding(event); }

bool ModelPreparationHost::morningBriefOpen() const { return m_model.morningBriefOpen(); }

void ModelPreparationHost::setMorningBriefOpen(bool open) { m_model.setMorningBriefOpen(open); }

void ModelPreparationHost::showActionMessage(QString message) { m_model.setActionMessage(std::move(message)); }

void ModelPreparationHost::openPrepPanel()
{
    if (m_model.openPrepPanel)
        m_model.openPrepPanel();
}

void ModelPreparationHost::dismissPrep()
{
    if (m_model.dismissPrep)
        m_model.dismissPrep();
}

bool ModelPreparationHost::animatePrepDock(bool docked)
{
    if (!m_model.animatePrepDock)
        return false;
    m_model.animatePrepDock(docked);
    return true;
}

bool ModelPreparationHost::assistantPreparationAllowed() const
{
    return m_model.settings().assistantPreparationEnabled() && !m_model.isStopped();
}

bool ModelPreparationHost::meetingBriefsEnabled() { return m_model.briefEntries().meetingBriefsEnabled(); }

bool ModelPreparationHost::checkRun() const { return m_model.checkRun(); }

BriefFeatureControl& ModelPreparationHost::briefFeature() { return m_model.briefFeature(); }

MorningBriefFeature& ModelPreparationHost::morningFeature() { return m_model.morningFeature(); }

MeetingContextController& ModelPreparationHost::meetingContext() { return m_model.nativeMeetingContext(); }

MeetingIntelligence& ModelPreparationHost::intelligence() { return m_model.intelligence(); }

GreetingName::InferenceGate ModelPreparationHost::greetingGate()
{
    const Settings& settings = m_model.settings();
    return {.preparingForUpdate = m_model.isPreparingForUpdate(),
        .stopped = m_model.isStopped(),
        .demo = m_model.demo(),
        .checkRun = m_model.checkRun(),
        .morningPreparationEnabled = settings.morningPreparationEnabled(),
        .localMeetingContextEnabled = settings.localMeetingContextEnabled,
        .hasProfileName = m_model.googleProfileGreetingName().has_value(),
        .hasAttendeeName = m_model.attendeeGreetingName().has_value(),
        .owner = m_model.morningOwnerIdentity(),
        .attempts = {}};
}

std::optional<GreetingName::OwnerIdentity> ModelPreparationHost::morningOwnerIdentity() const
{
    return m_model.morningOwnerIdentity();
}

} // namespace tarnwick
