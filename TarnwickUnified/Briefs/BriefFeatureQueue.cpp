#include "Briefs/BriefFeature.h"

#include "MeetingBriefs/BriefRules.h"
#include "Briefs/MorningBriefControl.h"

#include <QPointer>

#include <algorithm>

namespace tarnwick {

namespace {

const QString checkingProviders = QStringLiteral("Checking providers…");
const QString preparationCancelled = QStringLiteral("Preparation cancelled");
const QString rateRecoveryReason = QStringLiteral("Run limit recovery");
const QString calendarChangedReason = QStringLiteral("Calendar changed");

// Equal in every field to one of the model's eligible events: a request
// captured before its meeting was edited no longer matches.
bool isEligible(BriefFeatureHost& host, const Event& event)
{
    const auto& events = host.eligibleEvents();
    return std::ranges::find(events, event) != events.end();
}

// The user's requests first, then the next meetings, then by start and id.
bool queuedBefore(const PreparationRequest& a, const PreparationRequest& b, const std::set<QString>& candidates)
{
    if (a.automatic() != b.automatic())
        return !a.automatic();
    const bool aCandidate = candidates.contains(a.event.id);
    const bool bCandidate = candidates.contains(b.event.id);
    if (aCandidate != bCandidate)
        return aCandidate;
    if (a.event.start != b.event.start)
        return a.event.start < b.event.start;
    return a.event.id < b.event.id;
}

template <class Map, class Keep>
Map keptEntries(const Map& entries, const Keep& keep)
{
    Map kept;
    for (const auto& [key, value] : entries)
        if (keep(key))
            kept.emplace(key, value);
    return kept;
}

} // namespace

void BriefFeature::requestPreparation(Event event, QString reason, std::optional<BriefWriter> writer)
{
    CandidateChoice candidates;
    admitPreparation(std::move(event), std::move(reason), writer, candidates);
}

void BriefFeature::admitPreparation(Event event, QString reason, std::optional<BriefWriter> writer,
    CandidateChoice& candidates)
{
    m_thread.check();
    const auto host = model();
    // 1. A model to prepare for.
    if (!host)
        return;
    // 2. Only the meeting as it is now.
    if (!isEligible(*host, event))
        return;
    // 3.-5. Nothing while stopped or switched off.
    if (host->isStopped() || !m_configuration.enabled || !host->settings().preparationEnabled())
        return;

    // 6. The user's refresh supersedes whatever exists for the meeting.
    if (reason == PreparationRequest::manualReason) {
        m_rateRecoveries.erase(event.id);
        m_rateRecoveryAttempted.erase(event.id);
        if (m_contentState.agendaFailures().contains(event.id)) {
            auto failures = m_contentState.agendaFailures();
            failures.erase(event.id);
            m_contentState.setAgendaFailures(std::move(failures));
        }
        auto queue = m_queue;
        std::erase_if(queue, [&](const PreparationRequest& request) { return request.event.id == event.id; });
        setQueue(std::move(queue));
        m_scheduled.erase(event.id);
        if (m_running == event.id) {
            const auto [previous, revision] = dropTask();
            setRunning(std::nullopt);
            setGenerationStartedAt(std::nullopt);
            awaitDroppedRun(previous, revision, true);
        }
    }

    // 7. Already queued or running: the first request keeps its reason and writer.
    if (m_scheduled.contains(event.id))
        return;

    // 8. Admitted.
    m_scheduled.insert(event.id);

    // 9. The next three meetings form the candidate set.
    const std::set<QString>& candidateSet = candidateIDs(*host, candidates);

    // 10. Appended and sorted once, at admission. The queue is taken rather
    // than copied, and published again whole. A queue already in this order
    // gets the request where a stable sort would put it, after every request
    // it does not go before, without sorting the rest again.
    const auto before = [&](const PreparationRequest& a, const PreparationRequest& b) {
        return queuedBefore(a, b, candidateSet);
    };
    auto queue = std::exchange(m_queue, {});
    PreparationRequest request{.event = std::move(event), .reason = std::move(reason), .writer = writer};
    if (std::ranges::is_sorted(queue, before)) {
        const auto at = std::ranges::upper_bound(queue, request, before);
        queue.insert(at, std::move(request));
    } else {
        queue.push_back(std::move(request));
        std::ranges::stable_sort(queue, before);
    }
    setQueue(std::move(queue));

    // 11. Start the head when nothing runs.
    beginPreparation();
}

const std::set<QString>& BriefFeature::candidateIDs(BriefFeatureHost& host, CandidateChoice& choice) const
{
    CandidateChoice::Inputs inputs{.eligibilityRevision = host.eligibilityRevision(),
        .now = host.currentDate(),
        .zone = host.timeZone(),
        .configuration = m_configuration};
    if (choice.inputs == inputs)
        return choice.ids;
    choice.ids.clear();
    for (const Event& next : BriefRules::next(host.eligibleEvents(), inputs.now, inputs.zone, m_configuration, candidateLimit))
        choice.ids.insert(next.id);
    choice.inputs = std::move(inputs);
    return choice.ids;
}

void BriefFeature::beginPreparation()
{
    m_thread.check();
    // 1.-4. Interrupted, busy, nothing queued, or storage paused.
    if (m_environmentInterrupted || m_task || m_queue.empty() || m_diskPaused)
        return;
    // 5. A model to prepare for.
    const auto host = model();
    if (!host)
        return;
    // 6. The morning brief uses the assistants; it begins us again when done.
    if (host->morningFeature().busy())
        return;
    // 7. Stopped, or an update or quit is being prepared.
    if (host->isStopped() || host->isPreparingForUpdate())
        return;
    // 8. Calendar access, unless this is a demo.
    if (!host->hasCalendarAccess())
        return;
    // 9. Briefs and preparation switched on.
    if (!m_configuration.enabled || !host->settings().preparationEnabled())
        return;

    // 10. Stale heads are dropped without a run. A newer request for the
    // same meeting may wait behind one; its id stays known, or the meeting
    // would be admitted twice.
    auto queue = m_queue;
    while (!queue.empty() && !isEligible(*host, queue.front().event)) {
        const QString id = queue.front().event.id;
        queue.erase(queue.begin());
        if (std::ranges::find(queue, id, [](const PreparationRequest& request) { return request.event.id; }) == queue.end())
            m_scheduled.erase(id);
    }
    if (queue.empty()) {
        setQueue(std::move(queue));
        return;
    }

    // 11. The head.
    PreparationRequest request = queue.front();
    queue.erase(queue.begin());
    setQueue(std::move(queue));

    // 12. Its old failure notice goes.
    if (m_contentState.agendaFailures().contains(request.event.id)) {
        auto failures = m_contentState.agendaFailures();
        failures.erase(request.event.id);
        m_contentState.setAgendaFailures(std::move(failures));
    }

    // 13.-18. The run's published state; `running` is set before the first
    // progress line so that the line is recorded as the run's first step.
    const auto writers = writerOrder(m_configuration, request.reason, request.writer);
    setGenerationWriter(writers.empty() ? std::nullopt : std::optional(writers.front()));
    setRunning(request.event.id);
    nextWaitingQuestion();
    setGenerationStartedAt(currentTime());
    setProgressSteps({});
    setProgress(checkingProviders);
    m_runningRequest = request;

    // 19. The run, in `task` before its body runs: a run that ends before it
    // first waits frees the slot of itself and begins the next, and anything
    // asking meanwhile finds the slot taken.
    const std::int64_t revision = m_revision;
    const FeatureTask run =
        FeatureTask::make([this, request, revision](std::stop_token stop) { return runPreparation(request, revision, stop); });
    setTask(run);
    run.begin();
}

void BriefFeature::cancelPreparation(const QString& eventID)
{
    m_thread.check();
    // 1. The pending retry goes; the mark stays, so none is scheduled again.
    m_rateRecoveries.erase(eventID);

    // 2.-3. Out of the queue.
    auto queue = m_queue;
    std::erase_if(queue, [&](const PreparationRequest& request) { return request.event.id == eventID; });
    setQueue(std::move(queue));
    m_scheduled.erase(eventID);

    // 4. The running meeting's run ends at its next checkpoint.
    if (m_running != eventID)
        return;
    const auto [previous, revision] = dropTask();
    setRunning(std::nullopt);
    setGenerationWriter(std::nullopt);
    setGenerationStartedAt(std::nullopt);
    setProgress(preparationCancelled);
    awaitDroppedRun(previous, revision, true);
    // Starts nothing while the cancelled run still winds down.
    beginPreparation();
}

std::optional<int> BriefFeature::queuePosition(const QString& eventID) const
{
    m_thread.check();
    const auto found = std::ranges::find(m_queue, eventID, [](const PreparationRequest& request) { return request.event.id; });
    if (found == m_queue.end())
        return std::nullopt;
    return int(found - m_queue.begin()) + 1;
}

std::pair<std::optional<FeatureTask>, std::int64_t> BriefFeature::dropTask()
{
    // The revision moves first, so the cancelled run stops at its next check.
    std::optional<FeatureTask> previous = m_task;
    setTask(std::nullopt);
    const std::int64_t revision = ++m_revision;
    if (previous)
        previous->cancel();
    return {std::move(previous), revision};
}

void BriefFeature::awaitDroppedRun(std::optional<FeatureTask> previous, std::int64_t revision, bool begin)
{
    // A run that has already ended needs no waiting: the slot is simply free,
    // and the caller begins the next request once it is done.
    setTask(std::nullopt);
    if (!previous || previous->finished())
        return;
    if (begin)
        setTask(FeatureTask::start([this, previous, revision](std::stop_token) { return restartQueue(previous, revision); }));
    else
        setTask(FeatureTask::start([this, previous, revision](std::stop_token) { return clearTask(previous, revision); }));
}

QCoro::Task<> BriefFeature::clearTask(std::optional<FeatureTask> previous, std::int64_t revision)
{
    const QPointer<BriefFeature> self(this);
    // 1. The replaced task ends first.
    if (previous)
        co_await *previous;
    // 2. The feature may have ended meanwhile; 3. a newer reset owns `task`.
    if (!self || m_revision != revision)
        co_return;
    setTask(std::nullopt);
}

void BriefFeature::resetRunState()
{
    m_thread.check();
    // 1. Interrupted and rate-limited work.
    m_interruptedEvents.clear();
    m_rateRecoveries.clear();
    m_rateRecoveryAttempted.clear();

    // 2. The running task is cancelled.
    const auto [previous, revision] = dropTask();

    // 3.-4. Nothing runs or waits.
    setRunning(std::nullopt);
    setGenerationWriter(std::nullopt);
    setGenerationStartedAt(std::nullopt);
    setQueue({});
    m_scheduled.clear();

    // 5. `task` stays held until the cancelled run has ended.
    awaitDroppedRun(previous, revision, false);
}

void BriefFeature::resetForCalendarChange()
{
    m_thread.check();
    // 1.-3. Choices, work and the load.
    m_sessionParticipation.clear();
    resetRunState();
    cancelLoad();

    // 4.-6. Every loaded brief and its marks.
    m_contentState.setDocuments({});
    m_contentState.setRawFiles({});
    m_history.clear();
    m_historyRead.reset();
    m_historyRetryAfter.reset();
    m_contentState.setPreparationStale({});
    m_persisted.clear();
    m_contentState.setAgendaFailures({});

    // 7. The comparison.
    m_comparison.reset();
    m_comparisonCurrent.clear();
    m_comparisonCurrentOrigin.clear();
    m_comparisonPreviousOrigin.clear();
    Q_EMIT comparisonChanged();
}

void BriefFeature::reconcile()
{
    m_thread.check();
    // 1. Preparation allowed: the assistant switch, which also covers the
    // morning brief.
    const auto host = model();
    const bool allowed = host && !host->isStopped() && host->hasCalendarAccess()
        && m_configuration.enabled && host->settings().assistantPreparationEnabled();

    // 2. Tear down. The dropped requests leave `scheduled` too: otherwise
    // their meetings would be refused automatic preparation once access
    // returns, until the user asked by hand.
    if (!allowed) {
        cancelLoad();
        ++m_revision;
        if (m_task)
            m_task->cancel();
        setTask(std::nullopt);
        for (const auto& request : m_queue)
            m_scheduled.erase(request.event.id);
        if (m_running)
            m_scheduled.erase(*m_running);
        setRunning(std::nullopt);
        setGenerationStartedAt(std::nullopt);
        setQueue({});
        m_contentState.setDocuments({});
        m_contentState.setRawFiles({});
        m_history.clear();
        m_historyRead.reset();
        return;
    }

    // 3. One load at a time; its end reconciles again.
    if (m_loadTask) {
        m_reloadPending = true;
        return;
    }

    // 4. A new load, with the revisions it depends on.
    const std::int64_t loadRevision = ++m_loadRevision;
    const std::int64_t configurationRevision = m_configurationRevision;
    const std::int64_t eligibilityRevision = host->eligibilityRevision();
    m_lastReconciliation = currentTime();

    // 5. The running meeting has vanished: its run ends as a failure the
    // load records. Ids are compared, so an edit alone does not end it.
    const std::vector<Event>& eligible = host->eligibleEvents();
    std::optional<std::pair<BriefRun, BriefResearchFailure>> pendingFailure;
    if (m_running && std::ranges::find(eligible, *m_running, &Event::id) == eligible.end()) {
        BriefResearchFailure failure{.code = QStringLiteral("CALENDAR_CHANGED"),
            .stage = QStringLiteral("validation"),
            .summary = QStringLiteral("This meeting is no longer available. Refresh calendars and select the meeting again."),
            .counts = QString()};
        const Instant now = currentTime();
        BriefRun run{.eventID = *m_running,
            .provider = m_generationWriter.value_or(BriefWriter::claude),
            .reason = calendarChangedReason,
            .start = m_generationStartedAt.value_or(now),
            .end = now,
            .status = QStringLiteral("failed"),
            .message = failure.errorDescription()};
        resetRunState();
        setMessage(failure.errorDescription());
        pendingFailure.emplace(std::move(run), std::move(failure));
    }

    // 6. Prune to the current events; the queue keeps its stale requests
    // until they reach the head.
    std::set<QString> ids;
    for (const Event& event : host->eligibleEvents())
        ids.insert(event.id);
    const auto current = [&](const QString& id) { return ids.contains(id); };
    m_contentState.setDocuments(keptEntries(m_contentState.documents(), current));
    m_contentState.setRawFiles(keptEntries(m_contentState.rawFiles(), current));
    m_contentState.setAgendaFailures(keptEntries(m_contentState.agendaFailures(), current));
    QSet<QString> stale;
    for (const QString& id : m_contentState.preparationStale())
        if (current(id))
            stale.insert(id);
    m_contentState.setPreparationStale(std::move(stale));
    std::erase_if(m_persisted, [&](const QString& id) { return !current(id); });
    std::erase_if(m_scheduled, [&](const QString& id) { return !current(id); });

    // 7. The saved-brief load. A load that ended before it first waited has
    // finished itself; it is not kept as running. With reminders on it also
    // reads the meetings they are planned for, which the next three leave out
    // while earlier ones are under way.
    std::vector<Event> events = eventsOfInterest();
    if (m_configuration.notifications && !events.empty()) {
        for (Event& ahead : reminderCandidates()) {
            if (std::ranges::none_of(events, [&](const Event& event) { return event.id == ahead.id; }))
                events.push_back(std::move(ahead));
        }
    }
    SavedBriefLoad load{.loadRevision = loadRevision,
        .stateRevision = m_revision,
        .configurationRevision = configurationRevision,
        .eligibilityRevision = eligibilityRevision,
        .pendingFailure = std::move(pendingFailure),
        .storage = m_storage,
        .configuration = m_configuration,
        .events = std::move(events),
        .zone = host->timeZone(),
        .now = host->currentDate()};
    auto task = FeatureTask::start([this, load = std::move(load)](std::stop_token stop) { return loadSavedBriefs(load, stop); });
    if (!task.finished())
        m_loadTask = std::move(task);
}

bool BriefFeature::scheduleRateLimitRetry(const AssistantCallBlock& block, const Event& event, std::optional<BriefWriter> writer)
{
    m_thread.check();
    // 1. A model to ask for the date.
    const auto host = model();
    if (!host)
        return false;
    // 2. Only a rate limit passes by itself.
    if (block.reason != AssistantCallBlock::Reason::rate)
        return false;
    // 3. It ends at a known time still ahead.
    if (!block.until || *block.until <= host->currentDate())
        return false;
    // 4. A second after it ends, still before the meeting ends.
    const Instant retryAt = *block.until + 1;
    if (!(retryAt < event.end))
        return false;
    // 5. Once per meeting, until the user asks again or the state is reset.
    if (!m_rateRecoveryAttempted.insert(event.id).second)
        return false;
    // 6. Kept for the automation pass.
    m_rateRecoveries.insert_or_assign(event.id, RateRecovery{.event = event, .writer = writer, .retryAt = retryAt});
    return true;
}

void BriefFeature::runRateLimitRecovery()
{
    m_thread.check();
    // 1. Preparation may run at all.
    const auto host = model();
    if (!host || host->isStopped() || m_environmentInterrupted || m_diskPaused || !host->settings().preparationEnabled()
        || !m_configuration.enabled)
        return;
    const Instant now = host->currentDate();
    // 2. Paused by the user.
    if (m_pausedUntil && *m_pausedUntil > now)
        return;
    // 3. Quiet after a wake.
    if (m_quietUntil && *m_quietUntil > wallTime())
        return;

    // 4. Each due retry is taken out, then requested while its meeting is
    // unchanged and not over.
    const auto recoveries = m_rateRecoveries;
    for (const auto& [id, recovery] : recoveries) {
        if (recovery.retryAt > now)
            continue;
        m_rateRecoveries.erase(id);
        const auto current = model();
        if (current && isEligible(*current, recovery.event) && recovery.event.end > now)
            requestPreparation(recovery.event, rateRecoveryReason, recovery.writer);
    }
}


} // namespace tarnwick
