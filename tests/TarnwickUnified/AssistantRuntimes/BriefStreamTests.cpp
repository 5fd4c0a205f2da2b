/*
 * Feeds agent output, one JSON record at a time, into a brief stream and checks which lines it
 * refuses, what progress it reports and what it returns at the end. Small builders make Claude and
 * Codex records; runLines consumes them in order, stops at the first refused line, and otherwise
 * asks the stream for its output, which can still fail. Later tests read the stream's state
 * directly, consume recorded agent output, or run a fake agent process whose records reach the
 * stream through a handler.
 */
#include "AssistantRuntimes/BriefStream.h"

#include "AssistantRuntimes/NativeAgentProcessRunner.h"
#include "RecordedAgentOutput.h"
#include "TarnwickUnified/AssistantRuntimes/FakeAgent/FakeAgentFolder.h"
#include "TestSupport/AwaitTask.h"
#include "TestSupport/Coroutines.h"


#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace tarnwick::brief_stream_tests {

using nlohmann::json;

// Tool names have the form mcp__server__tool. The server part, claude_ai_Slack here, is what the
// tests expect as the source's name unless a policy gives another; Claude's progress text shortens
// it to Slack.
const char* slackRead = "mcp__claude_ai_Slack__slack_read_channel";
const char* granolaMeetings = "mcp__claude_ai_Granola__get_meetings";

QByteArray line(const json& value) { return QByteArray::fromStdString(value.dump()); }

QByteArray init(const std::vector<std::string>& tools)
{
    return line({{"type", "system"}, {"subtype", "init"}, {"tools", tools}});
}

QByteArray toolUse(const std::string& id, const std::string& name)
{
    // nlohmann guesses between array and object for a braced list, and a list of pairs that start
    // with strings becomes an object; json::array states that content is a list even with one
    // block.
    return line({{"type", "assistant"}, {"message", {{"content", json::array({{{"type", "tool_use"}, {"id", id}, {"name", name}}})}}}});
}

// isError is json and not bool so that a case can write a flag of the wrong type, such as the text
// "true". Null leaves the key out, which is not the same as writing false.
QByteArray toolResult(const std::string& id, json isError = false, json content = "[]")
{
    json block{{"type", "tool_result"}, {"tool_use_id", id}, {"content", content}};
    if (!isError.is_null())
        block["is_error"] = isError;
    return line({{"type", "user"}, {"message", {{"content", json::array({block})}}}});
}

QByteArray result(const std::string& text, bool isError = false, json denials = json::array())
{
    return line({{"type", "result"}, {"is_error", isError}, {"result", text}, {"permission_denials", denials}});
}

QByteArray codex(const std::string& type, const std::string& id, const std::string& server, const std::string& tool,
                 const std::string& status, json extra = json::object())
{
    json item{{"type", "mcp_tool_call"}, {"id", id}, {"server", server}, {"tool", tool}, {"status", status}};
    // Merged last, so extra can add result or error and also replace the keys set above; update()
    // throws unless it is given an object.
    item.update(extra);
    return line({{"type", type}, {"item", item}});
}

// What a run came to: the first line's failure, or the outcome after the
// last line, as one short word (a research code, "policy", "badOutput",
// "json" or "ok").
struct Outcome {
    std::vector<QString> progress;
    // Zero-based. Absent if every line was accepted, even when the outcome is a failure, because
    // output() decided it then.
    std::optional<std::size_t> failedLine;
    QString word;
    // After runLines exactly one of error and output is set.
    std::optional<BriefStreamError> error;
    std::optional<BriefProviderOutput> output;
};

QString wordOf(const BriefStreamError& error)
{
    if (const auto* failure = std::get_if<BriefResearchFailure>(&error))
        return failure->code;
    if (const auto* brief = std::get_if<BriefError>(&error))
        return rawText(*brief);
    // Any other alternative is reported as a JSON error, so a new kind of error would also read as
    // "json" here.
    return QStringLiteral("json");
}

