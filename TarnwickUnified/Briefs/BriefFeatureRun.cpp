#include "Briefs/BriefFeatureRun_p.h"

#include "ContextStore/MeetingContextRepository.h"
#include "ContextStore/NativeMeetingContextController.h"
#include "MeetingBriefs/MeetingContextPolicy.h"

#include <QPointer>
#include <functional>

namespace tarnwick {

namespace {

const QString savedReady = QStringLiteral("Saved preparation ready");
const QString savedRetained = QStringLiteral("Saved preparation retained; Refresh to apply the current purpose");
const QString savingAgenda = QStringLiteral("Saving the validated agenda…");
const QString savedProgress = QStringLiteral("Ready");
const QString tomorrowPreview = QStringLiteral("Tomorrow preview");
const QString unreadableFallback = QStringLiteral("Saved preparation could not be read.");
const QString failedRunText = QStringLiteral("Could not save preparation. Check the briefs folder and try again.");
const QString pausedMessage = QStringLiteral("Could not save preparation. Automatic runs are paused; check the briefs folder.");
const QString retryScheduled =
    QStringLiteral(" One automatic retry is scheduled when the limit resets while the app is running.");

BriefResearchFailure unreadableSavedBrief()
{
    return {.code = QStringLiteral("SAVED_BRIEF_UNREADABLE"),
        .stage = QStringLiteral("storage"),
        .summary = QStringLiteral("The saved brief could not be read. Edit or repair it before automatic preparation can "
                                  "continue for this meeting."),
        .counts = QString()};
}

// `cancelled` of the brief errors is what a step yields once the model has
// ended: the run stops as at a stopped checkpoint, unreported.
bool isCancellation(const PreparationFailure& failure)
{
    if (std::holds_alternative<PreparationCancelled>(failure))
        return true;
    const auto* brief = std::get_if<BriefError>(&failure);
    return brief && *brief == BriefError::cancelled;
}

// Ticked lines as their text after "- [x] ".
QSet<QString> tickedItems(const QString& body)
{
    QSet<QString> ticked;
    for (const QString& line : body.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("- [x] ")))
            ticked.insert(line.mid(6));
    }
    return ticked;
}

} // namespace

std::vector<BriefWriter> BriefFeature::writerOrder(const BriefConfiguration& configuration, const QString& reason,
    std::optional<BriefWriter> writer) const
{
    m_thread.check();
    // 1. The requested writer alone, else the configured ones.
    std::vector<BriefWriter> order = writer ? std::vector{*writer} : configuration.writers();
    // 2. A preview for tomorrow never waits on the on-device model.
    if (reason == tomorrowPreview)
        std::erase(order, BriefWriter::apple);
    // 3. A demo asks the requested writer, codex when sharing puts it first, else claude.
    if (const auto host = model(); host && host->demo()) {
        const auto configured = configuration.writers();
        if (writer)
            order = {*writer};
        else if (configuration.allowCLI && !configured.empty() && configured.front() == BriefWriter::codex)
            order = configured;
        else
            order = {BriefWriter::claude};
    }
    // 4. Calendar only is what is left when no writer is tried, never a writer.
    std::erase(order, BriefWriter::none);
    return order;
}

BriefDocument BriefFeature::preserveTickedItems(BriefDocument next, const std::optional<BriefDocument>& previous)
{
    // 1. What the previous brief had ticked.
    const QSet<QString> ticked = tickedItems(previous ? previous->body : QString());
    // 2. The same open item in the new brief is ticked again.
    QStringList lines = next.body.split(QLatin1Char('\n'));
    for (QString& line : lines) {
        if (line.startsWith(QLatin1String("- [ ] ")) && ticked.contains(line.mid(6)))
            line = QStringLiteral("- [x] ") + line.mid(6);
    }
    // 3. The body again.
    const QString body = lines.join(QLatin1Char('\n'));
    // 4. A registry made for the old body follows it to the new one.
    if (body == next.body)
        return next;
    const QUuid oldBodyID = MeetingContextPolicy::identifier(next.body);
    next.body = body;
    if (next.sourceRegistry) {
        if (auto registry = json::fromValue<BriefSourceRegistry>(*next.sourceRegistry);
            registry && registry->bodyID == oldBodyID) {
            registry->bodyID = MeetingContextPolicy::identifier(body);
            next.sourceRegistry = json::toValue(*registry);
        }
    }
    return next;
}

