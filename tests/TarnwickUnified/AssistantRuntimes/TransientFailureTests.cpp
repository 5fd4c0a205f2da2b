#include "AssistantRuntimes/TransientFailure.h"

#include "AssistantRuntimes/BriefCLI.h"

#include <gtest/gtest.h>

namespace tarnwick::transient_failure_tests {

namespace {

BriefResearchFailure transientFailureCoded(const char* code)
{
    return BriefResearchFailure{QString::fromUtf8(code), QStringLiteral("preflight"), QStringLiteral("x"), QString()};
}

} // namespace

TEST(TransientFailure, OnlyLimitsAndTimeOutsPassByThemselves)
{
    using Reason = AssistantCallBlock::Reason;
    const Instant later{1'000};
    struct Case {
        const char* name;
        BriefRunFailure error;
        bool transient;
    };
    const Case cases[] = {
        {"rate limit", AssistantCallBlock{Reason::rate, AssistantCallPool::external, later}, true},
        {"busy guard", AssistantCallBlock{Reason::busy, AssistantCallPool::external, std::nullopt}, true},
        {"failure pause with an end", AssistantCallBlock{Reason::failures, AssistantCallPool::external, later}, true},
        {"failure pause without an end", AssistantCallBlock{Reason::failures, AssistantCallPool::external, std::nullopt}, false},
        {"manual refusal", AssistantCallBlock{Reason::manual, AssistantCallPool::external, later}, false},
        {"unsaved ledger", AssistantCallBlock{Reason::storage, AssistantCallPool::external, std::nullopt}, false},
        {"quiet agent", AgentPrepFailure::quiet, true},
        {"deadline", AgentPrepFailure::deadline, true},
        {"signed out", AgentPrepFailure::unauthenticated, false},
        {"cancelled", AgentPrepFailure::cancelled, false},
        {"coded deadline", transientFailureCoded("CLI_DEADLINE"), true},
        {"coded quiet", transientFailureCoded("CLI_QUIET"), true},
        {"coded preflight", transientFailureCoded("PREFLIGHT_TRANSIENT"), true},
        {"interrupted morning", transientFailureCoded("MORNING_INTERRUPTED"), true},
        {"lower-case code", transientFailureCoded("cli_deadline"), false},
        {"sign-in code", transientFailureCoded("AUTH_REQUIRED"), false},
        {"brief error", BriefError::unavailable, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isTransientFailure(c.error), c.transient);
    }
}

TEST(TransientFailure, AnErrorInsideANestedVariantIsLookedInto)
{
    using Lookup = std::variant<BriefError, std::variant<QString, AgentPrepFailure>>;
    EXPECT_TRUE(isTransientFailure(Lookup(std::variant<QString, AgentPrepFailure>(AgentPrepFailure::deadline))));
    EXPECT_FALSE(isTransientFailure(Lookup(std::variant<QString, AgentPrepFailure>(QStringLiteral("deadline")))));
}

} // namespace tarnwick::transient_failure_tests
