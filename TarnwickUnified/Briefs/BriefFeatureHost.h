#pragma once

#include "AssistantRuntimes/AssistantUsageSnapshot.h"
#include "Briefs/BriefDiagnosticRecord.h"
#include "CalendarSources/CalendarProvider.h"
#include "DomainModel/Event.h"
#include "DomainModel/ManualPersistenceBarrier.h"
#include "DomainModel/Participation.h"
#include "DomainModel/Settings.h"
#include "MeetingBriefs/BriefMeetingType.h"
#include "PreparationContract/AssistantCallBlock.h"
#include "PreparationContract/BriefProvider.h"
#include "Support/Instant.h"
#include "Support/Result.h"
#include "TimelineGeometry/MeetingPresentationIdentity.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>
#include <QTimeZone>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace tarnwick {

class AdaptiveWorkspaceReader;
class AgentRunning;
class AssistantUsageStore;
class BriefFeatureControl;
class BriefReminderCenter;
struct ContextProfile;
class LiveAssistantCallGuard;
class ManualPersistenceBarrier;
class MeetingContextRepository;
class MeetingIntelligence;
class MorningBriefControl;
class NativeMeetingContextController;
class PreferenceStore;

// What the meeting briefs read of the app model and the services it hands
// them, and nothing more. The feature holds it weakly: once the model has
// ended, the feature's operations yield their defaults. Main thread.
class BriefFeatureHost {
public:
    virtual ~BriefFeatureHost() = default;

    // ---- Process -----------------------------------------------------------------
    virtual bool demo() const = 0;
    // The packaged start-up check: no saved brief state is read.
    virtual bool checkRun() const = 0;
    // The first-run welcome is showing and not yet answered: automatic
    // preparation waits, as the user has not yet seen the sharing choice.
    virtual bool welcomePending() const = 0;
    virtual bool isStopped() const = 0;
    virtual DiagnosticBuild diagnosticBuild() const = 0;

    // ---- Settings and time -------------------------------------------------------
    virtual const Settings& settings() const = 0;
    virtual Instant currentDate() const = 0;
    virtual QTimeZone timeZone() const = 0;

    // ---- Calendars ---------------------------------------------------------------
    // Every loaded event, eligible or not.
    virtual const std::vector<Event>& events() const = 0;
    virtual const std::vector<Event>& eligibleEvents() = 0;
    virtual std::optional<QString> calendarBinding(const Event& event) const = 0;
    virtual QString preparationBinding(const Event& event) const = 0;
    // "fullAccess" when every calendar of the active source may be read.
    virtual QString calendarPermission() const = 0;
    // Every calendar may be read; demo mode needs no access.
    bool hasCalendarAccess() const { return demo() || calendarPermission() == CalendarPermission::fullAccess; }
    // Moves whenever the model discards its preparation state.
    virtual std::uint64_t calendarPreparationRevision() const = 0;

    // ---- Services ----------------------------------------------------------------
    virtual ManualPersistenceBarrier& manualPersistence() = 0;
    // The private preference domain.
    virtual PreferenceStore& preferences() = 0;
    virtual MorningBriefControl& morningFeature() = 0;
    virtual MeetingContextRepository& meetingContextStore() = 0;
    virtual MeetingIntelligence& intelligence() = 0;
    virtual AdaptiveWorkspaceReader& adaptiveWorkspaces() = 0;
    // Asks the desktop's file manager to show `path` selected, or to open
    // its folder; returns at once.
    virtual void revealFile(const QString& path) = 0;

