#include "Morning/MorningBriefFeature.h"

#include "ContextStore/MeetingContextRepository.h"
#include "Morning/MorningFeatureHost.h"
#include "MorningBrief/MorningDelivery.h"
#include "MorningBrief/MorningPromptVersion.h"
#include "MorningBrief/MorningTimeLabel.h"
#include <functional>


namespace tarnwick {

void MorningBriefFeature::load()
{
    // 1. A refresh, check or cancellation is under way.
    if (m_busy)
        return;
    // 2. Nothing to load without the model, with the brief off, or in demo mode.
    const auto host = m_host.lock();
    if (!host || !host->settings().morningPreparationEnabled() || host->demo())
        return;
    // 3. Something shows at once.
    if (!host->morningContent())
        host->setMorningContent(emptySnapshot(host->now()));
    // 4. The load keeps the epoch and does not cancel an earlier load.
    FeatureTask::startIn(m_task, [self = QPointer(this), epoch = m_epoch](std::stop_token stop) -> QCoro::Task<> {
        if (self)
            co_await self->loadLedger(epoch, stop);
    });
}

MorningContentSnapshot MorningBriefFeature::emptySnapshot(Instant now) { return MorningContentSnapshot::placeholder(now); }

void MorningBriefFeature::reportLoadError(std::int64_t epoch, const MorningRunError& error)
{
    if (epoch != m_epoch)
        return;
    setMessage(describe(error));
    setFailureDetails(reflect(error));
    m_loadError = m_message;
}

QCoro::Task<> MorningBriefFeature::loadLedger(std::int64_t epoch, std::stop_token stop)
{
    QPointer<MorningBriefFeature> self(this);
    const std::function<bool()> current = [&] { return self && !stop.stop_requested() && self->m_epoch == epoch; };
    // The account is still the one the load started with; a failure is reported.
    const std::function<bool(const QString&)> sameBinding = [&](const QString& binding) {
        std::optional<MorningRunError> error;
        if (sameAccount(binding, error))
            return true;
        if (error)
            reportLoadError(epoch, *error);
        return false;
    };
    // 1. The model and the epoch.
    const auto host = m_host.lock();
    if (!host || !current())
        co_return;
    MeetingContextRepository& store = host->meetingContextStore();
    // 2. The account's binding.
    const auto binding = contextBinding();
    if (!binding) {
        reportLoadError(epoch, binding.error());
        co_return;
    }
    // 3. The stored ledger.
    auto read = co_await store.morningLedger(*binding, stop);
    if (!self)
        co_return;
    if (!read) {
        reportLoadError(epoch, morningError(std::move(read.error())));
        co_return;
    }
    MorningLedger ledger = std::move(*read);
    // 4. Still current, for the same account.
    if (!current() || !sameBinding(*binding))
        co_return;
    // 5. A run left open by an earlier session is closed.
    if (ledger.run) {
        auto applying = store.applyMorning(MorningMutation{MorningMutation::Cancel{ledger.run->generation_token}}, *binding, {});
        auto closed = co_await std::move(applying);
        if (!self)
            co_return;
        if (!closed) {
            reportLoadError(epoch, morningError(std::move(closed.error())));
            co_return;
        }
        ledger = std::move(*closed);
        setMessage(QStringLiteral("The previous refresh was interrupted. Refresh when ready."));
    }
    // 6. The latest brief is shown, and marked read while the panel is open.
    if (ledger.latest) {
        auto publication = co_await store.morningPublication(*ledger.latest, *binding, stop);
        if (!self)
            co_return;
        if (!publication) {
            reportLoadError(epoch, morningError(std::move(publication.error())));
            co_return;
        }
        if (*publication) {
            if (!current() || !sameBinding(*binding))
                co_return;
            if (auto content = snapshot(**publication))
                host->setMorningContent(std::move(content));
            if (host->morningBriefOpen()) {
                auto applying = store.applyMorning(MorningMutation{MorningMutation::MarkRead{(*publication)->id}}, *binding, {});
                auto marked = co_await std::move(applying);
                if (!self)
                    co_return;
                if (!marked) {
                    reportLoadError(epoch, morningError(std::move(marked.error())));
                    co_return;
                }
                ledger = std::move(*marked);
            }
        }
    }
    // 7. The ledger, its prompt and its last failure.
    if (!current() || !sameBinding(*binding))
        co_return;
    if (m_loadError && m_message == *m_loadError) {
        setMessage({});
        setFailureDetails(std::nullopt);
    }
    m_loadError.reset();
    const auto prompt = ledger.prompt();
    setPromptText(prompt ? prompt->text : MorningPromptVersion::defaultText());
    presentLastFailure(ledger);
    setLedger(std::move(ledger));
}

// ---- Content and status texts ----------------------------------------------------------------

std::optional<MorningContentSnapshot> MorningBriefFeature::snapshot(const MorningPublication& publication)
{
    auto content = MorningContentSnapshot::of(publication);
    if (!content)
        setMessage(errorDescription(MeetingContextError::invalid));
    return content;
}

QString MorningBriefFeature::timeText(Instant date) const
{
    // Without the model: the system clock and zone.
    const auto host = m_host.lock();
    return morningTimeLabel(date, host ? host->currentDate() : Instant::now(), host ? host->timeZone() : QTimeZone::systemTimeZone());
}

void MorningBriefFeature::presentLastFailure(const MorningLedger& ledger)
{
    // 1. Nothing recorded: the texts stay.
    if (!ledger.lastFailure)
        return;
    const MorningRunFailure& failure = *ledger.lastFailure;
    // 2. The summary.
    QString message = failure.summary;
    // 3. The automatic retry booked for today.
    if (const auto host = m_host.lock()) {
        const auto& retry = ledger.automaticRetry;
        if (host->briefConfiguration().automatic && retry && !retry->stopped && retry->count <= 2
            && retry->day == MorningDelivery::key(host->currentDate(), host->timeZone()))
            message += QStringLiteral(" Automatic retry after ") + timeText(retry->retryAfter)
                + QStringLiteral(" while connected and preparation remains enabled.");
    }
    setMessage(message);
    // 4. The details line.
    setFailureDetails(message + QStringLiteral("\nFailed ") + timeText(failure.date) + QStringLiteral(" · ") + failure.stage
        + QStringLiteral(" · ") + failure.code);
}

} // namespace tarnwick