// After a refused line the rest is not fed and output() is not asked, so the word names the first
// failure; the progress sent up to then is kept.
Outcome runLines(bool research, const std::vector<QByteArray>& lines, std::vector<SourcePolicy> policies = {})
{
    Outcome outcome;
    BriefStream stream(research, std::move(policies), [&outcome](QString text) -> QCoro::Task<> {
        outcome.progress.push_back(std::move(text));
        co_return;
    });
    for (std::size_t i = 0; i < lines.size(); ++i) {
        auto consumed = testing::await(stream.consume(lines[i]));
        if (!consumed) {
            outcome.failedLine = i;
            outcome.word = wordOf(consumed.error());
            outcome.error = consumed.error();
            return outcome;
        }
    }
    auto output = stream.output();
    if (output) {
        outcome.word = QStringLiteral("ok");
        outcome.output = *output;
    } else {
        outcome.word = wordOf(output.error());
        outcome.error = output.error();
    }
    return outcome;
}

// The ids differ, from call-1 upwards, so the calls fill the limit on ids without tripping the
// check for repeats. They get no results; unlike connector calls, an unanswered ToolSearch does
// not fail the run.
std::vector<QByteArray> manyToolSearches(int count)
{
    std::vector<QByteArray> lines;
    for (int i = 1; i <= count; ++i)
        lines.push_back(toolUse("call-" + std::to_string(i), "ToolSearch"));
    return lines;
}