std::optional<BriefFeature::RunOutcome> BriefFeature::runCheckpoint(const PreparationRun& run, RunChecks checks,
    const std::stop_token& stop)
{
    if (checks.cancellation && stop.stop_requested())
        return RunOutcome::failed(PreparationCancelled{});
    if (checks.revision && m_revision != run.revision)
        return RunOutcome::ended();
    if (checks.stopped) {
        const auto host = model();
        if (!host || host->isStopped())
            return RunOutcome::ended();
    }
    if (checks.calendar) {
        if (auto unchanged = ensureCalendarUnchanged(run.request.event); !unchanged)
            return RunOutcome::failed(preparationFailure(unchanged.error()));
    }
    return std::nullopt;
}

QCoro::Task<> BriefFeature::runPreparation(PreparationRequest request, std::int64_t revision, std::stop_token stop)
{
    m_thread.check();
    const QPointer<BriefFeature> self(this);
    PreparationRun run{.request = std::move(request), .revision = revision};
    auto steps = runSteps(run, stop);
    RunOutcome outcome = co_await std::move(steps);
    if (!self)
        co_return;
    if (std::holds_alternative<PreparationFailure>(outcome.value)) {
        auto failing = failPreparation(run, std::move(outcome), stop);
        co_await std::move(failing);
        co_return;
    }
    if (std::get<RunOutcome::End>(outcome.value) == RunOutcome::End::featureGone)
        co_return;
    finishPreparation(run.revision, run.request.event);
}

