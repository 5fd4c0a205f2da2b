#include "Briefs/BriefFeature.h"

#include "MeetingBriefs/BriefRules.h"
#include "Briefs/MorningBriefControl.h"
#include "OnDevice/MeetingIntelligence.h"
#include "Support/AppStorageNamespace.h"
#include "Support/ObservableField.h"
#include "Support/Text.h"

#include <QPointer>

#include <algorithm>
#include <functional>

namespace tarnwick {

namespace {

// Why a morning refresh stops when the assistant settings change under it.
const QString morningStopSettingsChanged = QStringLiteral(
    "Preparation stopped because assistant settings changed. Refresh to use the current settings.");
const QString morningStopAccessDisabled = QStringLiteral("Preparation stopped because meeting preparation or external assistant "
                                                  "access was disabled. Enable it in Meeting prep settings before retrying.");

constexpr std::size_t keptProgressSteps = 8;
constexpr std::size_t runsPerEvent = 20;
constexpr std::size_t keptSuggestions = 32;

bool asksOnDeviceWriter(const BriefConfiguration& configuration)
{
    const auto writers = configuration.writers();
    return std::ranges::find(writers, BriefWriter::apple) != writers.end();
}

// Stores and signals only a real change.
template <class T, class U>
bool publish(BriefFeature* feature, T& field, U&& value, void (BriefFeature::*changed)())
{
    if (field == value)
        return false;
    field = std::forward<U>(value);
    Q_EMIT(feature->*changed)();
    return true;
}

} // namespace

BriefFeature::BriefFeature(std::weak_ptr<BriefFeatureHost> model, std::unique_ptr<BriefDiagnosticLog> diagnosticLog,
    Injections injections, QObject* parent)
    : QObject(parent), m_model(std::move(model)), m_injections(std::move(injections)),
      m_waitingQuestions(int(ConversationStarters::prompts().size())), m_waitingRandom(std::random_device{}()),
      m_diagnosticLog(std::move(diagnosticLog)), m_context(std::make_unique<QObject>())
{
    // The timer is the feature's own: it ends with it, so a feature that goes
    // ends its chain of wake-ups.
    connect(&m_automationTimer, &QTimer::timeout, this, &BriefFeature::handleAutomationTimer);
    const auto host = this->model();
    const bool savedState = readsSavedState();
    const bool synthetic = host && (host->demo() || host->checkRun());

    // 3. Diagnostic log: the logs folder, never the briefs folder; memory only
    // where no saved state is read.
    if (!m_diagnosticLog)
        m_diagnosticLog = std::make_unique<BriefDiagnosticLog>(
            savedState ? std::optional(AppStorageNamespace::logsPath()) : std::nullopt, BriefDiagnosticLog::defaultByteLimit,
            BriefDiagnosticLog::defaultRetention);

    // 5. Initial configuration in the namespaced briefs folder.
    BriefConfiguration initial = BriefConfiguration::initialDefaults();
    if (const auto path = AppStorageNamespace::meetingBriefsPath())
        initial.root = *path;

    // 6. Restoration, from nothing where no saved state is read.
    const BriefConfigurationRestoration restoration = savedState
        ? readSavedConfiguration(initial)
        : BriefConfigurationRestoration::resolve(BriefConfigurationRecord::missing(), BriefConfigurationRecord::missing(), initial);

    // 7. Previews and checks never reach a command-line assistant on their own.
    BriefConfiguration configuration = restoration.configuration;
    if (synthetic) {
        configuration.disabled = BriefConfiguration{}.disabled;
        configuration.allowCLI = false;
        configuration.automatic = false;
    }

    // 8. The initial value, not a change.
    m_configuration = std::move(configuration);

    // 9. Storage, without a folder in demo mode.
    const bool demo = host && host->demo();
    m_storage = std::make_shared<BriefStorage>(demo ? std::nullopt : std::optional(m_configuration.rootPath()));

    // 10. Saved copies and recovery.
    m_hasSavedAssistantConfiguration = restoration.hasSavedConfiguration;
    m_configurationRestorePaused = restoration.requiresRecovery;
    if (restoration.requiresRecovery) {
        m_diskPaused = true;
        m_message = recoveryMessage;
        logRecovery();
    }

    // 11. First conversation starter.
    m_waitingQuestionIndex = m_waitingQuestions.next(m_waitingRandom);

    // 12. Readiness and teams, unless the saved settings need recovery first.
    if (savedState && !restoration.requiresRecovery)
        loadSavedAssistantState();

    // 13. Whether saved state was read.
    m_savedStateLoaded = savedState;

    // The scan looks the writers up where the connection check does.
    std::optional<AssistantDiscovery::Scan> scan = m_injections.installationScan;
    if (!scan && m_injections.executableLookup) {
        scan = [lookup = *m_injections.executableLookup](std::stop_token stop) {
            return defaultInstallationScan(lookup, codexHome(lookup.environment), std::move(stop));
        };
    }
    m_discovery = std::make_unique<AssistantDiscovery>([this] { return discoveryAdmitted(); },
        [this](const std::vector<AssistantInstallation>& entries) { applyAssistantInstallations(entries); }, std::move(scan));
}

BriefFeature::~BriefFeature()
{
    // Bodies still waiting see their stop; the queue restart also checks that
    // the feature is gone.
    if (m_task)
        m_task->cancel();
    if (m_loadTask)
        m_loadTask->cancel();
    // Runs that outlive the feature still hold the storage; what it has
    // queued ends here, before the process or a test removes the folder.
    if (m_storage)
        m_storage->drain();
    if (m_configurationWriter)
        m_configurationWriter->waitForDone();
}

void BriefFeature::start()
{
    m_thread.check();
    // 1. A model that allows assistant preparation.
    const auto host = model();
    if (!host || !host->settings().assistantPreparationEnabled())
        return;

    // 2. Once.
    if (m_started)
        return;
    m_started = true;

    // 3. Restore, which does nothing once saved state was loaded.
    restoreConfiguration();

    // 4. Unreadable saved settings keep everything off until new ones are applied.
    if (m_configurationRestorePaused) {
        m_started = false;
        return;
    }

    // 5. Discover, reconcile, arm the timer.
    discoverAssistants(host->currentDate());
    reconcile();
    scheduleTimer();
}

void BriefFeature::stop()
{
    m_thread.check();
    // 1. The morning brief shares the assistants; it resets with us.
    if (const auto host = model())
        host->morningFeature().reset();

    // 2. Suggestions are asked again after a restart.
    m_participationSuggestions.clear();

    // 3. Not started.
    m_started = false;

    // 4. No more wake-ups; 5. no folder is watched any more.
    m_automationTimer.stop();
    cancelWatchers();

    // 6. Revisions move, so late continuations drop their results. The
    // discovery's cancel moves its revision and ends its scan (step 8).
    ++m_revision;
    m_discovery->cancel();

    // 8. The running preparation task.
    if (m_task)
        m_task->cancel();
    setTask(std::nullopt);

    // 9. The saved-brief load.
    cancelLoad();

    // 10. Nothing is being checked any more.
    m_assistantState.setChecking({});

    // 11. Connection checks still running find a changed revision.
    for (auto& [writer, revision] : m_probeRevisions)
        ++revision;

    // 12. The published run state. The dropped requests leave `scheduled`:
    // the stopped run never finishes, and a kept id would refuse automatic
    // preparation of its meeting after the next start.
    for (const auto& request : m_queue)
        m_scheduled.erase(request.event.id);
    if (m_running)
        m_scheduled.erase(*m_running);
    setQueue({});
    setRunning(std::nullopt);
    setGenerationStartedAt(std::nullopt);
    setGenerationWriter(std::nullopt);

    // 13. Loaded briefs, failures, history and raw files.
    m_contentState.setDocuments({});
    m_contentState.setAgendaFailures({});
    m_history.clear();
    m_contentState.setRawFiles({});
    m_lastReconciliation.reset();

    // 14. The reminders' reconciliation in progress; the scheduler stays.
    if (m_reminderScheduler)
        m_reminderScheduler->cancel();
}

QCoro::Task<> BriefFeature::waitForConfiguration()
{
    m_thread.check();
    // A copy: the member may be replaced by a newer save meanwhile.
    if (const std::optional<FeatureTask> pending = m_configurationTask)
        co_await *pending;
}

void BriefFeature::configurationDidChange(const BriefConfiguration& old)
{
    m_thread.check();
    // 1. A restore in progress is not a change.
    if (m_restoringConfiguration)
        return;

    // 2. Nothing changed.
    const BriefConfiguration& current = m_configuration;
    if (current == old)
        return;

    // 3. What the change touches.
    const auto effects = BriefConfigurationEffects::between(old, current);

    // 4. Generation settings: drop the running and queued work.
    if (effects.invalidatesGeneration) {
        m_rateRecoveries.clear();
        m_rateRecoveryAttempted.clear();
        ++m_morningConfigurationRevision;

        if (const auto host = model(); host && host->morningFeature().busy()) {
            const bool sharing = current.enabled && current.allowCLI;
            host->morningFeature().cancelRefresh(false, sharing ? morningStopSettingsChanged : morningStopAccessDisabled,
                current.enabled && current.allowCLI && current.automatic);
        }

        const std::optional<FeatureTask> previous = m_task;
        const std::int64_t revision = ++m_revision;
        if (previous)
            previous->cancel();

        setRunning(std::nullopt);
        setGenerationStartedAt(std::nullopt);
        setQueue({});
        m_scheduled.clear();
        m_schedule = BriefSchedule{};

        // A stop or a newer change made by a listener of the publications
        // above has taken the task slot over; its own restart, if any, waits.
        if (previous && m_revision == revision) {
            // Held before it runs: a replaced task that had already ended lets
            // the restart finish at once, clearing `task` of itself.
            const FeatureTask restart =
                FeatureTask::make([this, previous, revision](std::stop_token) { return restartQueue(previous, revision); });
            setTask(restart);
            restart.begin();
        }
    }

    // 5. Schedule settings: only the automatic requests go.
    if (effects.changesSchedule) {
        m_rateRecoveries.clear();

        std::vector<PreparationRequest> kept;
        for (const auto& request : m_queue) {
            if (!request.automatic()) {
                kept.push_back(request);
                continue;
            }
            // The running meeting stays known, so it is not admitted twice.
            if (!m_running || request.event.id != *m_running)
                m_scheduled.erase(request.event.id);
        }
        setQueue(std::move(kept));

        std::erase_if(m_interruptedEvents, [](const PreparationRequest& request) { return request.automatic(); });
    }

    // 6. A new executable path forgets that writer's readiness and resolved path.
    // 7. A change of sharing forgets both command-line writers' readiness.
    auto readiness = m_assistantState.readiness();
    if (current.claudePath != old.claudePath) {
        readiness.erase(BriefWriter::claude);
        m_resolvedPaths.erase(BriefWriter::claude);
    }
    if (current.codexPath != old.codexPath) {
        readiness.erase(BriefWriter::codex);
        m_resolvedPaths.erase(BriefWriter::codex);
    }
    if (current.allowCLI != old.allowCLI) {
        readiness.erase(BriefWriter::claude);
        readiness.erase(BriefWriter::codex);
    }
    if (readiness != m_assistantState.readiness())
        m_assistantState.setReadiness(std::move(readiness));

    // 8. Save under a new revision.
    ++m_configurationRevision;
    saveConfiguration();

    // 9. Queue and timer follow only while started.
    if (m_started) {
        reconcile();
        scheduleTimer();
    }

    // 10. Reminders follow their own two settings.
    if (current.notifications != old.notifications || current.notificationLeadMinutes != old.notificationLeadMinutes)
        updateReminders();
}

void BriefFeature::cancelLoad()
{
    m_thread.check();
    ++m_loadRevision;
    m_reloadPending = false;
    if (m_loadTask)
        m_loadTask->cancel();
    m_loadTask.reset();
}

QCoro::Task<> BriefFeature::waitForRun()
{
    // A copy: the run may replace `task` with the next one while we wait.
    if (const std::optional<FeatureTask> running = m_task)
        co_await *running;
}

bool BriefFeature::readsSavedState() const
{
    const auto host = model();
    return host && !host->demo() && !host->checkRun();
}

void BriefFeature::setConfiguration(BriefConfiguration configuration)
{
    m_thread.check();
    const BriefConfiguration old = std::exchange(m_configuration, std::move(configuration));
    Q_EMIT configurationChanged();
    Q_EMIT changes().configurationChanged();
    configurationDidChange(old);
}

void BriefFeature::setHasSavedAssistantConfiguration(bool saved)
{
    publish(this, m_hasSavedAssistantConfiguration, saved, &BriefFeature::hasSavedAssistantConfigurationChanged);
}

void BriefFeature::setRunning(std::optional<QString> eventID)
{
    if (publish(this, m_running, std::move(eventID), &BriefFeature::runningChanged))
        Q_EMIT changes().runningChanged();
}

void BriefFeature::setProgress(QString progress)
{
    QString previous = m_progress;
    publish(this, m_progress, std::move(progress), &BriefFeature::progressChanged);
    recordProgressStep(previous);
}

void BriefFeature::recordProgressStep(const QString& previous)
{
    // 1. Only while a preparation runs.
    if (!m_running)
        return;
    // 2. A repeated line, or 3. an empty one, is no step.
    if (m_progress == previous || m_progress.isEmpty())
        return;
    // 4. The new line, 5. of the latest eight.
    auto steps = m_progressSteps;
    steps.push_back({.id = QUuid::createUuid(), .label = m_progress, .date = currentTime()});
    if (steps.size() > keptProgressSteps)
        steps.erase(steps.begin(), steps.end() - keptProgressSteps);
    setProgressSteps(std::move(steps));
}

void BriefFeature::setProgressSteps(std::vector<BriefProgressStep> steps)
{
    publish(this, m_progressSteps, std::move(steps), &BriefFeature::progressStepsChanged);
}

void BriefFeature::setGenerationStartedAt(std::optional<Instant> date)
{
    publish(this, m_generationStartedAt, date, &BriefFeature::generationStartedAtChanged);
}

void BriefFeature::setGenerationWriter(std::optional<BriefWriter> writer)
{
    publish(this, m_generationWriter, writer, &BriefFeature::generationWriterChanged);
}

void BriefFeature::setTask(std::optional<FeatureTask> task)
{
    m_thread.check();
    m_task = std::move(task);
    Q_EMIT taskChanged();
}

void BriefFeature::setQueue(std::vector<PreparationRequest> queue)
{
    publish(this, m_queue, std::move(queue), &BriefFeature::queueChanged);
}

void BriefFeature::setActivityDiagnosticsExpanded(bool expanded)
{
    publish(this, m_activityDiagnosticsExpanded, expanded, &BriefFeature::activityDiagnosticsExpandedChanged);
}

void BriefFeature::nextWaitingQuestion()
{
    m_thread.check();
    publish(this, m_waitingQuestionIndex, m_waitingQuestions.next(m_waitingRandom), &BriefFeature::waitingQuestionIndexChanged);
}

void BriefFeature::setMessage(QString message)
{
    publish(this, m_message, std::move(message), &BriefFeature::messageChanged);
}

void BriefFeature::setActivity(std::vector<BriefRun> activity)
{
    publish(this, m_activity, std::move(activity), &BriefFeature::activityChanged);
}

void BriefFeature::setPausedUntil(std::optional<Instant> date)
{
    publish(this, m_pausedUntil, date, &BriefFeature::pausedUntilChanged);
}

void BriefFeature::setShowActivity(bool show)
{
    publish(this, m_showActivity, show, &BriefFeature::showActivityChanged);
}

void BriefFeature::setComparison(std::optional<QString> previous)
{
    publish(this, m_comparison, std::move(previous), &BriefFeature::comparisonChanged);
}

void BriefFeature::setDiskPaused(bool paused)
{
    publish(this, m_diskPaused, paused, &BriefFeature::diskPausedChanged);
}

void BriefFeature::setSessionParticipation(const QString& eventID, std::optional<SessionParticipation> choice)
{
    if (choice)
        m_sessionParticipation[eventID] = std::move(*choice);
    else
        m_sessionParticipation.erase(eventID);
}

Instant BriefFeature::currentTime() const
{
    const auto host = model();
    return host ? host->currentDate() : Instant::now();
}

QString BriefFeature::identityKey(const Event& event) const
{
    const auto host = model();
    return (host ? host->preparationBinding(event) : QString()) + QLatin1Char('|') + BriefRules::contentKey(event);
}

std::vector<BriefRun> BriefFeature::activity(const std::optional<QString>& eventID) const
{
    std::vector<BriefRun> runs;
    if (!eventID)
        return runs;
    for (const auto& run : m_activity) {
        if (!run.concerns(*eventID))
            continue;
        runs.push_back(run);
        if (runs.size() == runsPerEvent)
            break;
    }
    return runs;
}

BriefRunEstimate BriefFeature::runEstimate() const
{
    return BriefRunEstimate::of(m_activity, m_generationWriter.value_or(BriefWriter::claude), currentTime());
}

QCoro::Task<SuggestedParticipation> BriefFeature::suggestParticipation(Event event, std::stop_token stop)
{
    m_thread.check();
    const std::function<SuggestedParticipation(QString)> refusal = [](QString explanation) { return SuggestedParticipation{.explanation = std::move(explanation)}; };

    // 1. Local context on, with a verified binding.
    auto host = model();
    const std::optional<QString> scope = host ? host->calendarBinding(event) : std::nullopt;
    if (!host || !host->settings().preparationEnabled() || !host->settings().localMeetingContextEnabled || !scope)
        co_return refusal(QStringLiteral("Enable Local context to suggest and save a role."));

    // 2. An invitation with something to read.
    const auto input = ParticipationSuggestionInput::make(event, *scope);
    if (Text::trimmed(input.invitation).isEmpty())
        co_return refusal(QStringLiteral("No role suggested: the invitation has no description."));

    // 3. The on-device writer is among those asked.
    if (!asksOnDeviceWriter(m_configuration))
        co_return refusal(QStringLiteral("Enable On device in Meeting prep settings for role suggestions."));

    // 4. The on-device model is there.
    MeetingIntelligence& intelligence = host->intelligence();
    if (!intelligence.available())
        co_return refusal(QStringLiteral("No role suggested: ") + intelligence.statusText() + QLatin1Char('.'));

    // 5. An answer already given for this input.
    const auto cached = std::ranges::find(m_participationSuggestions, input, &SuggestionCache::value_type::first);
    if (cached != m_participationSuggestions.end()) {
        // A copy: QCoro moves from an lvalue handed to co_return, which
        // would empty the cached answer.
        SuggestedParticipation answer = cached->second;
        co_return answer;
    }

    // 6. Previews never call the model.
    if (host->demo() || host->checkRun())
        co_return refusal(QStringLiteral("Role suggestions are not generated in synthetic previews."));

    // 7. Ask, without holding the model through the wait.
    auto asked = intelligence.participation(input, stop);
    host.reset();
    const QPointer<BriefFeature> self(this);
    const auto answer = co_await std::move(asked);
    if (!answer)
        co_return refusal(stop.stop_requested() ? QString() : QStringLiteral("Role suggestion unavailable. You can choose your role."));

    // 8. Everything the question was built from still holds.
    const std::function<bool()> stillCurrent = [&] {
        if (stop.stop_requested() || !self)
            return false;
        host = model();
        if (!host || host->isStopped() || !host->settings().localMeetingContextEnabled)
            return false;
        if (host->calendarBinding(event) != scope)
            return false;
        const auto& events = host->events();
        const auto now = std::ranges::find(events, event.id, &Event::id);
        if (now == events.end() || ParticipationSuggestionInput::make(*now, *scope) != input)
            return false;
        return asksOnDeviceWriter(m_configuration);
    };
    if (!stillCurrent())
        co_return SuggestedParticipation{};

    // 9. The model's reason, or why there is none.
    const std::optional<ParticipationSuggestion>& suggestion = answer.value();
    SuggestedParticipation result{.suggestion = suggestion,
        .explanation = suggestion ? suggestion->reason() + QStringLiteral(" Choose this role to apply.")
                                  : QStringLiteral("No role suggested: the invitation doesn’t clearly describe your part.")};

    // 10. Cached, the cache emptied when full; a question answered meanwhile
    // for the same input is replaced, never kept twice.
    const auto answered = std::ranges::find(m_participationSuggestions, input, &SuggestionCache::value_type::first);
    if (answered != m_participationSuggestions.end()) {
        answered->second = result;
        co_return result;
    }
    if (m_participationSuggestions.size() >= keptSuggestions)
        m_participationSuggestions.clear();
    m_participationSuggestions.emplace_back(input, result);
    co_return result;
}

QCoro::Task<> BriefFeature::restartQueue(std::optional<FeatureTask> previous, std::int64_t revision)
{
    const QPointer<BriefFeature> self(this);
    // 1. The replaced task ends first.
    if (previous)
        co_await *previous;
    // 2. The feature may have ended meanwhile.
    if (!self)
        co_return;
    // 3. Only while no newer change has taken over.
    if (m_revision != revision)
        co_return;
    setTask(std::nullopt);
    beginPreparation();
}

} // namespace tarnwick
