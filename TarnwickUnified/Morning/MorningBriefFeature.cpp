/*
 * Holds the controller's run state and the checks that its coroutines share. Published fields
 * change through setters that signal only on a real difference. The account checks narrow the
 * host's enabled calendars to one account and then to the binding that keys its stored data. A run
 * carries the epoch it started under: runStage performs one model call for it, and finishRun
 * clears the busy state only while that epoch is current. After a store call, superseded compares
 * epoch and binding to decide whether the result may still be shown. The host is held weakly, so
 * it is locked and tested at each use.
 */
#include "Morning/MorningBriefFeature.h"

#include "ContextStore/MeetingContextRepository.h"
#include "DomainModel/MeetingContextDomain.h"
#include "MeetingBriefs/MeetingContextPolicy.h"
#include "Morning/MorningFeatureHost.h"
#include "MorningBrief/MorningPromptVersion.h"
#include "Support/JsonUuid.h"

#include <QElapsedTimer>

#include <algorithm>

namespace tarnwick {

namespace {

// These three sentences also serve as identifiers: isCalendarChoiceFailure compares the whole
// text, so a failure must carry them unchanged. A prefix, such as the one runFailure puts in its
// summary, would stop the match.
const QString selectCalendar = QStringLiteral("Select a connected calendar for the morning brief.");
const QString reconnectCalendar = QStringLiteral("Reconnect your calendar to verify its account for the morning brief.");
const QString oneAccount = QStringLiteral("Choose calendars from one account for the morning brief.");

} // namespace

bool MorningBriefFeature::isCalendarChoiceFailure(const QString& message)
{
    return message == selectCalendar || message == reconnectCalendar || message == oneAccount;
}

// Runs when the constructor was given no generation. It publishes its sentence as message and
// details and still calls finishRun, because otherwise the controller would stay busy.
QCoro::Task<> UnavailableMorningGeneration::generate(MorningGenerationRequest request)
{
    MorningBriefFeature* controller = request.controller;
    // A request from an older epoch ends silently, since the message and the busy flag now belong
    // to newer state.
    if (!controller || controller->epoch() != request.epoch)
        co_return;
    controller->setMessage(QString::fromUtf8(sentence));
    controller->setFailureDetails(QString::fromUtf8(sentence));
    controller->finishRun(request.epoch, request.automatic);
}

MorningBriefFeature::MorningBriefFeature(std::weak_ptr<MorningFeatureHost> host, std::optional<MorningGenerationRuntime> runtime,
    std::shared_ptr<MorningGenerating> generation, MorningHistoryDialogs dialogs)
    : m_host(std::move(host))
    , m_promptText(MorningPromptVersion::defaultText())
    , m_runtime(std::move(runtime))
    , m_generation(generation ? std::move(generation) : std::make_shared<UnavailableMorningGeneration>())
    , m_dialogs(std::move(dialogs))
{
}

// A coroutine may still be suspended when the controller goes, so those that need members after an
// await hold a QPointer and test it first.
MorningBriefFeature::~MorningBriefFeature()
{
    if (m_task)
        m_task->cancel();
}

// ---- Published state ------------------------------------------------------------------------

void MorningBriefFeature::setMessage(QString message)
{
    // Equal text stops here, so listeners hear only of real changes. The other setters follow the
    // same pattern, storing the value before the signal because directly connected slots run
    // inside Q_EMIT and read the field.
    if (message == m_message)
        return;
    m_message = std::move(message);
    Q_EMIT messageChanged();
}

void MorningBriefFeature::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged();
}

void MorningBriefFeature::setFailureDetails(std::optional<QString> details)
{
    if (details == m_failureDetails)
        return;
    m_failureDetails = std::move(details);
    Q_EMIT failureDetailsChanged();
}

void MorningBriefFeature::setLedger(MorningLedger ledger)
{
    if (ledger == m_ledger)
        return;
    m_ledger = std::move(ledger);
    Q_EMIT ledgerChanged();
}

void MorningBriefFeature::setHistoryText(QString text)
{
    if (text == m_historyText)
        return;
    m_historyText = std::move(text);
    Q_EMIT historyTextChanged();
}

void MorningBriefFeature::setPromptText(QString text)
{
    if (text == m_promptText)
        return;
    m_promptText = std::move(text);
    Q_EMIT promptTextChanged();
}

// ---- The account ----------------------------------------------------------------------------

