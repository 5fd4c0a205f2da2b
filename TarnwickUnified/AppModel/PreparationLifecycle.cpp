#include "AppModel/PreparationLifecycle.h"

#include "AppModel/AgentLifecycle.h"
#include "AppModel/FirstName.h"
#include "AppModel/ObservableField_p.h"
#include "AppModel/PreparationFeatureState.h"
#include "AppModel/PreparationHost.h"
#include "Briefs/BriefFeature.h"
#include "ContextStore/MeetingContextController.h"
#include "Morning/MorningBriefFeature.h"
#include "OnDevice/MeetingIntelligence.h"

namespace tarnwick {

PreparationLifecycle::PreparationLifecycle(PreparationHost& host, PreparationFeatureState& panel, AgentLifecycle& agents,
    QObject* parent)
    : QObject(parent),
      m_host(host),
      m_panel(panel),
      m_agents(agents)
{
}

// ---- Starting, suspending and clearing -----------------------------------------------

void PreparationLifecycle::start()
{
    // Background preparation arrives with the assistant features.
}

void PreparationLifecycle::suspend()
{
    m_thread.check();
    m_agents.cancelPreparation();
}

void PreparationLifecycle::clear()
{
    m_thread.check();
    m_agents.cancelPreparation();
    ++m_revision;
    m_panel.setPrepBusy(false);
    m_snapshots.clear();
    m_participationStale.clear();
    m_panel.setPrepEvent(std::nullopt);
    m_panel.setPinnedPrepIdentity(std::nullopt);
    m_panel.setPrepMessage(QString());
    m_host.dismissPrep();
}

void PreparationLifecycle::resetForCalendarChange()
{
    m_thread.check();
    m_host.morningFeature().reset();
    forgetMorningName();
    m_panel.setPinnedPrepIdentity(std::nullopt);
    ++m_calendarRevision;
    m_agents.resetForCalendarChange();
    m_host.briefFeature().resetForCalendarChange();
    m_host.meetingContext().resetForContextChange();
    ++m_revision;
    m_panel.setPrepBusy(false);
    m_snapshots.clear();
    m_participationStale.clear();
    m_panel.setPrepEvent(std::nullopt);
}

// ---- Prep panel target -----------------------------------------------------------------

void PreparationLifecycle::open(const Event& event)
{
    m_thread.check();
    // Briefs and the local preparation fill the panel once they are built;
    // until then it opens on the meeting with its placeholder.
    if (m_host.morningBriefOpen())
        m_host.setMorningBriefOpen(false);
    m_panel.setPrepEvent(event);
    m_host.openPrepPanel();
}

void PreparationLifecycle::closePanel()
{
    m_thread.check();
    m_host.setMorningBriefOpen(false);
    m_panel.setPrepEvent(std::nullopt);
    m_panel.setPinnedPrepIdentity(std::nullopt);
    m_panel.setPresentationHovered(false);
    if (m_panel.presentation().docked())
        m_panel.setPresentationDocked(false);
    m_host.dismissPrep();
}

std::optional<Event> PreparationLifecycle::pinnedEvent()
{
    m_thread.check();
    const auto& pinned = m_panel.pinnedPrepIdentity();
    if (!pinned)
        return std::nullopt;
    for (const Event& event : m_host.eligibleEvents()) {
        if (event.id == pinned->occurrenceID && m_host.preparationBinding(event) == pinned->scopeID)
            return event;
    }
    return std::nullopt;
}

std::optional<Event> PreparationLifecycle::panelEvent()
{
    m_thread.check();
    if (m_panel.pinnedPrepIdentity())
        return pinnedEvent();
    return m_panel.prepEvent();
}

void PreparationLifecycle::restorePanel()
{
    m_thread.check();
    m_panel.setPresentationHovered(false);
    // 1. A pinned meeting that is gone cannot be restored.
    if (m_panel.pinnedPrepIdentity() && !pinnedEvent()) {
        m_host.showActionMessage(QStringLiteral("This meeting is no longer available. Open another meeting to prepare it."));
        return;
    }
    // 2. With briefs on, the panel's meeting becomes the pinned preparation.
    if (m_host.briefFeature().enabled()) {
        if (const std::optional<Event> event = panelEvent()) {
            m_panel.setPrepEvent(*event);
            m_panel.setPinnedPrepIdentity(
                MeetingPresentationIdentity{.scopeID = m_host.preparationBinding(*event), .occurrenceID = event->id});
        }
    }
    // 3. The window layer animates the restore; without it the panel reopens.
    if (m_host.animatePrepDock(false))
        return;
    m_panel.setPresentationDocked(false);
    m_host.openPrepPanel();
}

// ---- Timeline contexts and the private cache -------------------------------------------------

void PreparationLifecycle::refreshTimelineContexts()
{
    // The on-device timeline summaries are not part of this build yet; there
    // is nothing to recompute.
}

void PreparationLifecycle::setTimelineContextStatus(QString value)
{
    Observable::write(this, m_timelineContextStatus, std::move(value), &PreparationLifecycle::timelineContextStatusChanged);
}

void PreparationLifecycle::setPrivateCacheStatus(QString value)
{
    Observable::write(this, m_privateCacheStatus, std::move(value), &PreparationLifecycle::privateCacheStatusChanged);
}

void PreparationLifecycle::setPrivateCacheUnlocking(bool value)
{
    Observable::write(this, m_privateCacheUnlocking, value, &PreparationLifecycle::privateCacheUnlockingChanged);
}

// ---- Greeting name inferred on device ----------------------------------------------------------

void PreparationLifecycle::setInferredMorningName(std::optional<std::pair<QString, QString>> value)
{
    Observable::write(this, m_inferredMorningName, std::move(value), &PreparationLifecycle::inferredMorningNameChanged);
}

void PreparationLifecycle::forgetMorningName()
{
    m_thread.check();
    setInferredMorningName(std::nullopt);
    m_morningNameAttempts.clear();
}

void PreparationLifecycle::inferMorningNameIfNeeded()
{
    m_thread.check();
    GreetingName::InferenceGate gate = m_host.greetingGate();
    gate.attempts = m_morningNameAttempts;
    const std::optional<GreetingName::OwnerIdentity> owner = gate.owner;
    if (!GreetingName::mayInfer(gate))
        return;
    m_morningNameAttempts.insert(owner->key);

    // The context store and the model answer at once here; the search keeps
    // the order of a store that answers later: saved name, saved outcome,
    // then one question to an available model, remembered first as pending.
    MeetingContextController& context = m_host.meetingContext();
    MeetingIntelligence& intelligence = m_host.intelligence();
    const QString fact = GreetingName::factKey(owner->key);
    const GreetingName::InferenceDecision decision = GreetingName::decide(context.savedGreeting(owner->binding, fact),
        owner->email, intelligence.isAvailable(), [](const QString& name) { return firstName(name); });
    if (decision.step == GreetingName::InferenceStep::useName) {
        setInferredMorningName(std::pair(owner->key, *decision.name));
        return;
    }
    if (decision.step != GreetingName::InferenceStep::askModel)
        return;
    if (!context.saveGreetingFact(owner->binding, fact, GreetingName::pendingFactValue, false))
        return;
    const std::optional<QString> name = GreetingName::acceptedGivenName(
        intelligence.givenName(owner->email), owner->email, [](const QString& name) { return firstName(name); });
    if (!name)
        return;
    if (!context.saveGreetingFact(owner->binding, fact, *name, true))
        return;
    const auto stillOwner = m_host.morningOwnerIdentity();
    if (stillOwner && stillOwner->key == owner->key)
        setInferredMorningName(std::pair(owner->key, *name));
}

} // namespace tarnwick