QCoro::Task<BriefFeature::RunOutcome> BriefFeature::runSteps(PreparationRun& run, std::stop_token stop)
{
    const QPointer<BriefFeature> self(this);
    const std::shared_ptr<BriefStorage> storage = m_storage;
    const Event& event = run.request.event;

    // 1. Start, binding and the generation counter the write must still find.
    {
        const auto host = model();
        if (!host)
            co_return RunOutcome::ended();
        // The ledger's times are all wall time, so its newest-first order holds.
        run.start = wallTime();
        run.zone = host->timeZone();
    }
    run.binding = assignedCalendarBinding(event);
    auto counting = storage->generationRevision(event, run.binding);
    run.expectedRevision = co_await std::move(counting);
    if (!self)
        co_return RunOutcome::gone();

    // 2. Checkpoint: cancellation, revision.
    if (auto halt = runCheckpoint(run, {.revision = true}, stop))
        co_return *halt;

    const std::function<std::optional<BriefDocument>()> loaded = [this, &event]() -> std::optional<BriefDocument> {
        const auto& documents = m_contentState.documents();
        const auto found = documents.find(event.id);
        return found == documents.end() ? std::nullopt : std::optional(found->second);
    };

    if (run.request.reason == PreparationRequest::manualReason) {
        // 3. A manual refresh always writes anew, from the brief in memory.
        run.previous = loaded();
    } else {
        // 3. An automatic request first looks at the saved brief.
        auto reading = storage->read(event, run.zone, false, run.binding);
        auto read = co_await std::move(reading);
        if (!self)
            co_return RunOutcome::gone();
        if (!read) {
            auto keeping = keepUnreadableSavedBrief(run, stop);
            co_return co_await std::move(keeping);
        }
        // 4. Checkpoint: all four.
        if (auto halt = runCheckpoint(run, {.revision = true, .stopped = true, .calendar = true}, stop))
            co_return *halt;
        if (!*read) {
            run.previous = loaded();
        } else {
            // 5. A saved brief, kept while it is current and needs no assistant.
            auto checking = checkStaleness(**read, event, stop);
            BriefDocument saved = co_await std::move(checking);
            if (!self)
                co_return RunOutcome::gone();
            if (auto halt = runCheckpoint(run, {.revision = true, .stopped = true, .calendar = true}, stop))
                co_return *halt;
            m_persisted.insert(event.id);
            auto documents = m_contentState.documents();
            documents.insert_or_assign(event.id, saved);
            m_contentState.setDocuments(std::move(documents));
            const bool current = !saved.stale(event, model()->currentDate())
                && !m_contentState.participationStale().contains(event.id)
                && !m_contentState.relationshipStale().contains(event.id)
                && !BriefSchedule::needsAssistant(saved, m_configuration);
            if (current) {
                setProgress(m_contentState.preparationStale().contains(event.id) ? savedRetained : savedReady);
                co_return RunOutcome::ended();
            }
            run.previous = std::move(saved);
        }
    }

    // 6. A new brief. The folder layout it is saved into is checked on the
    // storage's thread meanwhile; its outcome counts at step 8.
    auto preparing = storage->prepareWorkspace(m_configuration.includeInBackup);
    auto generating = generateDocument(run.request, stop);
    Generation generation = co_await std::move(generating);
    if (!self)
        co_return RunOutcome::gone();
    if (!generation.document)
        co_return RunOutcome::failed(generation.document.error());

    // 7. Checkpoint: all four.
    run.generated = *generation.document;
    if (auto halt = runCheckpoint(run, {.revision = true, .stopped = true, .calendar = true}, stop))
        co_return *halt;

    // 8. Ticks carried over, then the folder layout.
    const BriefDocument document = preserveTickedItems(*run.generated, run.previous);
    setProgress(savingAgenda);
    auto prepared = co_await std::move(preparing);
    if (!self)
        co_return RunOutcome::gone();
    if (!prepared)
        co_return RunOutcome::failed(preparationFailure(prepared.error()));

    // 9. The plan the brief was written for must still be the meeting's.
    if (auto halt = runCheckpoint(run, {.calendar = true}, stop))
        co_return *halt;
    auto planning = currentPreparationPlan(event, stop);
    auto plan = co_await std::move(planning);
    if (!self)
        co_return RunOutcome::gone();
    if (auto halt = runCheckpoint(run, {.cancellation = false, .calendar = true}, stop))
        co_return *halt;
    if (!plan)
        co_return RunOutcome::failed(preparationFailure(plan.error()));
    std::optional<QUuid> fingerprint;
    if (const auto host = model())
        fingerprint = plan->fingerprint(event, host->preparationBinding(event));
    if (fingerprint != document.preparationContextID)
        co_return RunOutcome::failed(BriefError::contextChanged);

    // 10. The write, refused when the meeting's context moved since the start.
    auto writing = storage->write(document, event, run.zone, true, run.binding, run.expectedRevision, false, stop);
    auto written = co_await std::move(writing);
    if (!self)
        co_return RunOutcome::gone();
    if (!written)
        co_return RunOutcome::failed(preparationFailure(written.error()));

    // 11. Checkpoint: cancellation, revision, calendar; then the archive of its local context.
    if (auto halt = runCheckpoint(run, {.revision = true, .calendar = true}, stop))
        co_return *halt;
    // The brief file is saved either way: the controller only shows a failed
    // archive, and a host without one has only the repository.
    std::optional<QCoro::Task<>> archiving;
    std::optional<ContextTask<void>> storing;
    if (const auto host = model(); host && document.localContextSnapshotID) {
        if (const auto binding = host->calendarBinding(event)) {
            if (NativeMeetingContextController* controller = host->meetingContextController())
                archiving = controller->archive(document, *binding);
            else
                storing = host->meetingContextStore().archive(document, *document.localContextSnapshotID, *binding, stop);
        }
    }
    if (archiving || storing) {
        if (archiving)
            co_await std::move(*archiving);
        else
            (void)co_await std::move(*storing);
        if (!self)
            co_return RunOutcome::gone();
    }

    // 12. Published, while the run is still the current one.
    if (m_revision != run.revision || stop.stop_requested())
        co_return RunOutcome::ended();
    m_persisted.insert(event.id);
    auto documents = m_contentState.documents();
    documents.insert_or_assign(event.id, document);
    m_contentState.setDocuments(std::move(documents));
    if (document.provider != BriefWriter::none) {
        auto failures = m_contentState.agendaFailures();
        failures.erase(event.id);
        m_contentState.setAgendaFailures(std::move(failures));
    }
    auto raw = m_contentState.rawFiles();
    raw.erase(event.id);
    m_contentState.setRawFiles(std::move(raw));
    setMessage(QString());
    setProgress(savedProgress);
    auto rechecking = checkStaleness(document, event, stop);
    (void)co_await std::move(rechecking);
    if (!self)
        co_return RunOutcome::gone();

    // 13. The run in the ledger.
    auto recording = storage->record(BriefRun{.eventID = event.id,
        .provider = document.provider,
        .reason = run.request.reason,
        .start = run.start,
        .end = wallTime(),
        .status = document.status,
        .message = QString()});
    auto recorded = co_await std::move(recording);
    if (!self)
        co_return RunOutcome::gone();
    if (!recorded)
        co_return RunOutcome::failed(preparationFailure(recorded.error()));

    // 14. The writer's generation phase succeeded. The newest runs are read
    // meanwhile: the log and the ledger each have a thread of their own.
    auto listing = storage->recentRuns();
    auto marking = recordDiagnostic(std::nullopt, document.provider, generationPhase, stop);
    co_await std::move(marking);
    if (!self)
        co_return RunOutcome::gone();

    // 15. The newest runs. The brief is saved and its run recorded by now: a
    // list that cannot be read keeps the one shown, never fails the run.
    auto runs = co_await std::move(listing);
    if (!self)
        co_return RunOutcome::gone();
    if (runs)
        setActivity(std::move(runs).value());

    // 16. Reminders follow the new brief.
    if (m_configuration.notifications)
        updateReminders();
    co_return RunOutcome::ended();
}

