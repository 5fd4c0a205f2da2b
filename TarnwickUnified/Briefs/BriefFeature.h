#pragma once

#include "AssistantRuntimes/BriefCLI.h"
#include "AssistantRuntimes/BriefReadiness.h"
#include "AssistantRuntimes/BriefResearchFailure.h"
#include "Briefs/AssistantAvailabilityState.h"
#include "Briefs/AssistantDiscovery.h"
#include "Briefs/AssistantInstallation.h"
#include "Briefs/BriefContentState.h"
#include "Briefs/BriefDiagnosticLog.h"
#include "Briefs/BriefDiagnosticRecord.h"
#include "Briefs/BriefFeatureControl.h"
#include "Briefs/BriefFeatureHost.h"
#include "Briefs/BriefReminderScheduler.h"
#include "Briefs/BriefStorage.h"
#include "Briefs/FeatureTask.h"
#include "Briefs/PreparationFailure.h"
#include "DomainModel/ConversationStarters.h"
#include "DomainModel/Event.h"
#include "MeetingBriefs/BriefConfiguration.h"
#include "MeetingBriefs/BriefError.h"
#include "MeetingBriefs/BriefRun.h"
#include "MeetingBriefs/BriefRunEstimate.h"
#include "MeetingBriefs/BriefSchedule.h"
#include "MeetingBriefs/BriefTemplate.h"
#include "MeetingBriefs/BriefAgendaItem.h"
#include "MeetingBriefs/BriefWriter.h"
#include "MeetingBriefs/MeetingBriefReaderDocument.h"
#include "MeetingBriefs/MeetingPreparationPlan.h"
#include "MeetingBriefs/ParticipationSuggestion.h"
#include "MeetingBriefs/ParticipationSuggestionInput.h"
#include "PreparationContract/AssistantCallBlock.h"
#include "PreparationContract/BriefProvider.h"
#include "Support/Instant.h"
#include "Support/Result.h"
#include "Support/ThreadAffinity.h"

#include <QCoro/QCoroTask>
#include <QFileSystemWatcher>
#include <QObject>
#include <QStringList>
#include <QTimeZone>
#include <QString>
#include <QTimer>
#include <QUuid>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <utility>
#include <stop_token>
#include <variant>
#include <vector>

namespace tarnwick {

// One request to prepare a meeting's brief. A writer of none means the
// configured order; a request is automatic unless the user asked for it.
struct PreparationRequest {
    Event event;
    QString reason;
    std::optional<BriefWriter> writer;

    inline static const QString manualReason = QStringLiteral("Manual refresh");

    bool automatic() const { return reason != manualReason && !writer; }
    bool operator==(const PreparationRequest&) const = default;
};

// One line of a running preparation's progress.
struct BriefProgressStep {
    QUuid id;
    QString label;
    Instant date;

    bool operator==(const BriefProgressStep&) const = default;
};

// A role suggestion for the participation row, or why there is none.
struct SuggestedParticipation {
    std::optional<ParticipationSuggestion> suggestion;
    QString explanation;

