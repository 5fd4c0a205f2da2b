/*
 * Checks when a brief provider repeats an agent run that read no source, how much time the repeat
 * gets, and which failure reaches the caller. The cases drive a provider through a scripted runner
 * whose start hook moves a hand-held clock, so time passes without waiting. A case clears the
 * recorded invocations, sets the script and then the durations, because setting them installs a
 * new hook that counts starts from zero. The outcome is reduced to a short code, and the recorded
 * runs show the deadline and input the provider chose.
 */
#include "AssistantRuntimes/BriefCLIProvider.h"

#include "MeetingBriefs/BriefResearch.h"
#include "TarnwickUnified/AssistantRuntimes/BriefCLIRunSupport.h"
#include "TestSupport/Coroutines.h"

#include <gtest/gtest.h>

#include <chrono>

namespace tarnwick::brief_provider_retry_tests {

using testing::BriefCLIRunFixture;
using namespace std::chrono_literals;

namespace {

// A research run that announced an approved tool and read nothing.
QByteArray briefProviderRetryNoRead()
{
    // The script announces one tool and then succeeds without a tool call, which is what ends as
    // NO_READ_ATTEMPT. The list of allowed tools must not be empty, or first() has nothing to
    // return.
    return R"(out {"type":"system","subtype":"init","tools":[")" + BriefResearch::allowedTools().first().toUtf8()
        + "\"]}\n"
          R"(out {"type":"result","subtype":"success","is_error":false,"result":"## Brief"})"
          "\n";
}

class BriefProviderRetry : public BriefCLIRunFixture {
protected:
    // Each agent start moves the clock on by the next of `durations`.
    void takeTimes(std::vector<std::chrono::milliseconds> durations)
    {
        // The counter lives inside the mutable closure, so a new call to takeTimes starts again at
        // 0. Starts beyond the end of the list leave the clock where it is.
        runner->before = [this, durations, index = std::size_t(0)](const AgentInvocation&) mutable {
            // Index 1 is the second start, so the first run keeps the script set by the test and
            // the retry gets this one.
            if (afterFirst && index == 1)
                script(BriefWriter::claude, *afterFirst);
            if (index < durations.size())
                m_now += durations[index];
            ++index;
        };
    }

    Result<BriefProviderOutput, BriefRunFailure> generate(const BriefCLI& writer, std::int64_t timeout = 60)
    {
        BriefCLIProvider provider(writer, [this] { return m_now; });
        BriefJob job;
        job.prompt = "Prepare.";
        job.instructions = "Write the brief.";
        job.timeout = timeout;
        BriefStreamProgress progress = [this](QString line) -> QCoro::Task<> {
            progressLines.append(line);
            co_return;
        };
        return tarnwick::testing::runTask(provider.generateRun(job, progress));
    }

    // Keeps the invocations that asked for JSON lines, so other commands on the same runner do not
    // count as runs.
    QList<AgentInvocation> agentRuns() const
    {
        QList<AgentInvocation> runs;
        for (const auto& invocation : runner->invocations) {
            if (invocation.jsonLines)
                runs.append(invocation);
        }
        return runs;
    }

    std::optional<QByteArray> afterFirst; // the script from the second run on
    QStringList progressLines;

private:
    std::chrono::steady_clock::time_point m_now{1000s};
};

QString briefProviderRetryCode(const Result<BriefProviderOutput, BriefRunFailure>& outcome)
{
    if (outcome)
        return "success";
    // Failures without a code of their own, such as a cancellation, become "uncoded".
    const auto* coded = std::get_if<BriefResearchFailure>(&outcome.error());
    return coded ? coded->code : QString("uncoded");
}

} // namespace