std::vector<QByteArray> joined(std::vector<QByteArray> first, const std::vector<QByteArray>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Starts calls with different ids and completes none, so the number of open calls equals count.
std::vector<QByteArray> openCodexCalls(int count)
{
    std::vector<QByteArray> lines;
    for (int i = 1; i <= count; ++i)
        lines.push_back(codex("item.started", "item-" + std::to_string(i), "claude_ai_Slack", "slack_read_channel", "in_progress"));
    return lines;
}

struct Case {
    const char* name;
    bool research;
    std::vector<QByteArray> lines;
    const char* word;
    std::optional<std::size_t> failedLine = std::nullopt; // absent: decided by the outcome
};

// In a research run a tool outside the approved list is refused at its use, while a built-in such
// as Bash is refused already at init; outside research the init tools are not checked. A name with
// a fourth part is refused in both modes, but research checks the approved list first and so names
// another failure.
TEST(BriefStream, ScriptedStreamsEndAsTheirOutcome)
{
    // The limit on an id counts UTF-8 bytes. These 128 characters take 256 bytes and pass; with
    // "x" they make 129 characters but 257 bytes and are refused, which a limit of 256 characters
    // would not do.
    std::string eAcute256;
    for (int i = 0; i < 128; ++i)
        eAcute256 += "\xc3\xa9"; // 256 bytes in 128 characters
    const std::string id257 = eAcute256 + "x";
    // Limits are tried from both sides, with zero-based line numbers. 128 ToolSearch calls use up
    // the ids, so the read after them, at index 128, is refused, while 127 leave room for it. 100
    // open Codex calls are accepted line by line and fail only in output() because they never
    // complete; the 101st is refused at index 100. A completed read is enough for "ok" even with
    // no init line.
    const std::vector<Case> cases{
        {"an approved read and a brief", true, {init({slackRead}), toolUse("a", slackRead), toolResult("a"), result("Brief")}, "ok"},
        {"an unapproved tool", true, {init({slackRead}), toolUse("a", "Bash")}, "UNAPPROVED_TOOL", 1},
        {"an unapproved connector tool", true, {toolUse("a", "mcp__claude_ai_Slack__slack_send_message")}, "UNAPPROVED_TOOL", 0},
        {"four-part names in a research run are unapproved first", true, {toolUse("a", "mcp__claude_ai_Slack__x__y")}, "UNAPPROVED_TOOL", 0},
        {"four-part names elsewhere break the policy", false, {toolUse("a", "mcp__claude_ai_Slack__x__y")}, "policy", 0},
        {"a built-in tool announced at init", true, {init({"ToolSearch", "Bash", slackRead})}, "policy", 0},
        {"a built-in announced outside research", false, {init({"Bash"}), result("Brief")}, "ok"},
        {"a repeated id, even for another tool", true, {toolUse("a", slackRead), toolUse("a", "ToolSearch")}, "TOOL_PROTOCOL_INVALID", 1},
        {"a result for an unknown id", true, {toolUse("a", slackRead), toolResult("b")}, "TOOL_PROTOCOL_INVALID", 1},
        {"a result arriving twice", true, {toolUse("a", slackRead), toolResult("a"), toolResult("a")}, "TOOL_PROTOCOL_INVALID", 2},
        {"an error flag written as text", true, {toolUse("a", slackRead), toolResult("a", "true")}, "TOOL_PROTOCOL_INVALID", 1},
        {"a tool use without a name", true, {toolUse("a", "")}, "TOOL_PROTOCOL_INVALID", 0},
        {"an empty id", true, {toolUse("", "ToolSearch")}, "TOOL_PROTOCOL_INVALID", 0},
        {"an id of 256 bytes", true, {toolUse(eAcute256, slackRead), toolResult(eAcute256), result("Brief")}, "ok"},
        {"an id of 257 bytes", true, {toolUse(id257, slackRead)}, "TOOL_PROTOCOL_INVALID", 0},
        {"the 129th id", true, joined(manyToolSearches(128), {toolUse("read", slackRead)}), "TOOL_PROTOCOL_INVALID", 128},
        {"the 128th id", true, joined(manyToolSearches(127), {toolUse("read", slackRead), toolResult("read"), result("Brief")}), "ok"},
        {"a connector call left without result", true, {toolUse("a", slackRead), toolUse("b", slackRead), toolResult("a"), result("Brief")},
         "TOOL_PROTOCOL_INVALID"},
        {"a Codex call started twice", true,
         {codex("item.started", "c", "claude_ai_Slack", "slack_read_channel", "in_progress"),
          codex("item.started", "c", "claude_ai_Slack", "slack_read_channel", "in_progress")},
         "TOOL_PROTOCOL_INVALID", 1},
        {"a Codex call completed twice", true,
         {codex("item.completed", "c", "claude_ai_Slack", "slack_read_channel", "completed"),
          codex("item.completed", "c", "claude_ai_Slack", "slack_read_channel", "completed")},
         "TOOL_PROTOCOL_INVALID", 1},
        {"a Codex call completing another tool", true,
         {codex("item.started", "c", "claude_ai_Slack", "slack_read_channel", "in_progress"),
          codex("item.completed", "c", "claude_ai_Slack", "slack_read_thread", "completed")},
         "TOOL_PROTOCOL_INVALID", 1},
        {"a Codex call without an id", true, {codex("item.started", "", "claude_ai_Slack", "slack_read_channel", "in_progress")},
         "TOOL_PROTOCOL_INVALID", 0},
        {"a Codex completion without a start", true,
         {codex("item.completed", "c", "claude_ai_Slack", "slack_read_channel", "completed", {{"result", {{"content", "[]"}}}})}, "ok"},
        {"100 open Codex calls", true, openCodexCalls(100), "TOOL_PROTOCOL_INVALID"},
        {"the 101st open Codex call", true, openCodexCalls(101), "TOOL_PROTOCOL_INVALID", 100},
        {"a Codex call of a server not approved", true, {codex("item.started", "c", "github", "search", "in_progress")}, "policy", 0},
        {"nothing announced", true, {init({"ToolSearch"}), result("Brief")}, "NO_CONNECTOR_SCHEMAS"},
        {"a router announced", true, {init({"ToolSearch", "mcp__runlayer__execute_tool"}), result("Brief")}, "ROUTER_GUARD_REQUIRED"},
        {"a router wins over denied and failed reads", true,
         {init({"mcp__runlayer__execute_tool"}), toolUse("a", slackRead), toolResult("a", true),
          result("Brief", false, json::array({{{"tool_name", slackRead}}}))},
         "ROUTER_GUARD_REQUIRED"},
        {"a denied read", true, {init({slackRead}), result("Brief", false, json::array({{{"tool_name", slackRead}}}))}, "READ_DENIED"},
        {"a failed read", true, {init({slackRead}), toolUse("a", slackRead), toolResult("a", true), result("Brief")}, "READ_FAILED"},
        {"no read attempted", true, {init({slackRead}), result("Brief")}, "NO_READ_ATTEMPT"},
        {"a read, then a failed answer", true, {init({slackRead}), toolUse("a", slackRead), toolResult("a"), result("", true)},
         "GENERATION_FAILED"},
        {"a read, then a Codex turn failure", true,
         {codex("item.completed", "c", "claude_ai_Slack", "slack_read_channel", "completed", {{"result", json::object()}}),
          line({{"type", "turn.failed"}})},
         "GENERATION_FAILED"},
        {"signed out, reads or not", true,
         {init({slackRead}), toolUse("a", slackRead), toolResult("a"), result("Not logged in · Please run /login", true)}, "AUTH_REQUIRED"},
        {"a brief that quotes the sign-in words", true,
         {init({slackRead}), toolUse("a", slackRead), toolResult("a"), result("Ana said the printer was NOT LOGGED IN; please run /login.")},
         "ok"},
        {"an agent error outside research", false, {result("", true)}, "badOutput"},
        {"a line that is not JSON", true, {"{\"type\":"}, "json", 0},
        {"a line that is an array", true, {"[]"}, "badOutput", 0},
    };
    // Where several failures apply, the table also fixes which one is named: a router before
    // denied or failed reads, and a signed-out answer before a plain generation failure, even
    // after a good read. The sign-in words count only in an answer marked as an error, so a brief
    // that quotes them passes.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto outcome = runLines(c.research, c.lines);
        EXPECT_EQ(outcome.word.toStdString(), c.word);
        // Comparing the optionals also proves the timing: a case with no index must get past its
        // last line and be decided in output().
        EXPECT_EQ(outcome.failedLine, c.failedLine);
    }
}

