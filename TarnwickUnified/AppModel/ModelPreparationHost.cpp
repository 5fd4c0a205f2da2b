/*
 * Answers the preparation lifecycle's questions and requests by passing them to the part of the
 * app model that holds the state. Most calls forward directly; the rest turn a richer answer into
 * a plain yes or no, or supply a fallback when an optional part is absent, such as the key store,
 * the window hooks or the program's own brief feature. Nothing is cached here, so an answer
 * reflects the model at the time of the call. The coroutines take what they need from the model
 * before they first suspend and afterwards use only their own locals.
 */
#include "AppModel/ModelPreparationHost.h"

#include "AppModel/AppModel.h"
#include "AppModel/ModelMessages.h"
#include "AppModel/AgentFeatures.h"
#include "AppModel/MeetingContextFeatures.h"
#include "AppModel/MorningFeatures.h"
#include "AppModel/CalendarBindings.h"
#include "AppModel/MorningShortcutModel.h"
#include "AppModel/BriefEntries.h"
#include "AppModel/AdaptiveLifecycle.h"
#include "Briefs/AgentLifecycle.h"
#include "Briefs/AgentPrepStorage.h"
#include "Briefs/BriefFeature.h"
#include "Briefs/BriefFeatureControl.h"
#include "Briefs/NativePrepKeyStore.h"

