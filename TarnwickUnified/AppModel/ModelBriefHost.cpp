/*
 * Serves the brief feature from the app model's parts: calendar, preparation state, saved context,
 * agent services and reminders. Most methods forward and keep no copy, so each call sees the
 * model's current state. The rest settle what a missing service means: without a call guard a
 * manual meeting is refused, whereas without usage accounting calls go uncounted. Changes to
 * participation are passed to both the preparation lifecycle and the agent lifecycle, which have
 * to agree.
 */
#include "AppModel/ModelBriefHost.h"

#include "Briefs/AgentLifecycle.h"
#include "AppModel/AppModel.h"
#include "AppModel/MeetingContextFeatures.h"
#include "AppModel/MorningFeatures.h"
#include "AppModel/CalendarBindings.h"
#include "AppModel/BriefEntries.h"
#include "AppModel/PreparationLifecycle.h"
#include "AssistantRuntimes/AssistantUsageStore.h"
#include "AssistantRuntimes/LiveAssistantCallGuard.h"
#include "CalendarSources/CalendarProvider.h"
#include "ContextStore/MeetingContextController.h"
#include "ContextStore/NativeMeetingContextController.h"
#include "OnDevice/AppleBriefWriter.h"
#include "OnDevice/OnDeviceBriefProvider.h"

