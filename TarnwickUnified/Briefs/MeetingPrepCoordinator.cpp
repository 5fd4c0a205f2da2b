#include "Briefs/MeetingPrepCoordinator.h"

#include "AssistantRuntimes/LiveAssistantCallGuard.h"
#include "AssistantRuntimes/ToolPolicyCompiler.h"
#include "PreparationContract/BriefValidator.h"
#include "PreparationContract/PrepContract.h"
#include "PreparationContract/PromptCompiler.h"

#include <set>
#include <utility>
#include <functional>

namespace tarnwick {

// One preparation as it runs: its key while it may still be joined, and its
// outcome once the body has ended.
struct MeetingPrepCoordinator::Run {
    QString key;
    bool joinable = true; // false once a cancellation has begun
    std::optional<FeatureTask> task;
    // Filled by the body, which must not hold the run that holds it.
    std::shared_ptr<std::optional<Outcome>> outcome = std::make_shared<std::optional<Outcome>>();
};

// Shared with every suspended call, so one that resumes after the
// coordinator has gone finds its own state, not freed memory.
struct MeetingPrepCoordinator::State {
    std::shared_ptr<AgentPreparing> adapter;
    std::shared_ptr<PrepCaching> cache;
    std::shared_ptr<LiveAssistantCallGuard> callGuard;
    std::shared_ptr<Run> run;
    std::int64_t generation = 0;
};

namespace {

using PrepOutcome = MeetingPrepCoordinator::Outcome;

Failure<MeetingPrepError> prepFailure(AgentPrepFailure failure) { return Failure{MeetingPrepError{failure}}; }

// The local source id a saved history item is cited under.
QString localSourceID(HistoryKind kind)
{
    switch (kind) {
    case HistoryKind::outcome:
        return QStringLiteral("local-notes");
    case HistoryKind::followup:
        return QStringLiteral("local-actions");
    default:
        return QStringLiteral("local-history");
    }
}

QCoro::Task<> sendPrepProgress(const MeetingPrepCoordinator::Progress& progress, QString line)
{
    if (progress)
        co_await progress(std::move(line));
}

} // namespace

// Not anonymous: a coroutine's frame holds it, and a frame's field must have
// linkage as the frame has.
inline namespace MeetingPrepCoordinatorParts {

struct PrepBodyInput {
    std::shared_ptr<AgentPreparing> adapter;
    std::shared_ptr<PrepCaching> cache;
    std::shared_ptr<LiveAssistantCallGuard> callGuard;
    QString key;
    PrepRequest request;
    MeetingPrepCoordinator::Request call;
};

} // namespace MeetingPrepCoordinatorParts

namespace {

// The preparation itself: the cache, then the agent, the validator and the
// cache again. Touches nothing of the coordinator.
QCoro::Task<PrepOutcome> runPrepBody(const PrepBodyInput& input, std::stop_token stop)
{
    const auto& call = input.call;
    const auto cancelled = [] { return PrepOutcome(prepFailure(AgentPrepFailure::cancelled)); };

    // 1. The cache, unless a refresh asks for a new run.
    if (!call.refresh) {
        auto cached = co_await input.cache->brief(input.key, call.now);
        if (cached && *cached)
            co_return std::move(**cached);
        if (!cached) {
            if (cached.error().kind != PrepCacheError::Kind::cacheUnavailable)
                co_return Failure{MeetingPrepError{cached.error()}};
            co_await sendPrepProgress(call.progress, MeetingPrepCoordinator::temporarySummariesText);
        }
    }

    // 2. The agent, which always reports to a callback, even a silent one.
    MeetingPrepCoordinator::Progress agentProgress = call.progress;
    if (!agentProgress)
        agentProgress = [](QString) -> QCoro::Task<void> { co_return; };
    auto answer = co_await input.adapter->prepare(input.request, call.profile, call.environment, agentProgress, stop);
    if (!answer)
        co_return Failure{MeetingPrepError{answer.error()}};
    // 3. Still wanted.
    if (stop.stop_requested())
        co_return cancelled();

    // 4 and 5. Validated; a refused answer counts against the agent pool.
    co_await sendPrepProgress(call.progress, MeetingPrepCoordinator::checkingText);
    const QByteArray& data = answer->data;
    auto brief = BriefValidator::validate(std::string_view(data.constData(), std::size_t(data.size())), input.request,
                                          call.profile, answer->evidence, call.now, input.key, answer->sessionID);
    if (!brief) {
        if (input.callGuard)
            input.callGuard->reportFailure(AssistantCallPool::external);
        co_return Failure{MeetingPrepError{brief.error()}};
    }
    // 6. Still wanted.
    if (stop.stop_requested())
        co_return cancelled();

    // 7. Kept; a cache without its key keeps it for this session.
    auto stored = co_await input.cache->store(*brief, stop);
    if (!stored) {
        if (stored.error().kind != PrepCacheError::Kind::cacheUnavailable)
            co_return Failure{MeetingPrepError{stored.error()}};
        co_await sendPrepProgress(call.progress, MeetingPrepCoordinator::sessionOnlyText);
    }
    if (stop.stop_requested())
        co_return cancelled();
    co_return std::move(brief).value();
}

} // namespace

MeetingPrepCoordinator::MeetingPrepCoordinator(std::shared_ptr<AgentPreparing> adapter, std::shared_ptr<PrepCaching> cache,
                                               std::shared_ptr<LiveAssistantCallGuard> callGuard)
    : m_state(std::make_shared<State>())
{
    m_state->adapter = std::move(adapter);
    m_state->cache = std::move(cache);
    m_state->callGuard = std::move(callGuard);
}

MeetingPrepCoordinator::~MeetingPrepCoordinator()
{
    // A run still going is stopped; its callers get its outcome.
    if (m_state->run && m_state->run->task)
        m_state->run->task->cancel();
}

bool MeetingPrepCoordinator::isRunning() const { return m_state->run != nullptr; }

Result<QString, json::EncodeError> MeetingPrepCoordinator::cacheKey(const Request& request)
{
    auto key = PrepContract::key(request.event, request.calendarBinding, request.profile, request.participation);
    if (!key || !request.plan)
        return key;
    return PromptCompiler::cacheKey(*key, *request.plan);
}

PrepRequest MeetingPrepCoordinator::makeRequest(const Request& request)
{
    PrepRequest made = PrepRequest::build(request.event, request.profile, request.now, request.timeZone);
    made.participation = request.participation;
    if (const auto& plan = request.plan) {
        made.schema_version = PrepRequest::versionTwo;
        made.preparation.max_words = plan->wordLimit;
        std::set<QString> local;
        for (const auto& item : plan->context.items)
            local.insert(localSourceID(item.kind));
        for (const auto& id : local)
            made.allowed_source_ids.append(id);
        made.adaptive_plan = plan;
    }
    return made;
}

QCoro::Task<MeetingPrepCoordinator::Outcome> MeetingPrepCoordinator::prepare(Request request, std::stop_token caller)
{
    return prepareIn(m_state, std::move(request), std::move(caller));
}

QCoro::Task<MeetingPrepCoordinator::Outcome> MeetingPrepCoordinator::prepareIn(std::shared_ptr<State> state, Request request,
                                                                              std::stop_token caller)
{
    // 1. The profile's tool policy must compile.
    if (auto policy = ToolPolicyCompiler::compile(request.profile); !policy)
        co_return prepFailure(policy.error());
    // 2. Only a profile with reviewed context runs.
    const auto readiness = request.profile.readiness;
    if (readiness != ContextReadiness::contextReady && readiness != ContextReadiness::limitedContext)
        co_return prepFailure(AgentPrepFailure::noContext);
    // 3. A plan made for another role is out of date.
    if (request.plan && request.plan->participation.value_or(Participation::unknown) != request.participation)
        co_return prepFailure(AgentPrepFailure::stale);
    // 4. The key.
    auto key = cacheKey(request);
    if (!key)
        co_return Failure{MeetingPrepError{key.error()}};

    // 5. One run at a time: the same key joins it, a draining cancellation
    //    is waited for, another meeting is told to wait.
    while (const auto running = state->run) {
        if (running->joinable && running->key == *key) {
            co_await *running->task;
            co_return **running->outcome;
        }
        if (running->joinable)
            co_return prepFailure(AgentPrepFailure::busy);
        co_await *running->task;
        if (state->run == running)
            state->run.reset();
        // A caller stopped while it waited starts nothing.
        if (caller.stop_requested())
            co_return prepFailure(AgentPrepFailure::cancelled);
    }

    // 6 to 8. A new generation, its request, and the run started.
    const std::int64_t generation = ++state->generation;
    auto run = std::make_shared<Run>();
    run->key = *key;
    auto input = std::make_shared<PrepBodyInput>(
        PrepBodyInput{state->adapter, state->cache, state->callGuard, *key, makeRequest(request), std::move(request)});
    state->run = run;
    run->task = FeatureTask::start([outcome = run->outcome, input](std::stop_token stop) -> QCoro::Task<> {
        auto ended = co_await runPrepBody(*input, std::move(stop));
        outcome->emplace(std::move(ended));
    });

    // 9. Awaited; the caller's stop stops the run.
    {
        // A stopped run is no longer one to join: the next caller waits for it
        // to drain instead of being told another meeting is being prepared.
        const std::stop_callback<std::function<void()>> onCallerStop(caller, [run] {
            run->joinable = false;
            run->task->cancel();
        });
        co_await *run->task;
    }

    // 10. Delivered only while no cancellation or newer run superseded it.
    const bool current = state->generation == generation;
    if (current && state->run == run)
        state->run.reset();
    Outcome outcome = **run->outcome;
    if (outcome && !current)
        co_return prepFailure(AgentPrepFailure::cancelled);
    co_return outcome;
}

QCoro::Task<> MeetingPrepCoordinator::cancel() { return cancelIn(m_state); }

QCoro::Task<> MeetingPrepCoordinator::cancelIn(std::shared_ptr<State> state)
{
    ++state->generation;
    const auto run = state->run;
    if (!run)
        co_return;
    run->joinable = false;
    run->task->cancel();
    co_await *run->task;
    if (state->run == run)
        state->run.reset();
}

QCoro::Task<Result<void, PrepCacheError>> MeetingPrepCoordinator::reset()
{
    auto state = m_state;
    co_await cancelIn(state);
    co_return co_await state->cache->removeAll();
}

} // namespace tarnwick