QCoro::Task<BriefFeature::RunOutcome> BriefFeature::keepUnreadableSavedBrief(PreparationRun& run, std::stop_token stop)
{
    const QPointer<BriefFeature> self(this);
    const std::shared_ptr<BriefStorage> storage = m_storage;
    const Event& event = run.request.event;

    // 1. The file's text, for the user to repair.
    if (auto halt = runCheckpoint(run, {}, stop))
        co_return *halt;
    auto reading = storage->markdown(event, run.zone, run.binding);
    auto text = co_await std::move(reading);
    if (!self)
        co_return RunOutcome::gone();
    // 2. Checkpoint: all four.
    if (auto halt = runCheckpoint(run, {.revision = true, .stopped = true, .calendar = true}, stop))
        co_return *halt;
    // 3. Kept, never replaced by an automatic run.
    auto raw = m_contentState.rawFiles();
    raw.insert_or_assign(event.id, text && *text ? **text : unreadableFallback);
    m_contentState.setRawFiles(std::move(raw));
    // 4. and 5. The failure, shown with the meeting.
    const BriefResearchFailure failure = unreadableSavedBrief();
    calendarOnlyDocument(event, failure.errorDescription());
    // 6. Logged against the first writer.
    auto logging = recordDiagnostic(DiagnosticCause{failure}, BriefWriter::claude, generationPhase, stop);
    co_await std::move(logging);
    if (!self)
        co_return RunOutcome::gone();
    // 7. The failure path.
    co_return RunOutcome::failed(failure);
}

