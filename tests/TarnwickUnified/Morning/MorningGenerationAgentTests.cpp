/*
 * Runs the morning generation from refresh to stored result with a scripted command-line agent in
 * place of the runtime hook. The fixture supplies the command line, the guard and the recording
 * runner, and the generation rig supplies the controller and the store. A test sets the agent's
 * script first, then refreshes, then checks the prompts the runner recorded, the ledger and the
 * process groups left over. The cases cover acceptance, repair, the last rejection and a cancel
 * while the agent is working.
 */
#include "MorningBrief/MorningPrompts.h"
#include "TarnwickUnified/AssistantRuntimes/BriefCLIRunSupport.h"
#include "TarnwickUnified/Morning/MorningAgentScripts.h"
#include "TarnwickUnified/Morning/MorningGenerationRig.h"

#include <QFileInfo>

#include <gtest/gtest.h>

// A morning run against the stand-in agent as Claude.
namespace tarnwick::morning_agent_tests {

using namespace tarnwick::testing;

namespace {

class MorningGenerationAgent : public BriefCLIRunFixture {
protected:
    void SetUp() override
    {
        BriefCLIRunFixture::SetUp();
        BriefCLI claude = writer(BriefWriter::claude, true);
        const QString binFolder = QFileInfo(QStringLiteral(PELLMOOR_ENTRY_PROGRAM)).absolutePath();
        const QString managed = temporary.filePath(QStringLiteral("no-managed-settings"));
        // Both paths are captured by value, since the provider is kept after SetUp returns and its
        // locals are gone.
        claude.researchArgumentProvider = [managed, binFolder] { return BriefCLI::researchArguments(managed, binFolder); };
        rig.generation->cli = claude;
        // With a guard set, the host fake passes the reservation on to it instead of giving its
        // canned answer.
        rig.generation->guard = guard;
    }

    void answer(int rejections) { agents.setScript(QStringLiteral("claude"), morningAgentScript(rejections)); }

    // The prompts the agent was given, in order.
    QStringList prompts() const
    {
        QStringList inputs;
        for (const AgentInvocation& invocation : runner->invocations)
            inputs.append(QString::fromUtf8(invocation.input));
        return inputs;
    }

    // False leaves out the runtime hook, so the run has to go through the command line set in
    // SetUp.
    GenerationRig rig{false};
};

TEST_F(MorningGenerationAgent, AcceptedAtOnceTheBriefIsPublishedLatestAndUnread)
{
    answer(0);
    ASSERT_TRUE(rig.refresh());
    ASSERT_EQ(rig.feature->message(), QString()) << rig.feature->failureDetails().value_or(QString()).toStdString();
    const auto stored = rig.storedLedger();
    ASSERT_TRUE(stored && stored->latest);
    EXPECT_EQ(stored->unread, stored->latest);
    const QStringList inputs = prompts();
    // One call each for research, writing and review, since the first candidate is accepted.
    ASSERT_EQ(inputs.size(), 3);
    EXPECT_TRUE(inputs[0].startsWith(QStringLiteral("Gather a bounded evidence shortlist")));
    EXPECT_TRUE(inputs[1].startsWith(QStringLiteral("Write one candidate JSON matching this schema: ")));
    EXPECT_TRUE(inputs[2].startsWith(MorningPrompts::reviewInstruction() + QStringLiteral("\nRequired hashes: candidateHash=")));
    // Only the research reads sources; the writer and reviewer run without tools.
    EXPECT_TRUE(runner->invocations[0].arguments.contains(QStringLiteral("--settings")));
    // Three completed stages in the log, none carrying a prompt.
    ASSERT_EQ(rig.host->diagnostics.size(), 3u);
    for (const BriefDiagnosticRecord& record : rig.host->diagnostics) {
        EXPECT_EQ(record.code, QStringLiteral("STAGE_COMPLETE"));
        EXPECT_FALSE(json::encode(record).valueOr(std::string()).find("Gather a bounded") != std::string::npos);
    }
    // The sources are the calendar's occurrence and the Granola meeting the research read.
    const auto publication = await(rig.host->store.inner().morningPublication(*stored->latest, rig.host->binding(), {}));
    ASSERT_TRUE(publication && *publication);
    const auto& sources = (*publication)->candidate.sources;
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(sources[0].native_id, QStringLiteral("occ-design"));
    EXPECT_EQ(sources[1].url, QStringLiteral("https://notes.granola.ai/d/pilot"));
    ASSERT_TRUE(rig.host->content);
    EXPECT_EQ(groups.count(), 0u);
}

TEST_F(MorningGenerationAgent, RejectedTwiceTheFinalRepairIsPublished)
{
    answer(2);
    ASSERT_TRUE(rig.refresh());
    ASSERT_EQ(rig.feature->message(), QString()) << rig.feature->failureDetails().value_or(QString()).toStdString();
    EXPECT_EQ(prompts().size(), 7); // research, three writers, three reviews
    EXPECT_TRUE(rig.storedLedger()->latest);
}

TEST_F(MorningGenerationAgent, RejectedThreeTimesNothingIsPublished)
{
    // The third review is also the last, so the count stays at seven: one research call and three
    // pairs of writing and review. What differs from two rejections is the outcome.
    answer(3);
    ASSERT_TRUE(rig.refresh());
    EXPECT_EQ(prompts().size(), 7);
    const auto stored = rig.storedLedger();
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->latest);
    EXPECT_FALSE(stored->run);
    ASSERT_TRUE(stored->lastFailure);
    EXPECT_EQ(stored->lastFailure->code, QStringLiteral("MORNING_VALIDATION"));
}

TEST_F(MorningGenerationAgent, ACancelDuringResearchLeavesNoAgentAndNoFailure)
{
    // The script starts a grandchild and then sleeps instead of answering, so the cancel finds a
    // process group still at work, with a descendant to end as well.
    agents.setScript(QStringLiteral("claude"),
        "read\nout {\"type\":\"system\",\"subtype\":\"init\",\"tools\":[\"" + morningAgentGranolaTool + "\"]}\ngrandchild 20000\nsleep 20000\n");
    rig.feature->refresh(std::nullopt, 0);
    // Cancelling before a group exists would show nothing about ending the agent, so the group is
    // awaited first.
    ASSERT_TRUE(spinUntil([&] { return groups.count() > 0; }));
    rig.feature->cancelRefresh(false, std::nullopt, false);
    ASSERT_TRUE(rig.settle());
    EXPECT_EQ(groups.count(), 0u);
    EXPECT_EQ(rig.feature->message(), QStringLiteral("Refresh cancelled."));
    EXPECT_FALSE(rig.storedLedger()->lastFailure);
    EXPECT_FALSE(rig.storedLedger()->run);
}

} // namespace
} // namespace tarnwick::morning_agent_tests
