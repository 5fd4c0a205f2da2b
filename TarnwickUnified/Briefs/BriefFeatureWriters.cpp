#include "Briefs/BriefFeatureWriters_p.h"

#include "AssistantRuntimes/BriefCLIProvider.h"
#include "MeetingBriefs/InterviewPreparation.h"
#include "MeetingBriefs/MeetingBriefParticipationContext.h"
#include "OnDevice/OnDeviceRecovery.h"
#include "Support/Overloaded.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>
#include <functional>

namespace tarnwick {

namespace {

using WriterParticipation = MeetingBriefReaderDocument::Participation;

// Failures counted against a writer within this window add up.
constexpr double writerFailureWindow = 3600;
constexpr double writerDegradation = 1800;
constexpr double writerPolicyDegradation = 86400;
constexpr qint64 writerFailuresBeforeDegradation = 3;

const QString unavailableReason = QStringLiteral("Unavailable");
const QString claudeUnclassified = QStringLiteral("Claude could not generate an agenda. Try again.");
const QString writerUnclassified = QStringLiteral("Provider failed; using the next writer");
const QString failedRunStatus = QStringLiteral("failed");

QString capitalisedWriter(BriefWriter writer)
{
    QString raw = rawText(writer);
    if (!raw.isEmpty())
        raw[0] = raw[0].toUpper();
    return raw;
}

// A command-line run's error as the run's failure; the kinds the run does
// not know keep only their sentence.
PreparationFailure writerRunFailure(const BriefRunFailure& failure)
{
    return std::visit(Overloaded{
                          [](const BriefResearchFailure& research) -> PreparationFailure { return research; },
                          [](AgentPrepFailure agent) -> PreparationFailure {
                              if (agent == AgentPrepFailure::cancelled)
                                  return PreparationCancelled{};
                              return agent;
                          },
                          [](BriefError error) -> PreparationFailure {
                              if (error == BriefError::cancelled)
                                  return PreparationCancelled{};
                              return error;
                          },
                          [](const BriefManagedPolicyFailure& policy) -> PreparationFailure { return policy; },
                          [](const AssistantCallBlock& block) -> PreparationFailure { return block; },
                          [&failure](const auto&) -> PreparationFailure {
                              return PreparationWriterFailure{briefProviderFailure(failure).message};
                          },
                      },
        failure);
}

PreparationFailure writerProviderFailure(const BriefProviderFailure& failure)
{
    if (!failure.error)
        return PreparationWriterFailure{failure.message};
    if (*failure.error == BriefError::cancelled)
        return PreparationCancelled{};
    return *failure.error;
}

bool endsGeneration(const PreparationFailure& failure)
{
    if (std::holds_alternative<PreparationCancelled>(failure))
        return true;
    // `cancelled` is also what an attempt yields once the model has ended:
    // no writer is to blame for it.
    const auto* brief = std::get_if<BriefError>(&failure);
    return brief && (*brief == BriefError::contextChanged || *brief == BriefError::cancelled);
}

// Ends a usage record from the event loop. It is tied to the model, not the
// feature: a feature that ends with its call still closes the record.
void finishUsageLater(std::weak_ptr<BriefFeatureHost> host, QUuid id, AssistantUsageOutcome outcome)
{
    QTimer::singleShot(0, [host = std::move(host), id, outcome] {
        if (const auto live = host.lock())
            live->finishUsageCall(id, outcome, Instant::now());
    });
}

} // namespace

QCoro::Task<BriefFeature::Generation> BriefFeature::writeWithWriters(WriterContext context, std::stop_token stop)
{
    m_thread.check();
    const QPointer<BriefFeature> self(this);
    const Event& event = context.request.event;

    // 3. Saved local context; an unreadable snapshot is no writer's failure.
    if (context.localContextAvailable && context.snapshot) {
        const auto data = context.snapshot->promptData();
        if (!data)
            co_return Generation::failed(PreparationStorageFailure{errorDescription(data.error())});
        context.localContextSection = WriterPromptText::savedContextHeading + *data;
    }

    // 4. The interview framework, for an interview prepared as one.
    if (context.type == BriefMeetingType::hiring_interview && context.plan.purpose == PrepPurpose::interview) {
        const InterviewPreparation interview = InterviewPreparation::build(event, sameCalendarHistory(event), context.now);
        context.interviewSection = WriterPromptText::interviewHeading + interview.promptData();
        context.interviewRule = u'\n' + InterviewPreparation::instructions();
    }

    // 5. The writers in order, none skipped over.
    WriterChain chain;
    const std::vector<BriefWriter> order = writerOrder(context.configuration, context.request.reason, context.request.writer);
    for (const BriefWriter writer : order) {
        if (writer == BriefWriter::none)
            continue;
        WriterAttempt attempt{.writer = writer};
        auto attempting = attemptWriter(context, chain, attempt, stop);
        auto attempted = co_await std::move(attempting);
        if (!self)
            co_return Generation::failed(PreparationCancelled{});
        if (attempted)
            co_return Generation{std::move(attempted).value()};
        auto routing = handOver(context, chain, attempt, attempted.error(), stop);
        auto routed = co_await std::move(routing);
        if (!self)
            co_return Generation::failed(PreparationCancelled{});
        if (routed)
            co_return std::move(*routed);
    }

    // End of the chain: the user's run, or one that would replace a saved
    // brief, keeps the first failure rather than a calendar-only brief. The
    // calendar's stand-in shown for a meeting without a file is no brief to
    // keep: the calendar-only one is saved in its place.
    if (chain.firstFailure
        && (context.request.reason == PreparationRequest::manualReason || context.previousSaved))
        co_return Generation::failed(*chain.firstFailure);

    // 14. No writer left.
    auto completing = calendarOnlyResult(context, stop);
    co_return co_await std::move(completing);
}

QCoro::Task<Result<BriefDocument, PreparationFailure>> BriefFeature::attemptWriter(const WriterContext& context,
    WriterChain& chain, WriterAttempt& attempt, std::stop_token stop)
{
    m_thread.check();
    const QPointer<BriefFeature> self(this);
    const BriefWriter writer = attempt.writer;
    using Answer = Result<BriefDocument, PreparationFailure>;
    const std::function<Answer()> cancelled = [] { return Answer{Failure{PreparationFailure{PreparationCancelled{}}}}; };

    // 6.1 The writer shown, the wall-clock start, the revision progress belongs to.
    setGenerationWriter(writer);
    attempt.start = wallTime();
    attempt.revision = m_revision;

    // 6.2 Demo mode asks no guard and checks no connection.
    {
        const auto host = model();
        if (!host)
            co_return Failure{PreparationFailure{BriefError::cancelled}};
        attempt.demo = host->demo();
        attempt.checkRun = host->checkRun();

        // 6.3 A configured writer, and the user's run admitted once by the guard.
        if (!attempt.demo) {
            const auto configured = context.configuration.writers();
            if (std::ranges::find(configured, writer) == configured.end())
                co_return Failure{PreparationFailure{BriefError::unavailable}};
            if (writer != BriefWriter::apple && context.manual() && !chain.permitReserved) {
                chain.permitReserved = true;
                if (stop.stop_requested())
                    co_return cancelled();
                auto permit = host->reserveManualMeeting();
                if (!permit)
                    co_return Failure{PreparationFailure{permit.error()}};
                chain.meetingPermit = *permit;
            }
        }
    }

    // 6.4 Progress.
    // The on-device writer has no login or sources to check.
    setProgress(writer == BriefWriter::apple
            ? QStringLiteral("Checking on-device AI…")
            : QStringLiteral("Checking ") + capitalisedWriter(writer) + QStringLiteral(" login and source connections…"));

    // 7. Preflight: the user's run checks anew a writer not known ready.
    if (!attempt.demo) {
        const auto& table = readiness();
        const auto known = table.find(writer);
        const bool force = context.manual() && (known == table.end() || !known->second.ready);
        auto checking = checkConnection(writer, force, std::nullopt, chain.meetingPermit);
        const BriefReadiness checked = co_await std::move(checking);
        if (!self || stop.stop_requested())
            co_return cancelled();
        if (!checked.ready) {
            attempt.preflightReason = checked.reason;
            QString code = QStringLiteral("PREFLIGHT_FAILED");
            if (writer == BriefWriter::apple) {
                if (const auto recovery = OnDeviceRecoveries::fromStatusText(checked.reason))
                    code = OnDeviceRecoveries::code(*recovery);
            }
            co_return Failure{PreparationFailure{BriefResearchFailure{.code = code,
                .stage = QStringLiteral("connections"),
                .summary = enumTitle(writer) + QStringLiteral(": ") + checked.reason,
                .counts = QString()}}};
        }
    }

    // 8. to 10. The prompt source, the two texts and the job.
    auto preparing = prepareJob(context, attempt, stop);
    auto prepared = co_await std::move(preparing);
    if (!self || stop.stop_requested())
        co_return cancelled();
    if (!prepared)
        co_return Failure{prepared.error()};

    // 12. A demo without a provider answers with the synthetic brief.
    if (attempt.demo && !m_injections.generationProvider) {
        BriefProviderOutput synthetic{.markdown = syntheticWriterAnswer(context.request.event, context.participation,
                                          attempt.customPrompt)};
        auto accepting = acceptAnswer(context, attempt, std::move(synthetic), true, stop);
        co_return co_await std::move(accepting);
    }

    // 11. The injected provider, the on-device writer, or the agent with the permit.
    if (m_injections.generationProvider)
        attempt.provider = m_injections.generationProvider(writer);
    if (!attempt.provider && writer == BriefWriter::apple) {
        if (const auto host = model())
            attempt.provider = host->onDeviceWriter();
    }
    if (!attempt.provider && writer != BriefWriter::apple) {
        BriefCLI agent = briefCLI(writer);
        agent.meetingPermit = chain.meetingPermit;
        attempt.provider = std::make_shared<BriefCLIProvider>(std::move(agent));
    }
    if (!attempt.provider)
        co_return Failure{PreparationFailure{BriefError::unavailable}};

    // The call, then the answer's validation.
    auto calling = callWriter(attempt, stop);
    auto answered = co_await std::move(calling);
    if (!self)
        co_return cancelled();
    if (!answered)
        co_return Failure{answered.error()};
    auto accepting = acceptAnswer(context, attempt, std::move(answered).value(), false, stop);
    co_return co_await std::move(accepting);
}

QCoro::Task<Result<BriefProviderOutput, PreparationFailure>> BriefFeature::callWriter(WriterAttempt& attempt,
    std::stop_token stop)
{
    m_thread.check();
    const QPointer<BriefFeature> self(this);
    if (!attempt.provider)
        co_return Failure{PreparationFailure{BriefError::unavailable}};
    if (stop.stop_requested())
        co_return Failure{PreparationFailure{PreparationCancelled{}}};

    // 1. Only the on-device writer's calls are counted here; agents count their own.
    attempt.returned = false;
    if (!attempt.demo && !attempt.checkRun && attempt.writer == BriefWriter::apple) {
        if (const auto host = model())
            attempt.usageCall = host->beginUsageCall(BriefWriter::apple, Instant::now());
    }

    // 2. Progress reaches the feature on its thread, only for this run and meeting.
    const BriefProgress forward = [self, revision = attempt.revision, eventID = attempt.job.event.id](const QString& text) {
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, revision, eventID, text] {
                if (!self || self->m_revision != revision || self->m_running != eventID)
                    return;
                self->setProgress(text);
            },
            Qt::AutoConnection);
    };

    // An agent's own failure types are kept, and the stop reaches its child.
    std::optional<Result<BriefProviderOutput, PreparationFailure>> answer;
    const std::shared_ptr<BriefProvider> provider = attempt.provider;
    const std::weak_ptr<BriefFeatureHost> usageHost = m_model;
    if (auto* agent = dynamic_cast<BriefCLIProvider*>(provider.get())) {
        BriefStreamProgress streamed = [forward](QString text) -> QCoro::Task<> {
            forward(text);
            co_return;
        };
        auto running = agent->generateRun(attempt.job, std::move(streamed), stop);
        auto ran = co_await std::move(running);
        if (ran)
            answer.emplace(std::move(ran).value());
        else
            answer.emplace(Failure{writerRunFailure(ran.error())});
    } else {
        auto generating = provider->generate(attempt.job, forward);
        auto generated = co_await std::move(generating);
        if (generated)
            answer.emplace(std::move(generated).value());
        else
            answer.emplace(Failure{writerProviderFailure(generated.error())});
    }
    if (!self) {
        // The feature ended with the run: its record is closed as cancelled.
        if (attempt.usageCall)
            finishUsageLater(usageHost, *std::exchange(attempt.usageCall, std::nullopt), AssistantUsageOutcome::cancelled);
        co_return Failure{PreparationFailure{PreparationCancelled{}}};
    }

    // 3. A failed call ends its usage record at once.
    if (!*answer || stop.stop_requested()) {
        finishOnDeviceUsage(attempt, stop);
        if (stop.stop_requested())
            co_return Failure{PreparationFailure{PreparationCancelled{}}};
    }
    co_return std::move(*answer);
}

