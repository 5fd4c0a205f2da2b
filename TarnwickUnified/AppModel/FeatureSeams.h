#pragma once

#include "Briefs/BriefDiagnosticLog.h"
#include "CalendarSources/CalendarProvider.h"
#include "TimelinePresentation/GreetingName.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QTimeZone>

#include <map>
#include <optional>
#include <utility>

namespace tarnwick {

// The on-device model as the app model uses it.
class MeetingIntelligence {
public:
    virtual ~MeetingIntelligence() = default;
    virtual bool isAvailable() const = 0;
    // A given name clearly present in the address's local part, when the
    // model is confident of it; asked only while available.
    virtual std::optional<QString> givenName(const QString& email) = 0;
};

// Over the on-device model. This desktop has none, so it reports itself
// unavailable and every caller takes its calendar-only path.
class NativeMeetingIntelligence final : public MeetingIntelligence {
public:
    bool isAvailable() const override { return false; }
    std::optional<QString> givenName(const QString&) override { return std::nullopt; }
};

// Scripted answers that never call a model; for check runs and tests.
class SyntheticMeetingIntelligence final : public MeetingIntelligence {
public:
    bool isAvailable() const override { return true; }
    std::optional<QString> givenName(const QString&) override
    {
        ++givenNameQuestions;
        return givenNameAnswer;
    }

    std::optional<QString> givenNameAnswer;
    int givenNameQuestions = 0;
};

// Where timeline summaries are cached.
class TimelineContextCaching {
public:
    virtual ~TimelineContextCaching() = default;
};

class MemoryTimelineContextCache final : public TimelineContextCaching {};

// The preparation features the app model owns and calls into. Their own
// subsystems supply the real objects through the model's factories; until
// then these are the model's view of them, each with an in-memory
// implementation that keeps no data and counts what it was asked.
namespace FeatureSeams {

// What the brief feature announces to the windows that follow it.
class BriefFeatureChanges final : public QObject {
    Q_OBJECT

Q_SIGNALS:
    // Briefs were turned on or off, or made automatic.
    void configurationChanged();
    // A brief's content was saved, replaced or removed.
    void contentChanged();
    // A brief began or ended being prepared.
    void runningChanged();
};

class BriefFeature {
public:
    virtual ~BriefFeature() = default;
    BriefFeatureChanges& changes() { return m_changes; }
    virtual void resetForCalendarChange() = 0;
    virtual void resetRunState() = 0;
    virtual void updateReminders() = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    // Adds one record to the diagnostic log; a failed write shows in
    // `diagnosticStatus` and is not passed on.
    virtual void recordDiagnostic(const std::optional<DiagnosticFailure>& failure, BriefWriter provider,
        const QString& phase, Instant time) = 0;
    virtual QString diagnosticStatus() const = 0;

    // Preparation paused while the machine sleeps or is offline.
    virtual void pauseForEnvironment() = 0;
    virtual void resumeAfterEnvironment() = 0;
    // Set by a pause until the environment is good again.
    virtual bool environmentInterrupted() const = 0;
    // Restarts the briefs a pause or a crash interrupted.
    virtual void resumeInterrupted() = 0;
    // A meeting brief is being prepared now.
    virtual bool running() const = 0;
    // Ends when the brief being prepared now has ended; at once when none is.
    virtual QCoro::Task<> waitForRun() = 0;
    // The saved configuration: briefs are on, and prepared automatically.
    virtual bool enabled() const = 0;
    virtual bool automatic() const = 0;
    // Ends when a pending save of the configuration has finished.
    virtual QCoro::Task<> waitForConfiguration() = 0;

private:
    BriefFeatureChanges m_changes;
};

class MorningBriefFeature {
public:
    virtual ~MorningBriefFeature() = default;
    virtual void reset() = 0;
    // A morning brief refresh runs now.
    virtual bool busy() const = 0;
    // A refresh was cut short by sleep or a lost network and should run again.
    virtual bool shouldResumeAfterInterruption() const = 0;
    // Cancels the running refresh, remembering to resume it.
    virtual void cancelRefreshForInterruption() = 0;
    virtual void refresh(bool automatic) = 0;
    virtual void scheduleAutomaticRefresh() = 0;
    // Cancels a running refresh before the program quits or updates.
    virtual QCoro::Task<> suspendForTermination() = 0;
    // A published brief is unread and its content is the delivery of `now`
    // in `zone`; the content is looked at only while a brief is unread.
    virtual bool unreadBriefReady(Instant now, const QTimeZone& zone) const = 0;
    // Puts the placeholder content in the panel when it shows none yet.
    virtual void showPlaceholderContent() = 0;
    // Loads the saved brief and its content again, unless a run is busy.
    virtual void reloadContent() = 0;
    // The morning ledger: the published brief not opened yet, and the brief
    // whose arrival was announced last. A feature without a ledger has
    // neither.
    virtual std::optional<QString> unreadID() const { return std::nullopt; }
    virtual std::optional<QString> notifiedID() const { return std::nullopt; }
    // Records the brief's arrival as announced, so it is announced once;
    // ignored unless `id` is unread and not announced yet.
    virtual void submitReadinessCheck(const QString& id) { (void)id; }
};

class MeetingContextController {
public:
    virtual ~MeetingContextController() = default;
    virtual void resetForContextChange() = 0;
    // The store file; none keeps the context in memory only.
    virtual std::optional<QString> storeLocation() const = 0;
    // The user's saved name under a binding, and the greeting fact saved
    // there under `factKey`.
    virtual GreetingName::SavedGreeting savedGreeting(const QString& binding, const QString& factKey) = 0;
    // Saves the greeting fact: pending (`accepted` false, nothing resolved)
    // or with an accepted name. False when it could not be saved.
    virtual bool saveGreetingFact(const QString& binding, const QString& factKey, const QString& value, bool accepted) = 0;
};

// Keeps no briefs; its diagnostics go to the log of the given folder, or to
// memory without one.
class MemoryBriefFeature final : public BriefFeature {
public:
    explicit MemoryBriefFeature(std::optional<QString> diagnosticsFolder = std::nullopt)
        : diagnostics(std::move(diagnosticsFolder))
    {
    }