namespace tarnwick {

const std::vector<Event>& ModelPreparationHost::eligibleEvents() { return m_model.eligibleEvents(); }

const std::vector<Event>& ModelPreparationHost::loadedEvents() const { return m_model.calendarState().events(); }

QString ModelPreparationHost::preparationBinding(const Event& event) const { return m_model.bindings().preparationBinding(event); }

std::optional<QString> ModelPreparationHost::calendarBinding(const Event& event) const { return m_model.bindings().calendarBinding(event); }

const Settings& ModelPreparationHost::settings() const { return m_model.settings(); }
Instant ModelPreparationHost::currentDate() const { return m_model.currentDate(); }
const QTimeZone& ModelPreparationHost::timeZone() const { return m_model.timeZone(); }
QString ModelPreparationHost::timeText(Instant instant, bool dated) const { return m_model.timeText(instant, dated); }
bool ModelPreparationHost::preparingForUpdate() const { return m_model.isPreparingForUpdate(); }
bool ModelPreparationHost::stopped() const { return m_model.isStopped(); }
bool ModelPreparationHost::demo() const { return m_model.demo(); }
bool ModelPreparationHost::demoLocked() const { return m_model.demoLocked(); }

const std::optional<ValidatedBrief>& ModelPreparationHost::agentBrief() const { return m_model.assistantState().agentBrief(); }
// Reports only that a failure is recorded; its details stay in the assistant state.
bool ModelPreparationHost::agentFailed() const { return m_model.assistantState().agentFailure().has_value(); }
const std::optional<QString>& ModelPreparationHost::agentRunEventID() const { return m_model.assistantState().agentRunEventID(); }
bool ModelPreparationHost::agentBriefIsStale() { return m_model.agentLifecycle().isStale(); }

const std::optional<PrepArtifactV2>& ModelPreparationHost::adaptiveArtifact() const
{
    return m_model.adaptiveLifecycle().adaptiveArtifact();
}

const std::optional<PrepArtifactV2>& ModelPreparationHost::adaptiveLocalDraft() const
{
    return m_model.adaptiveLifecycle().adaptiveLocalDraft();
}

// Drops both the finished artifact and the local draft. The generation is raised first, so code
// that runs once either result is gone already reads the new number.
void ModelPreparationHost::clearAdaptivePreparation()
{
    AdaptiveLifecycle& adaptive = m_model.adaptiveLifecycle();
    adaptive.raiseGeneration();
    adaptive.setAdaptiveArtifact(std::nullopt);
    adaptive.setAdaptiveLocalDraft(std::nullopt);
}

void ModelPreparationHost::prepareAdaptive(const Event& event, bool refresh)
{
    // Only `refresh` is the caller's choice; the two flags after it are fixed to false for
    // requests that come through this host.
    m_model.briefEntries().prepare(event, refresh, false, false);
}

void ModelPreparationHost::exportAgentBrief(const ValidatedBrief& brief) { m_model.agentLifecycle().exportPreparation(brief); }

std::optional<BriefDocument> ModelPreparationHost::savedBrief(const QString& eventID)
{
    return m_model.briefFeature().document(eventID);
}

bool ModelPreparationHost::savedBriefHasAgendaItems(const BriefDocument& document)
{
    // A static rule over the document alone: the answer does not depend on which brief feature is
    // installed.
    return !BriefFeature::agendaItems(document).empty();
}

std::optional<QString> ModelPreparationHost::briefRunningEventID()
{
    // Only the program's brief feature tells which meeting it prepares.
    if (const auto* feature = dynamic_cast<const BriefFeature*>(&m_model.briefFeature()))
        return feature->runningEvent();
    // With another implementation of the control the answer is empty, which a caller cannot tell
    // from a feature that is running nothing.
    return std::nullopt;
}

// Looks the event up among the recorded agenda failures, so true means a failure is on record for
// exactly this ID. An ID that was never prepared gives false.
bool ModelPreparationHost::briefFailed(const QString& eventID)
{
    if (const auto* feature = dynamic_cast<const BriefFeature*>(&m_model.briefFeature()))
        return feature->contentState().agendaFailures().contains(eventID);
    return false;
}

// The event and the stop token are taken by value because the coroutine can outlast the caller's
// own copies. A missing concrete feature is a successful `unknown`, while a failed reading is a
// Failure, so callers can tell the two apart.
QCoro::Task<Result<Participation, bool>> ModelPreparationHost::participation(Event event, std::stop_token stop)
{
    // A brief feature put in its place by a test reads no saved context.
    auto* feature = dynamic_cast<BriefFeature*>(&m_model.briefFeature());
    if (!feature)
        co_return Participation::unknown;
    // The task is a named local, so it lives in this coroutine's frame for as long as the await is
    // suspended.
    auto reading = feature->currentParticipation(std::move(event), std::move(stop));
    auto read = co_await std::move(reading);
    // The error of the reading is not passed on; whatever it was, the caller receives
    // Failure{false}.
    if (!read)
        co_return Failure{false};
    co_return *read;
}

bool ModelPreparationHost::copyMarkdown(const QString& markdown) { return m_model.copyMarkdown(markdown); }

// `chosen` is handed on to the dialogs when they exist. Without them it is dropped uncalled, so a
// caller must not wait for it to learn that nothing was saved.
void ModelPreparationHost::chooseSaveFile(const QString& fileName, std::function<void(std::optional<QString>)> chosen)
{
    // Without the window layer's dialogs nothing is asked and nothing saved.
    if (AgentPrepAlerts* alerts = m_model.agentLifecycle().alerts())
        alerts->chooseSaveFile(fileName, std::move(chosen));
}

// Tries to bring back an existing key, then reports whether the store is unlocked.
QCoro::Task<bool> ModelPreparationHost::restorePrivateCacheKey(std::stop_token stop)
{
    // A check run keeps its caches in memory and has no key store.
    NativePrepKeyStore* kept = m_model.agentFeatures().storage().keyStore();
    if (!kept)
        co_return false;
    // The model may go while the keyring answers; the store stays for the task.
    const std::shared_ptr<NativePrepKeyStore> store = kept->shared_from_this();
    // The result of the restore is discarded on purpose. The answer comes from isUnlocked() below,
    // so a store that was already unlocked still gives true when the restore itself brought
    // nothing.
    auto restoring = store->restoreExistingKey(std::move(stop));
    (void)co_await std::move(restoring);
    auto asking = store->isUnlocked();
    co_return co_await std::move(asking);
}

// Unlike the restore above, the answer is the outcome of this very attempt: any AgentPrepFailure
// becomes false and its reason is dropped.
QCoro::Task<bool> ModelPreparationHost::unlockPrivateCacheKey(std::stop_token stop)
{
    // A check run has no key store: nothing is ever unlocked.
    NativePrepKeyStore* kept = m_model.agentFeatures().storage().keyStore();
    if (!kept)
        co_return false;
    // Shared ownership is taken before the await, as the raw pointer would not keep the store
    // alive while the task is suspended.
    const std::shared_ptr<NativePrepKeyStore> store = kept->shared_from_this();
    auto unlocking = store->unlock(std::move(stop));
    const Result<void, AgentPrepFailure> unlocked = co_await std::move(unlocking);
    co_return unlocked.hasValue();
}

// Only asks for the present state and neither restores nor unlocks, so it can be used to look
// without starting either.
QCoro::Task<bool> ModelPreparationHost::privateCacheKeyHeld()
{
    NativePrepKeyStore* kept = m_model.agentFeatures().storage().keyStore();
    if (!kept)
        co_return false;
    const std::shared_ptr<NativePrepKeyStore> store = kept->shared_from_this();
    auto asking = store->isUnlocked();
    co_return co_await std::move(asking);
}

// Passes the model's result through unchanged, so here the caller does see which PrepCacheError
// occurred.
QCoro::Task<Result<void, PrepCacheError>> ModelPreparationHost::enablePrivateCache(std::stop_token stop)
{
    auto enabling = m_model.enablePrivateCache(std::move(stop));
    co_return co_await std::move(enabling);
}

void ModelPreparationHost::closePreparationSurfaces() { m_model.closePreparationSurfaces(); }

// Reads the panel flag alone and does not cause the morning feature to be made.
bool ModelPreparationHost::morningBriefOpen() const { return m_model.morning().panelOpen(); }

void ModelPreparationHost::setMorningBriefOpen(bool open) { m_model.morning().setPanelOpen(open); }

void ModelPreparationHost::showActionMessage(QString message) { m_model.messages().setAction(std::move(message)); }

void ModelPreparationHost::openPrepPanel()
{
    // The window hooks are optional. With none set the request does nothing, and the caller is not
    // told.
    if (m_model.windowHooks().openPrepPanel)
        m_model.windowHooks().openPrepPanel();
}

void ModelPreparationHost::dismissPrep()
{
    if (m_model.windowHooks().dismissPrep)
        m_model.windowHooks().dismissPrep();
}

// Tells the caller whether a hook took the request. True means the hook was called, not that an
// animation has finished; false means no hook is set and the dock state was not passed to anyone.
bool ModelPreparationHost::animatePrepDock(bool docked)
{
    if (!m_model.windowHooks().animatePrepDock)
        return false;
    m_model.windowHooks().animatePrepDock(docked);
    return true;
}

bool ModelPreparationHost::assistantPreparationAllowed() const
{
    // Both conditions must hold: the setting alone does not allow preparation once the model has
    // stopped.
    return m_model.settings().assistantPreparationEnabled() && !m_model.isStopped();
}

bool ModelPreparationHost::meetingBriefsEnabled() { return m_model.briefEntries().meetingBriefsEnabled(); }

bool ModelPreparationHost::checkRun() const { return m_model.checkRun(); }

BriefFeatureControl& ModelPreparationHost::briefFeature() { return m_model.briefFeature(); }

// The first call may build the feature, since MorningFeatures makes it on demand.
MorningBriefControl& ModelPreparationHost::morningFeature() { return m_model.morning().feature(); }

MeetingContextController& ModelPreparationHost::meetingContext() { return m_model.meetingContext().controller(); }

MeetingIntelligence& ModelPreparationHost::intelligence() { return m_model.intelligence(); }

// Takes a snapshot of the conditions for inferring a greeting name. The two known names are
// reduced to whether they exist, and `attempts` is empty in every gate returned, so a record of
// earlier attempts has to be supplied by the caller. Later changes to the model do not show in a
// gate already returned.
GreetingName::InferenceGate ModelPreparationHost::greetingGate()
{
    const Settings& settings = m_model.settings();
    return {.preparingForUpdate = m_model.isPreparingForUpdate(),
        .stopped = m_model.isStopped(),
        .demo = m_model.demo(),
        .checkRun = m_model.checkRun(),
        .morningPreparationEnabled = settings.morningPreparationEnabled(),
        .localMeetingContextEnabled = settings.localMeetingContextEnabled,
        .hasProfileName = m_model.morningShortcut().googleProfileGreetingName().has_value(),
        .hasAttendeeName = m_model.morningShortcut().attendeeGreetingName().has_value(),
        .owner = m_model.morningShortcut().ownerIdentity(),
        .attempts = {}};
}

std::optional<GreetingName::OwnerIdentity> ModelPreparationHost::morningOwnerIdentity() const
{
    return m_model.morningShortcut().ownerIdentity();
}

} // namespace tarnwick
