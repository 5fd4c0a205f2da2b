#pragma once

#include "AssistantRuntimes/AgentEnvironment.h"
#include "AssistantRuntimes/AgentRunning.h"
#include "AssistantRuntimes/AgentStreamCollector.h"
#include "AssistantRuntimes/AssistantUsageStore.h"
#include "AssistantRuntimes/LiveAssistantCallGuard.h"
#include "AssistantRuntimes/ToolPolicyCompiler.h"
#include "DomainModel/PrepAssistant.h"
#include "Platform/PrivateFiles.h"
#include "PreparationContract/AgentPrepFailure.h"
#include "PreparationContract/ContextProfile.h"
#include "PreparationContract/PrepContract.h"
#include "PreparationContract/PrepRequest.h"
#include "Support/Instant.h"
#include "Support/Result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <stop_token>
#include <variant>

namespace tarnwick {

// Why an admitted preparation failed, as its source made it: a preparation
// failure (tool policy, runner, stream, answer file), the stream's own JSON
// error, a file of the run folder, or a contract resource that exists but
// cannot be read. A preparation failure is always held as itself, never
// inside one of the others.
struct AgentAdapterError {
    std::variant<AgentPrepFailure, AgentStreamError, PrivateFiles::FileError, PrepContract::ResourceError> error;

    // The preparation failure; none for a JSON, file or resource error.
    std::optional<AgentPrepFailure> failure() const;

    bool operator==(const AgentAdapterError&) const = default;
};

// A preparation stopped by its caller or its guard is recorded cancelled.
template <>
struct GuardedCallCancellation<AgentAdapterError> {
    static bool test(const AgentAdapterError& error) { return error.failure() == AgentPrepFailure::cancelled; }
};

// Runs one meeting preparation with the Claude or the Codex command-line
// agent: admitted by the call guard in the external pool, in a private run
// folder of its own holding the answer schema and the tool permissions, with
// every stream record counted for usage and then read by the stream
// collector. Holds nothing of a run; the run folder is deleted and the usage
// call finished on every way out. Main thread; the adapter, its runner, guard
// and usage store outlive every call of `prepare`.
class AgentAdapter {
public:
    using Outcome = Result<AgentParsedResult, GuardedCallError<AgentAdapterError>>;

    inline static const QString schemaFileName = QStringLiteral("schema.json");
    inline static const QString policyFileName = QStringLiteral("policy.json");
    inline static const QString answerFileName = QStringLiteral("final.json"); // written by Codex only
    static constexpr qint64 answerFileLimit = AgentProtocolParser::maximumAnswerBytes;
    static constexpr double deadline = 300;
    static constexpr double startupDeadline = 30;

    AgentAdapter(PrepAssistant provider, AgentRunning& runner, bool trackUsage, LiveAssistantCallGuard& callGuard,
                 AssistantUsageStore& usage, std::function<Instant()> now = Instant::now);

    // The whole preparation, refused by the guard or run under it. `stop`
    // cancels it: the agent's process group is stopped.
    QCoro::Task<Outcome> prepare(PrepRequest request, ContextProfile profile, AgentEnvironmentMap environment,
                                 AgentStreamCollector::Progress progress, std::stop_token stop = {}) const;

    // The agent's arguments after its program, for the run folder `directory`
    // and the answer schema's text. Compiles the profile's tool policy; a
    // Claude run also reads the instructions resource.
    Result<QStringList, AgentAdapterError> arguments(const ContextProfile& profile, const QString& directory, const QString& schema) const;

    // The bytes on the agent's standard input: Codex's instructions (empty
    // for Claude, whose instructions travel as an argument), the
    // participation line with its guidance, and the request fenced as
    // untrusted data.
    static QByteArray standardInput(const QByteArray& instructions, std::optional<Participation> participation, const QByteArray& request);

    // "policy.json": the compiled allowed and denied tools, compact.
    static QByteArray permissions(const CompiledToolPolicy& policy);

private:
    QCoro::Task<Result<AgentParsedResult, AgentAdapterError>> run(PrepRequest request, ContextProfile profile,
                                                                  AgentEnvironmentMap environment,
                                                                  AgentStreamCollector::Progress progress, std::stop_token stop) const;

    PrepAssistant m_provider;
    AgentRunning& m_runner;
    bool m_trackUsage;
    LiveAssistantCallGuard& m_callGuard;
    AssistantUsageStore& m_usage;
    std::function<Instant()> m_now;
};

} // namespace tarnwick
