/*
 * Keeps a run's latest token report: a line that parses to none leaves the earlier counts
 * standing, so trailing output cannot erase them before `usage` is read.
 */
#include "AssistantRuntimes/AssistantUsageAttempt.h"

#include <string_view>

namespace tarnwick {

std::optional<AssistantTokenUsage> AssistantUsageAttempt::observe(QByteArrayView line)
{
    m_thread.check();
    const auto reported = AssistantTokenUsage::parse(std::string_view(line.data(), std::size_t(line.size())));
    if (reported)
        m_usage = reported;
    return reported;
}

std::optional<AssistantTokenUsage> AssistantUsageAttempt::usage() const
{
    m_thread.check();
    return m_usage;
}

} // namespace tarnwick