QCoro::Task<> BriefFeature::failPreparation(PreparationRun& run, RunOutcome outcome, std::stop_token stop)
{
    const QPointer<BriefFeature> self(this);
    const std::shared_ptr<BriefStorage> storage = m_storage;
    const Event& event = run.request.event;
    const PreparationFailure failure = std::get<PreparationFailure>(std::move(outcome.value));
    // A run superseded while it recorded its failure leaves the state to its successor.
    const std::function<bool()> superseded = [&] { return !self || m_revision != run.revision; };

    // 1. and 2. Cancelled or superseded: nothing recorded, nothing shown.
    if (stop.stop_requested() || isCancellation(failure) || m_revision != run.revision) {
        finishPreparation(run.revision, event);
        co_return;
    }

    // 3. A brief was generated: its failed run and the diagnostic.
    const auto* research = std::get_if<BriefResearchFailure>(&failure);
    if (run.generated) {
        const BriefWriter provider = run.generated->provider;
        auto recording = storage->record(BriefRun{.eventID = event.id,
            .provider = provider,
            .reason = run.request.reason,
            .start = run.start,
            .end = wallTime(),
            .status = QStringLiteral("failed"),
            .message = research ? research->errorDescription() : failedRunText});
        (void)co_await std::move(recording);
        if (superseded()) {
            if (self)
                finishPreparation(run.revision, event);
            co_return;
        }
        auto logging = recordDiagnostic(research ? DiagnosticCause{*research} : DiagnosticCause{BriefError::storage},
            provider, generationPhase, stop);
        co_await std::move(logging);
        if (superseded()) {
            if (self)
                finishPreparation(run.revision, event);
            co_return;
        }
    }

    // 4. The newest runs; a ledger that cannot be read keeps the list shown.
    auto listing = storage->recentRuns();
    auto runs = co_await std::move(listing);
    if (superseded()) {
        if (self)
            finishPreparation(run.revision, event);
        co_return;
    }
    if (runs)
        setActivity(std::move(runs).value());

    // 5. The message, first matching row.
    const auto host = model();
    const QTimeZone zone = host ? host->timeZone() : QTimeZone::systemTimeZone();
    QString text;
    if (const auto* block = std::get_if<AssistantCallBlock>(&failure)) {
        text = block->errorDescription(QLocale::system(), zone);
        if (scheduleRateLimitRetry(*block, event, run.request.writer)) {
            text += retryScheduled;
            calendarOnlyDocument(event, text);
        }
    } else if (const auto* brief = std::get_if<BriefError>(&failure); brief && *brief != BriefError::storage) {
        text = errorDescription(*brief);
    } else if (research || std::holds_alternative<BriefManagedPolicyFailure>(failure)
        || std::holds_alternative<AgentPrepFailure>(failure) || std::holds_alternative<PreparationWriterFailure>(failure)) {
        text = describe(failure);
    } else {
        text = pausedMessage;
        setDiskPaused(true);
    }
    setMessage(text);

    // 6. A request of the user's shows its failure with the meeting.
    const std::function<bool()> hasFailure = [&] { return m_contentState.agendaFailures().contains(event.id); };
    if (!run.request.automatic() || hasFailure()) {
        if (!run.request.automatic() && !hasFailure())
            calendarOnlyDocument(event, m_message);
        // 7. Shown there instead of the message line, unless storage is paused.
        if (!m_diskPaused && hasFailure())
            setMessage(QString());
    }

    // 8. The next request.
    finishPreparation(run.revision, event);
}

void BriefFeature::finishPreparation(std::int64_t revision, const Event& event)
{
    m_thread.check();
    // 1. A newer run or a reset owns the state.
    if (m_revision != revision)
        return;
    // 2. The handle is dropped, not cancelled: this is its own body ending.
    setTask(std::nullopt);
    setRunning(std::nullopt);
    setGenerationWriter(std::nullopt);
    setGenerationStartedAt(std::nullopt);
    // 3. The meeting may be admitted again.
    m_scheduled.erase(event.id);
    // 4. The next queued request.
    beginPreparation();
}

} // namespace tarnwick
