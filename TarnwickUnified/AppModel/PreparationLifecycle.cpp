#include "AppModel/PreparationLifecycle.h"

#include "AppModel/AgentLifecycle.h"
#include "AppModel/AppModel.h"
#include "AppModel/FirstName.h"
#include "AppModel/ObservableField_p.h"
#include "Briefs/BriefFeature.h"
#include "ContextStore/MeetingContextController.h"
#include "Morning/MorningBriefFeature.h"
#include "OnDevice/MeetingIntelligence.h"

namespace tarnwick {

PreparationLifecycle::PreparationLifecycle(AppModel& model, QObject* parent)
    : QObject(parent),
      m_model(model)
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
    m_model.agentLifecycle().cancelPreparation();
}

void PreparationLifecycle::clear()
{
    m_thread.check();
    m_model.agentLifecycle().cancelPreparation();
    ++m_revision;
    m_model.setPrepBusy(false);
    m_snapshots.clear();
    m_participationStale.clear();
    m_model.setPrepEvent(std::nullopt);
    m_model.setPinnedPrepIdentity(std::nullopt);
    m_model.setPrepMessage(QString());
    if (m_model.dismissPrep)
        m_model.dismissPrep();
}

void PreparationLifecycle::resetForCalendarChange()
{
    m_thread.check();
    m_model.morningFeature().reset();
    forgetMorningName();
    m_model.setPinnedPrepIdentity(std::nullopt);
    ++m_calendarRevision;
    m_model.agentLifecycle().resetForCalendarChange();
    m_model.briefFeature().resetForCalendarChange();
    m_model.nativeMeetingContext().resetForContextChange();
    ++m_revision;
    m_model.setPrepBusy(false);
    m_snapshots.clear();
    m_participationStale.clear();
    m_model.setPrepEvent(std::nullopt);
}

// ---- Prep panel target -----------------------------------------------------------------

void PreparationLifecycle::open(const Event& event)
{
    m_thread.check();
    // Briefs and the local preparation fill the panel once they are built;
    // until then it opens on the meeting with its placeholder.
    if (m_model.morningBriefOpen())
        m_model.setMorningBriefOpen(false);
    m_model.setPrepEvent(event);
    if (m_model.openPrepPanel)
        m_model.openPrepPanel();
}

void PreparationLifecycle::closePanel()
{
    m_thread.check();
    m_model.setMorningBriefOpen(false);
    m_model.setPrepEvent(std::nullopt);
    m_model.setPinnedPrepIdentity(std::nullopt);
    m_model.setPrepPanelHovered(false);
    if (m_model.prepPanelDocked())
        m_model.setPrepPanelDocked(false);
    if (m_model.dismissPrep)
        m_model.dismissPrep();
}

std::optional<Event> PreparationLifecycle::pinnedEvent()
{
    m_thread.check();
    const auto& pinned = m_model.pinnedPrepIdentity();
    if (!pinned)
        return std::nullopt;
    for (const Event& event : m_model.eligibleEvents()) {
        if (event.id == pinned->occurrenceID && m_model.preparationBinding(event) == pinned->scopeID)
            return event;
    }
    return std::nullopt;
}

std::optional<Event> PreparationLifecycle::panelEvent()
{
    m_thread.check();
    if (m_model.pinnedPrepIdentity())
        return pinnedEvent();
    return m_model.prepEvent();
}

void PreparationLifecycle::restorePanel()
{
    m_thread.check();
    m_model.setPrepPanelHovered(false);
    // 1. A pinned meeting that is gone cannot be restored.
    if (m_model.pinnedPrepIdentity() && !pinnedEvent()) {
        m_model.setActionMessage(QStringLiteral("This meeting is no longer available. Open another meeting to prepare it."));
        return;
    }
    // 2. With briefs on, the panel's meeting becomes the pinned preparation.
    if (m_model.briefFeature().enabled()) {
        if (const std::optional<Event> event = panelEvent()) {
            m_model.setPrepEvent(*event);
            m_model.setPinnedPrepIdentity(
                MeetingPresentationIdentity{.scopeID = m_model.preparationBinding(*event), .occurrenceID = event->id});
        }
    }
    // 3. The window layer animates the restore; without it the panel reopens.
    if (m_model.animatePrepDock) {
        m_model.animatePrepDock(false);
        return;
    }
    m_model.setPrepPanelDocked(false);
    if (m_model.openPrepPanel)
        m_model.openPrepPanel();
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
    const std::optional<GreetingName::OwnerIdentity> owner = m_model.morningOwnerIdentity();
    const Settings& settings = m_model.settings();
    const GreetingName::InferenceGate gate{.preparingForUpdate = m_model.isPreparingForUpdate(),
        .stopped = m_model.isStopped(),
        .demo = m_model.demo(),
        .checkRun = m_model.checkRun(),
        .morningPreparationEnabled = settings.morningPreparationEnabled(),
        .localMeetingContextEnabled = settings.localMeetingContextEnabled,
        .hasProfileName = m_model.googleProfileGreetingName().has_value(),
        .hasAttendeeName = m_model.attendeeGreetingName().has_value(),
        .owner = owner,
        .attempts = m_morningNameAttempts};
    if (!GreetingName::mayInfer(gate))
        return;
    m_morningNameAttempts.insert(owner->key);

    // The context store and the model answer at once here; the search keeps
    // the order of a store that answers later: saved name, saved outcome,
    // then one question to an available model, remembered first as pending.
    MeetingContextController& context = m_model.nativeMeetingContext();
    MeetingIntelligence& intelligence = m_model.intelligence();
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
    const std::optional<QString> name = m_model.acceptedGivenName(intelligence.givenName(owner->email), owner->email);
    if (!name)
        return;
    if (!context.saveGreetingFact(owner->binding, fact, *name, true))
        return;
    const auto stillOwner = m_model.morningOwnerIdentity();
    if (stillOwner && stillOwner->key == owner->key)
        setInferredMorningName(std::pair(owner->key, *name));
}

} // namespace tarnwick
