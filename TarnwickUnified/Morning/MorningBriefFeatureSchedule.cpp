#include "Morning/MorningBriefFeature.h"

#include "ContextStore/MeetingContextRepository.h"
#include "Morning/MorningFeatureHost.h"
#include "MorningBrief/MorningDelivery.h"
#include "MorningBrief/MorningPromptVersion.h"

namespace tarnwick {

void MorningBriefFeature::scheduleAutomaticRefresh()
{
    // 1. Not while something runs.
    if (m_busy)
        return;
    // 2. The model is there.
    const auto host = m_host.lock();
    if (!host)
        return;
    // 3. The morning brief is on.
    if (!host->settings().morningPreparationEnabled())
        return;
    // 4. Neither demo nor check runs.
    if (host->demo() || host->checkRun())
        return;
    // 5. Neither stopped nor preparing an update.
    if (host->isStopped() || host->isPreparingForUpdate())
        return;
    // 6. The meeting briefs and agents are idle.
    if (host->preparationRunning() || host->agentTaskRunning() || host->preparationQueued())
        return;
    // 7. The command-line assistants are allowed.
    const BriefConfiguration& configuration = host->briefConfiguration();
    if (!configuration.allowCLI)
        return;
    // 8. Due by the clock alone.
    const Instant now = host->currentDate();
    const QTimeZone zone = host->timeZone();
    if (!MorningDelivery::due(now, zone, int(configuration.morningMinutes), host->lowBattery(), std::nullopt, std::nullopt, std::nullopt))
        return;
    // 9. An account to prepare for; silently nothing without one.
    const auto binding = contextBinding();
    if (!binding)
        return;
    // 10-14. The check owns the state from here.
    if (m_task)
        m_task->cancel();
    AutomaticCheck check{.epoch = ++m_epoch,
        .binding = *binding,
        .revision = host->morningConfigurationRevision(),
        .day = MorningDelivery::key(now, zone),
        .minutes = int(configuration.morningMinutes)};
    setBusy(true);
    m_task = startTask([self = QPointer(this), check](std::stop_token stop) -> QCoro::Task<> {
        if (self)
            co_await self->automaticCheck(check, stop);
    });
}

bool MorningBriefFeature::automaticCheckCurrent(const AutomaticCheck& check, std::stop_token stop,
    std::optional<MorningRunError>& error) const
{
    if (stop.stop_requested()) {
        error = MorningCancelled{};
        return false;
    }
    const auto host = m_host.lock();
    if (!host || m_epoch != check.epoch)
        return false;
    if (!sameAccount(check.binding, error))
        return false;
    return !host->isStopped() && host->morningConfigurationRevision() == check.revision && host->canPrepareAutomatically()
        && MorningDelivery::key(host->currentDate(), host->timeZone()) == check.day;
}

QCoro::Task<> MorningBriefFeature::automaticCheck(AutomaticCheck check, std::stop_token stop)
{
    QPointer<MorningBriefFeature> self(this);
    const auto host = m_host.lock();
    if (!host) {
        finishAutomaticCheck(check.epoch, std::nullopt);
        co_return;
    }
    MeetingContextRepository& store = host->meetingContextStore();
    std::optional<MorningRunError> error;
    // 1. The ledger.
    auto read = co_await store.morningLedger(check.binding, stop);
    if (!self)
        co_return;
    if (!read) {
        co_await automaticStorageFailure(check, morningError(std::move(read.error())));
        co_return;
    }
    MorningLedger ledger = std::move(*read);
    // 2. Its latest publication, which may be missing.
    std::optional<MorningPublication> publication;
    if (ledger.latest) {
        auto found = co_await store.morningPublication(*ledger.latest, check.binding, stop);
        if (!self)
            co_return;
        if (!found) {
            co_await automaticStorageFailure(check, morningError(std::move(found.error())));
            co_return;
        }
        publication = std::move(*found);
    }
    // 3. Still the same check; a cancellation or account error is handled as a failure.
    if (!automaticCheckCurrent(check, stop, error)) {
        if (error && !isCancellation(*error)) {
            co_await automaticStorageFailure(check, std::move(*error));
            co_return;
        }
        finishAutomaticCheck(check.epoch, std::nullopt);
        co_return;
    }
    // 4. Publish what was loaded.
    if (publication) {
        if (auto content = snapshot(*publication))
            host->setMorningContent(std::move(content));
    }
    {
        const auto prompt = ledger.prompt();
        setPromptText(prompt ? prompt->text : MorningPromptVersion::defaultText());
    }
    presentLastFailure(ledger);
    setLedger(ledger);
    // 5. Due once the ledger is known.
    const Instant now = host->currentDate();
    const QTimeZone zone = host->timeZone();
    std::optional<QString> previous = ledger.automaticAttempt;
    if (ledger.automaticRetry && ledger.automaticRetry->permitsRetry(check.day, now))
        previous.reset();
    std::optional<QString> publishedDay;
    std::optional<QString> publishedZone;
    if (publication) {
        publishedDay = publication->candidate.run.target_date;
        publishedZone = publication->candidate.run.timezone;
    }
    if (!MorningDelivery::due(now, zone, check.minutes, host->lowBattery(), previous, publishedDay, publishedZone)) {
        finishAutomaticCheck(check.epoch, std::nullopt);
        co_return;
    }
    // 6. The attempt, counted on from today's retry.
    const int count = ledger.automaticRetry && ledger.automaticRetry->day == check.day ? ledger.automaticRetry->count + 1 : 1;
    const MorningAutomaticAttempt attempt = MorningAutomaticAttempt::make(check.day, count, now);
    // 7. Reserved in the ledger before any assistant is asked.
    // Named, not a temporary of the co_await: GCC 12 destroys such a temporary twice.
    MorningMutation reservation{MorningMutation::ReserveAutomatic{attempt}};
    auto reserved = co_await store.applyMorning(std::move(reservation), check.binding, stop);
    if (!self)
        co_return;
    if (!reserved) {
        co_await automaticStorageFailure(check, morningError(std::move(reserved.error())));
        co_return;
    }
    // 8. Remembered even if a later test fails.
    m_reservedAutomatic = Reservation{check.binding, attempt.id};
    // 9. Still the same check.
    error.reset();
    if (!automaticCheckCurrent(check, stop, error)) {
        finishAutomaticCheck(check.epoch, std::nullopt);
        co_return;
    }
    // 10. Still due by the clock and the battery.
    if (!MorningDelivery::due(host->currentDate(), host->timeZone(), check.minutes, host->lowBattery(), std::nullopt, std::nullopt,
            std::nullopt)) {
        finishAutomaticCheck(check.epoch, std::nullopt);
        co_return;
    }
    // 11. The reserved ledger, then the run.
    setLedger(std::move(*reserved));
    finishAutomaticCheck(check.epoch, attempt);
}

QCoro::Task<> MorningBriefFeature::automaticStorageFailure(const AutomaticCheck& check, MorningRunError error)
{
    QPointer<MorningBriefFeature> self(this);
    // 1. A stale or cancelled check changes nothing.
    if (m_epoch != check.epoch || isCancellation(error)) {
        finishAutomaticCheck(check.epoch, std::nullopt);
        co_return;
    }
    const auto host = m_host.lock();
    if (!host)
        co_return;
    // 2-3. The storage failure's texts.
    MorningRunFailure failure = runFailure(error, QStringLiteral("storage"), std::nullopt, host->now());
    setMessage(failure.summary);
    setFailureDetails(describe(error));
    // 4. Recorded as the ledger's last failure, best effort.
    MeetingContextRepository& store = host->meetingContextStore();
    MorningMutation record{MorningMutation::RecordFailure{std::move(failure), std::nullopt}};
    co_await store.applyMorning(std::move(record), check.binding, {});
    // 5. The end, without an attempt.
    if (self)
        finishAutomaticCheck(check.epoch, std::nullopt);
}

void MorningBriefFeature::finishAutomaticCheck(std::int64_t epoch, std::optional<MorningAutomaticAttempt> attempt)
{
    // 1. A newer check or run owns the state.
    if (epoch != m_epoch)
        return;
    // 2. Idle again.
    setBusy(false);
    m_task.reset();
    // 3-4. The day's run, or the meeting briefs' next preparation.
    if (attempt) {
        refresh(std::move(attempt), 0);
        return;
    }
    if (const auto host = m_host.lock())
        host->beginPreparation();
}

} // namespace tarnwick