    // Further services each part adds go under its own line, to keep merges apart.
    // ---- queue
    // True while an update install or a quit is being prepared.
    virtual bool isPreparingForUpdate() const = 0;
    // The computer runs on a low battery; a cached answer that never blocks.
    virtual bool lowBattery() const = 0;
    // Moves whenever the eligible events are rebuilt.
    virtual std::int64_t eligibilityRevision() const = 0;
    // ---- run
    // Reads the enabled calendars' events of [from, to) again from the active
    // source; fails with the source's sentence, or when the source, the
    // enabled calendars or the model's stop changed during the read.
    virtual QCoro::Task<Result<std::vector<Event>, QString>> revalidateEvents(Instant from, Instant to) = 0;
    // ---- saved briefs and watchers
    // ---- selection
    // The meeting the user selected for preparation.
    virtual const std::optional<Event>& prepEvent() const = 0;
    virtual void setPrepEvent(std::optional<Event> event) = 0;
    // The pin on one occurrence: its preparation binding and event id.
    virtual const std::optional<MeetingPresentationIdentity>& pinnedPrepIdentity() const = 0;
    virtual void setPinnedPrepIdentity(std::optional<MeetingPresentationIdentity> pin) = 0;
    // The eligible event the pin names; none without a pin or a match.
    virtual std::optional<Event> pinnedPrepEvent() = 0;
    virtual bool prepPanelDocked() const = 0;
    // The events the user hid from the timeline.
    virtual const QSet<QString>& hidden() const = 0;
    // ---- connections
    // The reviewed agent profiles, in the order saved.
    virtual const std::vector<ContextProfile>& agentProfiles() const = 0;
    // The process's one assistant call guard; none: every agent call is refused.
    virtual std::shared_ptr<LiveAssistantCallGuard> assistantCallGuard() const = 0;
    // The process's usage accounting; none: no call is counted.
    virtual std::shared_ptr<AssistantUsageStore> assistantUsage() const = 0;
    // A new runner of agent commands over the program's process groups, which
    // quitting stops; none: no agent command may start.
    virtual std::shared_ptr<AgentRunning> agentRunner() = 0;
    // ---- notes
    // ---- writers
    // The permit of a meeting brief the user asked for, from the process's
    // call guard; none while the guard is switched off.
    virtual Result<std::optional<QUuid>, AssistantCallBlock> reserveManualMeeting() = 0;
    // The on-device writer's usage records; none when nothing is recorded.
    virtual std::optional<QUuid> beginUsageCall(BriefWriter writer, Instant at) = 0;
    virtual void finishUsageCall(const QUuid& id, AssistantUsageOutcome outcome, Instant at) = 0;
    // The on-device model's type of the meeting; `unknown` when it cannot tell.
    virtual QCoro::Task<BriefMeetingType> classifyMeetingType(Event event, std::stop_token stop) = 0;
    virtual std::unique_ptr<BriefProvider> onDeviceWriter() = 0;
    // ---- validation
    // ---- choices and sources
    // The controller over the meeting-context store; none when the model's
    // store has no such controller.
    virtual NativeMeetingContextController* meetingContextController() = 0;
    // A keyed manual edit behind every earlier one; a refusal is reported by
    // the model, then `onRefused` runs.
    virtual void submitEdit(const QString& key, PersistenceOperation operation, std::function<void()> onRefused) = 0;
    // A participation kept for this session only: the prep panel's and the
    // agent preparation's marks are set for the meeting.
    virtual void markParticipationStale(const QString& eventID) = 0;
    // A participation saved for the meeting: the prep panel drops its local
    // preparation run and marks it, the agent and adaptive preparation are
    // marked by what they were made for.
    virtual void participationSaved(const Event& event, Participation participation) = 0;
    // Shows the meeting-prep page of the settings.
    virtual void openMeetingPrepSettings() = 0;
    // ---- reminders
    // The process's one notification centre; none: no reminders.
    virtual std::shared_ptr<BriefReminderCenter> reminderCenter() = 0;
    // The model's brief feature, for the answers to its reminders.
    virtual BriefFeatureControl& briefFeature() = 0;
    // Shows the meeting's brief as loaded, asking for none, in the raised
    // prep panel.
    virtual void openBrief(const Event& event) = 0;
};

} // namespace tarnwick
