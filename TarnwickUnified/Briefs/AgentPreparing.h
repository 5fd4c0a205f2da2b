#pragma once

#include "AssistantRuntimes/AgentAdapter.h"

#include <QCoro/QCoroTask>

#include <stop_token>

namespace tarnwick {

// Runs one agent preparation of a meeting and hands back the agent's answer
// with the evidence its stream showed, unvalidated. Main thread; `stop` ends
// the run (its process group is stopped).
class AgentPreparing {
public:
    using Outcome = AgentAdapter::Outcome;

    virtual ~AgentPreparing() = default;
    virtual QCoro::Task<Outcome> prepare(PrepRequest request, ContextProfile profile, AgentEnvironmentMap environment,
                                         AgentStreamCollector::Progress progress, std::stop_token stop) = 0;
};

} // namespace tarnwick
