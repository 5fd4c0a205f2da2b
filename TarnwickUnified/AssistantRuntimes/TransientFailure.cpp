/*
 * Sorts three kinds of assistant error into those worth retrying later and the rest, each by
 * comparing against a fixed set of values.
 */
#include "AssistantRuntimes/TransientFailure.h"

#include <QStringList>

namespace tarnwick {

bool isTransientFailure(const AssistantCallBlock& block)
{
    using Reason = AssistantCallBlock::Reason;
    // A `failures` block without `until` gives no time to wait for, so it does not count; `rate`
    // and `busy` count with or without one.
    return block.reason == Reason::rate || block.reason == Reason::busy
        || (block.reason == Reason::failures && block.until.has_value());
}

bool isTransientFailure(AgentPrepFailure failure)
{
    return failure == AgentPrepFailure::quiet || failure == AgentPrepFailure::deadline;
}

bool isTransientFailure(const BriefResearchFailure& failure)
{
    static const QStringList transientResearchCodes{QStringLiteral("CLI_DEADLINE"), QStringLiteral("CLI_QUIET"),
        QStringLiteral("PREFLIGHT_TRANSIENT"), QStringLiteral("MORNING_INTERRUPTED")};
    return transientResearchCodes.contains(failure.code, Qt::CaseSensitive);
}

} // namespace tarnwick
