/*
 * Gives the morning feature its view of the app model: run flags, settings, time, calendars, the
 * morning content and the state of the meeting briefs. It keeps no state beyond the model, so an
 * answer reflects the moment of the call. Brief details beyond the general interface are reached
 * by a cast to the real feature; when that fails, the answer is a neutral value or comes from the
 * general interface.
 */
#include "AppModel/ModelMorningHost.h"

#include "AppModel/AppModel.h"
#include "AppModel/MeetingContextFeatures.h"
#include "AppModel/MorningFeatures.h"
#include "AppModel/CalendarBindings.h"
#include "Briefs/AgentLifecycle.h"
#include "Briefs/BriefFeature.h"
#include "ContextStore/MeetingContextController.h"

namespace tarnwick {

namespace {

// The meeting briefs' own state, when the model runs the real feature.
BriefFeature* briefs(AppModel& model) { return dynamic_cast<BriefFeature*>(&model.briefFeature()); }

const BriefConfiguration& defaultConfiguration()
{
    // Built on first use and kept until the program ends, because briefConfiguration() returns a
    // reference and a local object would leave it dangling.
    static const BriefConfiguration configuration;
    return configuration;
}

} // namespace

bool ModelMorningHost::demo() const { return m_model.demo(); }
bool ModelMorningHost::checkRun() const { return m_model.checkRun(); }
bool ModelMorningHost::isStopped() const { return m_model.isStopped(); }
bool ModelMorningHost::isPreparingForUpdate() const { return m_model.isPreparingForUpdate(); }
DiagnosticBuild ModelMorningHost::diagnosticBuild() const { return m_model.diagnosticBuild(); }

const Settings& ModelMorningHost::settings() const { return m_model.settings(); }
Instant ModelMorningHost::currentDate() const { return m_model.currentDate(); }
// Reads the clock at the moment of the call, unlike currentDate(), which takes the model's own
// date.
Instant ModelMorningHost::now() const { return m_model.clock().now(); }
QTimeZone ModelMorningHost::timeZone() const { return m_model.timeZone(); }
bool ModelMorningHost::lowBattery() const { return m_model.lowBattery(); }

std::vector<CalendarInfo> ModelMorningHost::calendars() const { return m_model.calendarState().calendars(); }
QSet<QString> ModelMorningHost::enabledCalendarIDs() const { return m_model.enabledCalendarIDs(); }
std::optional<QString> ModelMorningHost::contextBinding(const CalendarInfo& calendar) const { return m_model.bindings().contextBinding(calendar); }
std::optional<QString> ModelMorningHost::calendarBinding(const CalendarInfo& calendar) const { return m_model.bindings().calendarBinding(calendar); }

const std::optional<MorningContentSnapshot>& ModelMorningHost::morningContent() const { return m_model.morning().content(); }
void ModelMorningHost::setMorningContent(std::optional<MorningContentSnapshot> content) { m_model.morning().setContent(std::move(content)); }
bool ModelMorningHost::morningBriefOpen() const { return m_model.morning().panelOpen(); }

MeetingContextRepository& ModelMorningHost::meetingContextStore() { return m_model.meetingContext().controller().store(); }
const std::vector<ContextProfile>& ModelMorningHost::agentProfiles() { return m_model.agentProfiles(); }
bool ModelMorningHost::agentTaskRunning() const
{
    // Either sign is enough: an event id recorded for an agent run, or the agent lifecycle
    // reporting that it runs.
    return m_model.assistantState().agentRunEventID().has_value() || m_model.agentLifecycle().isRunning();
}
void ModelMorningHost::submitEdit(const QString& key, PersistenceOperation operation, std::function<void()> onRefused)
{
    // The operation is handed on, not run here, and both callables are moved, so what they capture
    // must stay valid after this call returns.
    m_model.submitEdit(key, std::move(operation), std::move(onRefused));
}

const BriefConfiguration& ModelMorningHost::briefConfiguration() const
{
    const BriefFeature* feature = briefs(m_model);
    // Both branches have to stay references to the same type; if one returned by value, the
    // conditional would make a temporary and the caller's reference would dangle.
    return feature ? feature->configuration() : defaultConfiguration();
}
std::int64_t ModelMorningHost::morningConfigurationRevision() const
{
    const BriefFeature* feature = briefs(m_model);
    // Without the real feature this stays 0, so a caller comparing revisions sees no change.
    return feature ? feature->morningConfigurationRevision() : 0;
}
bool ModelMorningHost::environmentInterrupted() const { return m_model.briefFeature().environmentInterrupted(); }
bool ModelMorningHost::diskPaused() const
{
    const BriefFeature* feature = briefs(m_model);
    // The null test comes first and short-circuits, so a missing feature reads as not paused.
    return feature && feature->diskPaused();
}
std::optional<Instant> ModelMorningHost::pausedUntil() const
{
    const BriefFeature* feature = briefs(m_model);
    // Empty covers both a missing feature and a feature that reports no pause.
    return feature ? feature->pausedUntil() : std::nullopt;
}
std::optional<Instant> ModelMorningHost::quietUntil() const
{
    const BriefFeature* feature = briefs(m_model);
    return feature ? feature->quietUntil() : std::nullopt;
}
bool ModelMorningHost::preparationRunning() const
{
    const BriefFeature* feature = briefs(m_model);
    // The real feature is judged by whether it holds a task; another implementation is asked
    // through the general interface instead of being taken as idle.
    return feature ? feature->task().has_value() : m_model.briefFeature().running();
}
bool ModelMorningHost::preparationQueued() const
{
    const BriefFeature* feature = briefs(m_model);
    // Covers waiting work; a preparation already under way is reported by preparationRunning().
    return feature && !feature->queue().empty();
}
bool ModelMorningHost::canPrepareAutomatically() const
{
    const BriefFeature* feature = briefs(m_model);
    // The fallback is the general automatic setting, not a fixed false, so automatic mornings do
    // not depend on the real feature.
    return feature ? feature->canPrepareAutomatically() : m_model.briefFeature().automatic();
}
bool ModelMorningHost::calendarAccessUnavailable() const
{
    const BriefFeature* feature = briefs(m_model);
    // A missing feature reads as false, so it does not report calendar access as unavailable.
    return feature && feature->calendarAccessUnavailable();
}
void ModelMorningHost::beginPreparation()
{
    if (BriefFeature* feature = briefs(m_model))
        feature->beginPreparation();
}
void ModelMorningHost::appendDiagnostic(BriefDiagnosticRecord record)
{
    // Without the real feature there is no log to write to, and the record is dropped.
    BriefFeature* feature = briefs(m_model);
    if (!feature)
        return;
    // Best effort: the log's own failure is not the stage's.
    [](BriefDiagnosticLog& log, BriefDiagnosticRecord record) -> QCoro::Task<> {
        // Nobody awaits this task, so it may outlive the call. The record is a by-value parameter
        // and lives in the coroutine frame, whereas a lambda capture would die with the temporary
        // lambda at the end of the statement. The log is held by reference and must last as long
        // as the append uses it.
        co_await log.append(std::move(record));
    }(feature->diagnosticLog(), std::move(record));
}

} // namespace tarnwick
