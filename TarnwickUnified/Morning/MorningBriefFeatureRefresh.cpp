#include "Morning/MorningBriefFeature.h"

#include "ContextStore/MeetingContextRepository.h"
#include "Morning/MorningFeatureHost.h"
#include "MorningBrief/MorningDelivery.h"

namespace tarnwick {

namespace {

const QString pausedSentence = QStringLiteral("Refresh paused while asleep or offline; it will retry when connected.");
const QString preparationRunning = QStringLiteral("Meeting preparation is running. Refresh the morning brief when it finishes.");
const QString cancelledDetails = QStringLiteral("Preparation was cancelled. Use Refresh to start again.");
const QString settingsChangedSummary = QStringLiteral("Assistant settings changed; automatic preparation will retry after its cooldown.");

} // namespace

void MorningBriefFeature::refresh(std::optional<MorningAutomaticAttempt> automatic, int recoveryAttempt)
{
    // 1. A refresh, check or cancellation is under way.
    if (m_busy)
        return;
    // 2. The model is gone.
    const auto host = m_host.lock();
    if (!host)
        return;
    // 3. The morning brief is off, or an update or quit is being prepared.
    if (!host->settings().morningPreparationEnabled() || host->isPreparingForUpdate())
        return;
    // 4. Demo and check runs ask no assistant, unless a runtime hook answers.
    if (!m_runtime && (host->demo() || host->checkRun()))
        return;
    // 5. Asleep or offline: resumed when the machine is back.
    if (host->environmentInterrupted()) {
        m_shouldResumeAfterInterruption = true;
        setMessage(pausedSentence);
        return;
    }
    // 6. A meeting preparation has the assistant.
    if (host->preparationRunning() || host->agentTaskRunning()) {
        setMessage(preparationRunning);
        setFailureDetails(preparationRunning);
        return;
    }
    // 7. The run starts.
    startGeneration(std::move(automatic), recoveryAttempt);
}

void MorningBriefFeature::startGeneration(std::optional<MorningAutomaticAttempt> automatic, int recoveryAttempt)
{
    setManualRecovery(std::nullopt);
    m_shouldResumeAfterInterruption = false;
    const std::int64_t epoch = ++m_epoch;
    if (m_task)
        m_task->cancel();
    setBusy(true);
    setFailureDetails(std::nullopt);
    m_failureStage = QStringLiteral("connections");
    setMessage(QStringLiteral("Checking assistant connection…"));
    FeatureTask::startIn(m_task, [self = QPointer(this), generation = m_generation, epoch, automatic = std::move(automatic),
                                    recoveryAttempt](std::stop_token stop) -> QCoro::Task<> {
        // Named first: a temporary inside the awaited expression is destroyed twice by an older compiler.
        MorningGenerationRequest request{
            .controller = self, .epoch = epoch, .automatic = automatic, .recoveryAttempt = recoveryAttempt, .stop = stop};
        QCoro::Task<> run = generation->generate(std::move(request));
        co_await run;
    });
}

void MorningBriefFeature::refreshIfDue()
{
    if (!m_manualRecovery)
        return;
    const auto host = m_host.lock();
    if (!host)
        return;
    const ManualRecovery& recovery = *m_manualRecovery;
    // 1. Dropped once its account, day, configuration or profiles moved on.
    const auto binding = contextBinding();
    if (!binding || *binding != recovery.scope || MorningDelivery::key(host->currentDate(), host->timeZone()) != recovery.day
        || host->morningConfigurationRevision() != recovery.revision || host->agentProfiles() != recovery.profiles) {
        setManualRecovery(std::nullopt);
        return;
    }
    // 2. Kept while anything holds it back.
    const BriefConfiguration& configuration = host->briefConfiguration();
    const Instant now = host->currentDate();
    const bool waits = m_busy || host->isStopped() || host->isPreparingForUpdate() || !configuration.enabled || !configuration.allowCLI
        || !host->settings().morningPreparationEnabled() || host->environmentInterrupted() || host->diskPaused()
        || (!m_runtime && host->calendarAccessUnavailable()) || (host->pausedUntil() && *host->pausedUntil() > now)
        || (host->quietUntil() && *host->quietUntil() > host->now()) || host->preparationRunning() || host->agentTaskRunning()
        || host->preparationQueued() || host->lowBattery() || now < recovery.after;
    if (waits)
        return;
    // 3. The retry runs as a manual refresh of its attempt.
    const int attempt = recovery.attempt;
    setManualRecovery(std::nullopt);
    refresh(std::nullopt, attempt);
}

void MorningBriefFeature::cancelRefresh(bool resume, std::optional<QString> message, bool settingsChanged)
{
    // 1. Forget the retry, raise the epoch, stop the running task.
    setManualRecovery(std::nullopt);
    m_shouldResumeAfterInterruption = resume;
    const std::int64_t epoch = ++m_epoch;
    std::optional<Reservation> reservation = m_reservedAutomatic;
    std::optional<FeatureTask> cancelled = m_task;
    if (cancelled)
        cancelled->cancel();
    // 2. The texts.
    QString status;
    if (resume) {
        setFailureDetails(std::nullopt);
        status = pausedSentence;
    } else {
        setFailureDetails(message.value_or(cancelledDetails));
        status = message.value_or(QStringLiteral("Refresh cancelled."));
    }
    // 3. A saved brief is still there to read.
    if (m_ledger.latest)
        status += QStringLiteral(" Your saved brief is still available.");
    setMessage(status);
    // 4. The completion, which keeps `busy` until it ends.
    FeatureTask::startIn(m_task, [self = QPointer(this), epoch, cancelled, reservation, resume, message,
                                    settingsChanged](std::stop_token) -> QCoro::Task<> {
        if (self)
            co_await self->completeCancellation(epoch, cancelled, reservation, resume, message, settingsChanged);
    });
}

QCoro::Task<> MorningBriefFeature::completeCancellation(std::int64_t epoch, std::optional<FeatureTask> cancelled,
    std::optional<Reservation> reservation, bool resume, std::optional<QString> message, bool settingsChanged)
{
    QPointer<MorningBriefFeature> self(this);
    // 1. The cancelled run ends first, so its last writes come before ours.
    if (cancelled)
        co_await *cancelled;
    // 2. The interruption of a reserved automatic attempt.
    if (!self)
        co_return;
    bool stored = false;
    if (reservation) {
        if (const auto host = m_host.lock()) {
            MorningMutation mutation;
            if (settingsChanged)
                mutation.change = MorningMutation::RecordFailure{.failure = MorningRunFailure{.date = host->now(),
                                                                     .stage = QStringLiteral("settings"),
                                                                     .provider = std::nullopt,
                                                                     .summary = message.value_or(settingsChangedSummary),
                                                                     .code = QStringLiteral("SETTINGS_CHANGED")},
                    .token = std::nullopt};
            else if (resume)
                mutation.change = MorningMutation::InterruptAutomatic{reservation->id};
            else
                mutation.change = MorningMutation::StopAutomatic{reservation->id};
            MeetingContextRepository& store = host->meetingContextStore();
            // Its own task, so nothing cancels the write once it started.
            auto applying = store.applyMorning(std::move(mutation), reservation->binding, {});
            auto written = co_await std::move(applying);
            stored = bool(written);
        }
    }
    if (!self)
        co_return;
    // 3. The reservation is settled once recorded.
    if (stored && m_reservedAutomatic && m_reservedAutomatic->id == reservation->id)
        m_reservedAutomatic.reset();
    // 4. The newest epoch ends the busy state and lets the briefs go on.
    if (m_epoch == epoch) {
        setBusy(false);
        m_task.reset();
        if (const auto host = m_host.lock())
            host->beginPreparation();
    }
}

QCoro::Task<> MorningBriefFeature::suspendForTermination()
{
    if (!m_task)
        co_return;
    cancelRefresh(false, std::nullopt, false);
    const std::optional<FeatureTask> completion = m_task;
    if (completion)
        co_await *completion;
}

} // namespace tarnwick
