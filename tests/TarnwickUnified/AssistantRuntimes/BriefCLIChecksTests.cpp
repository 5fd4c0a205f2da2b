/*
 * Checks whether a writer's agent is ready to use: its sign-in, its connectors, its version and a
 * one-word health run. The sign-in and connector queries get prepared answers from the fixture's
 * runner, while other invocations go on to a fake agent that plays a script. A test therefore sets
 * the answers or the script first, then builds a writer, which takes the guard current at that
 * moment, and runs one coroutine to its end. Coded failures are compared with their full
 * sentences, so a changed wording in the program shows up here.
 */
#include "AssistantRuntimes/BriefCLI.h"

#include "MeetingBriefs/BriefResearch.h"
#include "TarnwickUnified/AssistantRuntimes/BriefCLIRunSupport.h"
#include "TestSupport/Coroutines.h"

#include <gtest/gtest.h>

namespace tarnwick::brief_cli_checks_tests {

using testing::BriefCLIRunFixture;

namespace {

// The text, or which failure came instead.
QString briefCLIChecksText(const Result<QString, BriefRunFailure>& outcome)
{
    // A failure appears as the position of its alternative in the variant, for example "failure
    // 2", which tells its kind but not its message.
    return outcome ? *outcome : QStringLiteral("failure %1").arg(outcome.error().index());
}

// One good connector beside a failed one: Slack alone must be enough to count as connected.
const QString briefCLIChecksSlackConnected = "claude.ai Slack: https://slack.example/mcp - ✓ Connected\n"
                                              "claude.ai Granola: https://granola.example/mcp - ✗ Failed to connect\n";
// With no connected line, the access check cannot stop at the listing and has to start a discovery
// run.
const QString briefCLIChecksNothingConnected = "claude.ai Slack: https://slack.example/mcp - ✗ Failed to connect\n";
const QByteArray briefCLIChecksSignedIn = R"({"loggedIn":true,"authMethod":"claude.ai","email":"a@example.com"})";

// The last field stays empty here. Failures of a finished process carry detail there, such as
// "exit=3" in the run tests.
BriefResearchFailure briefCLIChecksCoded(const char* code, const char* stage, const QString& summary)
{
    return BriefResearchFailure{code, stage, summary, ""};
}

// The stage "preflight" marks a refusal by the sign-in query, before any research run. A run that
// finds itself signed out reports the same code with the stage "login".
const BriefResearchFailure briefCLIChecksAuthRequired = briefCLIChecksCoded(
    "AUTH_REQUIRED", "preflight", "Claude needs its Claude.ai subscription login. Sign in by running \u201cclaude\u201d in a terminal and typing /login, then "
    "Check availability.");

template <class T>
BriefRunFailure briefCLIChecksFailure(const Result<T, BriefRunFailure>& outcome)
{
    EXPECT_FALSE(outcome);
    // After an unexpected success there is no error to read, so a fixed one is returned. Where a
    // test expects `unavailable`, that value would match, and only the EXPECT above reports the
    // fault.
    return outcome ? BriefRunFailure(BriefError::unavailable) : outcome.error();
}

// An init event announcing `tools`, as a script line.
QByteArray briefCLIChecksInit(const QStringList& tools)
{
    // For the tools a and b this builds "a","b", with no comma before the first. Names go in
    // unescaped, so a quote or backslash in one would break the JSON.
    QByteArray names;
    for (const QString& tool : tools)
        names += (names.isEmpty() ? "\"" : ",\"") + tool.toUtf8() + "\"";
    return R"(out {"type":"system","subtype":"init","tools":[)" + names + "]}\n";
}

class BriefCLIChecks : public BriefCLIRunFixture {
protected:
    // "auth" "status" and "mcp" "list" answered without a process.
    void answerQueries(std::int32_t statusExit, QByteArray status, std::int32_t listExit, QString listing)
    {
        // The runner keeps this function after the call returns, so the arguments are captured as
        // copies. Each call replaces the former answers, and `nullopt` lets any other invocation
        // reach the scripted agent.
        runner->answer = [=](const AgentInvocation& invocation) -> std::optional<AgentProcessResult> {
            // The whole argument list must match. A query with one more flag would fall through
            // and start the fake agent instead.
            if (invocation.arguments == QStringList{"auth", "status"})
                return AgentProcessResult{.exitCode = statusExit, .output = status};
            if (invocation.arguments == QStringList{"mcp", "list"})
                return AgentProcessResult{.exitCode = listExit, .output = listing.toUtf8()};
            return std::nullopt;
        };
    }