TEST(BriefStream, FailuresCarryTheirStageSentenceAndCounters)
{
    const auto unapproved = runLines(true, {init({slackRead}), toolUse("a", "Bash")});
    const auto& tool = std::get<BriefResearchFailure>(*unapproved.error);
    EXPECT_EQ(tool.stage, "tool");
    EXPECT_EQ(tool.summary, "Claude selected a source tool outside Pellmoor\u2019s approved read-only list. No new brief was saved. "
                            "Retry using the approved source tools.");
    EXPECT_TRUE(tool.counts.isEmpty());

    // schemas is 2 because slackRead is announced twice and both count, while ToolSearch does not.
    // denied is 2 because a denial with no tool name counts as well. The run also has a failed
    // read and an answer marked as an error, yet the denial decides the code.
    const auto failedRead = runLines(true, {init({slackRead, slackRead, "ToolSearch"}), toolUse("a", slackRead), toolResult("a", true),
                                            result("", false, json::array({{{"tool_name", "x"}}, json::object()}))});
    const auto& read = std::get<BriefResearchFailure>(*failedRead.error);
    EXPECT_EQ(read.code, "READ_DENIED");
    EXPECT_EQ(read.stage, "retrieval");
    EXPECT_EQ(read.counts, "schemas=2, calls=1, successfulSources=0, denied=2, failedReads=1");

    // Lower case is recognised too, and one error line is enough: no init or tool call has to come
    // first.
    const auto signedOut = runLines(true, {result("not logged in", true)});
    const auto& login = std::get<BriefResearchFailure>(*signedOut.error);
    EXPECT_EQ(login.stage, "login");
    EXPECT_EQ(login.summary, "Claude could not use its login. Sign in by running \u201cclaude\u201d in a terminal and typing /login, then Check "
                             "availability.");

    const auto protocol = runLines(true, {toolUse("a", slackRead), toolUse("a", slackRead)});
    EXPECT_EQ(std::get<BriefResearchFailure>(*protocol.error).summary,
        "Claude returned inconsistent tool-call records. The agenda was not saved. Retry; if this repeats, copy the diagnostics from Details.");
}

