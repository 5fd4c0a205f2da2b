#pragma once

#include "AssistantRuntimes/AgentProtocolParser.h"
#include "Support/ThreadAffinity.h"

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>

namespace tarnwick {

// Owns the parser of one agent run on one thread, feeds it the runner's
// records one at a time, and tells the user what the stream shows so far.
// Made for one run, never reset or reused.
class AgentStreamCollector {
public:
    // Called with each progress text and awaited; it may hop threads itself.
    using Progress = std::function<QCoro::Task<void>(QString)>;

    // After a line that searched a source for the first time in the run.
    static constexpr auto workSourceActivityText = "Work-source activity observed";
    // After every line once the agent has finished its turn.
    static constexpr auto checkingBriefText = "Checking the brief";

    AgentStreamCollector(PrepAssistant provider, ContextProfile profile, Progress progress);
    AgentStreamCollector(const AgentStreamCollector&) = delete;
    AgentStreamCollector& operator=(const AgentStreamCollector&) = delete;

    const AgentProtocolParser& parser() const;
    AgentProtocolParser& parser();
    void setParser(AgentProtocolParser parser);

    // A failing line sends no progress and leaves what it changed.
    QCoro::Task<Result<void, AgentStreamError>> consume(QByteArray record);

    Result<AgentParsedResult, AgentPrepFailure> finish(std::int32_t exitCode, const std::optional<QByteArray>& final) const;

private:
    AgentProtocolParser m_parser;
    Progress m_progress;
    ThreadAffinity m_thread;
};

} // namespace tarnwick
