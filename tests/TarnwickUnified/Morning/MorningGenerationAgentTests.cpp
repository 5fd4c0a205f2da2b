#include "MorningBrief/MorningPrompts.h"
#include "TarnwickUnified/AssistantRuntimes/BriefCLIRunSupport.h"
#include "TarnwickUnified/Morning/MorningGenerationRig.h"

#include <QFileInfo>

#include <gtest/gtest.h>

// A morning run against the stand-in agent as Claude: its research reads a
// Granola meeting through the program's own tool hook, and its writer and
// reviewer answer from the prompts they are given, since every run is new.
namespace tarnwick::morning_agent_tests {

using namespace tarnwick::testing;

namespace {

const QByteArray granolaTool = "mcp__claude_ai_Granola__get_meetings";

// Text as the inside of a JSON string.
QByteArray inJSONString(const QString& text)
{
    const std::string quoted = json::Value(text.toStdString()).dump();
    return QByteArray::fromStdString(quoted.substr(1, quoted.size() - 2));
}

QByteArray resultLine(const QByteArray& escapedResult)
{
    return R"({"type":"result","subtype":"success","is_error":false,"result":")" + escapedResult + "\"}";
}

// The meeting the research reads, under the calendar's own account.
QByteArray researchScript()
{
    const QString envelope = QStringLiteral(
        "<connected_user_email>ada@example.com</connected_user_email><meetings_data><meeting url=\"https://notes.granola.ai/d/pilot\" "
        "title=\"Pilot sync\" updated_at=\"2025-01-05T16:00:00Z\"><summary>Priya: the pilot build goes to the internal group on "
        "Wednesday.</summary></meeting></meetings_data>");
    return "out {\"type\":\"system\",\"subtype\":\"init\",\"tools\":[\"" + granolaTool + "\"]}\n"
           "hook " + granolaTool + "\n"
           "out " + FakeAgentFolder::escape("{\"type\":\"assistant\",\"message\":{\"content\":[{\"type\":\"tool_use\",\"id\":\"toolu_1\",\"name\":\""
               + granolaTool + "\",\"input\":{}}]}}") + "\n"
           "out " + FakeAgentFolder::escape("{\"type\":\"user\",\"message\":{\"content\":[{\"type\":\"tool_result\",\"tool_use_id\":\"toolu_1\","
               "\"is_error\":false,\"content\":\"" + inJSONString(envelope) + "\"}]}}") + "\n"
           "endtool\n"
           "out " + FakeAgentFolder::escape(resultLine("Shortlist: the pilot date.")) + "\n";
}

// A writer's answer with the run identity, the catalogue's first source
// and the evidence cutoff copied from its prompt, titled `title`.
QByteArray writerScript(const QString& title)
{
    MorningCandidate candidate;
    candidate.schema_version = 1;
    candidate.kind = QStringLiteral("candidate");
    auto claim = morningClaim(QStringLiteral("claim-pilot"), QStringLiteral("rev-pilot-1"), {QStringLiteral("SOURCE-HERE")},
        QStringLiteral("The pilot build goes to the internal group on Wednesday."));
    claim.known_as_of = QStringLiteral("CUTOFF-HERE");
    claim.work_state = QStringLiteral("not_applicable");
    candidate.claims = {claim};
    candidate.context = {.active_claim_revision_ids = {QStringLiteral("rev-pilot-1")}, .extensions = {}};
    candidate.items = {MorningCandidate::Item{.item_id = QStringLiteral("item-thesis"),
        .section = QStringLiteral("big_picture"),
        .intent = QStringLiteral("awareness"),
        .title = title,
        .full_text = QStringLiteral("The pilot build goes to the internal group on Wednesday."),
        .claim_revision_ids = {QStringLiteral("rev-pilot-1")},
        .full_claim_revision_ids = {QStringLiteral("rev-pilot-1")},
        .required_condition_revision_ids = {},
        .include_in_compact = false,
        .compact_text = std::nullopt,
        .compact_claim_revision_ids = {},
        .uncertainty = std::nullopt,
        .meeting_occurrence_id = std::nullopt,
        .extensions = {}}};
    candidate.coverage = {MorningCandidate::Coverage{.system = QStringLiteral("claude_ai_Granola"),
        .account_scope = QStringLiteral("PROFILE-HERE"),
        .scope = QStringLiteral("meetings"),
        .status = QStringLiteral("partial"),
        .checked_at = std::nullopt,
        .checkpoint_before = std::nullopt,
        .checkpoint_after = std::nullopt,
        .limitations = {QStringLiteral("Seven days were searched.")},
        .extensions = {}}};
    QString text = QString::fromStdString(*MorningCandidate::encode(candidate));
    const QString emptyRun = QString::fromStdString(*MorningCandidate::encode(MorningCandidate::Run{}));
    text.replace(QStringLiteral("\"run\":") + emptyRun, QStringLiteral("\"run\":RUN-HERE"));
    QByteArray answer = inJSONString(text);
    answer.replace("RUN-HERE", "{{RUN}}").replace("SOURCE-HERE", "{{SOURCE}}").replace("CUTOFF-HERE", "{{CUTOFF}}")
        .replace("PROFILE-HERE", "{{PROFILE}}");
    return "capture RUN App-owned run identity (copy exactly): \\t\\nEvidence cutoff and generated_at: \n"
           "capture CUTOFF Evidence cutoff and generated_at: \\t\\nEditorial preference\n"
           "capture SOURCE \"source_id\":\"\\t\"\n"
           "capture PROFILE All account_scope fields must equal \\t. Treat draft\n"
           "outfill " + FakeAgentFolder::escape(resultLine(answer)) + "\n";
}

// A reviewer echoing the digests it was given.
QByteArray reviewerScript(bool accept)
{
    const QString review = QStringLiteral("{\"accepted\":%1,\"candidateHash\":\"CH-HERE\",\"checkedClaimIDs\":[\"rev-pilot-1\"],"
                                          "\"evidenceHash\":\"EH-HERE\",\"findings\":%2,\"promptHash\":\"PH-HERE\"}")
                               .arg(accept ? QStringLiteral("true") : QStringLiteral("false"),
                                   accept ? QStringLiteral("[]") : QStringLiteral("[\"The date is inflated.\"]"));
    QByteArray answer = inJSONString(review);
    answer.replace("CH-HERE", "{{CH}}").replace("EH-HERE", "{{EH}}").replace("PH-HERE", "{{PH}}");
    return "capture CH candidateHash=\\t, promptHash=\n"
           "capture PH , promptHash=\\t, evidenceHash=\n"
           "capture EH , evidenceHash=\\t.\\nCandidate: \n"
           "outfill " + FakeAgentFolder::escape(resultLine(answer)) + "\n";
}

class MorningGenerationAgent : public BriefCLIRunFixture {
protected:
    void SetUp() override
    {
        BriefCLIRunFixture::SetUp();
        BriefCLI claude = writer(BriefWriter::claude, true);
        const QString binFolder = QFileInfo(QStringLiteral(PELLMOOR_ENTRY_PROGRAM)).absolutePath();
        const QString managed = temporary.filePath(QStringLiteral("no-managed-settings"));
        claude.researchArgumentProvider = [managed, binFolder] { return BriefCLI::researchArguments(managed, binFolder); };
        rig.generation->cli = claude;
        rig.generation->guard = guard;
    }