TEST(BriefStream, ProgressTextsArriveInStreamOrder)
{
    // The use of ToolSearch is silent, but its result is reported with the count still 0. The
    // failed Granola result raises the count to 2, so it counts answers and not successes. A Codex
    // call is shown under its full server name.
    const auto outcome = runLines(true, {
        init({"ToolSearch", "WaitForMcpServers", slackRead, granolaMeetings}),
        toolUse("s", "ToolSearch"),
        toolResult("s"),
        toolUse("a", slackRead),
        toolResult("a"),
        toolUse("b", granolaMeetings),
        toolResult("b", true),
        codex("item.started", "c", "claude_ai_Slack", "slack_read_channel", "in_progress"),
        result("Brief"),
    });
    // The Codex call stays open, which output() refuses, so the test asks only that no line was
    // refused and does not look at the word.
    ASSERT_FALSE(outcome.failedLine);
    EXPECT_EQ(outcome.progress, (std::vector<QString>{
        "Connected tools ready · researching context…",
        "Received 0 source responses · Claude is continuing…",
        "Reading Slack…",
        "Received 1 source response · Claude is continuing…",
        "Reading Granola…",
        "Received 2 source responses · Claude is continuing…",
        "Reading claude_ai_Slack…",
        "Claude response received · checking the agenda…",
    }));

    // The waiting text goes out before the init line is refused for Bash, so a refused line can
    // still have reported progress.
    const auto waiting = runLines(true, {init({"ToolSearch", "Bash"})});
    EXPECT_EQ(waiting.progress, std::vector<QString>{"Waiting for approved connector tools…"});
    EXPECT_EQ(waiting.word, "policy");

    // Outside research only connector reads are reported.
    const auto plain = runLines(false, {init({slackRead}), toolUse("a", slackRead), toolResult("a"), result("Brief")});
    EXPECT_EQ(plain.progress, std::vector<QString>{"Reading Slack…"});
}

TEST(BriefStream, SourcesComeBackSortedWithTheUnreadOnesNamed)
{
    // missingSources gathers from several places: servers with status failed, entries of
    // mcp_server_errors, tools in permission_denials, and the Granola connector, which was not
    // queried. Alpha is connected and is left out; the failed server without a name becomes
    // "Connector".
    const auto outcome = runLines(true, {
        line({{"type", "system"}, {"subtype", "init"}, {"tools", {slackRead}},
              {"mcp_servers", json::array({{{"name", "zeta"}, {"status", "failed"}}, {{"name", "Alpha"}, {"status", "connected"}}, {{"status", "failed"}}})}}),
        line({{"type", "system"}, {"mcp_server_errors", json::array({{{"server_name", "beta"}}})}}),
        toolUse("a", slackRead),
        toolResult("a", false, json::array({{{"type", "text"}, {"text", "standup notes"}}})),
        result("# Brief", false, json::array({{{"tool_name", "Bash"}}})),
    });
    ASSERT_TRUE(outcome.output) << outcome.word.toStdString();
    EXPECT_EQ(outcome.output->markdown, "# Brief");
    EXPECT_EQ(outcome.output->checkedSources, QStringList{"claude_ai_Slack"});
    // The order is by character code, so capitals come before small letters. The denied Bash is
    // listed here without failing the run, in which a source was read.
    EXPECT_EQ(outcome.output->missingSources, (QStringList{"Bash", "Connector", "beta", "claude_ai_Granola not queried", "zeta"}));
    ASSERT_TRUE(outcome.output->evidence);
    EXPECT_TRUE(outcome.output->evidence->observedSourceIDs.contains("claude_ai_Slack"));
    EXPECT_TRUE(outcome.output->evidence->searched.contains("claude_ai_Slack"));
}