    int discoveryRuns() const
    {
        // The runner logs an invocation before answering it, so the prepared queries are in this
        // list too. The JSON lines flag is what sets a discovery run apart from them.
        int runs = 0;
        for (const auto& invocation : runner->invocations)
            runs += invocation.jsonLines ? 1 : 0;
        return runs;
    }
};

} // namespace

TEST_F(BriefCLIChecks, OnlyTheClaudeAiLoginAsATrueBooleanPassesTheSignIn)
{
    struct Case {
        const char* name;
        std::int32_t exit;
        QByteArray output;
        bool passes;
    };
    // Both fields must hold: `loggedIn` as the JSON value true and the expected `authMethod`. An
    // array is valid JSON, so it counts as signed out and not as unreadable, and exit 1 refuses
    // even a perfect answer.
    const Case cases[] = {
        {"claude.ai login", 0, briefCLIChecksSignedIn, true},
        {"another method", 0, R"({"loggedIn":true,"authMethod":"api_key"})", false},
        {"loggedIn as a string", 0, R"({"loggedIn":"true","authMethod":"claude.ai"})", false},
        {"signed out", 0, R"({"loggedIn":false,"authMethod":"claude.ai"})", false},
        {"an array", 0, R"([true])", false},
        {"a failed query", 1, briefCLIChecksSignedIn, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The connector listing is good in every case, so only the sign-in answer can make one
        // fail.
        answerQueries(c.exit, c.output, 0, briefCLIChecksSlackConnected);
        const auto checked = tarnwick::testing::runTask(writer(BriefWriter::claude, true).healthCheck());
        // The label is computed by the same function as in the program. This pins that the
        // listing's summary is passed on, not how it is worded.
        if (c.passes)
            EXPECT_EQ(briefCLIChecksText(checked), BriefResearch::connectionSummary(briefCLIChecksSlackConnected).label);
        else
            EXPECT_EQ(briefCLIChecksFailure(checked), BriefRunFailure(briefCLIChecksAuthRequired));
    }
    // Output that is no JSON is the reader's error, not a sign-in request.
    answerQueries(0, "Logged in.", 0, briefCLIChecksSlackConnected);
    // The query exits with 0, so the text gets as far as the JSON reader, whose own error comes
    // back.
    const auto unreadable = tarnwick::testing::runTask(writer(BriefWriter::claude, true).checkResearchAccess());
    EXPECT_TRUE(std::holds_alternative<json::DecodeError>(briefCLIChecksFailure(unreadable)));
}

TEST_F(BriefCLIChecks, AConnectedConnectorSkipsDiscoveryAndAFailedListIsUnavailable)
{
    answerQueries(0, briefCLIChecksSignedIn, 0, briefCLIChecksSlackConnected);
    const auto connected = tarnwick::testing::runTask(writer(BriefWriter::claude, true).checkResearchAccess());
    ASSERT_TRUE(connected);
    EXPECT_TRUE(connected->startsWith("Slack connected")) << connected->toStdString();
    EXPECT_EQ(discoveryRuns(), 0);

    // The listing is the same as above and still names a connected Slack, so the exit status alone
    // must decide.
    answerQueries(0, briefCLIChecksSignedIn, 1, briefCLIChecksSlackConnected);
    EXPECT_EQ(briefCLIChecksFailure(tarnwick::testing::runTask(writer(BriefWriter::claude, true).checkResearchAccess())),
              BriefRunFailure(BriefError::unavailable));
}

TEST_F(BriefCLIChecks, DiscoveryNamesTheApprovedSourcesTheAgentAnnounced)
{
    answerQueries(0, briefCLIChecksSignedIn, 0, briefCLIChecksNothingConnected);
    // The expected answers rely on the allowed list starting with a Slack tool and ending with a
    // Granola one.
    const QString slackTool = BriefResearch::allowedTools().first();
    const QString granolaTool = BriefResearch::allowedTools().last();
    struct Case {
        QStringList tools;
        QString answer;
    };
    // The second case announces Granola before Slack, yet Slack comes first in the answer, so the
    // order is not the agent's. ToolSearch is announced too but is no source, and the answer
    // leaves it out.
    const Case cases[] = {
        {{"ToolSearch", slackTool}, "Slack read tools available · retrieval checked during research"},
        {{granolaTool, slackTool}, "Slack read tools available · Granola read tools available · retrieval checked during research"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.toStdString());
        // A writer copies the guard pointer, so the new guard has to be in place before `writer`
        // is called.
        renewGuard();
        // The hook event before the init is no inventory and must be passed over. The sleep leaves
        // the agent running after it has announced its tools.
        script(BriefWriter::claude, "out {\"type\":\"system\",\"subtype\":\"hook\"}\n" + briefCLIChecksInit(c.tools) + "sleep 10000\n");
        const auto found = tarnwick::testing::runTask(writer(BriefWriter::claude, true).checkResearchAccess());
        EXPECT_EQ(briefCLIChecksText(found), c.answer);
    }
    // The discovery line: schema tools only, one turn, no system prompt.
    const AgentInvocation& discovery = runner->invocations.last();
    // `discovery` refers into the runner's list, and a further run would append to that list, so
    // none may start before these checks are done.
    EXPECT_EQ(discovery.input, BriefCLI::discoveryPrompt.toUtf8());
    // If the flag were missing, `indexOf` would give -1 and this would compare argument 0, a plain
    // mismatch and not an access out of range.
    EXPECT_EQ(discovery.arguments.at(discovery.arguments.indexOf("--allowedTools") + 1), "ToolSearch,WaitForMcpServers");
    EXPECT_EQ(discovery.arguments.at(discovery.arguments.indexOf("--max-turns") + 1), "1");
}

TEST_F(BriefCLIChecks, DiscoveryWithoutApprovedToolsSaysWhy)
{
    struct Case {
        QByteArray script;
        QString listing;
        BriefResearchFailure failure;
    };
    // A connected line for a connector that is neither Slack nor Granola: discovery still runs,
    // but its failure can name the router.
    const QString runlayer = briefCLIChecksNothingConnected + "claude.ai Runlayer: https://runlayer.example/mcp - ✓ Connected\n";
    // The first two cases give no usable init: the agent ends without one, or prints a line that
    // is no JSON. The other three do announce tools, none of them approved, and differ in the tool
    // and the listing that choose the code.
    const Case cases[] = {
        {"out {\"type\":\"assistant\"}\nexit 0\n", briefCLIChecksNothingConnected,
         briefCLIChecksCoded("CAPABILITY_DISCOVERY_EMPTY", "discovery", "Claude returned no initialized tool inventory. Check availability and retry.")},
        {"out not json\nsleep 10000\n", briefCLIChecksNothingConnected,
         briefCLIChecksCoded("CAPABILITY_DISCOVERY_FAILED", "discovery",
                             "Claude could not initialize its tool schemas. Check availability and retry; no work context was read.")},
        {briefCLIChecksInit({"mcp__runlayer__execute_tool"}), briefCLIChecksNothingConnected,
         briefCLIChecksCoded("ROUTER_GUARD_REQUIRED", "discovery",
                             "A generic router is available, but its underlying read operation cannot be verified before execution. Ask "
                             "your Runlayer administrator to expose the concrete Slack or Granola read tools.")},
        {briefCLIChecksInit({"mcp__runlayer__list_skills"}), runlayer,
         briefCLIChecksCoded("ROUTER_SOURCES_UNVERIFIED", "discovery",
                             "Runlayer is connected, but no approved Slack or Granola read schemas are available. Skill-management tools "
                             "do not provide meeting context. Check which source capabilities your administrator has exposed.")},
        {briefCLIChecksInit({"ToolSearch"}), briefCLIChecksNothingConnected,
         briefCLIChecksCoded("CONNECTORS_UNAVAILABLE", "preflight",
                             BriefResearch::connectionSummary(briefCLIChecksNothingConnected).label
                                 + ". Connect Slack or Granola in Claude, then check again.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failure.code.toStdString());
        renewGuard();
        answerQueries(0, briefCLIChecksSignedIn, 0, c.listing);
        script(BriefWriter::claude, c.script);
        EXPECT_EQ(briefCLIChecksFailure(tarnwick::testing::runTask(writer(BriefWriter::claude, true).checkResearchAccess())),
                  BriefRunFailure(c.failure));
    }
}

TEST_F(BriefCLIChecks, TheVersionIsItsFirstHundredAndTwentyCharacters)
{
    const QByteArray text(300, 'v');
    // One extra space leads and two trail. Trimming has to come before the cut: cutting first
    // would keep the space and only 119 letters.
    script(BriefWriter::claude, "out  " + text + "  \n");
    EXPECT_EQ(briefCLIChecksText(tarnwick::testing::runTask(writer(BriefWriter::claude, false).version())), QString(120, u'v'));
    // A readable version does not help when the process exits with 1.
    script(BriefWriter::claude, "out 2.1.0\nexit 1\n");
    EXPECT_EQ(briefCLIChecksFailure(tarnwick::testing::runTask(writer(BriefWriter::claude, false).version())),
              BriefRunFailure(BriefError::unavailable));
}

TEST_F(BriefCLIChecks, TheHealthAnswerMustBeExactlyOK)
{
    struct Case {
        QByteArray answer;
        bool passes;
    };
    // The event itself reports success in each case, so "ok" and "OK." are refused for their text
    // alone.
    const Case cases[] = {{"OK", true}, {"OK\\\\n", true}, {"ok", false}, {"OK.", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.toStdString());
        renewGuard();
        // The raw literal stops just after the quote that opens the result, so the answer lands
        // inside a JSON string and must already be escaped for it.
        script(BriefWriter::claude, R"(out {"type":"result","subtype":"success","is_error":false,"result":")" + c.answer + "\"}\n");
        const auto checked = tarnwick::testing::runTask(writer(BriefWriter::claude, false).healthCheck());
        if (c.passes)
            EXPECT_EQ(briefCLIChecksText(checked), "Ready · calendar context only; connected sources need a reviewed profile");
        else
            EXPECT_EQ(briefCLIChecksFailure(checked), BriefRunFailure(BriefError::badOutput));
    }
    EXPECT_EQ(runner->invocations.last().input, BriefCLI::healthPrompt.toUtf8());
    EXPECT_EQ(runner->invocations.last().deadline, 20);
}

TEST_F(BriefCLIChecks, CodexIsCheckedByABriefRunEvenWhenResearchIsAsked)
{
    script(BriefWriter::codex, "out {\"type\":\"item.completed\",\"item\":{\"type\":\"agent_message\",\"text\":\"OK\"}}\n");
    // The fake agent writes no answer file, so it is written here just before the start. The help
    // probes return earlier in the runner and do not reach this function, and the file is closed
    // when the function ends.
    runner->before = [](const AgentInvocation& invocation) {
        QFile answer(invocation.arguments.at(invocation.arguments.indexOf("--output-last-message") + 1));
        ASSERT_TRUE(answer.open(QIODevice::WriteOnly));
        answer.write("OK\n");
    };
    EXPECT_EQ(briefCLIChecksText(tarnwick::testing::runTask(writer(BriefWriter::codex, true).healthCheck())),
              "Ready · calendar context only; connected sources need a reviewed profile");
    // The log holds the help probes as well as the run. None of them may be Claude's sign-in
    // query.
    for (const auto& invocation : runner->invocations)
        EXPECT_NE(invocation.arguments, (QStringList{"auth", "status"}));
}

} // namespace tarnwick::brief_cli_checks_tests