    bool operator==(const SuggestedParticipation&) const = default;
};

// Why a check of a running preparation's meeting or context failed: the
// meeting changed or vanished (a research failure "CALENDAR_CHANGED"), the
// context moved (`BriefError::contextChanged`), the caller's stop, or the
// error of a store that was read.
struct ContextStoreFailure {
    QString description;
    bool operator==(const ContextStoreFailure&) const = default;
};
struct BriefContextCancelled {
    bool operator==(const BriefContextCancelled&) const = default;
};
using BriefContextError = std::variant<BriefError, BriefResearchFailure, BriefContextCancelled, ContextStoreFailure>;

// The meeting briefs while the program runs: the assistant configuration and
// its two saved copies, the installed assistants and their readiness, the
// queue and the running preparation with its progress, the saved briefs of
// the meetings of interest with their stale marks, and the automation timer.
// Main thread only; every entry checks it.
//
// The app model makes it on first use and hands it a host it holds weakly:
// once the model has ended every operation yields its default. Asynchronous
// work captures the revisions it depends on and drops a result whose
// revision moved.
class BriefFeature final : public QObject, public BriefFeatureControl {
    Q_OBJECT
    Q_PROPERTY(bool hasSavedAssistantConfiguration READ hasSavedAssistantConfiguration NOTIFY hasSavedAssistantConfigurationChanged)
    Q_PROPERTY(QString progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(bool activityDiagnosticsExpanded READ activityDiagnosticsExpanded WRITE setActivityDiagnosticsExpanded NOTIFY
            activityDiagnosticsExpandedChanged)
    Q_PROPERTY(int waitingQuestionIndex READ waitingQuestionIndex NOTIFY waitingQuestionIndexChanged)
    Q_PROPERTY(QString message READ message WRITE setMessage NOTIFY messageChanged)
    Q_PROPERTY(bool showActivity READ showActivity WRITE setShowActivity NOTIFY showActivityChanged)
    Q_PROPERTY(QString comparisonCurrent READ comparisonCurrent NOTIFY comparisonChanged)
    Q_PROPERTY(QString comparisonCurrentOrigin READ comparisonCurrentOrigin NOTIFY comparisonChanged)
    Q_PROPERTY(QString comparisonPreviousOrigin READ comparisonPreviousOrigin NOTIFY comparisonChanged)
    Q_PROPERTY(bool diskPaused READ diskPaused NOTIFY diskPausedChanged)

public:
    // Replacements of the program's own behaviour; tests and previews hand
    // them in, the program none.
    struct Injections {
        // Answers a command-line writer's connection check in place of its
        // version query and health check, given the writer being checked.
        std::function<QCoro::Task<Result<QString, BriefRunFailure>>(BriefCLI writer)> connectionProbe;
        std::optional<AssistantDiscovery::Scan> installationScan;
        // The saved configuration, instead of the preferences and the folder.
        std::function<std::optional<BriefConfiguration>()> configurationReader;
        std::function<std::unique_ptr<BriefProvider>(BriefWriter writer)> generationProvider;
        std::function<QCoro::Task<Result<std::vector<Event>, QString>>(Instant start, Instant end)> historyReader;
        // The wall clock a wake's quiet minute is measured on.
        std::function<Instant()> wallClock;
        // Asks the user for the folder the briefs move to; none from the
        // chooser when cancelled. None: the desktop's folder dialog.
        std::function<std::optional<QString>()> folderChooser;
        // Puts text on the clipboard; none: the GUI clipboard when there is one.
        std::function<void(const QString&)> copyToClipboard;
        // The machine-wide folders a writer without a path is looked for in,
        // before "PATH"; none: the standard ones.
        std::optional<QStringList> agentMachineFolders;
        // Where a writer without a path is looked for (home, environment,
        // login shell), by the installation scan and the connection check
        // alike; none: this user's.
        std::optional<BriefCLIExecutableLookup> executableLookup;
    };

    // The folder copy and the preference failed to be read back as they are.
    inline static const QString recoveryMessage = QStringLiteral(
        "Saved assistant settings could not be read. Sharing and automatic preparation are off. Review assistant setup "
        "and apply your choices to save a new configuration. Saved brief files are not removed.");

    // `diagnosticLog` none: the logs folder's, or memory in demo mode and
    // check runs.
    explicit BriefFeature(std::weak_ptr<BriefFeatureHost> model, std::unique_ptr<BriefDiagnosticLog> diagnosticLog = nullptr,
        Injections injections = {}, QObject* parent = nullptr);
    ~BriefFeature() override;
    BriefFeature(const BriefFeature&) = delete;
    BriefFeature& operator=(const BriefFeature&) = delete;

    // ---- Set-up, start and stop -------------------------------------------------------
    void start() override;
    void stop() override;
    bool started() const { return m_started; }
    QCoro::Task<> waitForConfiguration() override;
    // The single place where a new configuration takes effect.
    void configurationDidChange(const BriefConfiguration& old);
    void cancelLoad();
    // The queue's reconciliation and the automation timer; built with the
    // preparation queue and the schedule.
    void reconcile() override;
    void scheduleTimer();

    // ---- The model's other calls --------------------------------------------------------
    void resetForCalendarChange() override;
    void resetRunState() override;
    void updateReminders() override;
    void skipNotifications(const QString& eventID) override;
    void pauseForEnvironment() override;
    void resumeAfterEnvironment() override;
    bool environmentInterrupted() const override { return m_environmentInterrupted; }
    void resumeInterrupted() override;
    bool running() const override { return m_running.has_value(); }
    QCoro::Task<> waitForRun() override;
    bool enabled() const override { return m_configuration.enabled; }
    bool automatic() const override { return m_configuration.automatic; }
    void recordDiagnostic(const std::optional<DiagnosticFailure>& failure, BriefWriter provider, const QString& phase,
        Instant time) override;
    QString diagnosticStatus() const override { return m_assistantState.diagnosticStatus(); }

    // ---- Configuration and its saved copies ------------------------------------------
    const BriefConfiguration& configuration() const { return m_configuration; }
    // Stores the value, then runs the change handling with the previous one.
    void setConfiguration(BriefConfiguration configuration);
    bool hasSavedAssistantConfiguration() const { return m_hasSavedAssistantConfiguration; }
    bool savedStateLoaded() const { return m_savedStateLoaded; }
    bool configurationRestorePaused() const { return m_configurationRestorePaused; }
    std::int64_t configurationRevision() const { return m_configurationRevision; }
    std::int64_t morningConfigurationRevision() const { return m_morningConfigurationRevision; }

    void saveConfiguration();
    void restoreConfiguration();
    BriefConfigurationRestoration readSavedConfiguration(const BriefConfiguration& initial) const;
    // The save the barrier runs: the folder tree, then "config.json".
    QCoro::Task<Result<void, BriefStorageError>> persistConfiguration(BriefConfiguration configuration,
        std::shared_ptr<BriefStorage> storage, std::int64_t revision);
    void loadSavedAssistantState();
    // Applies the assistant settings' choices; `confirmSharing` is asked
    // before sharing is turned on. True when they were applied.
    bool applyConfiguration(const BriefConfiguration& edit, const std::function<bool()>& confirmSharing);
    // Whether sharing meeting context with the command-line assistants may be
    // turned on: never without the model or with assistant preparation off,
    // always in demo mode, else the user's answer to `ask` (the consent alert).
    bool confirmContextSharing(const std::function<bool()>& ask) const;
    const std::map<QString, QString>& teams() const { return m_teams; }

    // ---- Readiness and diagnostics -----------------------------------------------------
    const std::map<BriefWriter, BriefReadiness>& readiness() const { return m_assistantState.readiness(); }
    void setReadiness(std::map<BriefWriter, BriefReadiness> readiness) { m_assistantState.setReadiness(std::move(readiness)); }
    const std::map<BriefWriter, QString>& resolvedPaths() const { return m_resolvedPaths; }
    void setResolvedPath(BriefWriter writer, QString path) { m_resolvedPaths[writer] = std::move(path); }
    const std::map<BriefWriter, std::int64_t>& probeRevisions() const { return m_probeRevisions; }
    // Writes "state/providers.json"; failures are silent.
    void saveProviderState();
    // A failure record of `error`, or the recovery mark of the writer's phase
    // without one; the outcome shows in `diagnosticStatus` unless `stop`
    // (the calling task's) was requested meanwhile.
    QCoro::Task<> recordDiagnostic(std::optional<DiagnosticCause> error, BriefWriter provider, QString phase,
        std::stop_token stop = {});
    void revealDiagnosticLog();
    BriefDiagnosticLog& diagnosticLog() { return *m_diagnosticLog; }

    // ---- Assistant discovery -----------------------------------------------------------
    void discoverAssistants(Instant now);
    void applyAssistantInstallations(const std::vector<AssistantInstallation>& installations);
    QString readinessLabel(BriefWriter writer) const;
    const AssistantDiscovery& discovery() const { return *m_discovery; }

    // ---- State slices ------------------------------------------------------------------
    AssistantAvailabilityState& assistantState() { return m_assistantState; }
    const AssistantAvailabilityState& assistantState() const { return m_assistantState; }
    BriefContentState& contentState() { return m_contentState; }
    const BriefContentState& contentState() const { return m_contentState; }
    std::shared_ptr<BriefStorage> storage() const { return m_storage; }

    // ---- The queue ---------------------------------------------------------------------
    // Admits a request for an eligible meeting and starts the next run.
    void requestPreparation(Event event, QString reason = PreparationRequest::manualReason,
        std::optional<BriefWriter> writer = std::nullopt) override;
    // A meeting opened by hand before the loads have read its saved brief
    // reads it first; only a meeting without one is asked for.
    void requestUnlessSaved(Event event, std::optional<BriefWriter> writer) override;
    // Starts the next queued request when nothing runs and preparation may run.
    void beginPreparation();
    void cancelPreparation(const QString& eventID);
    // 1-based; none for a meeting not queued (the running one included).
    std::optional<int> queuePosition(const QString& eventID) const;
    // True when the one retry after a rate limit was scheduled.
    bool scheduleRateLimitRetry(const AssistantCallBlock& block, const Event& event, std::optional<BriefWriter> writer);
    void runRateLimitRecovery();
    // Waits for the replaced task, then only clears `task` while `revision`
    // is still the given one.
    QCoro::Task<> clearTask(std::optional<FeatureTask> previous, std::int64_t revision);
    // ---- Automatic preparation ---------------------------------------------------------
    // One pass: the morning refresh, the rate-limit retries, then the due
    // meetings queued while automatic preparation may run.
    void runAutomation();
    // One wake-up of the timer: a reconcile when the last is 15 minutes old
    // (or ahead of `now`), else a pass.
    void automationTick(Instant now);
    bool canPrepareAutomatically() const;
    // The status line of automatic preparation.
    QString automationStatus() const;
    // "Pause for 2 hours".
    void pauseAutomaticPreparation();
    // The interval the automation timer is armed with; none while not armed.
    std::optional<std::chrono::milliseconds> automationInterval() const;
    const std::optional<Instant>& quietUntil() const { return m_quietUntil; }
    // When the meeting starts, relative to the model's date and zone.
    QString startText(const Event& event) const;
    bool isToday(Instant date) const;
    const std::set<QString>& scheduled() const { return m_scheduled; }
    const std::set<QString>& persisted() const { return m_persisted; }
    const std::optional<PreparationRequest>& runningRequest() const { return m_runningRequest; }
    const std::vector<PreparationRequest>& interruptedEvents() const { return m_interruptedEvents; }

    // ---- One run -----------------------------------------------------------------------
    // The writers a run may try, in order; never `none`.
    std::vector<BriefWriter> writerOrder(const BriefConfiguration& configuration, const QString& reason,
        std::optional<BriefWriter> writer) const;
    // The body of the run task `beginPreparation` keeps in `task`.
    QCoro::Task<> runPreparation(PreparationRequest request, std::int64_t revision, std::stop_token stop);
    void finishPreparation(std::int64_t revision, const Event& event);
    static BriefDocument preserveTickedItems(BriefDocument next, const std::optional<BriefDocument>& previous);
    // The calendar history of the last 90 days, when it is due.
    bool shouldReadHistory(Instant now) const;
    QCoro::Task<> refreshCalendarHistory(Instant now, std::stop_token stop);
    // The notice shown with a meeting in the reading view.
    QString statusText(const Event& event) const;
    // Records the failure with the meeting and, when it has no brief yet,
    // stores its calendar-only brief.
    void calendarOnlyDocument(const Event& event, const QString& message);
    static std::optional<QString> retainedBriefNotice(const std::optional<BriefDocument>& document, bool persisted);
    static std::vector<BriefAgendaItem> agendaItems(const std::optional<BriefDocument>& document);
    static QStringList agendaLines(const std::optional<BriefDocument>& document);
    bool isPersisted(const QString& eventID) const override { return m_persisted.contains(eventID); }

    // ---- Saved briefs and their folders ------------------------------------------------
    // What one load of the saved briefs works on, taken when `reconcile` starts it.
    struct SavedBriefLoad {
        std::int64_t loadRevision = 0;
        std::int64_t stateRevision = 0;
        std::int64_t configurationRevision = 0;
        std::int64_t eligibilityRevision = 0;
        // A run that reconcile ended because its meeting vanished, still to record.
        std::optional<std::pair<BriefRun, BriefResearchFailure>> pendingFailure;
        std::shared_ptr<BriefStorage> storage;
        BriefConfiguration configuration;
        std::vector<Event> events;
        QTimeZone zone;
        Instant now;
    };
    // The body of the load task `reconcile` keeps in `loadTask`.
    QCoro::Task<> loadSavedBriefs(SavedBriefLoad load, std::stop_token stop);
    void finishLoad(std::int64_t loadRevision);
    void restoreFailureNotices(const std::vector<Event>& events);
    // Watches the dated folders of the loaded meetings.
    QCoro::Task<> updateWatchers(std::vector<Event> events, QTimeZone zone, std::stop_token stop = {});
    // A reconcile soon, from the event loop; nothing once the feature is gone.
    void scheduleReconcile();

    // ---- Which meeting is shown --------------------------------------------------------
    std::vector<Event> nextCandidates() const override;
    bool calendarAccessUnavailable() const;
    std::vector<Event> eventsOfInterest() const;
    std::optional<Event> cancelledOrDeclinedEvent(const QString& eventID) const;
    std::optional<Event> selectedEvent() const override;
    void syncSelectedEvent() override;
    bool resolveEventForPreparation(const Event& event);
    std::optional<BriefDocument> document(const QString& eventID) const override;

    // ---- Connection checks -------------------------------------------------------------
    // The command-line writer of claude or codex from the configuration, the
    // reviewed agent profiles and earlier findings.
    BriefCLI briefCLI(BriefWriter writer) const;
    // The model `briefCLI(writer)` would choose, without reading the
    // program's environment as a whole writer does.
    std::optional<QString> writerModel(BriefWriter writer) const;
    // One connection check of a writer; never fails. `force` skips reusing a
    // recent or degraded result; the permits are copied into the writer.
    QCoro::Task<BriefReadiness> checkConnection(BriefWriter writer, bool force,
        std::optional<QUuid> morningPermit = std::nullopt, std::optional<QUuid> meetingPermit = std::nullopt) override;
    // Re-checks claude, codex and apple in the background task slot.
    void refreshReadiness();

    // ---- Local notes and template values -----------------------------------------------
    // The labelled excerpt of the one notes file of the meeting, or none.
    std::optional<QString> localNotes(const Event& event) const;
    // The twelve values a prompt template is rendered with; empty once the
    // model has ended.
    BriefTemplate::Values promptTemplateValues(const Event& event, const std::optional<BriefDocument>& previous,
        BriefWriter writer) const;

    // ---- The running preparation -------------------------------------------------------
    const std::optional<QString>& runningEvent() const { return m_running; }
    void setRunning(std::optional<QString> eventID);
    const QString& progress() const { return m_progress; }
    // Records a progress step after storing the text.
    void setProgress(QString progress);
    const std::vector<BriefProgressStep>& progressSteps() const { return m_progressSteps; }
    void setProgressSteps(std::vector<BriefProgressStep> steps);
    void recordProgressStep(const QString& previous);
    const std::optional<Instant>& generationStartedAt() const { return m_generationStartedAt; }
    void setGenerationStartedAt(std::optional<Instant> date);
    const std::optional<BriefWriter>& generationWriter() const { return m_generationWriter; }
    void setGenerationWriter(std::optional<BriefWriter> writer);
    const std::vector<PreparationRequest>& queue() const { return m_queue; }
    void setQueue(std::vector<PreparationRequest> queue);
    const std::optional<FeatureTask>& task() const { return m_task; }
    // The one work slot: a preparation run or a readiness check; announced on
    // every change, so controls that wait for it follow.
    void setTask(std::optional<FeatureTask> task);
    std::int64_t revision() const { return m_revision; }
    // Waits for the replaced task, then starts the next request while
    // `revision` is still the given one.
    QCoro::Task<> restartQueue(std::optional<FeatureTask> previous, std::int64_t revision);

    // ---- Published state of the views --------------------------------------------------
    bool activityDiagnosticsExpanded() const { return m_activityDiagnosticsExpanded; }
    void setActivityDiagnosticsExpanded(bool expanded);
    int waitingQuestionIndex() const { return m_waitingQuestionIndex; }
    void nextWaitingQuestion();
    const QString& message() const override { return m_message; }
    void setMessage(QString message);
    const std::vector<BriefRun>& activity() const { return m_activity; }
    void setActivity(std::vector<BriefRun> activity);
    const std::optional<Instant>& pausedUntil() const { return m_pausedUntil; }
    void setPausedUntil(std::optional<Instant> date);
    bool showActivity() const { return m_showActivity; }
    void setShowActivity(bool show);
    const QString& comparisonCurrent() const { return m_comparisonCurrent; }
    const QString& comparisonCurrentOrigin() const { return m_comparisonCurrentOrigin; }
    const QString& comparisonPreviousOrigin() const { return m_comparisonPreviousOrigin; }
    const std::optional<QString>& comparison() const { return m_comparison; }
    void setComparison(std::optional<QString> previous);
    bool diskPaused() const { return m_diskPaused; }
    void setDiskPaused(bool paused);

    // ---- Reading the state -------------------------------------------------------------
    // The preparation binding and the content key, "|"-joined.
    QString identityKey(const Event& event) const;
    // At most 20 runs of the event, in `activity` order; none without an id.
    std::vector<BriefRun> activity(const std::optional<QString>& eventID) const;
    BriefRunEstimate runEstimate() const;
    QCoro::Task<SuggestedParticipation> suggestParticipation(Event event, std::stop_token stop = {});
    // Completed suggestions by input, at most 32.
    using SuggestionCache = std::vector<std::pair<ParticipationSuggestionInput, SuggestedParticipation>>;
    const SuggestionCache& participationSuggestions() const { return m_participationSuggestions; }

    // ---- Session choices ---------------------------------------------------------------
    struct SessionParticipation {
        QString identityKey;
        MeetingBriefReaderDocument::Participation participation;
        bool operator==(const SessionParticipation&) const = default;
    };
    const std::map<QString, SessionParticipation>& sessionParticipation() const { return m_sessionParticipation; }
    void setSessionParticipation(const QString& eventID, std::optional<SessionParticipation> choice);

    // ---- Brief actions -----------------------------------------------------------------
    // What the reading view's status line calls a brief's origin: "No saved
    // brief", "Calendar-only preparation", or the writer's title and " draft".
    static QString originLabel(const std::optional<BriefDocument>& document);
    // Fills the compare sheet: the saved brief at once, its previous version
    // once the storage has read it.
    void compareWithPrevious(const Event& event);
    // Publishes the previous version only while `revision` is unchanged.
    QCoro::Task<> loadPreviousComparison(Event event, std::optional<QString> binding, std::int64_t revision);
    // The saved brief as Markdown on the clipboard; in demo mode only a message.
    void copyMarkdown(const Event& event);
    // Ends the storage pause, unless the saved settings still need recovery.
    void retryStorage();
    // Copies the briefs folder into "MeetingPrep" of a folder the user
    // chooses and works there from then on; the old folder stays as it is.
    void moveBriefsFolder();

    // ---- Reminders ---------------------------------------------------------------------
    // The reminder switch of the settings: on asks the desktop's permission
    // first (outside demo mode), off is stored at once.
    void setNotificationsEnabled(bool enabled);
    // Stores the desktop's answer as the reminder switch and plans the
    // reminders when on; an unanswered request only shows a message.
    QCoro::Task<> requestNotificationPermission();
    // Made by the first reminder update that has a model and a centre, then kept.
    const BriefReminderScheduler* reminderScheduler() const { return m_reminderScheduler.get(); }
    // Meetings skipped from a reminder, for as long as the feature lives.
    const std::set<QString>& skippedNotifications() const { return m_skippedNotifications; }

    // ---- Meeting context ---------------------------------------------------------------
    QCoro::Task<Result<MeetingBriefReaderDocument::Participation, BriefContextError>> currentParticipation(Event event,
        std::stop_token stop = {});
    QCoro::Task<Result<MeetingPreparationPlan, BriefContextError>> currentPreparationPlan(Event event,
        std::stop_token stop = {});
    // Sets or clears the meeting's three stale marks and gives the brief with
    // its source registry restored, or with none.
    QCoro::Task<BriefDocument> checkStaleness(BriefDocument document, Event event, std::stop_token stop = {});
    // The saved relationship context as a prompt section, or empty.
    QCoro::Task<Result<QString, BriefContextError>> relationshipContextPrompt(Event event, std::stop_token stop = {});
    Result<void, BriefContextError> ensureCalendarUnchanged(const Event& event) const;
    QCoro::Task<Result<void, BriefContextError>> ensurePreparationPlanCurrent(MeetingPreparationPlan plan, Event event,
        std::stop_token stop = {});

    // ---- The user's choices for one occurrence ----------------------------------------
    // Submits the purpose's save as the meeting's keyed edit.
    void setPreparationPurpose(PrepPurpose purpose, const Event& event);
    // The save that edit runs; `message` tells how it ended. Briefs made
    // under the old purpose are marked, a calendar-only one rebuilt.
    QCoro::Task<Result<void, BriefContextError>> savePreparationPurpose(PrepPurpose purpose, Event event,
        std::stop_token stop = {});
    // Saved as the meeting's keyed edit with local context, else kept for
    // this session; `done` learns whether the choice took effect.
    void setParticipation(Participation participation, const Event& event, std::function<void(bool)> done);
    QCoro::Task<Result<void, BriefContextError>> saveParticipation(Participation participation, Event event,
        std::function<void(bool)> done, std::stop_token stop = {});

    // ---- Cited sources, retry and Generate -----------------------------------------------
    static const QString& defaultRequestReason() { return PreparationRequest::manualReason; }
    // The source as the saved brief still cites it, looked up in a freshly
    // adapted reader document; none otherwise.
    QCoro::Task<std::optional<MeetingBriefReaderDocument::Source>> verifiedSource(MeetingBriefReaderDocument::Source source,
        Event event);
    // The on-device notice's retry: the on-device writer checked again first.
    QCoro::Task<> retryPreparation(Event event);
    // Generate (`force` false) and Refresh (`force` true).
    void generateBrief(const Event& event, bool force);

Q_SIGNALS:
    void configurationChanged();
    void hasSavedAssistantConfigurationChanged();
    void runningChanged();
    void progressChanged();
    void progressStepsChanged();
    void activityDiagnosticsExpandedChanged();
    void waitingQuestionIndexChanged();
    void generationStartedAtChanged();
    void generationWriterChanged();
    void messageChanged();
    void activityChanged();
    void pausedUntilChanged();
    void showActivityChanged();
    void comparisonChanged();
    void diskPausedChanged();
    void queueChanged();
    void taskChanged();

private:
    // The meetings the briefs offer at most.
    static constexpr std::size_t candidateLimit = 3;
    // The diagnostic phase of a run's writing and its saved outcome.
    static constexpr QLatin1String generationPhase{"generation"};

    std::shared_ptr<BriefFeatureHost> model() const { return m_model.lock(); }
    // The first reviewed, trusted and fingerprinted agent profile of `writer`.
    std::optional<ContextProfile> reviewedProfile(BriefWriter writer) const;
    // Saved state is read outside demo mode and check runs.
    bool readsSavedState() const;
    void setHasSavedAssistantConfiguration(bool saved);
    void assignRestored(const BriefConfigurationRestoration& restoration);
    // Whether a discovery may start or apply its result now.
    bool discoveryAdmitted() const;
    // The meetings reminders are planned for: the next three not yet begun.
    std::vector<Event> reminderCandidates() const;

    // Private members each part adds go under its own line, to keep merges apart.
    // ---- set-up, start and stop
    // The model's current date, or the system clock once the model has ended.
    Instant currentTime() const;
    // Lets tests hand the feature a running preparation task.
    friend struct BriefFeatureLifecycleProbe;
    // Lets a test's rig wait for a load before the test's folders go.
    friend struct BriefFeatureSettleProbe;
    // ---- configuration
    void logRecovery() const;
    // The worker of the "config.json" writes, made on the first save; a
    // save still running holds it too.
    std::shared_ptr<QThreadPool> configurationWriter();
    std::shared_ptr<QThreadPool> m_configurationWriter;
    // ---- meeting context
    // The meeting's saved local context, and the date it was read for.
    struct LocalContextSnapshot {
        MeetingContextSnapshot snapshot;
        Instant date;
    };
    // The meeting's verified binding while local context is on and the model lives.
    std::optional<QString> localContextBinding(const Event& event) const;
    // What moved while the knowledge of `binding` was read, if anything.
    std::optional<BriefContextError> localContextMoved(const Event& event, const QString& binding,
        std::uint64_t preparationRevision, const std::stop_token& stop) const;
    QCoro::Task<Result<LocalContextSnapshot, BriefContextError>> localSnapshot(Event event, QString binding,
        std::stop_token stop);
    // The snapshot a brief is prepared from, taken and stored in the meeting
    // context store, so that the brief can be archived against it; none when
    // it cannot be taken.
    QCoro::Task<std::optional<MeetingContextSnapshot>> storedSnapshot(Event event, QString binding, std::stop_token stop);
    // ---- assistants and diagnostics
    // ---- queue
    // Puts a task that waits for the dropped `previous` run in `task`; with
    // nothing left running, `task` is simply freed. `begin`: the waiting task
    // starts the next request afterwards, else it only frees `task`.
    // Takes the task, moves `revision` on and cancels the task; gives both.
    std::pair<std::optional<FeatureTask>, std::int64_t> dropTask();
    void awaitDroppedRun(std::optional<FeatureTask> previous, std::int64_t revision, bool begin);
    // The ids of the next meetings, which go ahead of the other automatic
    // requests, and what they were chosen from. A pass admits its requests
    // one by one; they share one choice while none of its inputs moved.
    struct CandidateChoice {
        struct Inputs {
            std::int64_t eligibilityRevision = 0;
            Instant now;
            QTimeZone zone;
            BriefConfiguration configuration;
            bool operator==(const Inputs&) const = default;
        };
        std::optional<Inputs> inputs; // none: nothing chosen yet
        std::set<QString> ids;
    };
    // `requestPreparation`, reusing `candidates` while it is current.
    void admitPreparation(Event event, QString reason, std::optional<BriefWriter> writer, CandidateChoice& candidates);
    // The candidate ids for the host as it is now, chosen again only when
    // `choice` was made from other inputs.
    const std::set<QString>& candidateIDs(BriefFeatureHost& host, CandidateChoice& choice) const;
    // Lets tests reach the rate-limit bookkeeping and hold tasks in flight.
    friend struct BriefFeatureQueueProbe;
    friend struct BriefFeatureAutomationProbe;
    // ---- run
    // One run's values, how its steps ended, and a generation's result
    // (BriefFeatureRun_p.h).
    struct PreparationRun;
    struct RunOutcome;
    struct Generation;
    // The tests a checkpoint applies, cancellation first.
    struct RunChecks {
        bool cancellation = true;
        bool revision = false;
        bool stopped = false;
        bool calendar = false;
    };
    // None when the run may go on.
    std::optional<RunOutcome> runCheckpoint(const PreparationRun& run, RunChecks checks, const std::stop_token& stop);
    QCoro::Task<RunOutcome> runSteps(PreparationRun& run, std::stop_token stop);
    QCoro::Task<RunOutcome> keepUnreadableSavedBrief(PreparationRun& run, std::stop_token stop);
    QCoro::Task<> failPreparation(PreparationRun& run, RunOutcome failure, std::stop_token stop);
    // The new brief of a run: the meeting's context, then the calendar-only result.
    QCoro::Task<Generation> generateDocument(PreparationRequest request, std::stop_token stop);
    QCoro::Task<Result<std::vector<Event>, QString>> readCalendarHistory(Instant now);
    // The history events of the meeting's verified binding, in order.
    std::vector<Event> sameCalendarHistory(const Event& event) const;
    // The verified binding when it belongs to the personal or work domain.
    std::optional<QString> assignedCalendarBinding(const Event& event) const;
    // The wall clock, or the one tests hand in.
    Instant wallTime() const;
    void handleAutomationTimer();
    // ---- saved briefs and watchers
    // Lets tests start a load as the queue's reconcile does.
    friend struct BriefFeatureLoadingProbe;
    void cancelWatchers();
    // The dated folders of the meetings of interest, by the storage's path text.
    std::unique_ptr<QFileSystemWatcher> m_watcher;
    // The device and inode each watched path named when its watch was set: a
    // watch follows its folder when it is moved away, the path does not.
    std::map<QString, std::pair<std::uint64_t, std::uint64_t>> m_watchedFolders;
    // ---- selection
    // ---- connections
    // Ends the writer's `checking` mark when `probe` is still its newest check.
    void finishConnectionCheck(BriefWriter writer, std::int64_t probe);
    // ---- notes and template values
    // The notes of the meeting in the open notes folder `folder`, or none;
    // the folder stays open and its own.
    static std::optional<QString> matchedLocalNotes(const Event& event, int folder);
    // ---- writers
    // A generation's context and one writer's attempt (BriefFeatureWriters_p.h).
    struct WriterContext;
    struct WriterAttempt;
    // The writers of a generation in turn, from its context to its brief or
    // its failure; the calendar-only result when no writer is left.
    QCoro::Task<Generation> writeWithWriters(WriterContext context, std::stop_token stop);
    // One call of the attempt's provider with its job, progress forwarded.
    QCoro::Task<Result<BriefProviderOutput, PreparationFailure>> callWriter(WriterAttempt& attempt, std::stop_token stop);
    std::optional<QString> failureNotice(const QString& eventID) const override;
    // What the walk keeps from one attempt to the next.
    struct WriterChain;
    // One attempt of `writer`, from its set-up to its accepted brief; the
    // attempt keeps what it was asked, for the failure's record.
    QCoro::Task<Result<BriefDocument, PreparationFailure>> attemptWriter(const WriterContext& context, WriterChain& chain,
        WriterAttempt& attempt, std::stop_token stop);
    // The job of an attempt: its prompt source, the two texts and the limits.
    QCoro::Task<Result<void, PreparationFailure>> prepareJob(const WriterContext& context, WriterAttempt& attempt,
        std::stop_token stop);
    // A failed attempt recorded and routed: the generation's end, or none
    // when the next writer is tried.
    QCoro::Task<std::optional<Generation>> handOver(const WriterContext& context, WriterChain& chain,
        const WriterAttempt& attempt, PreparationFailure failure, std::stop_token stop);
    // The writer's readiness after a failed attempt, stored and saved; gives
    // the failure's text. A failed connection check keeps its own reason.
    QString recordWriterFailure(const WriterContext& context, BriefWriter writer, const PreparationFailure& failure,
        const std::optional<QString>& checkedReason);
    // The brief of the calendar alone, once the context is confirmed again.
    QCoro::Task<Generation> calendarOnlyResult(const WriterContext& context, std::stop_token stop);
    // Ends the on-device usage record of the attempt's call, if any, in a
    // task nobody waits for; the record is finished once.
    void finishOnDeviceUsage(WriterAttempt& attempt, const std::stop_token& stop);
    // ---- choices
    // The meeting is the one open and, as it is, eligible.
    bool isOpenAndEligible(const Event& event) const;
    QCoro::Task<Result<void, BriefContextError>> storePreparationPurpose(PrepPurpose purpose, Event event, std::stop_token stop);
    QCoro::Task<Result<void, BriefContextError>> storeParticipation(Participation participation, Event event,
        std::stop_token stop);
    // The meeting's generation revision advanced, the binding's knowledge
    // reloaded and, while nothing moved, the choice's fact written.
    QCoro::Task<Result<void, BriefContextError>> writeChoice(MeetingContextFact fact, Event event, QString binding,
        std::uint64_t preparationRevision, std::stop_token stop);
    // ---- validation
    // A writer's answer validated with at most one repair, the context
    // checked again and the brief built; a synthetic answer skips validation.
    QCoro::Task<Result<BriefDocument, PreparationFailure>> acceptAnswer(const WriterContext& context,
        WriterAttempt& attempt, BriefProviderOutput output, bool synthetic, std::stop_token stop);
    // The relationship section read again under the calendar state and the
    // local-context switch the generation began with; empty when unreadable.
    QCoro::Task<Result<QString, PreparationFailure>> guardedRelationshipContext(const WriterContext& context,
        std::stop_token stop);
    // What moved since the writer was asked, after its answer was taken.
    QCoro::Task<std::optional<PreparationFailure>> confirmAnswerContext(const WriterContext& context, std::stop_token stop);
    // The writer's entry after a brief it wrote was accepted; saved at once.
    void recordWriterSuccess(BriefWriter writer, const BriefDocument& brief, bool demo);
    // Lets tests hand an answer over as a writer's attempt does.
    friend struct BriefFeatureValidationProbe;
    // ---- actions
    // Lets tests hold a run, pause the restore and pick the briefs folder.
    friend struct BriefFeatureActionsProbe;
    // ---- reminders
    std::unique_ptr<BriefReminderScheduler> m_reminderScheduler;

    ThreadAffinity m_thread;
    AssistantAvailabilityState m_assistantState;
    BriefContentState m_contentState;
    std::weak_ptr<BriefFeatureHost> m_model;
    Injections m_injections;

    std::map<QString, SessionParticipation> m_sessionParticipation;
    SuggestionCache m_participationSuggestions;
    BriefConfiguration m_configuration;
    std::unique_ptr<AssistantDiscovery> m_discovery;
    std::optional<FeatureTask> m_configurationTask;
    bool m_restoringConfiguration = false;
    bool m_hasSavedAssistantConfiguration = false;
    bool m_savedStateLoaded = false;
    bool m_configurationRestorePaused = false;
    std::int64_t m_loadRevision = 0;
    bool m_reloadPending = false;
    std::optional<Instant> m_lastReconciliation;
    std::optional<QString> m_running;
    QString m_progress;
    std::vector<BriefProgressStep> m_progressSteps;
    bool m_activityDiagnosticsExpanded = false;
    int m_waitingQuestionIndex = 0;
    ConversationStarterDeck m_waitingQuestions;
    std::mt19937_64 m_waitingRandom;
    std::optional<Instant> m_generationStartedAt;
    std::optional<BriefWriter> m_generationWriter;
    QString m_message;
    std::vector<BriefRun> m_activity;
    std::optional<Instant> m_pausedUntil;
    bool m_showActivity = false;
    QString m_comparisonCurrent;
    QString m_comparisonCurrentOrigin;
    QString m_comparisonPreviousOrigin;
    std::optional<QString> m_comparison;
    bool m_diskPaused = false;
    std::unique_ptr<BriefDiagnosticLog> m_diagnosticLog;
    std::shared_ptr<BriefStorage> m_storage;
    std::optional<FeatureTask> m_task;
    std::optional<FeatureTask> m_loadTask;
    // The saved brief read for a meeting opened by hand.
    std::optional<FeatureTask> m_openTask;
    std::vector<PreparationRequest> m_queue;
    std::set<QString> m_persisted;
    std::set<QString> m_scheduled;
    BriefSchedule m_schedule;
    std::int64_t m_revision = 0;
    std::int64_t m_configurationRevision = 0;
    std::int64_t m_morningConfigurationRevision = 0;
    bool m_started = false;
    std::optional<Instant> m_quietUntil;
    QTimer m_automationTimer;
    std::set<QString> m_skippedNotifications;
    std::vector<Event> m_history;
    std::optional<Instant> m_historyRead;
    std::optional<Instant> m_historyRetryAfter;
    std::map<QString, QString> m_teams;
    bool m_environmentInterrupted = false;
    struct RateRecovery {
        Event event;
        std::optional<BriefWriter> writer;
        Instant retryAt;
    };
    std::map<QString, RateRecovery> m_rateRecoveries;
    std::set<QString> m_rateRecoveryAttempted;
    std::vector<PreparationRequest> m_interruptedEvents;
    std::optional<PreparationRequest> m_runningRequest;
    std::map<BriefWriter, QString> m_resolvedPaths;
    std::map<BriefWriter, std::int64_t> m_probeRevisions;
    // Reports of diagnostic writes still running end with the feature.
    std::unique_ptr<QObject> m_context;
};

} // namespace tarnwick