std::vector<CalendarInfo> MorningBriefFeature::selectedCalendars() const
{
    std::vector<CalendarInfo> selected;
    const auto host = m_host.lock();
    if (!host)
        return selected;
    const QSet<QString> enabled = host->enabledCalendarIDs();
    // Matching elements are moved out of the list, which relies on calendars() handing over a list
    // of its own.
    for (CalendarInfo& calendar : host->calendars()) {
        if (enabled.contains(calendar.id))
            selected.push_back(std::move(calendar));
    }
    return selected;
}

Result<QString, MorningRunError> MorningBriefFeature::validatedAccount() const
{
    // 1. The model is gone: the operation ends as cancelled.
    const auto host = m_host.lock();
    // Tested before the selection, because selectedCalendars also returns an empty list when the
    // host is gone, and that would read as nothing selected.
    if (!host)
        return Failure{MorningRunError{MorningCancelled{}}};
    // 2. Something must be selected.
    const std::vector<CalendarInfo> selected = selectedCalendars();
    if (selected.empty())
        return Failure{MorningRunError{MorningFailure{selectCalendar}}};
    // 3. Every calendar needs a verified account, decided before the accounts are compared.
    std::vector<QString> accounts;
    for (const CalendarInfo& calendar : selected) {
        // The first calendar without a binding decides the outcome: bindings A, B and none ask for
        // a reconnect, not for calendars from one account.
        auto account = host->contextBinding(calendar);
        if (!account)
            return Failure{MorningRunError{MorningFailure{reconnectCalendar}}};
        accounts.push_back(std::move(*account));
    }
    // 4. All of one account.
    if (std::ranges::any_of(accounts, [&](const QString& account) { return account != accounts.front(); }))
        return Failure{MorningRunError{MorningFailure{oneAccount}}};
    // 5. That account.
    return accounts.front();
}

Result<QString, MorningRunError> MorningBriefFeature::contextBinding() const
{
    auto account = validatedAccount();
    if (!account)
        return Failure{std::move(account.error())};
    return domainBinding(MeetingContextDomain::work, *account);
}

// Calendars without a binding are left out, so the result can be shorter than the input and must
// not be matched to it by index.
std::vector<QString> MorningBriefFeature::calendarBindings(const std::vector<CalendarInfo>& calendars) const
{
    std::vector<QString> bindings;
    const auto host = m_host.lock();
    if (!host)
        return bindings;
    for (const CalendarInfo& calendar : calendars) {
        if (auto binding = host->calendarBinding(calendar))
            bindings.push_back(std::move(*binding));
    }
    return bindings;
}

std::vector<QString> MorningBriefFeature::accountIDs(const std::vector<CalendarInfo>& calendars)
{
    std::vector<QString> ids;
    for (const CalendarInfo& calendar : calendars) {
        if (calendar.accountAddress)
            ids.push_back(calendar.accountAddress->toLower());
    }
    return ids;
}

QString MorningBriefFeature::profileID(const QString& binding) { return uuidText(MeetingContextPolicy::namespaceID(binding)); }

// ---- Generation stages --------------------------------------------------------------------

QCoro::Task<Result<BriefProviderOutput, MorningRunError>> MorningBriefFeature::runStage(MorningGenerationStage stage, QString prompt,
    BriefCLI cli, std::int64_t timeout, std::stop_token stop)
{
    // 1. The stage in progress, which a failure is reported with.
    m_failureStage = rawText(stage);
    // 2. The runtime hook answers without a diagnostic record.
    if (m_runtime) {
        // The hook ignores `cli`, `timeout` and `stop`. Its error text becomes a plain
        // MorningFailure, whereas the assistant's error below keeps its type for runFailure to
        // classify.
        auto written = co_await m_runtime->write(stage, std::move(prompt));
        if (!written)
            co_return Failure{MorningRunError{MorningFailure{written.error()}}};
        co_return std::move(*written);
    }
    // 3. The assistant's own call; a failure passes through and records nothing.
    QPointer<MorningBriefFeature> self(this);
    QElapsedTimer timer;
    timer.start();
    const BriefWriter writer = cli.writer;
    auto executing = cli.execute(std::move(prompt), timeout, BriefStreamProgress(), stop);
    auto output = co_await std::move(executing);
    if (!output)
        co_return Failure{MorningRunError{std::move(output.error())}};
    // 4. The completed stage's record, while the model is there; best effort.
    if (self) {
        // The controller may have been destroyed during the await, so members are reached through
        // `self`. Without a controller or host the output is still returned, just unrecorded.
        if (const auto host = self->m_host.lock()) {
            const DiagnosticBuild build = host->diagnosticBuild();
            // The duration is kept within 0 to 1,000,000 ms, so a stage of 1,250,000 ms is
            // recorded as 1,000,000.
            host->appendDiagnostic(BriefDiagnosticRecord{
                .id = QUuid::createUuid(),
                .time = host->now(),
                .build = diagnosticVersionText(build.build),
                .version = diagnosticVersionText(build.version),
                .provider = writer,
                .phase = QStringLiteral("morning"),
                .outcome = QStringLiteral("completed"),
                .code = QStringLiteral("STAGE_COMPLETE"),
                .stage = rawText(stage),
                .counts = {{QStringLiteral("durationMs"), std::clamp<qint64>(timer.elapsed(), 0, 1'000'000)}},
            });
        }
    }
    // 5. The call's result.
    co_return std::move(*output);
}

