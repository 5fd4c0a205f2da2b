/*
 * Carries one refresh of the morning brief from its checks to a stored, displayed brief or a
 * recorded failure. A run object lives for one call: set-up snapshots account, settings, calendars
 * and writer, then preflight, research, synthesis, review and publication follow in that order,
 * each filling members the next one reads. Between suspensions a shared guard compares the live
 * state with that snapshot, because settings, meetings or the model itself may change while a step
 * waits. Errors travel back as values to a single place that records and reports them, and the
 * controller's common end follows on both outcomes.
 */
#include "Morning/MorningGenerationRun.h"

#include "ContextStore/MeetingContextRepository.h"
#include "DomainModel/MeetingContextDomain.h"
#include "MeetingBriefs/MeetingContextPolicy.h"
#include "Morning/MorningBriefFeature.h"
#include "Morning/MorningFeatureHost.h"
#include "Morning/MorningGenerationHost.h"
#include "MorningBrief/MorningContract.h"
#include "MorningBrief/MorningDelivery.h"
#include "MorningBrief/MorningEvidenceCheck.h"
#include "MorningBrief/MorningPipelineSupport.h"
#include "MorningBrief/MorningPrompts.h"
#include "MorningBrief/MorningTimeLabel.h"
#include "Support/Iso8601.h"

#include <QDateTime>

#include <set>
#include <functional>