    void resetForCalendarChange() override { ++calendarResets; }
    void resetRunState() override { ++runStateResets; }
    void updateReminders() override { ++reminderUpdates; }
    void start() override { ++starts; }
    void stop() override { ++stops; }
    void recordDiagnostic(const std::optional<DiagnosticFailure>& failure, BriefWriter provider, const QString& phase,
        Instant time) override
    {
        const bool written = bool(diagnostics.append(BriefDiagnosticRecord::of(failure, provider, phase, time)));
        m_diagnosticStatus = written
            ? QString()
            : QStringLiteral("Diagnostic log could not be saved. Meeting preparation remains available.");
    }
    QString diagnosticStatus() const override { return m_diagnosticStatus; }

    void pauseForEnvironment() override
    {
        ++environmentPauses;
        interrupted = true;
    }
    void resumeAfterEnvironment() override
    {
        ++environmentResumes;
        interrupted = false;
    }
    bool environmentInterrupted() const override { return interrupted; }
    void resumeInterrupted() override { ++interruptedResumes; }
    bool running() const override { return isRunning; }
    QCoro::Task<> waitForRun() override { co_return; }
    bool enabled() const override { return isEnabled; }
    bool automatic() const override { return isAutomatic; }
    QCoro::Task<> waitForConfiguration() override
    {
        ++configurationWaits;
        co_return;
    }

    BriefDiagnosticLog diagnostics;
    int calendarResets = 0;
    int runStateResets = 0;
    int reminderUpdates = 0;
    int starts = 0;
    int stops = 0;
    int environmentPauses = 0;
    int environmentResumes = 0;
    int interruptedResumes = 0;
    int configurationWaits = 0;
    bool interrupted = false;
    bool isRunning = false;
    bool isEnabled = false;
    bool isAutomatic = false;

private:
    QString m_diagnosticStatus;
};

class MemoryMorningBriefFeature final : public MorningBriefFeature {
public:
    void reset() override { ++resets; }
    bool busy() const override { return isBusy; }
    bool shouldResumeAfterInterruption() const override { return resumeAfterInterruption; }
    void cancelRefreshForInterruption() override
    {
        ++interruptions;
        isBusy = false;
        resumeAfterInterruption = true;
    }
    void refresh(bool automatic) override
    {
        ++(automatic ? automaticRefreshes : manualRefreshes);
        resumeAfterInterruption = false;
    }
    void scheduleAutomaticRefresh() override
    {
        ++scheduledRefreshes;
        resumeAfterInterruption = false;
    }
    QCoro::Task<> suspendForTermination() override
    {
        ++suspensions;
        isBusy = false;
        co_return;
    }
    bool unreadBriefReady(Instant, const QTimeZone&) const override { return unread && contentMatchesToday; }
    void showPlaceholderContent() override { ++placeholders; }
    void reloadContent() override { ++contentReloads; }
    std::optional<QString> unreadID() const override { return unreadBrief; }
    std::optional<QString> notifiedID() const override { return notifiedBrief; }
    void submitReadinessCheck(const QString& id) override
    {
        ++readinessChecks;
        if (unreadBrief == id && notifiedBrief != id)
            notifiedBrief = id;
    }

    int resets = 0;
    int interruptions = 0;
    int manualRefreshes = 0;
    int automaticRefreshes = 0;
    int scheduledRefreshes = 0;
    int suspensions = 0;
    int placeholders = 0;
    int contentReloads = 0;
    bool isBusy = false;
    bool resumeAfterInterruption = false;
    bool unread = false;
    bool contentMatchesToday = true;
    std::optional<QString> unreadBrief;
    std::optional<QString> notifiedBrief;
    int readinessChecks = 0;
};

class MemoryMeetingContextController final : public MeetingContextController {
public:
    explicit MemoryMeetingContextController(std::optional<QString> location) : m_location(std::move(location)) {}

    void resetForContextChange() override { ++contextResets; }
    std::optional<QString> storeLocation() const override { return m_location; }
    GreetingName::SavedGreeting savedGreeting(const QString& binding, const QString& factKey) override
    {
        GreetingName::SavedGreeting saved;
        if (const auto name = profileNames.find(binding); name != profileNames.end())
            saved.profileName = name->second;
        if (const auto fact = greetingFacts.find({binding, factKey}); fact != greetingFacts.end()) {
            saved.factFound = true;
            saved.factUsable = fact->second.second;
            saved.factValue = fact->second.first;
        }
        return saved;
    }
    bool saveGreetingFact(const QString& binding, const QString& factKey, const QString& value, bool accepted) override
    {
        ++factSaves;
        if (refuseSaves)
            return false;
        greetingFacts[{binding, factKey}] = {value, accepted};
        return true;
    }

    int contextResets = 0;
    int factSaves = 0;
    bool refuseSaves = false;
    std::map<QString, QString> profileNames; // binding to the user's saved name
    // (binding, fact key) to (value, usable: active or uncertain)
    std::map<std::pair<QString, QString>, std::pair<QString, bool>> greetingFacts;

private:
    std::optional<QString> m_location;
};

} // namespace FeatureSeams

} // namespace tarnwick