TEST_F(BriefProviderRetry, OneRetryRunsOnlyWithTenSecondsLeftAfterRoundingUp)
{
    struct Case {
        std::chrono::milliseconds first;
        bool retried;
    };
    const Case cases[] = {{49200ms, true}, {50100ms, false}};
    // Spent time is rounded up to whole seconds: 49.2 s counts as 50 and leaves 10 of 60, just
    // enough, while 50.1 s counts as 51 and leaves 9, too few.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first.count());
        renewGuard();
        runner->invocations.clear();
        progressLines.clear();
        script(BriefWriter::claude, briefProviderRetryNoRead());
        takeTimes({c.first, 1000ms});
        const auto outcome = generate(writer(BriefWriter::claude, true));
        EXPECT_EQ(briefProviderRetryCode(outcome), "NO_READ_ATTEMPT");
        const auto runs = agentRuns();
        ASSERT_EQ(runs.size(), c.retried ? 2 : 1);
        EXPECT_EQ(runs.first().deadline, 60);
        EXPECT_EQ(runs.first().input, "Prepare.\nWrite the brief.");
        EXPECT_EQ(progressLines.contains(BriefCLIProvider::retryProgress), c.retried);
        if (c.retried) {
            EXPECT_EQ(runs.last().deadline, 10);
            EXPECT_EQ(runs.last().input, ("Prepare.\nWrite the brief.\n\n" + BriefResearch::noReadRetryInstructions()).toUtf8());
        }
    }
}

TEST_F(BriefProviderRetry, TheRetryGivesItsOwnOutcome)
{
    struct Case {
        QByteArray second;
        QString code;
    };
    const Case cases[] = {
        {"exit 5\n", "CLI_EXIT"},
        {briefProviderRetryNoRead(), "NO_READ_ATTEMPT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code.toStdString());
        renewGuard();
        runner->invocations.clear();
        script(BriefWriter::claude, briefProviderRetryNoRead());
        afterFirst = c.second;
        // One second per run leaves 58 of 60 after the second, so the limit of two runs cannot
        // come from lack of time.
        takeTimes({1000ms, 1000ms});
        EXPECT_EQ(briefProviderRetryCode(generate(writer(BriefWriter::claude, true))), c.code);
        EXPECT_EQ(agentRuns().size(), 2); // never a third
    }
}

TEST_F(BriefProviderRetry, OnlyAResearchedClaudeThatReadNothingIsRetried)
{
    struct Case {
        const char* name;
        BriefWriter writer;
        bool research;
        QByteArray script;
        QString code;
    };
    const Case cases[] = {
        {"plain Claude", BriefWriter::claude, false, "exit 3\n", "CLI_EXIT"},
        {"Codex asked to research", BriefWriter::codex, true, "exit 3\n", "CLI_EXIT"},
        {"another research code", BriefWriter::claude, true, R"(out {"type":"system","subtype":"init","tools":[]})" "\n", "NO_CONNECTOR_SCHEMAS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        renewGuard();
        runner->invocations.clear();
        script(c.writer, c.script);
        // With 59 seconds left there is time for a retry, so a single run shows that the writer,
        // the mode or the code ruled it out.
        takeTimes({1000ms});
        EXPECT_EQ(briefProviderRetryCode(generate(writer(c.writer, c.research))), c.code);
        EXPECT_EQ(agentRuns().size(), 1);
    }
}

TEST_F(BriefProviderRetry, TheProviderReportsTheSentenceAndTheBriefError)
{
    // The three kinds of failure convert differently: a cancellation gets a sentence and a
    // BriefError, a bare BriefError gets what of() gives for it, and a coded failure keeps its own
    // description with no BriefError.
    EXPECT_EQ(briefProviderFailure(BriefRunFailure(AgentPrepFailure::cancelled)),
              (BriefProviderFailure{"Preparation cancelled.", BriefError::cancelled}));
    EXPECT_EQ(briefProviderFailure(BriefRunFailure(BriefError::policy)), BriefProviderFailure::of(BriefError::policy));
    const BriefResearchFailure coded{"CLI_EXIT", "process", "Claude exited before completion. Check availability and retry.", "exit=1"};
    EXPECT_EQ(briefProviderFailure(BriefRunFailure(coded)), (BriefProviderFailure{coded.errorDescription(), std::nullopt}));
    BriefCLIProvider provider(writer(BriefWriter::codex, true));
    EXPECT_EQ(provider.writer(), BriefWriter::codex);
}

} // namespace tarnwick::brief_provider_retry_tests
