/*
 * Checks how a failed morning run is sorted and how it is written out as text. One table passes
 * each error through isInterruption, isTransient and isRepairFinding, and a second test compares
 * the strings reflect builds. The errors are nested variants, so the same cause, such as a
 * cancellation, is tried at several depths.
 */
#include "Morning/MorningRunError.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

// Only the code differs between the two research rows, so it alone decides whether such a failure
// counts as transient: MORNING_INTERRUPTED does and CLI_FAILED does not.
BriefRunFailure research(const char* code) { return BriefResearchFailure{.code = QString::fromLatin1(code), .stage = QStringLiteral("research")}; }

TEST(MorningRunError, OnlyWhatABetterCandidateCouldMendIsRepaired)
{
    // The three flags are the expected answers. No row sets more than one, and a row with none,
    // such as a policy refusal, is a failure that is neither retried, repaired nor treated as a
    // stop.
    struct Case {
        const char* name;
        MorningRunError error;
        bool interruption;
        bool transient;
        bool finding;
    };
    const std::vector<Case> cases{
        {"a morning sentence", MorningFailure{QStringLiteral("Evidence review: ")}, false, false, true},
        {"the wrong account", ContextRepositoryError{MeetingContextError::scope}, false, false, true},
        {"an unreadable answer", BriefRunFailure{json::DecodeError{}}, false, false, true},
        {"bad output", BriefRunFailure{BriefError::badOutput}, false, false, true},
        {"the task cancelled", MorningCancelled{}, true, false, false},
        {"the store cancelled", ContextRepositoryError{ContextOperationCancelled{}}, true, false, false},
        {"the agent cancelled", BriefRunFailure{AgentPrepFailure::cancelled}, true, false, false},
        {"the brief cancelled", BriefRunFailure{BriefError::cancelled}, true, false, false},
        {"a policy refusal", BriefRunFailure{BriefError::policy}, false, false, false},
        {"the guard's rate limit", BriefRunFailure{AssistantCallBlock{.reason = AssistantCallBlock::Reason::rate}}, false, true, false},
        {"the guard stopped by the user", BriefRunFailure{AssistantCallBlock{.reason = AssistantCallBlock::Reason::manual}}, false, false,
            false},
        {"a deadline", BriefRunFailure{AgentPrepFailure::deadline}, false, true, false},
        {"an unsigned agent", BriefRunFailure{AgentPrepFailure::unauthenticated}, false, false, false},
        {"a coded research failure", research("CLI_FAILED"), false, false, false},
        {"an interrupted run", research("MORNING_INTERRUPTED"), false, true, false},
    };
    for (const Case& c : cases) {
        // The three expectations print no case name themselves, so the trace tells which row
        // failed.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isInterruption(c.error), c.interruption);
        EXPECT_EQ(isTransient(c.error), c.transient);
        EXPECT_EQ(isRepairFinding(c.error), c.finding);
    }
}

TEST(MorningRunError, DetailsNameTheTypeAndItsFields)
{
    EXPECT_EQ(reflect(MorningFailure{QStringLiteral("Source timestamp was not observed.")}),
        QStringLiteral("MorningFailure.invalid: Source timestamp was not observed."));
    // The summary holds quotes to show that they come out escaped, and the null counts string must
    // still be printed, as an empty pair of quotes.
    const QString research = reflect(BriefRunFailure{BriefResearchFailure{.code = QStringLiteral("PREFLIGHT_TRANSIENT"),
        .stage = QStringLiteral("connections"), .summary = QStringLiteral("Say \"hi\""), .counts = QString()}});
    // Only the start is compared, up to the colon after the field list; the wording that follows
    // is left free.
    EXPECT_TRUE(research.startsWith(QStringLiteral(
        "BriefResearchFailure(code: \"PREFLIGHT_TRANSIENT\", stage: \"connections\", summary: \"Say \\\"hi\\\"\", counts: \"\"): ")))
        << research.toStdString();
    // No pool is set here, so "external" in the text is the default of the field. The 1736150400
    // seconds are 2025-01-06 at 08:00 UTC.
    const QString block = reflect(BriefRunFailure{AssistantCallBlock{.reason = AssistantCallBlock::Reason::failures,
        .until = Instant::fromUnixSeconds(1736150400)}});
    EXPECT_TRUE(block.startsWith(QStringLiteral("AssistantCallBlock(reason: failures, pool: external, until: 2025-01-06T08:00:00Z): ")))
        << block.toStdString();
}

} // namespace
} // namespace tarnwick
