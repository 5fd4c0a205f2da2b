#include "AdaptiveStorage/AdaptivePreparation.h"

#include "AdaptiveStorage/AdaptiveRun.h"

#include "PreparationContract/AdaptiveArtifacts.h"
#include "PreparationContract/LocalDraftRenderer.h"
#include "PreparationContract/PrepContract.h"
#include "PreparationContract/PromptCompiler.h"
#include "DomainModel/MeetingContextDomain.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QElapsedTimer>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <algorithm>
#include <map>
#include <memory>
#include <utility>

namespace tarnwick {

namespace {

constexpr int defaultRetentionDays = 7;

} // namespace

AdaptivePreparation::AdaptivePreparation(std::weak_ptr<AdaptivePrepHost> host, QPointer<PrepHistoryStore> store)
    : m_host(std::move(host)), m_store(std::move(store))
{
}

// ---- Runs ------------------------------------------------------------------------------------

void AdaptivePreparation::startRun(Event event, bool localOnly, bool background, bool refresh)
{
    m_thread.check();
    const auto host = m_host.lock();
    if (!host)
        return;
    // 1. The run in the slot ends; the new one takes the slot below.
    host->cancelPreparationRun();
    // 2. A new generation, and the state the run must stay current with.
    host->raiseAdaptiveGeneration();
    const AdaptiveRunContext context{.event = event,
        .generation = host->adaptiveGeneration(),
        .revision = host->calendarPreparationRevision(),
        .localContextEnabled = host->settings().localMeetingContextEnabled,
        .localOnly = localOnly,
        .background = background,
        .refresh = refresh};
    // 3. The panel shows the meeting as being prepared; a background run leaves it alone.
    if (!background)
        host->showPreparing(event);
    // 4. The run, in the slot while it lasts.
    host->setAgentStage(QStringLiteral("Resolving meeting type"));
    host->holdAdaptiveRun([weakHost = m_host, store = m_store, context](std::stop_token stop) -> QCoro::Task<> {
        auto running = AdaptiveRun::run(weakHost, store, context, std::move(stop));
        co_await std::move(running);
    });
}

// ---- Workspace loading ------------------------------------------------------------------------

QCoro::Task<AdaptivePrepResult<AdaptiveWorkspace>> AdaptivePreparation::loadWorkspace(Event event, std::stop_token stop)
{
    m_thread.check();
    return load(m_host, m_store, std::move(event), stop);
}

QCoro::Task<AdaptivePrepResult<AdaptiveWorkspace>> AdaptivePreparation::load(std::weak_ptr<AdaptivePrepHost> weakHost,
    QPointer<PrepHistoryStore> store, Event event, std::stop_token stop)
{
    auto host = weakHost.lock();
    if (!host)
        co_return adaptiveFailure(AdaptiveError::stale);
    // 1. Only a verified calendar has a workspace.
    const std::optional<QString> binding = host->calendarBinding(event);
    if (!binding)
        co_return adaptiveFailure(AdaptiveError::scope);
    // 2. Its workspace, noting the calendar state first.
    const std::int64_t revision = host->calendarPreparationRevision();
    const std::shared_ptr<LegacyPrepSource> legacy = host->legacyPrepSource();
    host.reset();
    const Staleness stale = [weakHost, stop, revision, binding, event]() -> std::optional<AdaptivePrepError> {
        if (stop.stop_requested())
            return AdaptiveCancelled{};
        const auto current = weakHost.lock();
        if (!current || current->isStopped() || current->calendarPreparationRevision() != revision
            || current->calendarBinding(event) != binding)
            return AdaptiveError::stale;
        return std::nullopt;
    };
    if (!store)
        co_return adaptiveFailure(AdaptiveError::storage);
    auto looking = store->workspace(*binding);
    auto found = co_await std::move(looking);
    if (auto error = stale())
        co_return adaptiveFailure(*error);
    if (!found)
        co_return adaptiveFailure(adaptiveError(found.error()));
    AdaptiveWorkspace workspace = std::move(*found);
    // 3. Once per workspace of a calendar without a work or personal domain,
    // the briefs kept before adaptive preparation move into the history.
    bool migrationRan = false;
    if (legacy && domainOfBinding(*binding) == MeetingContextDomain::unassigned && !workspace.legacyMigrationComplete) {
        auto migrating = migrateLegacy(weakHost, store, legacy, event, workspace, stale);
        auto migrated = co_await std::move(migrating);
        if (!migrated)
            co_return adaptiveFailure(migrated.error());
        if (auto error = stale())
            co_return adaptiveFailure(*error);
        if (*migrated)
            workspace = std::move(**migrated);
        migrationRan = true;
    }
    // 4. The one already published stays as it is, history and all, unless
    // an import ran: its flag and records must replace what is shown, or a
    // later edit of the shown copy would clear the flag again.
    if (const auto& published = weakHost.lock()->adaptiveWorkspace();
        !migrationRan && published && published->id == workspace.id)
        co_return workspace;
    // 5. Its history, published with it while nothing moved on.
    if (!store)
        co_return adaptiveFailure(AdaptiveError::storage);
    auto reading = store->records(workspace.id, weakHost.lock()->now());
    auto records = co_await std::move(reading);
    if (auto error = stale())
        co_return adaptiveFailure(*error);
    if (!records)
        co_return adaptiveFailure(adaptiveError(records.error()));
    host = weakHost.lock();
    host->setAdaptiveWorkspace(workspace);
    host->setAdaptiveHistory(std::move(*records));
    co_return workspace;
}

QCoro::Task<AdaptivePrepResult<std::optional<AdaptiveWorkspace>>> AdaptivePreparation::migrateLegacy(
    std::weak_ptr<AdaptivePrepHost> weakHost, QPointer<PrepHistoryStore> store, std::shared_ptr<LegacyPrepSource> legacy,
    Event event, AdaptiveWorkspace workspace, Staleness stale)
{
    // 1-2. A copy of the cache folder first; the first copy is kept.
    const QString backupFolder = weakHost.lock()->legacyBackupFolder();
    auto backingUp = legacy->backupLegacy(backupFolder);
    if (auto backedUp = co_await std::move(backingUp); !backedUp)
        co_return adaptiveFailure(adaptiveError(backedUp.error()));
    if (auto error = stale())
        co_return adaptiveFailure(*error);
    // 3. The briefs; a file the cache refuses puts the import off to a later load.
    auto reading = legacy->legacyBriefs(weakHost.lock()->now());
    auto briefs = co_await std::move(reading);
    if (!briefs) {
        if (const auto* refused = std::get_if<AgentPrepFailure>(&briefs.error()); refused && *refused == AgentPrepFailure::cacheUnavailable)
            co_return std::optional<AdaptiveWorkspace>();
        co_return adaptiveFailure(adaptiveError(briefs.error()));
    }
    // 4. Still current.
    if (auto error = stale())
        co_return adaptiveFailure(*error);
    // 5. The brief of this very meeting goes into its workspace, the rest into quarantine.
    auto host = weakHost.lock();
    std::map<QString, AdaptiveScope> scopes;
    if (const auto profile = host->selectedContextProfile()) {
        if (auto key = PrepContract::key(event, workspace.calendarBinding, *profile, Participation::unknown))
            scopes.emplace(*key, AdaptiveScope::make(workspace.id, workspace.calendarBinding, event));
    }
    const Instant now = host->now();
    host.reset();
    // 6. The import, which writes no record twice.
    if (!store)
        co_return adaptiveFailure(AdaptiveError::storage);
    auto importing = store->importLegacy(std::move(*briefs), std::move(scopes), now);
    if (auto imported = co_await std::move(importing); !imported)
        co_return adaptiveFailure(adaptiveError(imported.error()));
    // 7. Never again for this workspace.
    workspace.legacyMigrationComplete = true;
    if (!store)
        co_return adaptiveFailure(AdaptiveError::storage);
    auto saving = store->save(workspace, std::nullopt);
    if (auto saved = co_await std::move(saving); !saved)
        co_return adaptiveFailure(adaptiveError(saved.error()));
    // 8. The copy has served its purpose; one left behind is harmless.
    QDir(backupFolder).removeRecursively();
    co_return std::optional(std::move(workspace));
}

// ---- Plans ---------------------------------------------------------------------------------------

QCoro::Task<AdaptivePrepResult<CompiledPrepPlan>> AdaptivePreparation::compilePlan(PlanInputs inputs, Instant now)
{
    // A future's value is copied out, so the result travels in a shared box.
    using Outcome = std::shared_ptr<Result<CompiledPrepPlan, PromptCompileError>>;
    auto promise = std::make_shared<QPromise<Outcome>>();
    QFuture<Outcome> done = promise->future();
    promise->start();
    QElapsedTimer waited;
    waited.start();
    auto shared = std::make_shared<PlanInputs>(std::move(inputs));
    QThreadPool::globalInstance()->start([promise, shared, now, waited] {
        const Instant date = now + double(waited.nsecsElapsed()) / 1e9;
        const PlanInputs& in = *shared;
        promise->addResult(std::make_shared<Result<CompiledPrepPlan, PromptCompileError>>(PromptCompiler::compile(
            in.event, in.scope, in.workspace, in.context, in.profile, date, in.timeZone, in.selection, in.participation)));
        promise->finish();
    });
    const Outcome outcome = co_await done;
    if (!*outcome)
        co_return adaptiveFailure(adaptiveError(outcome->error()));
    co_return std::move(**outcome);
}

QCoro::Task<AdaptivePrepResult<void>> AdaptivePreparation::verifyPlan(CompiledPrepPlan plan, Event event, std::stop_token stop)
{
    m_thread.check();
    return verify(m_host, std::move(plan), std::move(event), stop);
}

QCoro::Task<AdaptivePrepResult<void>> AdaptivePreparation::verify(std::weak_ptr<AdaptivePrepHost> weakHost, CompiledPrepPlan plan,
    Event event, std::stop_token stop)
{
    auto host = weakHost.lock();
    if (!host)
        co_return adaptiveFailure(AdaptiveError::stale);
    // 1. The state the plan must still fit.
    const AdaptiveCurrency currency = AdaptiveCurrency::of(*host);
    const AdaptiveScope& scope = plan.scope;
    // 2-4. A running model, the meeting as the calendar lists it, at the
    // plan's time and on the plan's calendar.
    if (host->isStopped() || !isEligible(*host, event) || event.id != scope.occurrenceID || event.start != scope.start
        || host->calendarBinding(event) != scope.calendarBinding)
        co_return adaptiveFailure(AdaptiveError::stale);
    // 5. The user's participation as saved now.
    auto reading = host->participation(event, stop);
    host.reset();
    auto participation = co_await std::move(reading);
    if (!participation)
        co_return adaptiveFailure(participation.error());
    // 6. Cancelled.
    if (stop.stop_requested())
        co_return adaptiveFailure(AdaptiveCancelled{});
    // 7. Nothing moved on meanwhile, and the plan was made for this participation.
    host = weakHost.lock();
    if (!host || !currency.holds(*host) || !isEligible(*host, event)
        || host->calendarBinding(event) != scope.calendarBinding
        || *participation != plan.participation.value_or(Participation::unknown))
        co_return adaptiveFailure(AdaptiveError::stale);
    co_return Success{};
}

// ---- Saved preparations -----------------------------------------------------------------------

QCoro::Task<AdaptivePrepResult<void>> AdaptivePreparation::storeArtifact(PrepArtifactV2 artifact, std::stop_token stop)
{
    m_thread.check();
    return store(m_host, m_store, std::move(artifact), stop);
}

QCoro::Task<AdaptivePrepResult<void>> AdaptivePreparation::store(std::weak_ptr<AdaptivePrepHost> weakHost,
    QPointer<PrepHistoryStore> store, PrepArtifactV2 artifact, std::stop_token stop)
{
    auto host = weakHost.lock();
    if (!host)
        co_return adaptiveFailure(AdaptiveError::stale);
    const AdaptiveScope scope = artifact.plan.scope;
    // 1. Only into the published workspace it was made for.
    const std::optional<AdaptiveWorkspace> workspace = host->adaptiveWorkspace();
    if (!workspace || workspace->id != scope.workspaceID)
        co_return adaptiveFailure(AdaptiveError::scope);
    // 2. The state to hold.
    const AdaptiveCurrency currency = AdaptiveCurrency::of(*host);
    // 3. Its meeting as the calendar lists it now.
    const std::vector<Event>& eligible = host->eligibleEvents();
    const auto meeting = std::find_if(eligible.begin(), eligible.end(), [&](const Event& event) {
        return event.id == scope.occurrenceID && event.start == scope.start
            && host->calendarBinding(event) == scope.calendarBinding;
    });
    if (meeting == eligible.end())
        co_return adaptiveFailure(AdaptiveError::stale);
    const Event event = *meeting;
    host.reset();
    // 4. The plan still fits.
    auto verifying = verify(weakHost, artifact.plan, event, stop);
    if (auto verified = co_await std::move(verifying); !verified)
        co_return adaptiveFailure(verified.error());
    // 5. Its record.
    auto record = AdaptiveArtifacts::record(artifact, workspace->id);
    if (!record)
        co_return adaptiveFailure(adaptiveError(record.error()));
    // 6. Saved only while the stored workspace is still the published one.
    if (!store)
        co_return adaptiveFailure(AdaptiveError::storage);
    auto saving = store->save(*workspace, *workspace, {std::move(*record)}, {});
    if (auto saved = co_await std::move(saving); !saved)
        co_return adaptiveFailure(adaptiveError(saved.error()));
    // 7. The history as it now stands.
    host = weakHost.lock();
    if (!host || !store)
        co_return adaptiveFailure(AdaptiveError::stale);
    auto reading = store->records(workspace->id, host->now());
    host.reset();
    auto records = co_await std::move(reading);
    if (!records)
        co_return adaptiveFailure(adaptiveError(records.error()));
    // 8. Nothing moved on meanwhile.
    if (stop.stop_requested())
        co_return adaptiveFailure(AdaptiveCancelled{});
    host = weakHost.lock();
    if (!host || !currency.holds(*host) || !host->adaptiveWorkspace() || host->adaptiveWorkspace()->id != workspace->id)
        co_return adaptiveFailure(AdaptiveError::stale);
    host.reset();
    // 9. The plan still fits, and only then is the history published.
    auto again = verify(weakHost, artifact.plan, event, stop);
    if (auto verified = co_await std::move(again); !verified)
        co_return adaptiveFailure(verified.error());
    host = weakHost.lock();
    if (!host)
        co_return adaptiveFailure(AdaptiveError::stale);
    host->setAdaptiveHistory(std::move(*records));
    co_return Success{};
}

QCoro::Task<AdaptivePrepResult<void>> AdaptivePreparation::adoptResearchedBrief(ValidatedBrief brief, CompiledPrepPlan plan,
    Event event, std::stop_token stop)
{
    m_thread.check();
    const std::weak_ptr<AdaptivePrepHost> weakHost = m_host;
    const QPointer<PrepHistoryStore> historyStore = m_store;
    // 1. The plan the assistant was handed still fits.
    auto verifying = verify(weakHost, plan, event, stop);
    if (auto verified = co_await std::move(verifying); !verified)
        co_return adaptiveFailure(verified.error());
    auto host = weakHost.lock();
    if (!host)
        co_return adaptiveFailure(AdaptiveError::stale);
    // 2-3. Kept as long as the workspace keeps its history.
    const auto& workspace = host->adaptiveWorkspace();
    const int retention = workspace ? workspace->retentionDays : defaultRetentionDays;
    auto artifact = LocalDraftRenderer::researched(plan, brief, retention);
    if (!artifact)
        co_return adaptiveFailure(artifact.error());
    host.reset();
    // 4. Into the history.
    auto storing = store(weakHost, historyStore, *artifact, stop);
    if (auto stored = co_await std::move(storing); !stored)
        co_return adaptiveFailure(stored.error());
    // 5. Shown only while the panel is still on the meeting.
    host = weakHost.lock();
    if (!host)
        co_return adaptiveFailure(AdaptiveError::stale);
    if (const auto& shown = host->prepEvent(); shown && *shown == event)
        host->setAdaptiveArtifact(std::move(*artifact));
    co_return Success{};
}

} // namespace tarnwick
