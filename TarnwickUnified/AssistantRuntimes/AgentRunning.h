#pragma once

#include "AssistantRuntimes/AgentInvocation.h"
#include "PreparationContract/AgentPrepFailure.h"
#include "Support/Result.h"

#include <QByteArray>
#include <QCoro/QCoroTask>

#include <any>
#include <functional>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>
#include <variant>

namespace tarnwick {

// Why a run gave no result: the runner's or the framer's own failure, or the
// error a record handler stopped the run with, handed back as the handler
// made it (a brief stream's research failure, say). A handler that stops
// with `AgentPrepFailure::cancelled` counts as the caller cancelling.
class AgentRunError {
public:
    AgentRunError(AgentPrepFailure failure) : m_reason(failure) {}
    template <class E>
    static AgentRunError fromHandler(E error)
    {
        if constexpr (std::is_same_v<E, AgentPrepFailure>)
            return AgentRunError(error);
        else
            return AgentRunError(std::any(std::move(error)));
    }

    // Absent when a handler stopped the run with an error of its own type.
    std::optional<AgentPrepFailure> prepFailure() const
    {
        if (const auto* failure = std::get_if<AgentPrepFailure>(&m_reason))
            return *failure;
        return std::nullopt;
    }
    // The handler's own error when it has type E; null otherwise.
    template <class E>
    const E* handlerError() const
    {
        const auto* any = std::get_if<std::any>(&m_reason);
        return any ? std::any_cast<E>(any) : nullptr;
    }

private:
    explicit AgentRunError(std::any error) : m_reason(std::move(error)) {}

    std::variant<AgentPrepFailure, std::any> m_reason;
};

// Takes one record (a line of standard output without its line feed) and
// answers with nothing to go on, or the error that stops the run.
using AgentRecordHandler = std::function<QCoro::Task<std::optional<AgentRunError>>(QByteArray record)>;

// Runs agent commands. Every agent process is started through this.
class AgentRunning {
public:
    virtual ~AgentRunning() = default;

    // Runs the invocation to its end. Records reach `onRecord` one at a time,
    // in stream order, each awaited before anything more is read; in raw mode
    // it is never called. `stop` cancels: the child's group is stopped and the
    // run fails with `cancelled`.
    virtual QCoro::Task<Result<AgentProcessResult, AgentRunError>> run(
        AgentInvocation invocation, AgentRecordHandler onRecord, std::stop_token stop) = 0;
};

} // namespace tarnwick