namespace tarnwick {

// Not anonymous: coroutine frames hold what is declared here, and a
// frame's field must have linkage as the frame has.
inline namespace MorningGenerationRunParts {

using MorningPipeline::canonicalPromptText;

// Serves several mismatches in the guard: another epoch, a stopped model, a different account
// binding, and moved revisions, context setting or profiles. The user sees the same sentence for
// each of them.
const QString settingsChanged = QStringLiteral(
    "Preparation stopped because the account or assistant settings changed. Retry with the current settings; saved data is preserved.");
const QString meetingsChanged = QStringLiteral(
    "Preparation stopped because today's meeting titles or times changed. Retry to use the updated calendar; saved data is preserved.");
const QString choicesChanged = QStringLiteral(
    "Meeting preparation choices changed. Refresh to use the current choices; the saved morning brief is preserved.");
const QString conflictingOccurrences = QStringLiteral(
    "Conflicting calendar occurrences were returned. Refresh calendars before preparing Morning Brief.");
// Given both when preparation, command-line use or the morning brief is switched off and when the
// first writer is neither Claude nor Codex.
const QString assistantAndSharing = QStringLiteral(
    "Enable your existing external assistant and sharing in Meeting prep settings. Morning generation does not switch providers.");
const QString codexCalendarOnly = QStringLiteral(
    "Codex is configured for calendar-only preparation. Morning Brief needs a reviewed connected-source profile in Meeting prep → "
    "CLI paths & connected sources → Existing assistant & adaptive configuration. Sources connected in the Codex desktop app are not "
    "inherited by this mode. Your calendar account and saved local context settings do not need to change.");
// Used when the selected calendars do not yield exactly one account, or when that one account has
// no "@" to match source records by.
const QString noAccountIdentity = QStringLiteral(
    "The selected calendar does not expose an account identity that can be matched to source records. No new brief was saved.");
const QString noUsableExcerpts = QStringLiteral(
    "The connected sources returned no usable excerpts with matching account metadata. Check source access and account metadata in "
    "your assistant’s reviewed profile. A desktop sign-in alone does not verify source results. No new brief was saved.");
// Replaces the error of an interrupted run that still has the controller's epoch, so the user
// reads a sentence and not an internal cancellation.
const QString interruptedSummary = QStringLiteral("The assistant stopped unexpectedly before a brief could be saved.");

// Turns a sentence meant for the user into a run error. Whether such a failure is repaired or ends
// the run is decided later by isRepairFinding, not here.
MorningRunError invalid(const QString& sentence) { return MorningFailure{sentence}; }

// Goes through morningError, as the errors returned by the store do, so a storage error raised
// here takes the same form as one the store reports.
MorningRunError storeError(MeetingContextError error) { return morningError(ContextRepositoryError{error}); }

// Flattens the contract's error variants into the run's one error type: a MorningFailure passes
// through unchanged, and every other alternative is wrapped as a repository error.
template <class... Errors>
MorningRunError contractError(const std::variant<Errors...>& error)
{
    return std::visit(
        [](const auto& alternative) -> MorningRunError {
            // The test must be made at compile time, since the lambda is instantiated once per
            // alternative and the branch not taken need not compile for that type.
            if constexpr (std::is_same_v<std::decay_t<decltype(alternative)>, MorningFailure>)
                return alternative;
            else
                return ContextRepositoryError{alternative};
        },
        error);
}

// A candidate the review accepted, ready to publish.
struct Accepted {
    // Held by value, so it stays alive in the frame of stages() while publish() reads it by
    // reference, and is then moved into complete().
    MorningPublication publication;
};

// Why the writing loop stopped without an accepted candidate: an error for
// the common failure handling, never repaired.
struct Ended {
    // A type of its own keeps "stop now" apart from the plain errors of checkAnswer(), which the
    // loop may still turn into a repair.
    MorningRunError error;
};

// One run: the values set-up captured, which every stage guard compares
// against, and what each stage hands the next.
class GenerationRun {
public:
    // The token's holder is made here, empty, so that a run failing before research still has one
    // to hand to the failure bookkeeping.
    GenerationRun(MorningGenerationRequest request, std::weak_ptr<MorningGenerationHost> generation)
        : m_request(std::move(request))
        , m_generation(std::move(generation))
        , m_token(std::make_shared<std::optional<QString>>())
    {
    }

    // Runs the stages, then fail() if they returned an error, then end(). It is meant for one use,
    // since the members keep what the run collected.
    QCoro::Task<> run();

private:
    // The run up to its failure, none once the brief is published.
    QCoro::Task<std::optional<MorningRunError>> stages();
    // ---- Access ------------------------------------------------------------------------
    MorningBriefFeature* feature() const { return m_request.controller; }
    // Gives a strong reference, or null once the controller is gone or the model has ended. Look
    // it up again after a suspension instead of assuming that the earlier answer still holds.
    std::shared_ptr<MorningFeatureHost> host() const { return feature() ? feature()->host() : nullptr; }
    std::int64_t epoch() const { return m_request.epoch; }
    bool manual() const { return !m_request.automatic; }
    // True when the controller has a replacement runtime. Such a run skips the permit, the
    // readiness check, the Codex profile requirement and the second try on a locked store.
    bool synthetic() const { return feature() && feature()->runtime().has_value(); }

    // ---- Steps -------------------------------------------------------------------------
    Result<void, MorningRunError> setUp();
    std::vector<Event> occurrencesOfAccount(const std::vector<Event>& events, const QString& account) const;
    Result<void, MorningRunError> stillCurrent() const;
    QCoro::Task<Result<void, MorningRunError>> preflight();
    // Loads the ledger, and on a locked store may ask for access once and load again. There is no
    // loop: the result of the second load is final.
    QCoro::Task<Result<MorningLedger, MorningRunError>> loadLedger();
    QCoro::Task<Result<void, MorningRunError>> research();
    Result<void, MorningRunError> prepareSynthesis();
    QCoro::Task<Result<Accepted, Ended>> write();
    // Takes the answer by reference and suspends during the review, so the caller must keep the
    // string alive until the task has finished. write() does so with a local of its loop.
    QCoro::Task<Result<Accepted, MorningRunError>> checkAnswer(const QString& answer);
    // The occurrence's current preparation plan, none when it has none.
    QCoro::Task<Result<std::optional<MeetingPreparationPlan>, MorningRunError>> planOf(Event occurrence);
    // Resolves every occurrence's plan again and compares it with the one captured in research. It
    // is called before an answer is checked and again before publication, because the review in
    // between takes time.
    QCoro::Task<Result<void, MorningRunError>> plansUnchanged();
    // Reads the publication by reference across suspensions; the caller owns it until the task
    // ends.
    QCoro::Task<Result<MorningLedger, MorningRunError>> publish(const MorningPublication& publication);
    QCoro::Task<> complete(MorningLedger stored, MorningPublication publication);
    QCoro::Task<> fail(MorningRunError error);
    void end();

    // Holds the epoch, the stop token and the automatic attempt for the whole run. An absent
    // attempt is what makes the run manual.
    MorningGenerationRequest m_request;
    // Weak, so a waiting run does not keep the model alive. Each use locks it first, and a failed
    // lock ends the step as cancelled or skips it.
    std::weak_ptr<MorningGenerationHost> m_generation;

    // Set-up.
    std::optional<QString> m_binding; // none until the account validated
    // The validated account of set-up. The guard filters the current events by this same value, so
    // the comparison of meetings is between lists chosen alike.
    QString m_account;
    std::int64_t m_configurationRevision = 0;
    std::int64_t m_calendarRevision = 0;
    bool m_localContext = false;
    std::vector<ContextProfile> m_profiles;
    // Filtered to the account, in the host's order, and with unique ids once set-up has passed.
    // The plans in m_hints are keyed by those ids.
    std::vector<Event> m_occurrences;
    QTimeZone m_zone;
    BriefConfiguration m_configuration;
    std::int64_t m_timeLimit = 0;
    std::optional<BriefWriter> m_writer; // none until chosen
    // Read twice: set-up needs its profile for the Codex check, and preflight reads it afresh
    // after the readiness check before adding the morning model and the permit.
    BriefCLI m_cli;

    // Preflight.
    MorningLedger m_ledger;
    // Empty when the ledger names no latest brief. Its presence makes the permit strict, and its
    // sources become the historical ones during synthesis.
    std::optional<MorningPublication> m_saved;
    // Stays empty for a synthetic run or while the call guard is off. A permit that exists forces
    // a fresh readiness check and is attached to the writer's settings.
    std::optional<QUuid> m_permit;
    BriefReadiness m_readiness;
    std::shared_ptr<std::optional<QString>> m_token; // the generation token once the ledger run began

    // Research.
    MorningCandidate::Run m_identity;
    QByteArray m_schema;
    std::map<QString, QString> m_excerpts;
    // The plans as research saw them. They go into both prompts, and a later difference stops the
    // run, because the text would rest on outdated choices.
    std::map<QString, MeetingPreparationPlan> m_hints;
    QString m_researchPrompt;
    BriefProviderOutput m_research;

    // Synthesis and repairs.
    std::optional<EvidenceLedger> m_evidence;
    // Taken once, after research, and reused for the source catalogue, the synthesis prompt and
    // the stamp of every candidate, so repairs do not shift the cutoff.
    Instant m_evidenceCutoff;
    std::vector<MorningCandidate::Source> m_historical;
    // The sources a candidate is grounded against. An empty catalogue ends the run before any
    // writing call is made.
    std::vector<MorningCandidate::Source> m_catalog;
    BriefCLI m_writerCLI; // no profile and no research: it reads no source
    QString m_synthesisPrompt;
    // Replaced on each repair, not extended, so a prompt is the synthesis prompt plus the latest
    // suffix alone. It is empty for the first attempt.
    QString m_repairSuffix;
};

// ---- Set-up -----------------------------------------------------------------------------------

Result<void, MorningRunError> GenerationRun::setUp()
{
    // The dereference relies on generate(), which returns early when the request has no
    // controller.
    MorningBriefFeature& controller = *feature();
    // 1. The account and its binding; without them there is no ledger to write.
    auto binding = controller.contextBinding();
    if (!binding)
        return Failure{std::move(binding.error())};
    auto account = controller.validatedAccount();
    if (!account)
        return Failure{std::move(account.error())};
    // Set only after both lookups succeeded, and before the remaining checks. A failure further
    // down can therefore be recorded in the ledger, while one above leaves this empty and fail()
    // skips that bookkeeping.
    m_binding = *binding;
    m_account = *account;
    // 2. The automatic attempt this run carries out.
    if (m_request.automatic)
        controller.setReservedAutomatic(MorningBriefFeature::Reservation{*m_binding, m_request.automatic->id});
    // 3. The snapshot every stage guard compares against.
    const auto host = controller.host();
    const auto generation = m_generation.lock();
    if (!host || !generation)
        return Failure{MorningRunError{MorningCancelled{}}};
    // The values from here on are read together, without a suspension in between, so they describe
    // one moment. A new input that influences the brief belongs both here and in stillCurrent().
    m_configuration = host->briefConfiguration();
    m_timeLimit = MorningPipeline::writerTimeLimit(m_configuration.timeout);
    m_configurationRevision = host->morningConfigurationRevision();
    m_calendarRevision = generation->calendarPreparationRevision();
    m_localContext = host->settings().localMeetingContextEnabled;
    m_profiles = host->agentProfiles();
    m_occurrences = occurrencesOfAccount(generation->morningBriefEvents(), m_account);
    m_zone = host->timeZone();
    // 4. Occurrences the run could not tell apart.
    std::set<QString> ids;
    // Occurrence ids serve as keys for the plans and as the set of allowed occurrences at
    // publication. With ids A, B, A the second A fails to insert and the run ends here.
    for (const Event& occurrence : m_occurrences) {
        if (!ids.insert(occurrence.id).second)
            return Failure{invalid(conflictingOccurrences)};
    }
    // 5. The assistant, sharing and the morning brief are on.
    if (!m_configuration.enabled || !m_configuration.allowCLI || !host->settings().morningPreparationEnabled())
        return Failure{invalid(assistantAndSharing)};
    // 6. The first writer, which alone is tried.
    const std::vector<BriefWriter> writers = generation->writerOrder(m_configuration);
    // Only the front counts: if another writer comes first and Claude second, the run is refused
    // instead of moving on to Claude.
    if (writers.empty() || (writers.front() != BriefWriter::claude && writers.front() != BriefWriter::codex))
        return Failure{invalid(assistantAndSharing)};
    m_writer = writers.front();
    m_cli = generation->briefCLI(*m_writer);
    // 7. Codex reads no source without a reviewed profile that lists some.
    if (!synthetic() && *m_writer == BriefWriter::codex && (!m_cli.profile || m_cli.profile->sources.empty()))
        return Failure{invalid(codexCalendarOnly)};
    return {};
}

// Keeps the events whose calendar is selected and whose current binding equals the account, in
// their given order. A calendar without a verified account has no binding and so never matches.
// With the host gone the result is empty, and the controller must still exist.
std::vector<Event> GenerationRun::occurrencesOfAccount(const std::vector<Event>& events, const QString& account) const
{
    std::vector<Event> selected;
    const auto host = this->host();
    if (!host)
        return selected;
    const std::vector<CalendarInfo> calendars = feature()->selectedCalendars();
    for (const Event& event : events) {
        const auto calendar = std::ranges::find(calendars, event.calendarID, &CalendarInfo::id);
        if (calendar != calendars.end() && host->contextBinding(*calendar) == account)
            selected.push_back(event);
    }
    return selected;
}

// The guard used around the waiting steps. It changes nothing and returns the reason to stop:
// cancellation when the request was stopped or an owner is gone, and a sentence or the account's
// own error otherwise. The controller test comes first because everything below dereferences it.
Result<void, MorningRunError> GenerationRun::stillCurrent() const
{
    // 1. Cancelled, or the controller is gone.
    if (m_request.stop.stop_requested() || !feature())
        return Failure{MorningRunError{MorningCancelled{}}};
    MorningBriefFeature& controller = *feature();
    // 2. A newer refresh or a cancellation.
    if (controller.epoch() != epoch())
        return Failure{invalid(settingsChanged)};
    // 3. The model stopped or is gone.
    const auto host = controller.host();
    const auto generation = m_generation.lock();
    if (!host || !generation)
        return Failure{MorningRunError{MorningCancelled{}}};
    if (host->isStopped())
        return Failure{invalid(settingsChanged)};
    // 4. The same account.
    auto account = controller.validatedAccount();
    // A failed validation returns its own error, so the user learns what is wrong with the account
    // and not merely that something changed.
    if (!account)
        return Failure{std::move(account.error())};
    // The binding is derived again from the current account and not read from the snapshot. An
    // unset binding also counts as a mismatch, so the guard cannot pass before set-up has stored
    // one.
    if (!m_binding || domainBinding(MeetingContextDomain::work, *account) != *m_binding)
        return Failure{invalid(settingsChanged)};
    // 5. The same settings and profiles.
    if (host->morningConfigurationRevision() != m_configurationRevision
        || generation->calendarPreparationRevision() != m_calendarRevision
        || host->settings().localMeetingContextEnabled != m_localContext || host->agentProfiles() != m_profiles)
        return Failure{invalid(settingsChanged)};
    // 6. The same meetings.
    if (!MorningPipeline::sameOccurrences(m_occurrences, occurrencesOfAccount(generation->morningBriefEvents(), m_account)))
        return Failure{invalid(meetingsChanged)};
    return {};
}

// ---- Preflight --------------------------------------------------------------------------------

QCoro::Task<Result<MorningLedger, MorningRunError>> GenerationRun::loadLedger()
{
    const auto host = this->host();
    if (!host)
        co_return Failure{MorningRunError{MorningCancelled{}}};
    MeetingContextRepository& store = host->meetingContextStore();
    // Lets the controller's loading ask whether this run is still current. It captures the run
    // itself, which outlives the loading because it sits in the frame of generate().
    const std::function<Result<void, MorningRunError>()> current = [this] { return stillCurrent(); };
    // Every awaited task is named first: a temporary inside an awaited
    // expression is destroyed twice by the compiler of the supported systems.
    auto loading = feature()->ledgerWithDefaultPrompt(store, *m_binding, current, m_request.stop);
    auto loaded = co_await std::move(loading);
    if (loaded)
        co_return loaded;
    // 1. Only a locked store on a run the user started is checked again.
    const auto* store_error = std::get_if<ContextRepositoryError>(&loaded.error());
    // The locked state is nested two variants deep: first the repository error inside the run
    // error, then the context error inside that. A null at either level means some other failure,
    // which is returned unchanged.
    const auto* own = store_error ? std::get_if<MeetingContextError>(store_error) : nullptr;
    if (!own || *own != MeetingContextError::locked || !manual() || synthetic())
        co_return loaded;
    // The load was awaited, so the run may have become outdated meanwhile. Without this test an
    // obsolete run could overwrite the message and ask for key access.
    if (auto guard = stillCurrent(); !guard)
        co_return Failure{std::move(guard.error())};
    // 2. One silent read of the existing key, then one reload.
    feature()->setMessage(QStringLiteral("Checking saved context access…"));
    const auto generation = m_generation.lock();
    if (!generation)
        co_return Failure{MorningRunError{MorningCancelled{}}};
    auto authorizing = generation->authorizeContext(MeetingContextPolicy::namespaceID(*m_binding), m_request.stop);
    auto authorized = co_await std::move(authorizing);
    if (!authorized)
        co_return Failure{std::move(authorized.error())};
    if (auto guard = stillCurrent(); !guard)
        co_return Failure{std::move(guard.error())};
    // Fetched again because the authorization suspended and the feature holds the model only
    // weakly.
    const auto reloadHost = this->host();
    if (!reloadHost)
        co_return Failure{MorningRunError{MorningCancelled{}}};
    auto reloading = feature()->ledgerWithDefaultPrompt(reloadHost->meetingContextStore(), *m_binding, current, m_request.stop);
    co_return co_await std::move(reloading);
}

QCoro::Task<Result<void, MorningRunError>> GenerationRun::preflight()
{
    // 1. The ledger.
    auto ledger = co_await loadLedger();
    if (!ledger)
        co_return Failure{std::move(ledger.error())};
    // Later steps read the prompt, the active claims and the coverage from this copy, so the
    // prompts of one run agree with each other.
    m_ledger = std::move(*ledger);
    // 2. The saved publication the ledger names.
    if (m_ledger.latest) {
        const auto host = this->host();
        if (!host)
            co_return Failure{MorningRunError{MorningCancelled{}}};
        // The ledger holds only the id of its latest publication; the content is read separately.
        // Failing to read it ends the run, since it feeds both the strict permit and the
        // historical sources.
        auto reading = host->meetingContextStore().morningPublication(*m_ledger.latest, *m_binding, m_request.stop);
        auto saved = co_await std::move(reading);
        if (!saved)
            co_return Failure{morningError(std::move(saved.error()))};
        m_saved = std::move(*saved);
        if (auto guard = stillCurrent(); !guard)
            co_return Failure{std::move(guard.error())};
    }
    auto generation = m_generation.lock();
    if (!generation)
        co_return Failure{MorningRunError{MorningCancelled{}}};
    // 3. The morning permit and the readiness; a synthetic writer needs neither.
    if (synthetic()) {
        m_readiness = BriefReadiness{.ready = true, .reason = QStringLiteral("Synthetic runtime"), .checked = Instant::now()};
    } else {
        // Reserved before any readiness check, so a refused run makes no connection attempt. The
        // second argument is strict mode: with a saved brief at hand, a rate limit refuses the
        // run.
        auto permit = generation->reserveMorningRun(m_zone, m_saved.has_value(), manual());
        if (!permit)
            co_return Failure{MorningRunError{BriefRunFailure{permit.error()}}};
        m_permit = *permit;
        const auto cached = generation->readiness(*m_writer);
        // Forces a fresh check when a permit was granted, or when the user started the run and the
        // last result was "not ready". For example, without a permit, an automatic run with a
        // cached "not ready" does not force one, while a manual run does.
        const bool force = m_permit.has_value() || (manual() && cached && !cached->ready);
        auto checking = generation->checkConnection(*m_writer, force, m_permit);
        m_readiness = co_await std::move(checking);
        if (auto guard = stillCurrent(); !guard)
            co_return Failure{std::move(guard.error())};
        // The connection check suspended, so the pointer is locked again before the writer's
        // settings are read below.
        generation = m_generation.lock();
        if (!generation)
            co_return Failure{MorningRunError{MorningCancelled{}}};
    }
    // 4. An assistant that is not ready.
    if (!m_readiness.ready) {
        // An absent flag counts as not transient. A transient refusal carries a code and a stage
        // of its own, while a lasting one becomes a plain sentence with the readiness reason.
        if (m_readiness.transientFailure.value_or(false))
            co_return Failure{MorningRunError{BriefRunFailure{BriefResearchFailure{
                .code = QStringLiteral("PREFLIGHT_TRANSIENT"), .stage = QStringLiteral("connections"), .summary = m_readiness.reason}}}};
        co_return Failure{invalid(m_readiness.reason)};
    }
    // 5. The research writer with the morning model.
    m_cli = generation->briefCLI(*m_writer);
    // The morning model is applied on the run's own copy of the settings, so the host's
    // configuration for other briefs is not touched.
    m_cli.modelOverride = m_configuration.morningModel(*m_writer);
    m_cli.morningPermit = m_permit;
    co_return Result<void, MorningRunError>{};
}

// ---- Research ---------------------------------------------------------------------------------

QCoro::Task<Result<void, MorningRunError>> GenerationRun::research()
{
    // 1. The run's identity, recorded as the ledger's running run.
    const auto prompt = m_ledger.prompt();
    // The ledger was loaded together with a default prompt, so a missing one here is treated as a
    // storage failure and not as a choice of the user.
    if (!prompt)
        co_return Failure{storeError(MeetingContextError::storage)};
    auto host = this->host();
    if (!host)
        co_return Failure{MorningRunError{MorningCancelled{}}};
    // The target day depends on the zone: 23:30 UTC on 1 March is already 2 March in Berlin. The
    // presentation clock sets the day, while the system clock sets the run's time below.
    const QString target = m_zone.isValid() ? host->currentDate().toDateTime().toTimeZone(m_zone).toString(QStringLiteral("yyyy-MM-dd"))
                                            : host->currentDate().toDateTime().toString(QStringLiteral("yyyy-MM-dd"));
    m_identity = MorningCandidate::Run::make(MorningBriefFeature::profileID(*m_binding), target, QString::fromUtf8(m_zone.id()), *prompt,
        host->now());
    *m_token = m_identity.generation_token;
    {
        // The token is stored before this write starts, so a failure during or after it reaches
        // the bookkeeping with the token of the run that was to begin.
        auto beginning = host->meetingContextStore().applyMorning(MorningMutation{MorningMutation::Begin{m_identity}}, *m_binding,
            m_request.stop);
        auto begun = co_await std::move(beginning);
        if (!begun)
            co_return Failure{morningError(std::move(begun.error()))};
    }
    if (auto guard = stillCurrent(); !guard)
        co_return Failure{std::move(guard.error())};
    // 2. The contract's schema and the calendar as both writers read it.
    const auto& schema = MorningContract::schemaDocument();
    // Loaded once and reused to validate the raw answer as well as the stamped candidate, so both
    // meet the same schema.
    if (!schema)
        co_return Failure{invalid(schema.error().sentence)};
    m_schema = *schema;
    m_excerpts = MorningPipeline::calendarExcerpts(m_occurrences);
    // 3. The saved profile, when the morning calendars share one binding.
    QString savedProfile = QStringLiteral("null");
    // Several calendars may share one binding, hence the set. Two calendars of the same binding
    // give one entry and the saved profile is read; two different bindings leave it at the text
    // "null", as does local context switched off.
    const std::vector<QString> bindingList = feature()->calendarBindings(feature()->selectedCalendars());
    const std::set<QString> bindings(bindingList.begin(), bindingList.end());
    if (bindings.size() == 1 && m_localContext) {
        host = this->host();
        if (!host)
            co_return Failure{MorningRunError{MorningCancelled{}}};
        auto reading = host->meetingContextStore().knowledge(*bindings.begin(), m_request.stop);
        auto knowledge = co_await std::move(reading);
        if (!knowledge)
            co_return Failure{morningError(std::move(knowledge.error()))};
        savedProfile = canonicalPromptText(knowledge->profile);
    }
    if (auto guard = stillCurrent(); !guard)
        co_return Failure{std::move(guard.error())};
    // 4. Each occurrence's preparation plan, in order.
    for (const Event& occurrence : m_occurrences) {
        auto resolving = planOf(occurrence);
        auto plan = co_await std::move(resolving);
        if (!plan)
            co_return Failure{std::move(plan.error())};
        // An occurrence without a plan gets no entry, so the hints in the prompt contain only
        // plans that exist.
        if (*plan)
            m_hints.insert_or_assign(occurrence.id, **plan);
        else
            m_hints.erase(occurrence.id);
        if (auto guard = stillCurrent(); !guard)
            co_return Failure{std::move(guard.error())};
    }
    // 5. The bounded evidence shortlist.
    m_researchPrompt = MorningPrompts::research(MorningPrompts::ResearchValues{
        .targetDate = m_identity.target_date,
        .timezone = m_identity.timezone,
        .editorialPreference = prompt->text,
        .savedProfile = savedProfile,
        .activeClaims = canonicalPromptText(m_ledger.activeClaims),
        .calendarExcerpts = canonicalPromptText(m_excerpts),
        .preparationHints = canonicalPromptText(m_hints),
    });
    feature()->setMessage(QStringLiteral("Gathering source evidence…"));
    // The sole stage called with the settings that still hold the profile. Synthesis and review
    // use the stripped copy, so new source material can enter the run only here.
    auto researching = feature()->runStage(MorningGenerationStage::research, m_researchPrompt, m_cli, m_timeLimit, m_request.stop);
    auto researched = co_await std::move(researching);
    if (!researched)
        co_return Failure{std::move(researched.error())};
    m_research = std::move(*researched);
    if (auto guard = stillCurrent(); !guard)
        co_return Failure{std::move(guard.error())};
    co_return Result<void, MorningRunError>{};
}

// ---- Synthesis --------------------------------------------------------------------------------

Result<void, MorningRunError> GenerationRun::prepareSynthesis()
{
    // 1. One source account, an address.
    const std::vector<QString> ids = MorningBriefFeature::accountIDs(feature()->selectedCalendars());
    // Duplicates collapse, so several calendars of one account pass. Two accounts fail, because
    // evidence is bound to exactly one.
    const std::set<QString> accounts(ids.begin(), ids.end());
    if (accounts.size() != 1 || !accounts.begin()->contains(u'@'))
        return Failure{invalid(noAccountIdentity)};
    // 2. The evidence of that account alone.
    if (m_research.evidence)
        m_evidence = m_research.evidence->bound(*accounts.begin());
    // Tested before the message changes, so an outdated run does not announce the writing step.
    if (auto guard = stillCurrent(); !guard)
        return guard;
    const auto host = this->host();
    if (!host)
        return Failure{MorningRunError{MorningCancelled{}}};
    feature()->setMessage(QStringLiteral("Writing from captured evidence…"));
    m_evidenceCutoff = host->now();
    // 3. The catalogue: what was observed, as first published where it was.
    if (m_saved)
        m_historical = m_saved->candidate.sources;
    // Missing evidence is treated as an empty ledger. No observed sources then leads to an empty
    // catalogue, and the run ends with the sentence about excerpts instead of asking a writer to
    // work from nothing.
    const auto observed = MorningCandidate::observedSources(m_evidence.value_or(EvidenceLedger{}), m_identity.profile_id,
        m_evidenceCutoff);
    m_catalog = MorningSources::preferringKnownSources(observed, MorningPipeline::sourcesByID(m_historical));
    if (m_catalog.empty())
        return Failure{invalid(noUsableExcerpts)};
    // 4. The writer and reviewer: the same assistant without profile or source tools.
    m_writerCLI = m_cli;
    // The profile is dropped to take the connected sources away. What is still needed from it, the
    // model and the runtime home, is therefore copied from m_cli, which stays intact.
    m_writerCLI.profile.reset();
    m_writerCLI.research = false;
    m_writerCLI.researchArgumentProvider = {};
    m_writerCLI.managedCodexPaths = BriefCLI::defaultManagedCodexPaths;
    m_writerCLI.modelOverride = m_cli.effectiveModel();
    // An explicit override wins, then the home named by the profile, then none. Without the second
    // case, dropping the profile would also lose its runtime home.
    m_writerCLI.runtimeHomeOverride = m_cli.runtimeHomeOverride
        ? m_cli.runtimeHomeOverride
        : (m_cli.profile ? m_cli.profile->runtimeHome : std::nullopt);
    // 5. The synthesis prompt, kept for every repair.
    m_synthesisPrompt = MorningPrompts::synthesis(MorningPrompts::SynthesisValues{
        .schema = QString::fromUtf8(m_schema),
        .run = canonicalPromptText(m_identity),
        .evidenceCutoff = Iso8601::text(m_evidenceCutoff),
        .editorialPreference = m_ledger.prompt() ? m_ledger.prompt()->text : QString(),
        .activeClaims = canonicalPromptText(m_ledger.activeClaims),
        .historicalSources = canonicalPromptText(m_historical),
        .priorCoverage = canonicalPromptText(m_ledger.coverage),
        .calendarExcerpts = canonicalPromptText(m_excerpts),
        .preparationHints = canonicalPromptText(m_hints),
        .catalog = canonicalPromptText(m_catalog),
        .researchDraft = m_research.markdown,
        .profileID = m_identity.profile_id,
    });
    // The research prompt, the evidence and the catalogue are fixed from here on; repairs vary
    // only the suffix.
    return {};
}

QCoro::Task<Result<Accepted, Ended>> GenerationRun::write()
{
    // Findings accumulate over the attempts, so the second repair names the problems of both
    // earlier answers, and the final failure lists all three.
    QStringList findings;
    QString lastRejected;
    for (int attempt = 1;; ++attempt) {
        // 1. The writer's answer, first or repaired.
        auto writing = feature()->runStage(MorningGenerationStage::synthesis, m_synthesisPrompt + m_repairSuffix, m_writerCLI,
            m_timeLimit, m_request.stop);
        auto written = co_await std::move(writing);
        MorningRunError problem = MorningCancelled{};
        // Starts with the previous rejected text. If the writer call itself fails in a repairable
        // way, the next repair still has that earlier answer to work from; on the first attempt it
        // is empty.
        QString rejected = lastRejected;
        if (!written) {
            problem = std::move(written.error());
        } else {
            // 2. Changed preparation choices: no answer could mend them.
            auto checkingPlans = plansUnchanged();
            // Comes before checking, so no review call is spent on an answer written for plans
            // that no longer apply. It also runs the guard after the writer's call.
            if (auto plans = co_await std::move(checkingPlans); !plans)
                co_return Failure{Ended{std::move(plans.error())}};
            rejected = written->markdown;
            auto checking = checkAnswer(rejected);
            auto checked = co_await std::move(checking);
            if (checked)
                co_return std::move(*checked);
            problem = std::move(checked.error());
        }
        // 3. A run that must stop does so with its guard's reason.
        if (auto guard = stillCurrent(); !guard)
            co_return Failure{Ended{std::move(guard.error())}};
        // Only findings a rewrite could mend go round again. Errors of another kind leave the loop
        // unchanged for the common failure handling.
        if (!isRepairFinding(problem))
            co_return Failure{Ended{std::move(problem)}};
        // 4. The third rejected answer ends the run with every finding.
        findings.append(describe(problem));
        // Tested before a suffix is built, so there are at most three writing calls: one first
        // answer and two repairs.
        if (attempt == 3)
            co_return Failure{Ended{invalid(MorningPrompts::threeAttemptFailure(findings))}};
        // 5. A repair against the same evidence.
        m_repairSuffix = MorningPrompts::repair(findings, rejected, attempt == 2);
        lastRejected = rejected;
        feature()->setMessage(QStringLiteral("Refining the brief against its sources…"));
    }
}

// ---- Validation and review ------------------------------------------------------------------

QCoro::Task<Result<Accepted, MorningRunError>> GenerationRun::checkAnswer(const QString& answer)
{
    // Names the stage a failure from here on is filed under, since fail() reads it back from the
    // controller.
    feature()->setFailureStage(QStringLiteral("validation"));
    feature()->setMessage(QStringLiteral("Checking evidence…"));
    // 1. One contract object.
    const auto data = MorningContract::responseData(answer);
    if (!data)
        co_return Failure{MorningRunError{data.error()}};
    // The raw data is validated before decoding, so a schema problem is reported as such and not
    // as a decoding error.
    if (auto refused = MorningContract::validate(*data, m_schema))
        co_return Failure{contractError(*refused)};
    auto decoded = MorningCandidate::decode(*data);
    if (!decoded)
        co_return Failure{contractError(decoded.error().error)};
    MorningCandidate candidate = std::move(*decoded);
    candidate.preserveFullWordingInCompactItems();
    // Passes the live catalogue and the historical sources; an error returned here makes the
    // answer a candidate for repair.
    if (auto ungrounded = candidate.groundObservedSources(m_catalog, m_historical))
        co_return Failure{MorningRunError{*ungrounded}};
    // 2. What the run establishes itself replaces what the writer said.
    const auto host = this->host();
    if (!host)
        co_return Failure{MorningRunError{MorningCancelled{}}};
    // Taken from the research settings, whose effective model was also copied to the writer, so
    // the stamp names the model that both were set to.
    const std::optional<QString> model = m_cli.effectiveModel();
    MorningEvidenceCheck::stamp(candidate,
        MorningEvidenceCheck::Stamp{
            .evidenceCutoff = m_evidenceCutoff,
            .now = host->now(),
            .policyDigest = MorningEvidenceCheck::policyDigest(m_researchPrompt, m_synthesisPrompt, m_repairSuffix),
            .provider = rawText(*m_writer),
            .model = model,
            .runtimeFingerprint = MorningEvidenceCheck::runtimeFingerprint(m_cli.path, m_readiness.version, model,
                m_cli.profile ? canonicalPromptText(*m_cli.profile) : QStringLiteral("null")),
        },
        m_historical);
    // 3. The stamped candidate against the contract and its rules.
    auto stamped = candidate.contractData();
    if (!stamped)
        co_return Failure{contractError(stamped.error().error)};
    if (auto refused = MorningContract::validate(*stamped, m_schema))
        co_return Failure{contractError(*refused)};
    QSet<QString> occurrenceIDs;
    for (const Event& occurrence : m_occurrences)
        occurrenceIDs.insert(occurrence.id);
    // Compares the candidate with this run's identity, the known occurrence ids and the ledger's
    // active claims, which the schema alone cannot do.
    if (auto broken = candidate.validate(m_identity, host->now(), occurrenceIDs, m_ledger.activeClaims))
        co_return Failure{MorningRunError{*broken}};
    // 4. Every source against what the run captured.
    if (auto problem = MorningEvidenceCheck::check(candidate, MorningEvidenceCheck::Evidence{.scope = m_identity.profile_id,
                                                                  .historical = m_historical,
                                                                  .calendarExcerpts = m_excerpts,
                                                                  .ledger = m_evidence}))
        co_return Failure{std::visit(
            [](const auto& found) -> MorningRunError {
                // The same flattening as in contractError(), for the variant that the evidence
                // check returns: a plain failure passes through and the rest is wrapped.
                if constexpr (std::is_same_v<std::decay_t<decltype(found)>, MorningFailure>)
                    return found;
                else
                    return ContextRepositoryError{found};
            },
            *problem)};
    // 5. An independent review of exactly this candidate.
    const auto candidateHash = candidate.hash();
    const auto evidenceHash = candidate.evidenceHash();
    if (!candidateHash)
        co_return Failure{MorningRunError{ContextRepositoryError{candidateHash.error()}}};
    if (!evidenceHash)
        co_return Failure{MorningRunError{ContextRepositoryError{evidenceHash.error()}}};
    const QString reviewPrompt = MorningPrompts::review(MorningPrompts::ReviewValues{
        .candidateHash = *candidateHash,
        .promptHash = m_identity.prompt_sha256,
        .evidenceHash = *evidenceHash,
        .candidate = canonicalPromptText(candidate),
    });
    feature()->setMessage(QStringLiteral("Reviewing source support…"));
    auto reviewing = feature()->runStage(MorningGenerationStage::review, reviewPrompt, m_writerCLI, m_timeLimit, m_request.stop);
    auto reviewed = co_await std::move(reviewing);
    if (!reviewed)
        co_return Failure{std::move(reviewed.error())};
    if (auto guard = stillCurrent(); !guard)
        co_return Failure{std::move(guard.error())};
    // 6. The verdict.
    const auto reviewData = MorningContract::responseData(reviewed->markdown);
    if (!reviewData)
        co_return Failure{MorningRunError{reviewData.error()}};
    auto review = json::decode<MorningReview>(std::string_view(reviewData->constData(), std::size_t(reviewData->size())));
    if (!review)
        co_return Failure{MorningRunError{ContextRepositoryError{review.error()}}};
    // A rejection joins the reviewer's findings into one sentence, for example "Evidence review:
    // A; B", which the writing loop can put into the next repair.
    if (!review->accepted)
        co_return Failure{invalid(QStringLiteral("Evidence review: ") + review->findings.join(QStringLiteral("; ")))};
    // The candidate and the review are moved in, so neither may be used below.
    auto publication = MorningPublication::make(std::move(candidate), std::move(*review), *m_writer, host->now());
    if (!publication)
        co_return Failure{contractError(publication.error())};
    co_return Accepted{std::move(*publication)};
}

QCoro::Task<Result<std::optional<MeetingPreparationPlan>, MorningRunError>> GenerationRun::planOf(Event occurrence)
{
    const auto generation = m_generation.lock();
    if (!generation)
        co_return Failure{MorningRunError{MorningCancelled{}}};
    auto resolving = generation->preparationPlan(std::move(occurrence), m_request.stop);
    co_return co_await std::move(resolving);
}

QCoro::Task<Result<void, MorningRunError>> GenerationRun::plansUnchanged()
{
    // Covers a day without occurrences too: the loop then does nothing, and this guard is the
    // whole check.
    if (auto guard = stillCurrent(); !guard)
        co_return guard;
    for (const Event& occurrence : m_occurrences) {
        auto resolving = planOf(occurrence);
        auto plan = co_await std::move(resolving);
        if (!plan)
            co_return Failure{std::move(plan.error())};
        const auto captured = m_hints.find(occurrence.id);
        if (captured == m_hints.end() || !*plan || captured->second != **plan)
            co_return Failure{invalid(choicesChanged)};
        // Repeated for each occurrence because every plan lookup may suspend. The loop stops at
        // the first change instead of resolving the remaining plans.
        if (auto guard = stillCurrent(); !guard)
            co_return guard;
    }
    co_return Result<void, MorningRunError>{};
}

// ---- Publication and completion -------------------------------------------------------------

QCoro::Task<Result<MorningLedger, MorningRunError>> GenerationRun::publish(const MorningPublication& publication)
{
    // 1. Still current, with the same preparation choices.
    if (auto guard = stillCurrent(); !guard)
        co_return Failure{std::move(guard.error())};
    // Set before the plans are compared, so a change found now is filed under publication and not
    // under the validation stage.
    feature()->setFailureStage(QStringLiteral("publication"));
    auto checkingPlans = plansUnchanged();
    if (auto plans = co_await std::move(checkingPlans); !plans)
        co_return Failure{std::move(plans.error())};
    // 2. The one write that makes the brief the ledger's latest.
    const auto host = this->host();
    if (!host)
        co_return Failure{MorningRunError{MorningCancelled{}}};
    QSet<QString> occurrenceIDs;
    for (const Event& occurrence : m_occurrences)
        occurrenceIDs.insert(occurrence.id);
    // The empty stop token means a cancellation cannot interrupt this write once it has started.
    // The result is then either a stored brief or a store error.
    auto publishing = host->meetingContextStore().applyMorning(
        MorningMutation{MorningMutation::Publish{publication, std::move(occurrenceIDs), host->now()}}, *m_binding, {});
    auto stored = co_await std::move(publishing);
    if (!stored)
        co_return Failure{morningError(std::move(stored.error()))};
    co_return std::move(*stored);
}

QCoro::Task<> GenerationRun::complete(MorningLedger stored, MorningPublication publication)
{
    // 1. Stored is succeeded: a run no longer current only leaves the brief
    // for the next load to show.
    if (!stillCurrent())
        co_return;
    MorningBriefFeature& controller = *feature();
    auto host = controller.host();
    if (!host)
        co_return;
    // 2. The new brief on screen.
    controller.setLedger(std::move(stored));
    // Without a snapshot the panel keeps its present content, although the ledger has already been
    // replaced.
    if (auto content = controller.snapshot(publication))
        host->setMorningContent(std::move(content));
    controller.setMessage(QString());
    if (const auto generation = m_generation.lock())
        generation->updateMorningBoundary();
    // 3. Read at once while the panel shows it; a failed mark leaves it unread.
    if (!host->morningBriefOpen())
        co_return;
    // The plain reference above is not enough after the coming suspension, so a tracked pointer
    // tells whether the controller survived it.
    QPointer<MorningBriefFeature> self(&controller);
    auto marking = host->meetingContextStore().applyMorning(MorningMutation{MorningMutation::MarkRead{publication.id}}, *m_binding, {});
    // Letting go of the strong reference before waiting means the run does not hold the model
    // while the mark is written. That is why the host is looked up again below.
    host.reset();
    auto marked = co_await std::move(marking);
    if (!self)
        co_return;
    if (marked) {
        self->setLedger(std::move(*marked));
        co_return;
    }
    // The model may have ended while the mark was written.
    const auto current = self->host();
    if (!current)
        co_return;
    // A failed mark goes to the diagnostic log alone: the brief stays published and on screen, and
    // the run still counts as succeeded.
    const DiagnosticBuild build = current->diagnosticBuild();
    current->appendDiagnostic(BriefDiagnosticRecord::failure(
        DiagnosticCause{BriefResearchFailure{.code = QStringLiteral("STORAGE"), .stage = QStringLiteral("publication"),
            .summary = describe(morningError(std::move(marked.error())))}},
        *m_writer, QStringLiteral("morning"), current->now(), diagnosticVersionText(build.build), diagnosticVersionText(build.version)));
}

// ---- Failure and end --------------------------------------------------------------------------

QCoro::Task<> GenerationRun::fail(MorningRunError error)
{
    // Tracked, since the ledger and diagnostic writes below both suspend. It is tested again after
    // each of them.
    QPointer<MorningBriefFeature> controller(feature());
    if (!controller)
        co_return;
    auto host = controller->host();
    if (!host)
        co_return;
    // 1. A current run that was interrupted says so.
    if (isInterruption(error) && controller->epoch() == epoch())
        error = BriefRunFailure{BriefResearchFailure{.code = QStringLiteral("MORNING_INTERRUPTED"),
            .stage = controller->failureStage(),
            .summary = interruptedSummary,
            .counts = QString()}};
    // 2. The failure record.
    const MorningRunFailure failure = controller->runFailure(error, controller->failureStage(), m_writer, host->currentDate());
    const bool transient = isTransient(error);
    // 3. The ledger's bookkeeping, finished before anything is reported.
    if (m_binding) {
        // Automatic attempts are stopped only by a run that is still current, is itself automatic
        // and failed for a lasting reason. A transient failure leaves them on for the retry.
        const bool stopAutomatic = controller->epoch() == epoch() && m_request.automatic && !transient;
        MeetingContextRepository& store = host->meetingContextStore();
        // Done even for a superseded run, whose ledger entry would otherwise remain open; only the
        // reporting below is withheld. The local host keeps the store alive during the wait.
        auto recording = MorningBriefFeature::recordRunFailure(epoch(), controller, error, store, failure, m_token, *m_binding,
            stopAutomatic, m_request.automatic);
        co_await std::move(recording);
    }
    // 4. A superseded run reports nothing.
    if (!controller || controller->epoch() != epoch())
        co_return;
    host = controller->host();
    if (!host)
        co_return;
    controller->setFailureDetails(reflect(error));
    controller->setMessage(failure.summary);
    // Works on a copy of the ledger as the controller now has it, so only the last failure is
    // replaced and the results of the bookkeeping stay.
    MorningLedger ledger = controller->ledger();
    ledger.lastFailure = failure;
    controller->setLedger(std::move(ledger));
    if (const auto generation = m_generation.lock()) {
        // A failure before set-up chose a writer is logged under "none".
        auto recording = generation->recordDiagnostic(
            DiagnosticCause{BriefResearchFailure{.code = failure.code, .stage = failure.stage, .summary = failure.summary}},
            m_writer.value_or(BriefWriter::none));
        co_await std::move(recording);
    }
    // Cancellation is tested as well as the epoch here, so a cancelled refresh does not schedule
    // or announce a retry.
    if (!controller || controller->epoch() != epoch() || m_request.stop.stop_requested())
        co_return;
    host = controller->host();
    if (!host)
        co_return;
    // 5. A retry notice for what may pass by itself.
    const std::function<void(const QString&)> appendNotice = [&](const QString& notice) {
        // The notice extends the message on screen, and the details receive the whole extended
        // message on a new line, after whatever they held.
        const QString message = controller->message() + notice;
        controller->setMessage(message);
        controller->setFailureDetails(controller->failureDetails().value_or(QString()) + u'\n' + message);
    };
    const Instant now = host->currentDate();
    const QTimeZone zone = host->timeZone();
    // Requires a binding, since the recovery is scoped to it. A manual refresh gets at most two
    // such retries, because attempt 2 no longer passes the test.
    if (manual() && m_binding && transient && m_request.recoveryAttempt <= 1) {
        // The original refresh, attempt 0, waits 900.0 from now and schedules attempt 1; that one
        // waits 2700.0 and schedules attempt 2, which schedules nothing.
        const Instant after = now + (m_request.recoveryAttempt == 0 ? 900.0 : 2700.0);
        controller->setManualRecovery(MorningBriefFeature::ManualRecovery{.scope = *m_binding,
            .day = MorningDelivery::key(now, zone),
            .revision = host->morningConfigurationRevision(),
            .profiles = host->agentProfiles(),
            .attempt = m_request.recoveryAttempt + 1,
            .after = after});
        appendNotice(QStringLiteral(" Will retry after ") + morningTimeLabel(after, now, zone)
            + QStringLiteral(" while connected and preparation remains enabled."));
    }
    // Only announces the time already stored in the attempt; nothing is scheduled here. Counts 1
    // and 2 get the notice, while a count of 3 does not.
    if (m_request.automatic && transient && m_request.automatic->count <= 2)
        appendNotice(QStringLiteral(" Automatic retry after ") + morningTimeLabel(m_request.automatic->retryAfter, now, zone)
            + QStringLiteral(" while connected and preparation remains enabled."));
    // Comes last, so the reassurance follows a retry notice where there is one. It is added to the
    // message but not to the failure details.
    if (controller->ledger().latest)
        controller->setMessage(controller->message() + QStringLiteral(" Your saved brief is still available."));
}

void GenerationRun::end()
{
    // Skipped when the controller is gone. The epoch is passed along so the controller can tell
    // which run has ended.
    if (MorningBriefFeature* controller = feature())
        controller->finishRun(epoch(), m_request.automatic);
}

QCoro::Task<std::optional<MorningRunError>> GenerationRun::stages()
{
    // 1. Set-up and preflight.
    if (auto ready = setUp(); !ready)
        co_return std::move(ready.error());
    if (auto ready = co_await preflight(); !ready)
        co_return std::move(ready.error());
    // 2. Research, then the catalogue the writer may cite.
    if (auto researched = co_await research(); !researched)
        co_return std::move(researched.error());
    if (auto prepared = prepareSynthesis(); !prepared)
        co_return std::move(prepared.error());
    // 3. Writing, checking, reviewing and repairing.
    auto accepted = co_await write();
    // Unwraps the error from Ended, so the caller sees the same error type from every stage.
    if (!accepted)
        co_return std::move(accepted.error().error);
    // 4. Publication, then the brief on screen.
    auto stored = co_await publish(accepted->publication);
    if (!stored)
        co_return std::move(stored.error());
    // Both values are moved into the coroutine's own parameters, so complete() does not depend on
    // locals of this frame.
    auto completing = complete(std::move(*stored), std::move(accepted->publication));
    co_await std::move(completing);
    co_return std::nullopt;
}

QCoro::Task<> GenerationRun::run()
{
    // An error is recorded and reported before end() runs, so the controller learns of the end
    // only after the failure has been dealt with.
    if (auto error = co_await stages()) {
        auto failing = fail(std::move(*error));
        co_await std::move(failing);
    }
    end();
}

} // namespace MorningGenerationRunParts

QCoro::Task<> MorningGenerationRun::generate(MorningGenerationRequest request)
{
    // A controller gone before the run began: nothing to end.
    if (!request.controller)
        co_return;
    // The run lives in this coroutine's frame until run() has finished, which keeps its members
    // and the guard callback that captures it valid across every suspension.
    GenerationRun run(std::move(request), m_host);
    co_await run.run();
}

} // namespace tarnwick