void MorningBriefFeature::finishRun(std::int64_t epoch, const std::optional<MorningAutomaticAttempt>& attempt)
{
    // A late run must not clear the busy flag or drop the task of the run that replaced it.
    if (epoch != m_epoch)
        return;
    // The reservation is released only by the attempt that holds it; a manual run has no attempt
    // and leaves it alone.
    if (attempt && m_reservedAutomatic && m_reservedAutomatic->id == attempt->id)
        m_reservedAutomatic.reset();
    setBusy(false);
    m_task.reset();
    // Comes last, so that whatever the host starts from here finds the controller idle.
    if (const auto host = m_host.lock())
        host->beginPreparation();
}

void MorningBriefFeature::reset()
{
    // 1. Cancel whatever runs, which leaves its own sentence in the details.
    // With nothing running there was nothing to cancel: the calendars load
    // at every start, and the panel would show a failure no run had.
    const bool running = m_busy || m_task.has_value();
    // `running` is read before this call because the cancellation may change both of its inputs.
    cancelRefresh(false, std::nullopt, false);
    if (!running)
        setFailureDetails(std::nullopt);
    // 2. Back to the initial ledger, prompt and texts.
    setHistoryText({});
    setLedger(MorningLedger{});
    setPromptText(MorningPromptVersion::defaultText());
    setMessage({});
}

void MorningBriefFeature::setManualRecovery(std::optional<ManualRecovery> recovery)
{
    // The signal reports presence only: replacing a recovery of attempt 1 with one of attempt 2
    // stores it silently. The comparison has to precede the move.
    const bool changed = m_manualRecovery.has_value() != recovery.has_value();
    m_manualRecovery = std::move(recovery);
    if (changed)
        Q_EMIT manualRecoveryChanged();
}

void MorningBriefFeature::submitMorningEdit(const QString& key, MorningEdit edit)
{
    const auto host = m_host.lock();
    if (!host)
        return;
    host->submitEdit(key,
        [self = QPointer(this), edit = std::move(edit)]() -> QCoro::Task<PersistenceOutcome> {
            if (!self)
                co_return Success{};
            // `self` and `edit` belong to the closure, not to the coroutine frame, so they are
            // used only before the await below.
            auto editing = edit(*self);
            co_return persistenceOutcome(co_await std::move(editing));
        },
        {});
}

MorningRunError MorningBriefFeature::reported(MorningRunError error)
{
    setMessage(describe(error));
    return error;
}

std::optional<Result<void, MorningRunError>> MorningBriefFeature::superseded(std::int64_t epoch, const QString& binding)
{
    // An empty optional means carry on; a value is the caller's final result. With binding A, a
    // switch to account B ends quietly in success, while an empty selection ends in a reported
    // failure.
    if (m_epoch != epoch)
        return Result<void, MorningRunError>{Success{}};
    std::optional<MorningRunError> error;
    if (sameAccount(binding, error))
        return std::nullopt;
    if (error)
        return Result<void, MorningRunError>{Failure{reported(std::move(*error))}};
    return Result<void, MorningRunError>{Success{}};
}

// Compares the binding only; superseded tests the epoch itself. False with `error` empty means
// another account, false with `error` set means that no account could be validated.
bool MorningBriefFeature::sameAccount(const QString& binding, std::optional<MorningRunError>& error) const
{
    auto current = contextBinding();
    if (!current) {
        error = std::move(current.error());
        return false;
    }
    return *current == binding;
}

} // namespace tarnwick
