/*
 * Stores prompt versions and the notified mark in the account's ledger, and answers whether an
 * unread brief can be announced. Edits go through submitMorningEdit, which is handed a coroutine
 * to run on the feature. Both edit coroutines take the account binding and epoch, await the store,
 * then call superseded before they replace m_ledger, so a result that arrives after a newer epoch
 * or account change stays stored but is not shown. The readiness queries read m_ledger, and
 * setLedger after a stored edit is what makes the change visible to them.
 */
#include "Morning/MorningBriefFeature.h"

#include "ContextStore/MeetingContextRepository.h"
#include "Morning/MorningFeatureHost.h"
#include "MorningBrief/MorningPromptVersion.h"
#include "Support/JsonUuid.h"

namespace tarnwick {

void MorningBriefFeature::savePrompt()
{
    // The text is captured when the save is submitted, so edits made to m_promptText before the
    // coroutine runs do not change what is stored.
    submitMorningEdit(QStringLiteral("morning.prompt"),
        [text = m_promptText](MorningBriefFeature& feature) { return feature.savePromptVersion(text, false); });
}

void MorningBriefFeature::resetPrompt()
{
    // The true flag marks the version as following the default, which lets ledgerWithDefaultPrompt
    // replace it when the default text changes. A version saved through savePrompt carries false
    // and is kept.
    submitMorningEdit(QStringLiteral("morning.prompt"),
        [](MorningBriefFeature& feature) { return feature.savePromptVersion(MorningPromptVersion::defaultText(), true); });
}

QCoro::Task<Result<void, MorningRunError>> MorningBriefFeature::savePromptVersion(QString text, bool usesDefault)
{
    // The feature can be destroyed while the store is awaited, so self must be tested before any
    // member is touched after the co_await.
    QPointer<MorningBriefFeature> self(this);
    // 1. The account's binding.
    const auto binding = contextBinding();
    if (!binding)
        co_return Failure{reported(binding.error())};
    const auto host = m_host.lock();
    if (!host)
        co_return Failure{MorningRunError{MorningCancelled{}}};
    // 2. The epoch it belongs to.
    const std::int64_t epoch = m_epoch;
    // 3-4. The new version, stored.
    MorningPromptVersion version = MorningPromptVersion::make(text, host->now(), usesDefault);
    // The empty stop token means no stop request reaches this write; a superseded save is only
    // kept from being shown.
    auto applying = host->meetingContextStore().applyMorning(MorningMutation{MorningMutation::Prompt{std::move(version)}}, *binding, {});
    auto stored = co_await std::move(applying);
    if (!self)
        co_return Failure{MorningRunError{MorningCancelled{}}};
    if (!stored)
        co_return Failure{reported(morningError(std::move(stored.error())))};
    // 5-6. A newer state or another account keeps it stored but unshown.
    if (auto ended = superseded(epoch, *binding))
        co_return std::move(*ended);
    // 7. Shown.
    setLedger(std::move(*stored));
    setPromptText(text);
    setMessage(QStringLiteral("Prompt saved. It applies to the next refresh."));
    co_return Success{};
}

// Works on its arguments alone and returns errors to the caller without setting a message.
// stillCurrent runs after the read, so an outdated run writes no prompt, and again at the end, so
// it gets no ledger either.
QCoro::Task<Result<MorningLedger, MorningRunError>> MorningBriefFeature::ledgerWithDefaultPrompt(MeetingContextRepository& store,
    QString binding, std::function<Result<void, MorningRunError>()> stillCurrent, std::stop_token stop)
{
    // 1. The stored ledger.
    auto read = co_await store.morningLedger(binding, stop);
    if (!read)
        co_return Failure{morningError(std::move(read.error()))};
    MorningLedger ledger = std::move(*read);
    // 2. The run is still current.
    if (auto current = stillCurrent(); !current)
        co_return Failure{std::move(current.error())};
    // 3-4. A missing prompt, or a default one the build has changed since, is recorded.
    const auto prompt = ledger.prompt();
    // With a default of "B", a stored "A" with usesDefault true is replaced by "B", while "A" with
    // usesDefault false stays.
    if (!prompt || (prompt->usesDefault && prompt->text != MorningPromptVersion::defaultText())) {
        MorningPromptVersion version = MorningPromptVersion::make(MorningPromptVersion::defaultText(), Instant::now(), true);
        auto applying = store.applyMorning(MorningMutation{MorningMutation::Prompt{std::move(version)}}, binding, stop);
        auto written = co_await std::move(applying);
        if (!written)
            co_return Failure{morningError(std::move(written.error()))};
        ledger = std::move(*written);
    }
    // 5. Current again; a version written stays stored.
    if (auto current = stillCurrent(); !current)
        co_return Failure{std::move(current.error())};
    // 6. The ledger.
    co_return ledger;
}

// ---- Readiness ------------------------------------------------------------------------------

bool MorningBriefFeature::unreadBriefReady(Instant now, const QTimeZone& zone) const
{
    if (!m_ledger.unread)
        return false;
    const auto host = m_host.lock();
    if (!host || !host->morningContent())
        return false;
    // The day is tested on the content the host currently holds; m_ledger.unread only says that
    // something is unread.
    return host->morningContent()->matchesDelivery(now, zone);
}

std::optional<QString> MorningBriefFeature::unreadID() const
{
    if (!m_ledger.unread)
        return std::nullopt;
    return uuidText(*m_ledger.unread);
}

std::optional<QString> MorningBriefFeature::notifiedID() const
{
    if (!m_ledger.notified)
        return std::nullopt;
    return uuidText(*m_ledger.notified);
}

void MorningBriefFeature::submitReadinessCheck(const QString& id)
{
    // 1. Only the unread brief, once.
    const QUuid publication(id);
    // Malformed text parses to a null QUuid and stops here. With unread A and notified B, only A
    // passes; once notified is A too, a repeated call does nothing.
    if (publication.isNull() || m_ledger.unread != publication || m_ledger.notified == publication)
        return;
    // 2. Recorded behind earlier edits, while the model is there.
    submitMorningEdit(QStringLiteral("morning.readiness"),
        [publication](MorningBriefFeature& feature) { return feature.markNotified(publication); });
}

// Follows the same order as savePromptVersion but sets no message on success. The new ledger
// carries the mark that makes submitReadinessCheck ignore the same id afterwards.
QCoro::Task<Result<void, MorningRunError>> MorningBriefFeature::markNotified(QUuid id)
{
    QPointer<MorningBriefFeature> self(this);
    // 1. The account's binding.
    const auto binding = contextBinding();
    if (!binding)
        co_return Failure{reported(binding.error())};
    const auto host = m_host.lock();
    if (!host)
        co_return Failure{MorningRunError{MorningCancelled{}}};
    // 2. The epoch it belongs to.
    const std::int64_t epoch = m_epoch;
    // 3. Recorded.
    auto applying = host->meetingContextStore().applyMorning(MorningMutation{MorningMutation::MarkNotified{id}}, *binding, {});
    auto stored = co_await std::move(applying);
    if (!self)
        co_return Failure{MorningRunError{MorningCancelled{}}};
    if (!stored)
        co_return Failure{reported(morningError(std::move(stored.error())))};
    // 4-5. Shown only for the same epoch and account.
    if (auto ended = superseded(epoch, *binding))
        co_return std::move(*ended);
    // 6. The ledger.
    setLedger(std::move(*stored));
    co_return Success{};
}

} // namespace tarnwick
