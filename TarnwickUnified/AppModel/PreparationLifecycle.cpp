#include "AppModel/PreparationLifecycle.h"

#include "Briefs/AgentLifecycle.h"
#include "AppModel/FirstName.h"
#include "Support/ObservableField.h"
#include "AppModel/PreparationFeatureState.h"
#include "AppModel/PreparationHost.h"
#include "Briefs/BriefFeatureControl.h"
#include "ContextStore/MeetingContextController.h"
#include "ContextStore/MeetingContextRepository.h"
#include "Briefs/MorningBriefControl.h"
#include "OnDevice/MeetingIntelligence.h"

#include <QPointer>

namespace tarnwick {

PreparationLifecycle::PreparationLifecycle(PreparationHost& host, PreparationFeatureState& panel, AgentLifecycle& agents,
    QObject* parent)
    : QObject(parent),
      m_host(host),
      m_panel(panel),
      m_agents(agents)
{
}

PreparationLifecycle::~PreparationLifecycle()
{
    // Reads still waited for are told to stop; their tasks find the lifecycle gone.
    m_morningNameStop.request_stop();
    m_localStop.request_stop();
    m_privateCacheStop.request_stop();
}

// ---- Starting, suspending and clearing -----------------------------------------------

void PreparationLifecycle::start()
{
    m_thread.check();
    // 1-2. Only while assistant preparation is on and the model runs.
    if (!m_host.assistantPreparationAllowed())
        return;
    // 3. The private cache's key, read in the background; never in a demo
    //    or a check run. A task still working keeps working.
    if (!m_host.demo() && !m_host.checkRun()) {
        if (m_privateCacheStop.stop_requested())
            m_privateCacheStop = std::stop_source();
        m_privateCachePending = true;
        m_privateCacheTask = restorePrivateCache(m_privateCacheStop.get_token());
    }
    // 4-5. The briefs, then the greeting's name.
    m_host.briefFeature().start();
    inferMorningNameIfNeeded();
}

QCoro::Task<> PreparationLifecycle::restorePrivateCache(std::stop_token stop)
{
    const QPointer<PreparationLifecycle> self(this);
    // 1-2. A failed restoration is no error: the cache then stays in memory.
    auto restoring = m_host.restorePrivateCacheKey(stop);
    const bool unlocked = co_await std::move(restoring);
    // 3. Gone, cancelled or stopped: nothing is written, not even the flag.
    if (!self || stop.stop_requested() || m_host.stopped())
        co_return;
    // 4. No key: the cache stays in memory.
    if (unlocked) {
        // 5-6. Sealing what the caches hold may fail in part.
        auto enabling = m_host.enablePrivateCache(stop);
        const Result<void, PrepCacheError> enabled = co_await std::move(enabling);
        if (!self)
            co_return;
        if (!enabled && !stop.stop_requested() && !m_host.stopped())
            setPrivateCacheStatus(QStringLiteral("Encrypted cache enabled \u00b7 some summaries could not be saved"));
    }
    // 7. A cancelled task leaves its flag to the cancellation.
    if (!stop.stop_requested())
        m_privateCachePending = false;
}

void PreparationLifecycle::unlockPrivateCache()
{
    m_thread.check();
    // 1. Never in a demo, once the model has stopped, or twice at once.
    if (m_host.demo() || m_host.stopped() || m_privateCacheUnlocking)
        return;
    // 2. The one private-cache task: a restoration still running gives way.
    setPrivateCacheUnlocking(true);
    m_privateCacheStop.request_stop();
    m_privateCacheStop = std::stop_source();
    m_privateCachePending = true;
    m_privateCacheTask = enablePrivateCacheForUser(m_privateCacheStop.get_token());
}

QCoro::Task<> PreparationLifecycle::enablePrivateCacheForUser(std::stop_token stop)
{
    const QPointer<PreparationLifecycle> self(this);
    // 2.1. The key, made and saved when none is.
    auto unlocking = m_host.unlockPrivateCacheKey(stop);
    const bool unlocked = co_await std::move(unlocking);
    if (!self)
        co_return;
    // 2.2. A cancelled task takes the failure path.
    if (unlocked && !stop.stop_requested()) {
        // 2.3. A stopped model ends without a word; else the caches are sealed.
        if (m_host.stopped()) {
            finishPrivateCacheUnlock(stop);
            co_return;
        }
        auto enabling = m_host.enablePrivateCache(stop);
        const Result<void, PrepCacheError> enabled = co_await std::move(enabling);
        if (!self)
            co_return;
        if (enabled) {
            finishPrivateCacheUnlock(stop);
            co_return;
        }
    }
    // 2.4. The failure path, said only by a current task of a running model:
    //      with a key held the cache is on, though not everything was sealed.
    if (!stop.stop_requested() && !m_host.stopped()) {
        auto asking = m_host.privateCacheKeyHeld();
        const bool held = co_await std::move(asking);
        if (!self)
            co_return;
        if (!stop.stop_requested() && !m_host.stopped())
            setPrivateCacheStatus(held ? QStringLiteral("Encrypted cache enabled \u00b7 some summaries could not be saved")
                                       : QStringLiteral("Using temporary summaries \u00b7 access was not enabled"));
    }
    finishPrivateCacheUnlock(stop);
}

void PreparationLifecycle::finishPrivateCacheUnlock(const std::stop_token& stop)
{
    // Only one enabling runs at a time, so its flag is always its own; the
    // task slot belongs to a cancelled task's replacement.
    setPrivateCacheUnlocking(false);
    if (!stop.stop_requested())
        m_privateCachePending = false;
}

void PreparationLifecycle::suspend()
{
    m_thread.check();
    // 1. What depends on the calendar, agent and adaptive preparation included.
    resetForCalendarChange();
    // 2. The briefs.
    m_host.briefFeature().stop();
    // 5. The private cache's key is no longer waited for.
    m_privateCacheStop.request_stop();
    m_privateCachePending = false;
    // 3, 6-7. The colour refinement, the morning panel and its shortcut.
    m_host.closePreparationSurfaces();
    m_panel.setBriefPanelVisible(false);
    // 8. The panel's window goes.
    m_host.dismissPrep();
}

void PreparationLifecycle::reconcileWithCalendar()
{
    m_thread.check();
    // 1. The briefs start when they had not, and bring their queue in line.
    if (m_host.meetingBriefsEnabled()) {
        auto& briefs = m_host.briefFeature();
        briefs.start();
        briefs.reconcile();
    }
    // 2. The agent preparation.
    m_agents.reconcileWithCalendar();
    // 3. A cached preparation stays only while its meeting is loaded as it
    //    was prepared; one with neither a loaded event nor a snapshot stays.
    std::map<QString, const Event*> loaded;
    for (const Event& event : m_host.loadedEvents())
        loaded.emplace(event.id, &event);
    for (auto entry = m_cache.begin(); entry != m_cache.end();) {
        const auto event = loaded.find(entry->first);
        const auto snapshot = m_snapshots.find(entry->first);
        const bool hasEvent = event != loaded.end();
        const bool hasSnapshot = snapshot != m_snapshots.end();
        const bool keep = hasEvent && hasSnapshot ? *event->second == snapshot->second : !hasEvent && !hasSnapshot;
        entry = keep ? std::next(entry) : m_cache.erase(entry);
    }
    // 4. Snapshots and contexts follow the cache.
    std::erase_if(m_snapshots, [this](const auto& entry) { return !m_cache.contains(entry.first); });
    std::erase_if(m_contexts, [this](const auto& entry) { return !m_cache.contains(entry.first); });
    // 5. Participation marks of meetings still loaded.
    QSet<QString> stale = m_panel.prepParticipationStale();
    stale.removeIf([&loaded](const QString& id) { return !loaded.contains(id); });
    m_panel.setPrepParticipationStale(std::move(stale));
    // 6. The panel's meeting changed: its content stays until regenerated.
    if (const auto& event = m_panel.prepEvent(); event && localPrepIsStale(*event)) {
        ++m_revision;
        m_localStop.request_stop();
        m_panel.setPrepBusy(false);
        m_panel.setPrepMessage(QStringLiteral("Calendar details changed. Regenerate using the latest event."));
    }
}

void PreparationLifecycle::clear()
{
    m_thread.check();
    // 1. The start-up check and a locked demo keep the briefs as they are.
    if (!m_host.checkRun() && !m_host.demoLocked()) {
        m_host.briefFeature().stop();
        m_panel.setBriefPanelVisible(false);
    }
    // 2-3. The adaptive preparation.
    m_host.clearAdaptivePreparation();
    // 4. The agent preparation.
    m_agents.resetPreparation();
    // 5-7. A running local preparation finds its revision gone.
    ++m_revision;
    m_localStop.request_stop();
    m_panel.setPrepBusy(false);
    // 8-9. Every cached preparation and the panel's content.
    m_cache.clear();
    m_snapshots.clear();
    m_contexts.clear();
    m_panel.setPrepParticipationStale({});
    m_panel.setPrep(std::nullopt);
    m_panel.setPrepEvent(std::nullopt);
    m_panel.setPinnedPrepIdentity(std::nullopt);
    m_panel.setPrepMessage(QString());
    // 10. The panel's window goes.
    m_host.dismissPrep();
}

void PreparationLifecycle::clearLocalCopies()
{
    m_thread.check();
    m_cache.clear();
    m_snapshots.clear();
    m_contexts.clear();
    m_panel.setPrep(std::nullopt);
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
    m_host.clearAdaptivePreparation();
    // Local preparation was made under the old bindings.
    ++m_revision;
    m_localStop.request_stop();
    m_panel.setPrepBusy(false);
    m_cache.clear();
    m_snapshots.clear();
    m_contexts.clear();
    m_panel.setPrepParticipationStale({});
    m_panel.setPrep(std::nullopt);
    m_panel.setPrepEvent(std::nullopt);
}

void PreparationLifecycle::applyParticipation(const Event& event, Participation participation)
{
    m_thread.check();
    const auto& prep = m_panel.prep();
    if (m_panel.prepEvent() != event || !prep || prep->eventID != event.id)
        return;
    // A local preparation still running was asked for the old choice.
    ++m_revision;
    m_panel.setPrepBusy(false);
    auto stale = m_panel.prepParticipationStale();
    if (prep->participation == participation) {
        stale.remove(event.id);
    } else {
        stale.insert(event.id);
        m_panel.setPrepMessage(QStringLiteral("Participation changed. Refresh preparation to use your current choice."));
    }
    m_panel.setPrepParticipationStale(std::move(stale));
}

void PreparationLifecycle::markParticipationStale(const QString& eventID)
{
    m_thread.check();
    auto stale = m_panel.prepParticipationStale();
    stale.insert(eventID);
    m_panel.setPrepParticipationStale(std::move(stale));
}

// ---- Prep panel target -----------------------------------------------------------------

void PreparationLifecycle::closePanel()
{
    m_thread.check();
    // The meeting and its preparation stay for the next opening.
    m_host.setMorningBriefOpen(false);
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

void PreparationLifecycle::dockPanel()
{
    m_thread.check();
    const std::optional<Event> target = m_panel.briefPanelVisible() ? m_host.briefFeature().selectedEvent() : m_panel.prepEvent();
    if (!target)
        return;
    m_panel.setPinnedPrepIdentity(MeetingPresentationIdentity{.scopeID = m_host.preparationBinding(*target), .occurrenceID = target->id});
    m_panel.setPresentationHovered(false);
    // The window layer animates the dock; without it the flag is set at once.
    if (!m_host.animatePrepDock(true))
        m_panel.setPresentationDocked(true);
}

void PreparationLifecycle::restorePanel()
{
    m_thread.check();
    m_panel.setPresentationHovered(false);
    // A pinned meeting that is gone cannot be restored: the panel stays docked.
    if (m_panel.pinnedPrepIdentity() && !pinnedEvent()) {
        m_panel.setPrepMessage(QStringLiteral("This meeting is no longer available. Open another meeting to prepare it."));
        return;
    }
    // With briefs on, the panel's meeting becomes the prep event, shown as
    // its brief when nothing is pinned.
    if (m_host.briefFeature().enabled()) {
        if (const std::optional<Event> event = panelEvent()) {
            m_panel.setPrepEvent(*event);
            if (!m_panel.pinnedPrepIdentity())
                m_panel.setBriefPanelVisible(true);
        }
    }
    // The window layer animates the restore; without it the panel reopens.
    if (m_host.animatePrepDock(false))
        return;
    m_panel.setPresentationDocked(false);
    m_host.openPrepPanel();
}

// ---- The private cache -------------------------------------------------------------------------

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
    m_morningNameStop.request_stop();
    setInferredMorningName(std::nullopt);
    m_morningNameAttempts.clear();
}

void PreparationLifecycle::cancelMorningName()
{
    m_thread.check();
    m_morningNameStop.request_stop();
}

QCoro::Task<> PreparationLifecycle::morningNameEnded()
{
    // Awaited where it is kept: the inference runs on whoever holds it.
    if (!m_morningNameTask.isReady())
        co_await m_morningNameTask;
}

void PreparationLifecycle::inferMorningNameIfNeeded()
{
    m_thread.check();
    // 1-4. Allowed, still needed, and not yet tried for this owner.
    GreetingName::InferenceGate gate = m_host.greetingGate();
    gate.attempts = m_morningNameAttempts;
    if (!GreetingName::mayInfer(gate))
        return;
    const GreetingName::OwnerIdentity owner = *gate.owner;
    // 5. One inference at a time; each owner once per run.
    m_morningNameStop.request_stop();
    m_morningNameStop = std::stop_source();
    m_morningNameAttempts.insert(owner.key);
    // 6. The task runs on by itself; nothing awaits it.
    m_morningNameTask = inferMorningName(owner, m_morningNameStop.get_token());
}

bool PreparationLifecycle::continuesFor(const QString& ownerKey, const std::stop_token& stop) const
{
    if (stop.stop_requested())
        return false;
    const std::optional<GreetingName::OwnerIdentity> current = m_host.morningOwnerIdentity();
    return current && current->key == ownerKey;
}

QCoro::Task<> PreparationLifecycle::inferMorningName(GreetingName::OwnerIdentity owner, std::stop_token stop)
{
    const QPointer<PreparationLifecycle> self(this);
    // The controller and its repository live as long as the model, which
    // owns this lifecycle: after a wait they are reached only while `self`
    // holds, and only for the same owner.
    MeetingContextRepository& store = m_host.meetingContext().store();
    const GreetingName::FirstNameRule rule = [](const QString& name) { return firstName(name); };

    // 1-2. The saved knowledge of the owner's binding, for the same owner still.
    auto reading = store.knowledge(owner.binding, stop);
    const ContextResult<MeetingContextKnowledge> saved = co_await reading;
    if (!saved || !self || !continuesFor(owner.key, stop))
        co_return;

    // 3-6. A saved name or outcome answers; otherwise only an available model.
    const GreetingName::InferenceDecision decision = GreetingName::decide(*saved, owner, m_host.intelligence().available(), rule);
    if (decision.step == GreetingName::InferenceStep::useName) {
        setInferredMorningName(std::pair(owner.key, *decision.name));
        co_return;
    }
    if (decision.step != GreetingName::InferenceStep::askModel)
        co_return;

    // 7. The pending fact first: from here on the model is not asked again
    //    for this owner, whatever happens to the question.
    const MeetingContextFact pending = GreetingName::pendingFact(owner, Instant::now());
    auto writingPending = store.saveGreetingFact(pending, owner.binding, std::nullopt, stop);
    const ContextResult<bool> pendingSaved = co_await writingPending;
    if (!pendingSaved || !*pendingSaved || !self || !continuesFor(owner.key, stop))
        co_return;

    // 8-9. One question; only a name that fits the address goes on, and only
    //      for the owner still asked about.
    auto asking = m_host.intelligence().givenName(owner.email, stop);
    const IntelligenceResult<std::optional<QString>> answer = co_await asking;
    if (!self || !continuesFor(owner.key, stop) || !answer)
        co_return;
    const std::optional<QString> name = GreetingName::acceptedGivenName(*answer, owner.email, rule);
    if (!name)
        co_return;

    // 10. Written only over the pending fact as it was saved, so a fact that
    //     another writer changed meanwhile stays as it is.
    auto writingName = store.saveGreetingFact(GreetingName::acceptedFact(pending, *name), owner.binding, pending.revision, stop);
    const ContextResult<bool> nameSaved = co_await writingName;

    // 11. Shown only for the owner it was inferred for.
    if (nameSaved && *nameSaved && self && continuesFor(owner.key, stop))
        setInferredMorningName(std::pair(owner.key, *name));
}

} // namespace tarnwick
