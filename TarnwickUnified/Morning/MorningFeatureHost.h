#pragma once

#include "Briefs/BriefDiagnosticRecord.h"
#include "DomainModel/CalendarInfo.h"
#include "DomainModel/ManualPersistenceBarrier.h"
#include "DomainModel/Settings.h"
#include "MeetingBriefs/BriefConfiguration.h"
#include "MorningBrief/MorningContentSnapshot.h"
#include "Support/Instant.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>
#include <QTimeZone>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tarnwick {

struct ContextProfile;
class MeetingContextRepository;

// What the morning brief reads of the app model, the meeting briefs and the
// stores, and nothing more. The feature holds it weakly: once the model has
// ended, its operations do nothing. Main thread.
class MorningFeatureHost {
public:
    virtual ~MorningFeatureHost() = default;

    // ---- Process -----------------------------------------------------------------
    virtual bool demo() const = 0;
    // A self-check or performance run: no assistant is asked.
    virtual bool checkRun() const = 0;
    virtual bool isStopped() const = 0;
    virtual bool isPreparingForUpdate() const = 0;
    virtual DiagnosticBuild diagnosticBuild() const = 0;

    // ---- Settings, time and power --------------------------------------------------
    virtual const Settings& settings() const = 0;
    // The presentation clock, which day keys and texts use.
    virtual Instant currentDate() const = 0;
    // The system clock.
    virtual Instant now() const = 0;
    virtual QTimeZone timeZone() const = 0;
    virtual bool lowBattery() const = 0;

    // ---- Calendars -----------------------------------------------------------------
    virtual std::vector<CalendarInfo> calendars() const = 0;
    virtual QSet<QString> enabledCalendarIDs() const = 0;
    // The calendar's account under the current source; none without a
    // verified account.
    virtual std::optional<QString> contextBinding(const CalendarInfo& calendar) const = 0;
    // The same qualified by the calendar's meeting-context domain.
    virtual std::optional<QString> calendarBinding(const CalendarInfo& calendar) const = 0;

    // ---- The panel -----------------------------------------------------------------
    virtual const std::optional<MorningContentSnapshot>& morningContent() const = 0;
    virtual void setMorningContent(std::optional<MorningContentSnapshot> content) = 0;
    virtual bool morningBriefOpen() const = 0;

    // ---- Services ------------------------------------------------------------------
    virtual MeetingContextRepository& meetingContextStore() = 0;
    virtual const std::vector<ContextProfile>& agentProfiles() = 0;
    // An agent preparation or a settings check runs now.
    virtual bool agentTaskRunning() const = 0;
    // A keyed manual edit behind every earlier one; a refusal is reported by
    // the model, then `onRefused` runs.
    virtual void submitEdit(const QString& key, PersistenceOperation operation, std::function<void()> onRefused) = 0;

    // ---- The meeting briefs --------------------------------------------------------
    virtual const BriefConfiguration& briefConfiguration() const = 0;
    // Moves whenever a change of the configuration matters to the morning brief.
    virtual std::int64_t morningConfigurationRevision() const = 0;
    virtual bool environmentInterrupted() const = 0;
    virtual bool diskPaused() const = 0;
    virtual std::optional<Instant> pausedUntil() const = 0;
    virtual std::optional<Instant> quietUntil() const = 0;
    // A meeting brief is being prepared now.
    virtual bool preparationRunning() const = 0;
    virtual bool preparationQueued() const = 0;
    virtual bool canPrepareAutomatically() const = 0;
    virtual bool calendarAccessUnavailable() const = 0;
    // Lets the meeting briefs start their next queued preparation.
    virtual void beginPreparation() = 0;
    // Adds a record to the diagnostic log; a failure is dropped.
    virtual void appendDiagnostic(BriefDiagnosticRecord record) = 0;
};

} // namespace tarnwick
