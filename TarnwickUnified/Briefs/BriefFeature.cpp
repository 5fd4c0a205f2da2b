#include "Briefs/BriefFeature.h"

#include "Support/ObservableField.h"

namespace tarnwick {

namespace {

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
    if (!m_diagnosticLog)
        m_diagnosticLog = std::make_unique<BriefDiagnosticLog>(std::nullopt);
    m_storage = std::make_shared<BriefStorage>(std::nullopt);
    m_discovery = std::make_unique<AssistantDiscovery>([this] { return discoveryAdmitted(); },
        [this](const std::vector<AssistantInstallation>& entries) { applyAssistantInstallations(entries); },
        m_injections.installationScan);
}

BriefFeature::~BriefFeature() = default;

void BriefFeature::start() {}
void BriefFeature::stop() {}
QCoro::Task<> BriefFeature::waitForConfiguration() { co_return; }
void BriefFeature::configurationDidChange(const BriefConfiguration&) {}
void BriefFeature::cancelLoad() {}
// Built with the preparation queue.
void BriefFeature::reconcile() {}
// Built with the automatic preparation schedule.
void BriefFeature::scheduleTimer() {}

void BriefFeature::resetForCalendarChange() {}
void BriefFeature::resetRunState() {}
void BriefFeature::updateReminders() {}
void BriefFeature::pauseForEnvironment() { m_environmentInterrupted = true; }
void BriefFeature::resumeAfterEnvironment() { m_environmentInterrupted = false; }
void BriefFeature::resumeInterrupted() {}
QCoro::Task<> BriefFeature::waitForRun() { co_return; }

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

void BriefFeature::recordProgressStep(const QString&) {}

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

void BriefFeature::setQueue(std::vector<PreparationRequest> queue)
{
    publish(this, m_queue, std::move(queue), &BriefFeature::queueChanged);
}

void BriefFeature::setActivityDiagnosticsExpanded(bool expanded)
{
    publish(this, m_activityDiagnosticsExpanded, expanded, &BriefFeature::activityDiagnosticsExpandedChanged);
}

void BriefFeature::nextWaitingQuestion() {}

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

QString BriefFeature::identityKey(const Event&) const { return {}; }
std::vector<BriefRun> BriefFeature::activity(const std::optional<QString>&) const { return {}; }
BriefRunEstimate BriefFeature::runEstimate() const { return BriefRunEstimate::of(m_activity, BriefWriter::claude, Instant::now()); }
QCoro::Task<SuggestedParticipation> BriefFeature::suggestParticipation(Event, std::stop_token) { co_return SuggestedParticipation{}; }
QCoro::Task<> BriefFeature::restartQueue(std::optional<FeatureTask>, std::int64_t) { co_return; }

} // namespace tarnwick