    // The agent's script: research, then the writer and the reviewer, the
    // reviewer accepting only the candidate of the final repair when
    // `rejections` is 2, every candidate at 0, none at 3.
    void answer(int rejections)
    {
        QByteArray script = "read\n";
        script += "wheninput Gather a bounded evidence shortlist\n" + researchScript();
        script += "wheninput FINAL REPAIR\n" + writerScript(QStringLiteral("Pilot final"));
        script += "wheninput Write one candidate JSON\n" + writerScript(QStringLiteral("Pilot draft"));
        if (rejections == 2)
            script += "wheninput Pilot final\n" + reviewerScript(true);
        script += "wheninput Required hashes:\n" + reviewerScript(rejections == 0);
        agents.setScript(QStringLiteral("claude"), script);
    }

    // The prompts the agent was given, in order.
    QStringList prompts() const
    {
        QStringList inputs;
        for (const AgentInvocation& invocation : runner->invocations)
            inputs.append(QString::fromUtf8(invocation.input));
        return inputs;
    }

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
    // The published source is the Granola meeting the research read.
    const auto publication = await(rig.host->store.inner().morningPublication(*stored->latest, rig.host->binding(), {}));
    ASSERT_TRUE(publication && *publication);
    ASSERT_EQ((*publication)->candidate.sources.size(), 1u);
    EXPECT_EQ((*publication)->candidate.sources[0].url, QStringLiteral("https://notes.granola.ai/d/pilot"));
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
    agents.setScript(QStringLiteral("claude"),
        "read\nout {\"type\":\"system\",\"subtype\":\"init\",\"tools\":[\"" + granolaTool + "\"]}\ngrandchild 20000\nsleep 20000\n");
    rig.feature->refresh(std::nullopt, 0);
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