void BriefFeature::finishOnDeviceUsage(WriterAttempt& attempt, const std::stop_token& stop)
{
    m_thread.check();
    if (!attempt.usageCall)
        return;
    const QUuid id = *attempt.usageCall;
    attempt.usageCall.reset();
    // 1. The outcome as the call ended.
    const AssistantUsageOutcome outcome = stop.stop_requested() ? AssistantUsageOutcome::cancelled
        : attempt.returned                                      ? AssistantUsageOutcome::completed
                                                                : AssistantUsageOutcome::failed;
    // 2. and 3. Recorded from the event loop; the attempt goes on at once.
    finishUsageLater(m_model, id, outcome);
}

QString BriefFeature::recordWriterFailure(const WriterContext& context, BriefWriter writer, const PreparationFailure& failure,
    const std::optional<QString>& checkedReason)
{
    m_thread.check();
    // 1. The writer's entry, or a new one not ready.
    std::map<BriefWriter, BriefReadiness> table = readiness();
    BriefReadiness entry;
    if (const auto found = table.find(writer); found != table.end())
        entry = found->second;
    else
        entry = BriefReadiness{.ready = false, .reason = unavailableReason, .checked = context.now, .failures = 0};

    // 2. Failures add up within the hour; a clock set back by more than that
    // leaves an entry from the future, which counts no more than an old one.
    if (std::abs(context.now - entry.checked) > writerFailureWindow)
        entry.failures = 0;
    entry.checked = context.now;
    entry.failures += 1;

    // 3. A research or preflight failure leaves `ready` as it was.
    const bool research = std::holds_alternative<BriefResearchFailure>(failure);
    if (!research)
        entry.ready = false;

    // 4. The failure's own sentence, or the writer's generic one.
    const bool typed = std::holds_alternative<BriefError>(failure) || std::holds_alternative<BriefManagedPolicyFailure>(failure)
        || research || std::holds_alternative<AgentPrepFailure>(failure);
    // A failed check's own reason stays the entry's: the failure's text names
    // the writer and its code, and the next preflight, answered from this
    // entry, would wrap it in both again.
    const QString text = typed ? describe(failure) : writer == BriefWriter::claude ? claudeUnclassified : writerUnclassified;
    entry.reason = checkedReason.value_or(text);

    // 5. Policy blocks for a day; repeated failures of the writer itself for half an hour.
    const auto* brief = std::get_if<BriefError>(&failure);
    if (brief && *brief == BriefError::policy)
        entry.degradedUntil = context.now + writerPolicyDegradation;
    else if (entry.failures >= writerFailuresBeforeDegradation && !research)
        entry.degradedUntil = context.now + writerDegradation;

    // 6. The part the error names.
    AssistantReadinessDetails details = entry.details.value_or(AssistantReadinessDetails{});
    details.markFailure(failure);
    entry.details = details;

    // 7. Stored and saved.
    table.insert_or_assign(writer, entry);
    setReadiness(std::move(table));
    saveProviderState();
    return text;
}