TEST(BriefStream, SourcePoliciesNameTheSourceOnlyWhenReviewedReadOnly)
{
    const SourcePolicy reviewed{.sourceID = "team-slack", .serverID = "claude_ai_Slack", .exactTools = {"slack_read_channel"},
                                .reviewedReadSemantics = true, .upstreamReadOnly = true};
    // Differs only in its name and in upstreamReadOnly, so that one flag is what disqualifies it.
    SourcePolicy unreviewed = reviewed;
    unreviewed.sourceID = "unreviewed";
    unreviewed.upstreamReadOnly = false;
    const std::vector<QByteArray> lines{toolUse("a", slackRead), toolResult("a"), result("Brief")};

    // The policy that does not qualify comes first, to show that the search goes on past it to the
    // next match.
    const auto named = runLines(true, lines, {unreviewed, reviewed});
    ASSERT_TRUE(named.output);
    EXPECT_EQ(named.output->checkedSources, QStringList{"team-slack"});
    EXPECT_EQ(named.progress[0], "Reading team-slack…");

    const auto passedOver = runLines(true, lines, {unreviewed});
    ASSERT_TRUE(passedOver.output);
    EXPECT_EQ(passedOver.output->checkedSources, QStringList{"claude_ai_Slack"});

    // Outside research a policy is the only way to a source, and the ledger
    // comes back only where sources are enforced.
    EXPECT_EQ(runLines(false, lines, {unreviewed}).word, "policy");
    const auto plainWithPolicy = runLines(false, lines, {reviewed});
    ASSERT_TRUE(plainWithPolicy.output);
    EXPECT_TRUE(plainWithPolicy.output->evidence);
    // Passing no policies means nothing is enforced, which is not the same as a list whose only
    // policy does not qualify: that gave "policy" above, while this run succeeds under the
    // server's name.
    const auto plain = runLines(false, lines);
    ASSERT_TRUE(plain.output);
    EXPECT_FALSE(plain.output->evidence);
    EXPECT_EQ(plain.output->checkedSources, QStringList{"claude_ai_Slack"});
}