namespace tarnwick {

bool ModelBriefHost::demo() const { return m_model.demo(); }
bool ModelBriefHost::checkRun() const { return m_model.checkRun(); }
bool ModelBriefHost::welcomePending() const { return m_model.welcomePending(); }
bool ModelBriefHost::isStopped() const { return m_model.isStopped(); }
DiagnosticBuild ModelBriefHost::diagnosticBuild() const { return m_model.diagnosticBuild(); }

const Settings& ModelBriefHost::settings() const { return m_model.settings(); }
Instant ModelBriefHost::currentDate() const { return m_model.currentDate(); }
QTimeZone ModelBriefHost::timeZone() const { return m_model.timeZone(); }

const std::vector<Event>& ModelBriefHost::events() const { return m_model.calendarState().events(); }
const std::vector<Event>& ModelBriefHost::eligibleEvents() { return m_model.eligibleEvents(); }
std::optional<QString> ModelBriefHost::calendarBinding(const Event& event) const { return m_model.bindings().calendarBinding(event); }
QString ModelBriefHost::preparationBinding(const Event& event) const { return m_model.bindings().preparationBinding(event); }
QString ModelBriefHost::calendarPermission() const { return m_model.calendarProvider().permission(); }
std::uint64_t ModelBriefHost::calendarPreparationRevision() const
{
    // The unsigned form is for comparing revisions; the conversion keeps distinct signed 64-bit
    // values distinct.
    return std::uint64_t(m_model.preparationLifecycle().calendarRevision());
}

ManualPersistenceBarrier& ModelBriefHost::manualPersistence() { return m_model.manualPersistence(); }
MorningBriefControl& ModelBriefHost::morningFeature() { return m_model.morning().feature(); }
MeetingContextRepository& ModelBriefHost::meetingContextStore() { return m_model.meetingContext().controller().store(); }
MeetingIntelligence& ModelBriefHost::intelligence() { return m_model.intelligence(); }

// ---- queue
bool ModelBriefHost::isPreparingForUpdate() const { return m_model.isPreparingForUpdate(); }
bool ModelBriefHost::lowBattery() const { return m_model.lowBattery(); }
std::int64_t ModelBriefHost::eligibilityRevision() const { return m_model.calendarState().eligibilityRevision(); }

// ---- run
QCoro::Task<Result<std::vector<Event>, QString>> ModelBriefHost::revalidateEvents(Instant from, Instant to)
{
    auto reading = m_model.revalidateEvents(from, to);
    auto read = co_await std::move(reading);
    // The error is reduced to its localized text, so callers can show the reason but cannot branch
    // on its kind.
    if (!read)
        co_return Failure{read.error().localizedDescription()};
    // Moves the events out of the local result instead of copying the list.
    co_return std::move(read).value();
}

// ---- selection
const std::optional<Event>& ModelBriefHost::prepEvent() const { return m_model.preparationState().prepEvent(); }
void ModelBriefHost::setPrepEvent(std::optional<Event> event) { m_model.preparationState().setPrepEvent(std::move(event)); }
const std::optional<MeetingPresentationIdentity>& ModelBriefHost::pinnedPrepIdentity() const
{
    return m_model.preparationState().pinnedPrepIdentity();
}
void ModelBriefHost::setPinnedPrepIdentity(std::optional<MeetingPresentationIdentity> pin)
{
    m_model.preparationState().setPinnedPrepIdentity(std::move(pin));
}
// Comes from the lifecycle, not from the stored preparation state, and may be empty, so a pinned
// identity alone does not promise an event.
std::optional<Event> ModelBriefHost::pinnedPrepEvent() { return m_model.preparationLifecycle().pinnedEvent(); }
bool ModelBriefHost::prepPanelDocked() const { return m_model.preparationState().presentation().docked(); }
const QSet<QString>& ModelBriefHost::hidden() const { return m_model.hidden(); }

// ---- connections
const std::vector<ContextProfile>& ModelBriefHost::agentProfiles() const { return m_model.agentProfiles(); }
std::shared_ptr<LiveAssistantCallGuard> ModelBriefHost::assistantCallGuard() const { return m_model.agentServices().callGuard; }
std::shared_ptr<AssistantUsageStore> ModelBriefHost::assistantUsage() const { return m_model.agentServices().usage; }
// Asked of the services on each call, unlike the guard and usage objects, which are plain members.
// The result can be null, so check it before use.
std::shared_ptr<AgentRunning> ModelBriefHost::agentRunner() { return m_model.agentServices().runner(); }
// ---- notes
// ---- writers
// The guard and the usage accounting are the process's, as the agents use
// them; no on-device model ships for this desktop, so its writer is the
// unavailable one, still admitted through the same guard.
Result<std::optional<QUuid>, AssistantCallBlock> ModelBriefHost::reserveManualMeeting()
{
    // Has three outcomes: a block, a success with a reservation id and a success without one.
    // Callers must therefore test the result first and the id second. A missing guard is reported
    // as a storage block, so the call is refused instead of going ahead unguarded.
    const auto guard = m_model.agentServices().callGuard;
    if (!guard)
        return Failure{AssistantCallBlock{.reason = AssistantCallBlock::Reason::storage}};
    return guard->reserveManualMeeting();
}
std::optional<QUuid> ModelBriefHost::beginUsageCall(BriefWriter writer, Instant at)
{
    const auto usage = m_model.agentServices().usage;
    // No accounting gives no id, and that is not an error: the assistant call may go on, and there
    // is then nothing to finish.
    return usage ? usage->begin(writer, at) : std::nullopt;
}
void ModelBriefHost::finishUsageCall(const QUuid& id, AssistantUsageOutcome outcome, Instant at)
{
    // Expects the id that beginUsageCall returned. The pointer is tested again because each call
    // looks the accounting up afresh.
    if (const auto usage = m_model.agentServices().usage)
        usage->finish(id, outcome, std::nullopt, at);
}
QCoro::Task<BriefMeetingType> ModelBriefHost::classifyMeetingType(Event event, std::stop_token stop)
{
    // The writer is a local of the coroutine, so it stays alive until the awaited classification
    // has finished with it.
    const AppleBriefWriter writer = AppleBriefWriter(OnDeviceAccess::of(m_model.agentServices()));
    co_return co_await writer.classifyMeetingType(std::move(event), std::move(stop));
}
std::unique_ptr<BriefProvider> ModelBriefHost::onDeviceWriter()
{
    // Each call builds a new provider, which the caller owns; nothing is kept here between calls.
    return std::make_unique<OnDeviceBriefProvider>(AppleBriefWriter(OnDeviceAccess::of(m_model.agentServices())));
}
// ---- validation

// ---- choices and sources

NativeMeetingContextController* ModelBriefHost::meetingContextController()
{
    // Null when the model runs with another kind of controller, such as one supplied by a factory,
    // so callers must check before using it.
    return dynamic_cast<NativeMeetingContextController*>(&m_model.meetingContext().controller());
}

void ModelBriefHost::submitEdit(const QString& key, PersistenceOperation operation, std::function<void()> onRefused)
{
    m_model.submitEdit(key, std::move(operation), std::move(onRefused));
}

void ModelBriefHost::markParticipationStale(const QString& eventID)
{
    // Both lifecycles are told, preparation first. Telling just one would let the other go on
    // treating the old participation as current.
    m_model.preparationLifecycle().markParticipationStale(eventID);
    m_model.agentLifecycle().markParticipationStale(eventID);
}

void ModelBriefHost::participationSaved(const Event& event, Participation participation)
{
    // Same pairing as for staleness, now with the new value. Preparation receives the whole event,
    // the agents just its id, so that id must be the one their state is stored under.
    m_model.preparationLifecycle().applyParticipation(event, participation);
    m_model.agentLifecycle().applyParticipation(event.id, participation);
}

void ModelBriefHost::openMeetingPrepSettings()
{
    // With no opener set, the request is dropped quietly.
    if (const auto& open = m_model.briefEntries().openMeetingPrepSettings)
        open();
}

// ---- reminders
std::shared_ptr<BriefReminderCenter> ModelBriefHost::reminderCenter() { return m_model.reminderCenter(); }
BriefFeatureControl& ModelBriefHost::briefFeature() { return m_model.briefFeature(); }
// Opening the brief raises the prep panel itself.
void ModelBriefHost::openBrief(const Event& event) { m_model.briefEntries().openBrief(event, false); }

} // namespace tarnwick
