#include "AdaptiveStorage/AdaptiveRun.h"

#include "AdaptiveStorage/AdaptivePreparation.h"

#include "AdaptivePrep/LocalContextSelector.h"
#include "AdaptivePrep/RecipeResolution.h"
#include "PreparationContract/AdaptiveArtifacts.h"
#include "PreparationContract/LocalDraftRenderer.h"
#include "PreparationContract/PromptCompiler.h"
#include "Support/Json.h"

#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <algorithm>

namespace tarnwick::AdaptiveRun {

namespace {

// The readable history as context items, a saved preparation of the
// meeting itself left out, and the bounded packet chosen from them. On the
// shared pool: decoding and measuring a long history would stall the panel.
QCoro::Task<LocalContextPacket> selectContext(std::vector<HistoryRecord> records, QString eventID, AdaptiveScope scope,
    Instant now, std::optional<QString> profileBinding)
{
    // A future's value is copied out, so the packet travels in a shared box.
    using Packet = std::shared_ptr<LocalContextPacket>;
    auto promise = std::make_shared<QPromise<Packet>>();
    QFuture<Packet> done = promise->future();
    promise->start();
    auto inputs = std::make_shared<std::vector<HistoryRecord>>(std::move(records));
    QThreadPool::globalInstance()->start([promise, inputs, eventID, scope, now, profileBinding] {
        std::vector<LocalHistoryItem> items;
        items.reserve(inputs->size());
        for (const HistoryRecord& record : *inputs) {
            auto item = AdaptiveArtifacts::historyItem(record);
            if (item && !(item->kind == HistoryKind::artifact && item->occurrenceID == eventID))
                items.push_back(std::move(*item));
        }
        promise->addResult(std::make_shared<LocalContextPacket>(
            LocalContextSelector::select(items, scope, now, profileBinding, std::nullopt)));
        promise->finish();
    });
    const Packet packet = co_await done;
    co_return std::move(*packet);
}

} // namespace

// Not anonymous: a coroutine's frame holds it, and a frame's field must have
// linkage as the frame has.
inline namespace AdaptiveRunParts {

// The run as it goes: what it started with and what it has found so far.
struct RunState {
    std::weak_ptr<AdaptivePrepHost> host;
    QPointer<PrepHistoryStore> store;
    AdaptiveRunContext context;
    std::stop_token stop;
    QString binding; // the workspace's, which the calendar must keep
    Participation participation = Participation::unknown;

    // Still current: not cancelled, the participation as first read, and the
    // model with the generation, calendar state and setting the run began with.
    std::optional<AdaptivePrepError> stale(std::optional<Participation> again = std::nullopt) const
    {
        if (stop.stop_requested())
            return AdaptiveCancelled{};
        if (again && *again != participation)
            return AdaptiveError::stale;
        const auto model = host.lock();
        if (!model || model->adaptiveGeneration() != context.generation
            || !AdaptiveCurrency{context.revision, context.localContextEnabled}.holds(*model)
            || !isEligible(*model, context.event) || model->calendarBinding(context.event) != binding)
            return AdaptiveError::stale;
        return std::nullopt;
    }

    // Current, then the participation read again, then current with it.
    QCoro::Task<AdaptivePrepResult<void>> checkpoint() const
    {
        if (auto error = stale())
            co_return adaptiveFailure(*error);
        auto reading = host.lock()->participation(context.event, stop);
        auto again = co_await std::move(reading);
        if (!again)
            co_return adaptiveFailure(again.error());
        if (auto error = stale(*again))
            co_return adaptiveFailure(*error);
        co_return Success{};
    }
};

} // namespace AdaptiveRunParts

namespace {

// The saved artifacts of the history, newest first, as far as they decode.
std::optional<PrepArtifactV2> fittingPreparation(const std::vector<HistoryRecord>& records, const Event& event,
    const CompiledPrepPlan& plan, Participation participation, Instant now)
{
    for (const HistoryRecord& record : records) {
        if (record.kind != HistoryKind::artifact)
            continue;
        auto artifact = json::decode<PrepArtifactV2>(std::string_view(record.data.constData(), std::size_t(record.data.size())));
        if (artifact && AdaptiveArtifacts::isCurrent(*artifact, event, plan, participation, now))
            return std::move(*artifact);
    }
    return std::nullopt;
}

bool profileIsUsable(const ContextProfile& profile)
{
    return profile.checkedAt
        && (profile.readiness == ContextReadiness::contextReady || profile.readiness == ContextReadiness::limitedContext);
}

// The run up to its end; a silent end (the model gone, superseded right
// after the history) is a success that publishes nothing.
QCoro::Task<AdaptivePrepResult<void>> prepare(RunState& run)
{
    const Event& event = run.context.event;
    // 1. The workspace of the meeting's calendar, kept as loaded.
    if (run.host.expired())
        co_return Success{};
    auto loading = AdaptivePreparation::load(run.host, run.store, event, run.stop);
    auto loaded = co_await std::move(loading);
    if (!loaded)
        co_return adaptiveFailure(loaded.error());
    const AdaptiveWorkspace asLoaded = *loaded;
    AdaptiveWorkspace workspace = std::move(*loaded);
    run.binding = workspace.calendarBinding;

    // 2. Scope and the user's participation.
    const AdaptiveScope scope = AdaptiveScope::make(workspace.id, workspace.calendarBinding, event);
    auto host = run.host.lock();
    if (!host)
        co_return adaptiveFailure(AdaptiveError::stale);
    auto reading = host->participation(event, run.stop);
    host.reset();
    auto participation = co_await std::move(reading);
    if (!participation)
        co_return adaptiveFailure(participation.error());
    run.participation = *participation;

    // 3. Checkpoint A.
    auto checkingA = run.checkpoint();
    if (auto checked = co_await std::move(checkingA); !checked)
        co_return adaptiveFailure(checked.error());

    // 4. The history, expired records purged first.
    if (!run.store)
        co_return adaptiveFailure(AdaptiveError::storage);
    auto listing = run.store->records(workspace.id, run.host.lock()->now());
    auto records = co_await std::move(listing);
    if (!records)
        co_return adaptiveFailure(adaptiveError(records.error()));

    // 5. A run superseded meanwhile, or a calendar rebound, leaves the panel to what replaced it.
    if (run.stop.stop_requested())
        co_return adaptiveFailure(AdaptiveCancelled{});
    host = run.host.lock();
    if (!host || host->adaptiveGeneration() != run.context.generation || host->calendarBinding(event) != run.binding)
        co_return Success{};

    // 6-7. The history published, and its readable entries as context items.
    // A saved preparation of this very meeting is not context for preparing
    // it again: it would change the prompt, so it could never be reused.
    host->setAdaptiveHistory(*records);

    // 8-9. An assistant profile only when one was checked and found ready.
    const std::optional<ContextProfile> candidate = host->selectedContextProfile();
    const bool useProfile = !run.context.localOnly && host->localAgentsAllowed() && candidate && profileIsUsable(*candidate);
    const std::optional<QString> profileBinding =
        useProfile ? std::optional(PromptCompiler::profileBinding(*candidate)) : std::nullopt;

    // 10. The bounded saved context, chosen off the main thread.
    auto selecting = selectContext(*records, event.id, scope, host->now(), profileBinding);
    host.reset();
    const LocalContextPacket packet = co_await std::move(selecting);
    // As in step 5; checkpoint B sees any other change.
    if (run.stop.stop_requested())
        co_return adaptiveFailure(AdaptiveCancelled{});
    host = run.host.lock();
    if (!host || host->adaptiveGeneration() != run.context.generation)
        co_return Success{};

    // 11. The on-device purpose, where the workspace allows it; a failure is done without.
    std::optional<PurposeSuggestion> suggestion;
    if (workspace.onDeviceEnabled) {
        auto suggesting = host->suggestPurpose(event, run.stop);
        host.reset();
        suggestion = co_await std::move(suggesting);
        host = run.host.lock();
        if (!host)
            co_return adaptiveFailure(AdaptiveError::stale);
    }

    // 12. The recipe.
    auto recipes = workspace.activeRecipes();
    if (!recipes)
        co_return adaptiveFailure(adaptiveError(recipes.error()));
    auto selection = MeetingPurposeResolver::resolve(event, scope, *recipes, workspace.assignments, workspace.rules,
        workspace.relationships, suggestion);
    if (!selection)
        co_return adaptiveFailure(selection.error());

    // 13. The plan, compiled off the main thread.
    auto compiling = AdaptivePreparation::compilePlan(
        {.event = event, .scope = scope, .workspace = workspace, .context = packet,
            .profile = useProfile ? candidate : std::nullopt, .timeZone = host->timeZone(), .selection = *selection,
            .participation = run.participation},
        host->now());
    host.reset();
    auto plan = co_await std::move(compiling);
    if (!plan)
        co_return adaptiveFailure(plan.error());

    // 14-15. The local checklist, refined on the device for a local-only run where allowed.
    PrepArtifactV2 checklist = LocalDraftRenderer::render(*plan, workspace.retentionDays);
    if (workspace.onDeviceEnabled && run.context.localOnly) {
        host = run.host.lock();
        if (!host)
            co_return adaptiveFailure(AdaptiveError::stale);
        auto refining = host->refineQuestions(checklist, run.stop);
        host.reset();
        if (auto refined = co_await std::move(refining))
            checklist = std::move(*refined);
    }

    // Completion. 1. Checkpoint B.
    auto checkingB = run.checkpoint();
    if (auto checked = co_await std::move(checkingB); !checked)
        co_return adaptiveFailure(checked.error());

    // 2. A saved preparation that still fits.
    const std::optional<PrepArtifactV2> previous =
        fittingPreparation(*records, event, *plan, run.participation, run.host.lock()->now());

    // 3-4. The workspace learns from recorded feedback, saved unless it changed elsewhere.
    workspace.evaluate(run.host.lock()->now());
    if (!run.store)
        co_return adaptiveFailure(AdaptiveError::storage);
    auto saving = run.store->save(workspace, asLoaded);
    if (auto saved = co_await std::move(saving); !saved)
        co_return adaptiveFailure(adaptiveError(saved.error()));

    // 5. Checkpoint C.
    auto checkingC = run.checkpoint();
    if (auto checked = co_await std::move(checkingC); !checked)
        co_return adaptiveFailure(checked.error());

    // 6. Published: the workspace always, the panel's content in the foreground.
    host = run.host.lock();
    host->setAdaptiveWorkspace(workspace);
    if (!run.context.background) {
        host->clearParticipationStale(event.id);
        host->setAdaptiveLocalDraft(checklist);
        const PrepArtifactV2& shown = run.context.localOnly || !previous ? checklist : *previous;
        host->setAdaptiveArtifact(shown);
        host->setPrepTemplateID(plan->recipe.id);
    }

    // 7. The saved preparation again, the assistant, or the checklist kept.
    if (!run.context.refresh && previous) {
        if (!run.context.background) {
            host->setAgentBrief(previous->briefV1);
            host->setAgentStage(savedStagePrefix + previous->mode);
        }
        host->releaseAdaptiveTask();
        co_return Success{};
    }
    if (useProfile) {
        // In the background only with the user's consent to this very profile.
        const auto& consent = host->agentConsentFingerprint();
        if (run.context.background && (!consent || *consent != candidate->fingerprint)) {
            host->releaseAdaptiveTask();
            co_return Success{};
        }
        auto preparing = host->prepareWithAgent(event, run.context.refresh, run.context.background, *plan);
        host.reset();
        const bool failed = co_await std::move(preparing);
        host = run.host.lock();
        if (failed && host)
            host->setAdaptiveMessage(assistantFailedMessage);
        co_return Success{};
    }
    if (!run.context.background) {
        host->setAgentBrief(std::nullopt);
        host->setAgentStage(localStage);
    }
    host.reset();
    auto storing = AdaptivePreparation::store(run.host, run.store, checklist, run.stop);
    if (auto stored = co_await std::move(storing); !stored)
        co_return adaptiveFailure(stored.error());
    if (auto model = run.host.lock())
        model->releaseAdaptiveTask();
    co_return Success{};
}

// What the panel shows when a run could not finish.
void fail(const RunState& run, const AdaptivePrepError& error)
{
    const auto host = run.host.lock();
    const AdaptiveRunContext& context = run.context;
    // 1. A newer run or a cancel owns the state.
    if (!host || host->adaptiveGeneration() != context.generation)
        return;
    // 2. The meeting or its settings moved on.
    if (isContextChange(error)) {
        host->setAdaptiveMessage(contextChangedMessage);
        host->releaseAdaptiveTask();
        return;
    }
    // 3. The stored data could not be used: said, and a basic checklist
    // instead while nothing else changed. A background run shows nothing.
    host->setAdaptiveMessage(unavailableMessage);
    host->releaseAdaptiveTask();
    if (context.localContextEnabled || context.background || host->calendarPreparationRevision() != context.revision
        || !isEligible(*host, context.event) || host->isStopped())
        return;
    // 4. The fallback checklist, compiled here from nothing saved; never stored.
    const Event& event = context.event;
    const AdaptiveWorkspace fresh(host->preparationBinding(event));
    const AdaptiveScope scope = AdaptiveScope::make(fresh.id, fresh.calendarBinding, event);
    const AdaptiveWorkspace fallback = AdaptiveWorkspace::fallback(fresh.id, fresh.calendarBinding);
    const Instant now = host->now();
    const auto plan = PromptCompiler::compile(event, scope, fallback, LocalContextPacket{.evidenceCutoff = now}, std::nullopt,
        now, host->timeZone(), std::nullopt, Participation::unknown);
    if (!plan)
        return;
    const PrepArtifactV2 checklist = LocalDraftRenderer::render(*plan, fallbackRetentionDays);
    host->setAdaptiveLocalDraft(checklist);
    host->setAdaptiveArtifact(checklist);
    host->setAgentBrief(std::nullopt);
}

} // namespace

QCoro::Task<> run(std::weak_ptr<AdaptivePrepHost> host, QPointer<PrepHistoryStore> store, AdaptiveRunContext context,
    std::stop_token stop)
{
    RunState state{.host = std::move(host), .store = std::move(store), .context = std::move(context), .stop = stop};
    auto preparing = prepare(state);
    const auto prepared = co_await std::move(preparing);
    if (!prepared)
        fail(state, prepared.error());
}

} // namespace tarnwick::AdaptiveRun