QCoro::Task<std::optional<BriefFeature::Generation>> BriefFeature::handOver(const WriterContext& context,
    WriterChain& chain, const WriterAttempt& attempt, PreparationFailure failure, std::stop_token stop)
{
    m_thread.check();
    const QPointer<BriefFeature> self(this);
    const Event& event = context.request.event;
    const BriefWriter writer = attempt.writer;

    // 1. Cancelled: nothing is recorded.
    if (stop.stop_requested())
        co_return Generation::failed(PreparationCancelled{});

    // 2. The guard's refusal ends the walk with a calendar-only notice.
    if (const auto* block = std::get_if<AssistantCallBlock>(&failure)) {
        const QString earlier = chain.firstFailure ? describe(*chain.firstFailure) + QStringLiteral("\n\n") : QString();
        const auto host = model();
        const QTimeZone zone = host ? host->timeZone() : context.zone;
        calendarOnlyDocument(event, earlier + block->errorDescription(QLocale::system(), zone));
        co_return Generation::failed(failure);
    }

    // 3. A cancellation or a changed context ends it unrecorded.
    if (endsGeneration(failure))
        co_return Generation::failed(failure);

    // 4. Any other failure is the writer's: diagnosed, then handed over.
    if (const auto* brief = std::get_if<BriefError>(&failure); brief && *brief == BriefError::badOutput) {
        failure = BriefResearchFailure{.code = QStringLiteral("BAD_OUTPUT"),
            .stage = QStringLiteral("validation"),
            .summary = enumTitle(writer) + QStringLiteral(" could not return a valid brief. The previous brief is preserved."),
            .counts = QString()};
    }
    auto logging = recordDiagnostic(diagnosticCause(failure), writer, generationPhase, stop);
    co_await std::move(logging);
    if (!self || stop.stop_requested())
        co_return Generation::failed(PreparationCancelled{});

    // The readiness, then the failed run in the ledger.
    const QString text = recordWriterFailure(context, writer, failure, attempt.preflightReason);
    auto recording = m_storage->record(BriefRun{.eventID = event.id,
        .provider = writer,
        .reason = context.request.reason,
        .start = attempt.start,
        .end = wallTime(),
        .status = failedRunStatus,
        .message = text});
    auto recorded = co_await std::move(recording);
    if (!self || stop.stop_requested())
        co_return Generation::failed(PreparationCancelled{});
    if (!recorded)
        co_return Generation::failed(preparationFailure(recorded.error()));

    // The writer the user asked for is never replaced by another.
    if (context.request.writer) {
        calendarOnlyDocument(event, text);
        co_return Generation::failed(failure);
    }
    if (!chain.firstFailure)
        chain.firstFailure = failure;
    co_return std::nullopt;
}

