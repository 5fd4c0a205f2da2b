#pragma once

#include "AssistantRuntimes/AgentEnvironment.h"
#include "AssistantRuntimes/AgentStreamCollector.h"
#include "Briefs/AgentPreparing.h"
#include "Briefs/FeatureTask.h"
#include "Briefs/MeetingPrepError.h"
#include "Briefs/PrepCaching.h"
#include "DomainModel/Event.h"
#include "DomainModel/Participation.h"
#include "PreparationContract/CompiledPrepPlan.h"
#include "PreparationContract/ContextProfile.h"
#include "PreparationContract/PrepRequest.h"
#include "PreparationContract/ValidatedBrief.h"
#include "Support/Instant.h"
#include "Support/Result.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QTimeZone>

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>

namespace tarnwick {

class LiveAssistantCallGuard;

// Turns a meeting and a reviewed agent profile into a validated brief: one
// agent run at a time, identical requests sharing it, answered from the
// cache when it can. Main thread; the run itself goes on after the
// coordinator is gone only as long as it holds the services it was given.
class MeetingPrepCoordinator {
public:
    using Progress = AgentStreamCollector::Progress;
    using Outcome = Result<ValidatedBrief, MeetingPrepError>;

    inline static const QString temporarySummariesText = QStringLiteral("Using temporary summaries");
    inline static const QString checkingText = QStringLiteral("Checking the brief");
    inline static const QString sessionOnlyText = QStringLiteral("Prepared for this session · encrypted cache is optional");

    struct Request {
        Event event;
        QString calendarBinding;
        ContextProfile profile;
        Instant now;
        QTimeZone timeZone = QTimeZone::utc();
        AgentEnvironmentMap environment;
        bool refresh = false;
        std::optional<CompiledPrepPlan> plan; // present: a version-2 request under the plan's key
        Participation participation = Participation::unknown;
        Progress progress; // may be empty
    };

    // `callGuard` counts an answer the validator refused; none: nothing counted.
    MeetingPrepCoordinator(std::shared_ptr<AgentPreparing> adapter, std::shared_ptr<PrepCaching> cache,
                           std::shared_ptr<LiveAssistantCallGuard> callGuard);
    ~MeetingPrepCoordinator();
    MeetingPrepCoordinator(const MeetingPrepCoordinator&) = delete;
    MeetingPrepCoordinator& operator=(const MeetingPrepCoordinator&) = delete;

    // A caller whose key is running joins that run and gets its outcome; a
    // request for another meeting meanwhile is refused `busy`, and one that
    // arrives while a cancellation drains waits for it, then runs. `caller`
    // stops the run only for the caller that started it.
    QCoro::Task<Outcome> prepare(Request request, std::stop_token caller = {});
    // Stops the running preparation, if any, and waits for it to end.
    QCoro::Task<> cancel();
    // `cancel`, then every cached brief dropped.
    QCoro::Task<Result<void, PrepCacheError>> reset();

    bool isRunning() const;

    // The agent's request for a preparation: the builder's, with the
    // participation, and for a plan version 2 with its word limit and the
    // local sources its context cites.
    static PrepRequest makeRequest(const Request& request);
    // The cache key a preparation is kept under.
    static Result<QString, json::EncodeError> cacheKey(const Request& request);

private:
    struct Run;
    struct State;

    static QCoro::Task<Outcome> prepareIn(std::shared_ptr<State> state, Request request, std::stop_token caller);
    static QCoro::Task<> cancelIn(std::shared_ptr<State> state);

    std::shared_ptr<State> m_state;
};

} // namespace tarnwick
