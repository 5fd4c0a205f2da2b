#include "AssistantRuntimes/AgentStreamCollector.h"

namespace tarnwick {

AgentStreamCollector::AgentStreamCollector(PrepAssistant provider, ContextProfile profile, Progress progress)
    : m_parser{.provider = provider, .profile = std::move(profile)}
    , m_progress(std::move(progress))
{
}

const AgentProtocolParser& AgentStreamCollector::parser() const
{
    m_thread.check();
    return m_parser;
}

AgentProtocolParser& AgentStreamCollector::parser()
{
    m_thread.check();
    return m_parser;
}

void AgentStreamCollector::setParser(AgentProtocolParser parser)
{
    m_thread.check();
    m_parser = std::move(parser);
}

QCoro::Task<Result<void, AgentStreamError>> AgentStreamCollector::consume(QByteArray record)
{
    m_thread.check();
    // 1. The sources searched before this line.
    const std::set<QString> searchedBefore = m_parser.evidence.searched;
    // 2. The line itself; a failure goes back at once.
    if (auto consumed = m_parser.consume(std::string_view(record.constData(), std::size_t(record.size()))); !consumed)
        co_return consumed;
    // 3. A source touched for the first time.
    if (m_parser.evidence.searched != searchedBefore)
        co_await m_progress(QString::fromLatin1(workSourceActivityText));
    // 4. A finished turn, on this and every later line.
    if (m_parser.completed)
        co_await m_progress(QString::fromLatin1(checkingBriefText));
    co_return Success{};
}

Result<AgentParsedResult, AgentPrepFailure> AgentStreamCollector::finish(std::int32_t exitCode, const std::optional<QByteArray>& final) const
{
    m_thread.check();
    return m_parser.result(exitCode, final);
}

} // namespace tarnwick