std::optional<QString> BriefFeature::failureNotice(const QString& eventID) const
{
    m_thread.check();
    const auto& failures = m_contentState.agendaFailures();
    const auto found = failures.find(eventID);
    return found == failures.end() ? std::nullopt : std::optional(found->second);
}

QCoro::Task<BriefFeature::Generation> BriefFeature::calendarOnlyResult(const WriterContext& context, std::stop_token stop)
{
    m_thread.check();
    const QPointer<BriefFeature> self(this);
    const Event& event = context.request.event;

    // 1. The calendar and the switch still hold.
    if (stop.stop_requested())
        co_return Generation::failed(PreparationCancelled{});
    {
        const auto host = model();
        if (!host || host->calendarPreparationRevision() != context.calendarRevision
            || host->settings().localMeetingContextEnabled != context.localContext)
            co_return Generation::failed(BriefError::contextChanged);
    }
    // 2. The participation is read again and must not have moved.
    auto asking = currentParticipation(event, stop);
    auto asked = co_await std::move(asking);
    if (!self)
        co_return Generation::failed(PreparationCancelled{});
    if (!asked)
        co_return Generation::failed(preparationFailure(asked.error()));
    if (*asked != context.participation)
        co_return Generation::failed(BriefError::contextChanged);
    // 3. So must the plan.
    auto confirming = ensurePreparationPlanCurrent(context.plan, event, stop);
    auto confirmed = co_await std::move(confirming);
    if (!self)
        co_return Generation::failed(PreparationCancelled{});
    if (!confirmed)
        co_return Generation::failed(preparationFailure(confirmed.error()));
    // 4. The brief from the calendar, tied to the plan and the participation.
    const auto host = model();
    if (!host)
        co_return Generation::failed(BriefError::cancelled);
    BriefDocument document = BriefDocument::calendar(event, context.configuration, context.now, sameCalendarHistory(event),
        context.previous, context.participation, context.plan, context.zone, QLocale::system());
    document.preparationContextID = context.fingerprint;
    if (const auto verified = host->calendarBinding(event))
        document.participationContextID = MeetingBriefParticipationContext::fingerprint(context.participation, event, *verified);
    // 5. Saved and recorded by the run.
    co_return Generation{std::move(document)};
}

} // namespace tarnwick