TEST(BriefStream, CodexReadsCountOnlyWhenCleanlyCompleted)
{
    struct CodexCase {
        const char* name;
        json extra;
        const char* status;
        bool checked;
    };
    // A read counts if the status is completed, error is absent or null, and the error flag is
    // absent or a boolean false. The text "false" is not taken as false, so that read does not
    // count.
    const std::vector<CodexCase> cases{
        {"null error, isError false", {{"error", nullptr}, {"result", {{"isError", false}}}}, "completed", true},
        {"an error object", {{"error", {{"message", "x"}}}, {"result", json::object()}}, "completed", false},
        {"isError true", {{"result", {{"isError", true}}}}, "completed", false},
        {"is_error given as text", {{"result", {{"is_error", "false"}}}}, "completed", false},
        {"a failed call", {{"result", json::object()}}, "failed", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BriefStream stream(false, {SourcePolicy{.sourceID = "slack", .serverID = "claude_ai_Slack", .exactTools = {"slack_read_channel"},
                                                .reviewedReadSemantics = true, .upstreamReadOnly = true}},
                           {});
        ASSERT_TRUE(testing::await(stream.consume(codex("item.completed", "c", "claude_ai_Slack", "slack_read_channel", c.status, c.extra))));
        EXPECT_EQ(stream.state().checked.contains("slack"), c.checked);
        // searched records the attempt and checked the success, so a failed call is in the first
        // but not in the second.
        EXPECT_EQ(stream.state().evidence.searched.contains("slack"), true);
        if (std::string_view(c.status) == "failed") {
            // The source label and the server both stay unread.
            EXPECT_EQ(stream.state().missing, (std::set<QString>{"claude_ai_Slack", "slack"}));
            EXPECT_TRUE(stream.state().evidence.unavailable.contains("slack"));
        }
    }
}

TEST(BriefStream, CodexCallsOutsideEnforcementAreReadUnderTheirServer)
{
    // Nothing to enforce: no id is needed, and a failed call leaves only its
    // server unread.
    const auto outcome = runLines(false, {
        line({{"type", "item.completed"}, {"item", {{"type", "mcp_tool_call"}, {"server", "github"}, {"tool", "search"}, {"status", "failed"}}}}),
        codex("item.completed", "c", "granola", "list_meetings", "completed", {{"result", json::object()}}),
    });
    ASSERT_TRUE(outcome.output) << outcome.word.toStdString();
    EXPECT_EQ(outcome.output->missingSources, QStringList{"github"});
    EXPECT_EQ(outcome.output->checkedSources, QStringList{"granola"});
    // A completion with no start before it reports the read itself, and the failed call is
    // reported in the same way.
    EXPECT_EQ(outcome.progress, (std::vector<QString>{"Reading github…", "Reading granola…"}));
    EXPECT_FALSE(outcome.output->evidence);
}

TEST(BriefStream, InitOutsideResearchOnlyCollectsFailedServers)
{
    BriefStream stream(false, {}, {});
    ASSERT_TRUE(testing::await(stream.consume(line({{"type", "system"}, {"subtype", "init"}, {"tools", {"Bash", slackRead}},
                                                    {"mcp_servers", json::array({{{"name", "granola"}, {"status", "failed"}}})}}))));
    // The connector tool in the list is not counted and initialized stays false, because init
    // announcements are judged only in research.
    EXPECT_FALSE(stream.state().initialized);
    EXPECT_EQ(stream.state().approvedSchemaCount, 0);
    EXPECT_EQ(stream.state().missing, std::set<QString>{"granola"});
}

TEST(BriefStream, KnowsItsConnectorCallsAndKeepsWhatItRecordedBeforeAFailure)
{
    BriefStream stream(true, {}, {});
    ASSERT_TRUE(testing::await(stream.consume(toolUse("a", slackRead))));
    EXPECT_TRUE(stream.hasCall("a"));
    EXPECT_FALSE(stream.hasCall("b"));
    // The id is what may not repeat, whatever the tool. The refused line leaves the first entry
    // alone: the call stays mapped to the Slack source, not to Granola.
    EXPECT_FALSE(testing::await(stream.consume(toolUse("a", granolaMeetings))));
    EXPECT_EQ(stream.state().seenCallIDs, std::set<QString>{"a"});
    EXPECT_EQ(stream.state().calls.at("a"), "claude_ai_Slack");
}

// The real agents' signed-out output, recorded once.
TEST(BriefStream, RecordedSignedOutClaudeEndsAsSignInRequired)
{
    const auto recorded = recorded_agents::readRecorded("claude-research-signed-out-designsync-denied.script");
    ASSERT_TRUE(recorded);
    ASSERT_EQ(recorded->lines.size(), 3u);
    const auto outcome = runLines(true, recorded->lines);
    EXPECT_EQ(outcome.word, "AUTH_REQUIRED");
    // No approved connector was announced, hence the waiting text, yet the sign-in failure is
    // named and not NO_CONNECTOR_SCHEMAS.
    EXPECT_EQ(outcome.progress, (std::vector<QString>{"Waiting for approved connector tools…",
                                                      "Claude response received · checking the agenda…"}));
}

TEST(BriefStream, RecordedClaudeAnnouncingAnUnlistedBuiltInIsRefused)
{
    // This version announces "DesignSync", which the research command line
    // does not deny; the run stops at its init event.
    const auto recorded = recorded_agents::readRecorded("claude-research-signed-out.script");
    ASSERT_TRUE(recorded);
    const auto outcome = runLines(true, recorded->lines);
    EXPECT_EQ(outcome.word, "policy");
    EXPECT_EQ(outcome.failedLine, 0u);
}

TEST(BriefStream, RecordedSignedOutCodexPrintsNoEventsAndReadsNothing)
{
    // Codex says it is signed out on its error output only; the stream has
    // nothing to read, and the run's diagnostics carry the sign-in failure.
    const auto recorded = recorded_agents::readRecorded("codex-brief-signed-out.script");
    ASSERT_TRUE(recorded);
    EXPECT_TRUE(recorded->lines.empty());
    EXPECT_EQ(recorded->exitStatus, 1);
    // An empty stream is a failure too. With no init line the run ends as having tried no read,
    // whereas an init line that lists no connector gives NO_CONNECTOR_SCHEMAS.
    EXPECT_EQ(runLines(true, recorded->lines).word, "NO_READ_ATTEMPT");
}

// Hands each record of a run to the stream; the stream's error stops the run.
AgentRecordHandler intoStream(BriefStream& stream)
{
    // The stream is held by reference and must outlive the run. Returning no value lets the run go
    // on; a returned error carries the stream's error inside, where handlerError can get it back
    // with its type.
    return [&stream](QByteArray record) -> QCoro::Task<std::optional<AgentRunError>> {
        auto consumed = co_await stream.consume(std::move(record));
        if (!consumed)
            co_return AgentRunError::fromHandler(consumed.error());
        co_return std::nullopt;
    };
}

// process is absent if the run itself ended in an error; word then names the stream's error, or
// says "runner failed" if the error came from elsewhere.
struct ReplayedRun {
    std::optional<AgentProcessResult> process;
    QString word;
};

// One brief run of the stand-in agent through the runner into a research stream.
ReplayedRun replayThroughRunner(const QString& agent, const QByteArray& script)
{
    testing::FakeAgentFolder agents;
    // EXPECT and not ASSERT, because ASSERT returns with no value and does not compile in a
    // function that returns one.
    EXPECT_TRUE(agents.isValid());
    agents.setScript(agent, script);
    AgentProcessGroups groups;
    NativeAgentProcessRunner runner(groups);
    BriefStream stream(true, {}, {});
    // PATH holds just the system folders and HOME is the fake agent's own folder, so the run does
    // not pick up settings from the home of the account the tests run under.
    const AgentInvocation invocation{
        .executable = QUrl::fromLocalFile(agents.program(agent)),
        .arguments = {"-p"},
        .directory = QUrl::fromLocalFile(agents.path()),
        .environment = {{"PATH", "/usr/bin:/bin"}, {"HOME", agents.path()}},
        .input = "Prepare a brief for the weekly planning meeting.\n",
        .deadline = 20,
        .startupDeadline = 20,
    };
    auto ran = tarnwick::testing::runTask(runner.run(invocation, intoStream(stream), {}));
    ReplayedRun replayed;
    if (!ran) {
        const auto* streamError = ran.error().handlerError<BriefStreamError>();
        replayed.word = streamError ? wordOf(*streamError) : QStringLiteral("runner failed");
        return replayed;
    }
    // A non-zero exit status does not make the run an error: both signed-out agents exit with 1
    // and still get here, so the stream is asked for its verdict either way.
    replayed.process = *ran;
    auto output = stream.output();
    replayed.word = output ? QStringLiteral("ok") : wordOf(output.error());
    return replayed;
}

QByteArray recordedScript(const QString& name)
{
    // The macro must expand to a string literal, since it is joined with "/" at compile time. A
    // file that cannot be opened gives empty bytes, which look the same as an empty file.
    QFile file(QStringLiteral(PELLMOOR_RECORDED_AGENTS "/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(BriefStream, RecordedSignedOutAgentsReplayedThroughTheRunner)
{
    const auto claude = replayThroughRunner("claude", recordedScript("claude-research-signed-out-designsync-denied.script"));
    ASSERT_TRUE(claude.process) << claude.word.toStdString();
    EXPECT_EQ(claude.process->exitCode, 1);
    EXPECT_EQ(claude.word, "AUTH_REQUIRED");

    const auto codexRun = replayThroughRunner("codex", recordedScript("codex-brief-signed-out.script"));
    ASSERT_TRUE(codexRun.process) << codexRun.word.toStdString();
    EXPECT_EQ(codexRun.process->exitCode, 1);
    // The sign-in failure is found in the process result alone; the stream got no records, so its
    // own word stays NO_READ_ATTEMPT.
    EXPECT_EQ(codexRun.process->diagnostic, "CLI authentication unavailable; sign in from a terminal");
    EXPECT_EQ(codexRun.word, "NO_READ_ATTEMPT");

    // A good brief that only quotes the words is still a good brief.
    QByteArray quoting;
    for (const auto& record : {init({slackRead}), toolUse("a", slackRead), toolResult("a"),
                               result("The kiosk showed \"Not logged in\"; IT said please run /login again.")})
        quoting += "out " + testing::FakeAgentFolder::escape(record) + "\n";
    const auto quoted = replayThroughRunner("claude", quoting);
    ASSERT_TRUE(quoted.process) << quoted.word.toStdString();
    EXPECT_EQ(quoted.process->exitCode, 0);
    EXPECT_EQ(quoted.word, "ok");
}

} // namespace tarnwick::brief_stream_tests
