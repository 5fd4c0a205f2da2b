/*
 * Feeds scripted lines of the Claude and Codex stream formats to AgentProtocolParser and checks
 * what it makes of them. Small builders write one JSON line per event; a line goes through
 * consume, which may stop the stream with an error, and result then turns an exit code and an
 * optional answer file into an answer or a failure. In between, the parser holds state that the
 * tests read directly: the session identifier, the calls by id and the evidence ledger. Table
 * cases that need a parser build a fresh one, so nothing carries over between them.
 */
#include "AssistantRuntimes/AgentProtocolParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tarnwick;

namespace {

// Two servers; "gdrive" serves two sources, so the first one listed owns a
// call both approve.
ContextProfile protocolProfile()
{
    ContextProfile profile;
    profile.sources = {
        SourcePolicy{.sourceID = "drive", .serverID = "gdrive", .exactTools = {"search", "fetch"}},
        SourcePolicy{.sourceID = "tickets", .serverID = "jira", .exactTools = {"search_issues"}},
        SourcePolicy{.sourceID = "drive-mirror", .serverID = "gdrive", .exactTools = {"search", "list"}},
    };
    return profile;
}

AgentProtocolParser protocolParser(PrepAssistant provider)
{
    return AgentProtocolParser{.provider = provider, .profile = protocolProfile()};
}

// Where a stream stopped: the failing line's index, or the line count.
struct StreamStop {
    std::size_t line = 0;
    std::optional<AgentStreamError> error;
};

StreamStop feedProtocolLines(AgentProtocolParser& parser, const std::vector<std::string>& lines)
{
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (auto consumed = parser.consume(lines[i]); !consumed)
            return {i, consumed.error()};
    }
    return {lines.size(), std::nullopt};
}

std::string streamToolUse(const std::string& name, const std::string& id)
{
    return json::Value{{"type", "assistant"},
                       {"message", {{"content", json::Value::array({{{"type", "tool_use"}, {"name", name}, {"id", id}, {"input", json::Value::object()}}})}}}}
        .dump();
}

// Leaving isError unset omits the member altogether, which differs from writing false: the ledger
// cases use this to check flags that sit inside the content instead.
std::string streamToolResult(const std::string& id, const json::Value& content, std::optional<bool> isError = std::nullopt)
{
    json::Value block{{"type", "tool_result"}, {"tool_use_id", id}, {"content", content}};
    if (isError)
        block["is_error"] = *isError;
    return json::Value{{"type", "user"}, {"message", {{"content", json::Value::array({block})}}}}.dump();
}

std::string streamCodexCall(const std::string& server, const std::string& tool, const std::string& status, const json::Value& result)
{
    return json::Value{{"type", "item.completed"},
                       {"item", {{"id", "item_1"}, {"type", "mcp_tool_call"}, {"server", server}, {"tool", tool}, {"status", status}, {"result", result}}}}
        .dump();
}

std::string streamCodexMessage(const std::string& text)
{
    return json::Value{{"type", "item.completed"}, {"item", {{"id", "item_2"}, {"type", "agent_message"}, {"text", text}}}}.dump();
}

// These four lines are the smallest useful start and end of a stream. The Claude success carries
// its answer in the same line that ends the turn, whereas a Codex stream needs an agent message
// for the answer and then the completed turn.
const std::string streamClaudeInit = R"({"type":"system","subtype":"init","session_id":"s-1","tools":["mcp__gdrive__search"]})";
const std::string streamClaudeSuccess = R"({"type":"result","subtype":"success","is_error":false,"session_id":"s-1","structured_output":{"summary":"ok"}})";
const std::string streamCodexStart = R"({"type":"thread.started","thread_id":"t-1"})";
const std::string streamCodexDone = R"({"type":"turn.completed","usage":{"input_tokens":1,"output_tokens":1}})";
// Holds no link, so ledger cases using it expect an empty URL set even when the call succeeds.
const json::Value streamDriveHit = {{"content", json::Value::array({{{"type", "text"}, {"text", "found"}}})}};

} // namespace

// Approval is a matter of server and tool together: search is approved on gdrive, yet
// mcp__jira__search is refused because jira approves search_issues. A Claude name must also split
// into exactly mcp, server and tool at the double underscores, so mcp__g__drive__search fails with
// four parts. Unsafe calls stop the stream at their own line, while an unusable ending passes line
// by line and shows up in result. A failed Codex turn stays failed even if a completed turn
// follows it.
TEST(AgentProtocolParser, ScriptedStreamsEndAsTheyMust)
{
    const auto unsafe = AgentStreamError{AgentPrepFailure::unsafeConfiguration};
    const auto malformed = AgentStreamError{AgentPrepFailure::malformed};
    struct Case {
        const char* name;
        PrepAssistant provider;
        std::vector<std::string> lines;
        std::optional<AgentStreamError> stopsWith; // absent: every line passes
        // Zero-based index of the refused line, compared just for cases that set stopsWith.
        std::size_t stopsAt = 0;
        std::optional<AgentPrepFailure> endsWith;  // of result(0, none); absent: an answer
    } cases[] = {
        {"claude approved call and answer", PrepAssistant::claude,
         {streamClaudeInit, streamToolUse("mcp__gdrive__search", "c1"), streamToolResult("c1", streamDriveHit), streamClaudeSuccess}},
        {"claude built-in Read", PrepAssistant::claude, {streamClaudeInit, streamToolUse("Read", "c1"), streamClaudeSuccess}, unsafe, 1},
        {"claude built-in WebSearch", PrepAssistant::claude, {streamToolUse("WebSearch", "c1")}, unsafe, 0},
        {"claude four-part name", PrepAssistant::claude, {streamToolUse("mcp__gdrive__search__x", "c1")}, unsafe, 0},
        {"claude server holding __", PrepAssistant::claude, {streamToolUse("mcp__g__drive__search", "c1")}, unsafe, 0},
        {"claude tool not approved on its server", PrepAssistant::claude, {streamToolUse("mcp__jira__search", "c1")}, unsafe, 0},
        {"claude unknown server", PrepAssistant::claude, {streamToolUse("mcp__slack__search", "c1")}, unsafe, 0},
        {"claude prefix other than mcp", PrepAssistant::claude, {streamToolUse("tool__gdrive__search", "c1")}, unsafe, 0},
        {"claude tool use without a name", PrepAssistant::claude,
         {R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"c1"}]}})"}, unsafe, 0},
        {"claude tool use behind a text element", PrepAssistant::claude,
         {R"({"type":"assistant","message":{"content":["note",{"type":"tool_use","name":"Bash","id":"c1"}]}})"}, unsafe, 0},
        {"claude plain-text content names no tool", PrepAssistant::claude,
         {R"({"type":"assistant","message":{"content":"mcp__x__y Bash"}})", streamClaudeSuccess}},
        {"claude result for an unknown id", PrepAssistant::claude, {streamToolResult("nobody", streamDriveHit), streamClaudeSuccess}},
        {"claude result other than success", PrepAssistant::claude,
         {R"({"type":"result","subtype":"error_max_turns","structured_output":{"summary":"ok"}})"}, {}, 0, AgentPrepFailure::malformed},
        {"claude success flagged as error", PrepAssistant::claude,
         {R"({"type":"result","subtype":"success","is_error":true,"structured_output":{"a":1}})"}, {}, 0, AgentPrepFailure::malformed},
        {"claude stream without a result", PrepAssistant::claude, {streamClaudeInit}, {}, 0, AgentPrepFailure::malformed},
        {"claude success without an answer", PrepAssistant::claude,
         {R"({"type":"result","subtype":"success","is_error":false})"}, {}, 0, AgentPrepFailure::malformed},
        {"claude answer that is not an object", PrepAssistant::claude,
         {R"({"type":"result","subtype":"success","structured_output":[1]})"}, {}, 0, AgentPrepFailure::malformed},
        {"line that is an array", PrepAssistant::claude, {"[1]"}, malformed, 0},
        {"line without a type", PrepAssistant::claude, {R"({"subtype":"init"})"}, malformed, 0},
        {"line whose type is a number", PrepAssistant::codex, {R"({"type":7})"}, malformed, 0},
        {"unknown types pass", PrepAssistant::claude, {R"({"type":"stream_event","event":{}})", streamClaudeSuccess}},
        {"codex approved call and answer", PrepAssistant::codex,
         {streamCodexStart, streamCodexCall("jira", "search_issues", "completed", streamDriveHit), streamCodexMessage(R"({"summary":"ok"})"), streamCodexDone}},
        {"codex shell started", PrepAssistant::codex,
         {streamCodexStart, R"({"type":"item.started","item":{"type":"command_execution","command":"ls"}})"}, unsafe, 1},
        {"codex web search started", PrepAssistant::codex, {R"({"type":"item.started","item":{"type":"web_search"}})"}, unsafe, 0},
        {"codex shell completed", PrepAssistant::codex, {R"({"type":"item.completed","item":{"type":"command_execution"}})"}, unsafe, 0},
        {"codex web search completed", PrepAssistant::codex, {R"({"type":"item.completed","item":{"type":"web_search"}})"}, unsafe, 0},
        {"codex call to an unapproved tool", PrepAssistant::codex, {streamCodexCall("jira", "create_issue", "completed", streamDriveHit)}, unsafe, 0},
        {"codex call without a server", PrepAssistant::codex,
         {R"({"type":"item.completed","item":{"type":"mcp_tool_call","tool":"search","status":"completed"}})"}, unsafe, 0},
        {"codex failed then completed turn", PrepAssistant::codex,
         {streamCodexMessage("{}"), R"({"type":"turn.failed","error":{}})", streamCodexDone}, {}, 0, AgentPrepFailure::malformed},
        {"codex error event", PrepAssistant::codex, {streamCodexMessage("{}"), R"({"type":"error","message":"x"})", streamCodexDone}, {}, 0,
         AgentPrepFailure::malformed},
        {"codex empty object answers", PrepAssistant::codex, {streamCodexMessage("{}"), streamCodexDone}},
        {"codex array message is no answer", PrepAssistant::codex, {streamCodexMessage("[{\"a\":1}]"), streamCodexDone}, {}, 0, AgentPrepFailure::malformed},
        {"codex prose message is no answer", PrepAssistant::codex, {streamCodexMessage("Here is the brief."), streamCodexDone}, {}, 0,
         AgentPrepFailure::malformed},
        {"codex turn never completed", PrepAssistant::codex, {streamCodexMessage("{}")}, {}, 0, AgentPrepFailure::malformed},
        {"codex item that is not an object", PrepAssistant::codex,
         {R"({"type":"item.started","item":"command_execution"})", R"({"type":"item.completed","item":{"type":7}})", streamCodexMessage("{}"), streamCodexDone}},
        {"codex reads no claude events", PrepAssistant::codex, {streamToolUse("Bash", "c1"), streamClaudeSuccess}, {}, 0, AgentPrepFailure::malformed},
        {"claude reads no codex events", PrepAssistant::claude,
         {R"({"type":"item.started","item":{"type":"command_execution"}})", streamCodexDone}, {}, 0, AgentPrepFailure::malformed},
    };
    for (const auto& c : cases) {
        auto parser = protocolParser(c.provider);
        const auto stop = feedProtocolLines(parser, c.lines);
        // Compares two optionals, so a case that expects no error also fails here if the stream
        // stopped early.
        EXPECT_EQ(stop.error, c.stopsWith) << c.name;
        if (c.stopsWith) {
            EXPECT_EQ(stop.line, c.stopsAt) << c.name;
            // A stopped stream has no ending to judge, so result is not asked for.
            continue;
        }
        const auto result = parser.result(0, std::nullopt);
        EXPECT_EQ(result.hasValue(), !c.endsWith) << c.name;
        // The second condition keeps error() from being read on a result that holds an answer,
        // which happens when the expectation above has already failed.
        if (c.endsWith && !result) {
            EXPECT_EQ(result.error(), *c.endsWith) << c.name;
        }
    }
}

// The stream error can hold either a failure code or the JSON reader's own error. A line cut off
// after its comma must arrive as the latter, with the kind intact, so the caller can tell broken
// JSON from well-formed JSON of the wrong shape, which the cases above expect as malformed.
TEST(AgentProtocolParser, ALineThatIsNotJsonPassesTheReadersError)
{
    auto parser = protocolParser(PrepAssistant::claude);
    const auto consumed = parser.consume("{\"type\":\"result\",");
    ASSERT_FALSE(consumed);
    const auto* error = std::get_if<json::DecodeError>(&consumed.error().error);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->kind, json::DecodeError::Kind::Syntax);
}

// The two kinds of line that set a Claude session treat a missing value differently: an init
// replaces the identifier even with nothing, whereas a result overwrites it when it brings one.
// Other system lines, such as the hook response here, must not touch it although they carry a
// session_id.
TEST(AgentProtocolParser, SessionIdentifiers)
{
    auto claude = protocolParser(PrepAssistant::claude);
    ASSERT_TRUE(claude.consume(streamClaudeInit));
    EXPECT_EQ(claude.sessionID, QStringLiteral("s-1"));
    ASSERT_TRUE(claude.consume(R"({"type":"system","subtype":"hook_response","session_id":"other"})"));
    EXPECT_EQ(claude.sessionID, QStringLiteral("s-1"));
    ASSERT_TRUE(claude.consume(R"({"type":"result","subtype":"success","structured_output":{}})"));
    EXPECT_EQ(claude.sessionID, QStringLiteral("s-1")) << "a result without a session keeps it";
    ASSERT_TRUE(claude.consume(R"({"type":"result","subtype":"success","session_id":"s-2"})"));
    EXPECT_EQ(claude.sessionID, QStringLiteral("s-2"));
    ASSERT_TRUE(claude.consume(R"({"type":"system","subtype":"init","session_id":42})"));
    EXPECT_EQ(claude.sessionID, std::nullopt) << "an init without a text session clears it";
    // Reading through the arrow needs a result that holds an answer. That answer is the empty
    // object from the first result line, which has to outlive the second one, since that brought
    // no structured output.
    EXPECT_EQ(claude.result(0, std::nullopt)->sessionID, std::nullopt);

    auto codex = protocolParser(PrepAssistant::codex);
    ASSERT_TRUE(codex.consume(streamCodexStart));
    EXPECT_EQ(codex.sessionID, QStringLiteral("t-1"));
    // A thread start acts like a Claude init: without an identifier it clears the one before.
    ASSERT_TRUE(codex.consume(R"({"type":"thread.started"})"));
    EXPECT_EQ(codex.sessionID, std::nullopt);
}

// The ledger credits a call to a source under three headings. Searched gets the source whether the
// call worked or not, observed needs a success and unavailable a failure, so one call id answered
// first well and then badly leaves drive in all three. Links are collected from successful results
// alone. A flag that is present but is not a boolean, such as the text "false", counts as a
// failure.
TEST(AgentProtocolParser, ToolResultsFillTheLedger)
{
    // The link sits in JSON that is itself a string inside a text block, so it is found just when
    // the parser reads that text as JSON again.
    const json::Value linkInText = {{"content", json::Value::array({{{"type", "text"}, {"text", R"({"url":"https://docs.example.com/d/1","title":"Plan"})"}}})}};
    struct Case {
        const char* name;
        PrepAssistant provider;
        std::vector<std::string> lines;
        // Source identifiers, not server names: a search on gdrive is credited to drive, the first
        // source approving it, while list skips drive and goes to drive-mirror.
        std::set<QString> searched;
        std::set<QString> observed; // beyond "calendar", which an empty ledger holds
        std::set<QString> unavailable;
        std::set<QString> urls;
    } cases[] = {
        {"claude success goes to the first approving source", PrepAssistant::claude,
         {streamToolUse("mcp__gdrive__search", "c1"), streamToolResult("c1", linkInText)},
         {"drive"}, {"drive"}, {}, {"https://docs.example.com/d/1"}},
        {"a tool only the later source approves", PrepAssistant::claude,
         {streamToolUse("mcp__gdrive__list", "c1"), streamToolResult("c1", streamDriveHit)}, {"drive-mirror"}, {"drive-mirror"}, {}, {}},
        {"claude is_error true", PrepAssistant::claude,
         {streamToolUse("mcp__gdrive__search", "c1"), streamToolResult("c1", linkInText, true)}, {"drive"}, {}, {"drive"}, {}},
        {"claude is_error false", PrepAssistant::claude,
         {streamToolUse("mcp__gdrive__search", "c1"), streamToolResult("c1", streamDriveHit, false)}, {"drive"}, {"drive"}, {}, {}},
        {"content with isError true and no is_error", PrepAssistant::claude,
         {streamToolUse("mcp__gdrive__search", "c1"), streamToolResult("c1", {{"isError", true}, {"url", "https://x.example.com"}})},
         {"drive"}, {}, {"drive"}, {}},
        {"content with isError false", PrepAssistant::claude,
         {streamToolUse("mcp__gdrive__search", "c1"), streamToolResult("c1", {{"isError", false}, {"url", "https://x.example.com"}})},
         {"drive"}, {"drive"}, {}, {"https://x.example.com"}},
        {"content with is_error as text", PrepAssistant::claude,
         {streamToolUse("mcp__gdrive__search", "c1"), streamToolResult("c1", {{"is_error", "false"}})}, {"drive"}, {}, {"drive"}, {}},
        {"content isError false but is_error true", PrepAssistant::claude,
         {streamToolUse("mcp__gdrive__search", "c1"), streamToolResult("c1", {{"isError", false}, {"is_error", true}})},
         {"drive"}, {}, {"drive"}, {}},
        {"a result before its call is ignored", PrepAssistant::claude,
         {streamToolResult("c1", streamDriveHit), streamToolUse("mcp__gdrive__search", "c1")}, {}, {}, {}, {}},
        {"a repeated id answers for the later call", PrepAssistant::claude,
         {streamToolUse("mcp__gdrive__search", "c1"), streamToolUse("mcp__jira__search_issues", "c1"), streamToolResult("c1", streamDriveHit)},
         {"tickets"}, {"tickets"}, {}, {}},
        {"a call answers each of its results", PrepAssistant::claude,
         {streamToolUse("mcp__gdrive__search", "c1"), streamToolResult("c1", streamDriveHit), streamToolResult("c1", streamDriveHit, true)},
         {"drive"}, {"drive"}, {"drive"}, {}},
        {"codex completed call", PrepAssistant::codex, {streamCodexCall("gdrive", "fetch", "completed", linkInText)},
         {"drive"}, {"drive"}, {}, {"https://docs.example.com/d/1"}},
        {"codex call not completed", PrepAssistant::codex, {streamCodexCall("jira", "search_issues", "failed", streamDriveHit)},
         {"tickets"}, {}, {"tickets"}, {}},
        {"codex call without a result", PrepAssistant::codex,
         {R"({"type":"item.completed","item":{"type":"mcp_tool_call","server":"jira","tool":"search_issues","status":"completed"}})"},
         {"tickets"}, {"tickets"}, {}, {}},
    };
    for (const auto& c : cases) {
        auto parser = protocolParser(c.provider);
        // The ledger is compared after the whole stream, so a refused line would leave it half
        // filled and make the checks below misleading.
        ASSERT_FALSE(feedProtocolLines(parser, c.lines).error) << c.name;
        auto observed = c.observed;
        // Added here rather than in the table, because the parser counts the calendar as observed
        // before it has read any line.
        observed.insert(QStringLiteral("calendar"));
        EXPECT_EQ(parser.evidence.searched, c.searched) << c.name;
        EXPECT_EQ(parser.evidence.observedSourceIDs, observed) << c.name;
        EXPECT_EQ(parser.evidence.unavailable, c.unavailable) << c.name;
        EXPECT_EQ(parser.evidence.observedURLs, c.urls) << c.name;
    }
}

// A successful fetch turns a returned record into an excerpt that keeps its text and the source
// credited with the call. The excerpts are optional and stay absent, rather than becoming an empty
// list, when the sole call failed.
TEST(AgentProtocolParser, AnsweredResultsGiveRecordExcerpts)
{
    auto parser = protocolParser(PrepAssistant::claude);
    const json::Value record = {{"url", "https://docs.example.com/d/7"}, {"text", "Budget review notes"}, {"title", "Budget"}};
    ASSERT_FALSE(feedProtocolLines(parser, {streamToolUse("mcp__gdrive__fetch", "c7"), streamToolResult("c7", json::Value::array({record}))}).error);
    // Asserted before the size and the front element are read, since both go through the optional.
    ASSERT_TRUE(parser.evidence.recordExcerpts);
    ASSERT_EQ(parser.evidence.recordExcerpts->size(), 1u);
    EXPECT_EQ(parser.evidence.recordExcerpts->front().sourceID, QStringLiteral("drive"));
    EXPECT_EQ(parser.evidence.recordExcerpts->front().text, QStringLiteral("Budget review notes"));

    auto failing = protocolParser(PrepAssistant::claude);
    ASSERT_FALSE(feedProtocolLines(failing, {streamToolUse("mcp__gdrive__fetch", "c7"), streamToolResult("c7", json::Value::array({record}), true)}).error);
    EXPECT_FALSE(failing.evidence.recordExcerpts) << "a failed call shows nothing";
}

// The limit applies to the answer and includes its last byte: 131072 passes and 131073 overflows.
// The overflow is reported by consume as the line is read, before any call to result.
TEST(AgentProtocolParser, AnswersUpToTheLimitPass)
{
    // The opening {"a":" takes 6 bytes and the closing "} takes 2, hence the 8. For 131072 bytes
    // the filler is 131064 letters. Smaller sizes than 8 would make the count wrap around.
    const auto answerOf = [](qsizetype bytes) { return R"({"a":")" + std::string(std::size_t(bytes - 8), 'x') + R"("})"; };
    // Ties the literal sizes in the table to the parser's constant, so changing the constant fails
    // here first instead of in the cases below.
    ASSERT_EQ(answerOf(AgentProtocolParser::maximumAnswerBytes).size(), 131072u);
    struct Case {
        PrepAssistant provider;
        qsizetype bytes;
        bool passes;
    } cases[] = {
        {PrepAssistant::claude, 131072, true},
        {PrepAssistant::claude, 131073, false},
        {PrepAssistant::codex, 131072, true},
        {PrepAssistant::codex, 131073, false},
    };
    for (const auto& c : cases) {
        const std::string answer = answerOf(c.bytes);
        auto parser = protocolParser(c.provider);
        // In a Codex message the answer is a string, so its quotes are escaped and the line grows
        // beyond the answer itself. For Claude it is embedded as an object. An answer of exactly
        // 131072 bytes must pass in both, which shows that the length of the line is not what is
        // measured.
        const std::string line = c.provider == PrepAssistant::codex
            ? streamCodexMessage(answer)
            : R"({"type":"result","subtype":"success","structured_output":)" + answer + "}";
        const auto consumed = parser.consume(line);
        EXPECT_EQ(consumed.hasValue(), c.passes) << c.bytes;
        if (!c.passes) {
            EXPECT_EQ(consumed.error(), AgentStreamError{AgentPrepFailure::overflow}) << c.bytes;
            continue;
        }
        // A Codex message alone does not end the turn, and result would report malformed without
        // this line.
        if (c.provider == PrepAssistant::codex) {
            ASSERT_TRUE(parser.consume(streamCodexDone));
        }
        const auto result = parser.result(0, std::nullopt);
        ASSERT_TRUE(result) << c.bytes;
        // The Claude answer is written out again from parsed JSON, but it holds no spare
        // whitespace, so its size stays the same.
        EXPECT_EQ(result->data.size(), c.bytes);
    }
}

// One parser is asked for its result several times with different exit codes and files, which
// works because asking does not use up the streamed answer. A file takes precedence over the
// stream, and any exit code other than 0 tried here fails although a complete answer is waiting.
TEST(AgentProtocolParser, TheAnswerFileComesFirstAndIsHeldToTheLimit)
{
    auto parser = protocolParser(PrepAssistant::codex);
    ASSERT_FALSE(feedProtocolLines(parser, {streamCodexStart, streamCodexMessage(R"({ "streamed" : true })"), streamCodexDone}).error);
    EXPECT_EQ(parser.result(0, std::nullopt)->data, QByteArray(R"({ "streamed" : true })")) << "a Codex answer is kept byte for byte";
    EXPECT_EQ(parser.result(0, QByteArray(R"({"file":1})"))->data, QByteArray(R"({"file":1})"));
    // One byte too many in the file gives malformed, unlike the overflow that consume reports for
    // a streamed answer.
    EXPECT_EQ(parser.result(0, QByteArray(131073, ' ')).error(), AgentPrepFailure::malformed);
    // Blanks are not a JSON object, yet they come back unchanged: the content of the file is not
    // checked here, just its size.
    EXPECT_EQ(parser.result(0, QByteArray(131072, ' '))->data.size(), 131072);
    EXPECT_EQ(parser.result(1, std::nullopt).error(), AgentPrepFailure::malformed);
    EXPECT_EQ(parser.result(-1, std::nullopt).error(), AgentPrepFailure::malformed);

    auto claude = protocolParser(PrepAssistant::claude);
    ASSERT_TRUE(claude.consume(R"({"type":"result","subtype":"success","structured_output":{ "b" : [1, 2] ,"a":"/"}})"));
    // Whitespace goes, but b stays ahead of a and the slash is not escaped, so code comparing
    // answers can rely on the order in which the members came.
    EXPECT_EQ(claude.result(0, std::nullopt)->data, QByteArray(R"({"b":[1,2],"a":"/"})")) << "a Claude answer is written back compactly";
    EXPECT_EQ(claude.result(143, std::nullopt).error(), AgentPrepFailure::malformed);
}

// Pins the bounds of the link search from both sides: depth, array length, length of a link,
// length of a text read as JSON, and number of links known. The members url, uri and web_url are
// followed but href is not, so the first case adds 3 of its 4 values.
TEST(AgentProtocolParser, URLCollection)
{
    // Wraps the object holding the link in depth further objects. With the outermost at level 0,
    // nested(11) puts the link at level 11, the deepest one visited, and nested(12) puts it one
    // level out of reach.
    const auto nested = [](int depth, const std::string& url) {
        json::Value value = {{"url", url}};
        for (int i = 0; i < depth; ++i)
            value = json::Value{{"next", value}};
        return value;
    };
    // With 99 links known the search still runs, and one object may add its three together, ending
    // at 102: the bound of 100 is not applied between the links of an object. Starting from 100,
    // nothing is added.
    std::set<QString> ninetyNine;
    for (int i = 0; i < 99; ++i)
        ninetyNine.insert(QStringLiteral("https://seen.example.com/%1").arg(i));
    auto hundred = ninetyNine;
    hundred.insert(QStringLiteral("https://seen.example.com/99"));
    json::Value longArray = json::Value::array();
    for (int i = 0; i < 100; ++i)
        longArray.push_back(i);
    // Becomes the element at index 100, behind the numbers 0 to 99, and so just past the part of
    // an array that is visited.
    longArray.push_back({{"uri", "https://a.example.com/101st"}});
    json::Value shortArray = longArray;
    // Dropping one number moves the link to index 99, where it is the hundredth element and gets
    // visited.
    shortArray.erase(0);
    const std::string longURL = "https://a.example.com/" + std::string(2048 - 22, 'p');
    ASSERT_EQ(longURL.size(), 2048u);

    struct Case {
        const char* name;
        json::Value payload;
        std::set<QString> before;
        // Counts what is new beyond the set the case started with, not the final size.
        std::size_t addedCount;
        std::optional<QString> added; // one URL expected among the additions
    } cases[] = {
        {"all three member names", {{"url", "u1"}, {"uri", "u2"}, {"web_url", "u3"}, {"href", "u4"}}, {}, 3, QStringLiteral("u3")},
        {"a JSON text inside a text block",
         {{"content", json::Value::array({{{"type", "text"}, {"text", R"({"results":[{"url":"https://t.example.com/r"}]})"}}})}}, {}, 1,
         QStringLiteral("https://t.example.com/r")},
        {"JSON text that is a quoted string is not read again", json::Value("\"{\\\"url\\\":\\\"u\\\"}\""), {}, 0, {}},
        {"a link of 2048 bytes", {{"url", longURL}}, {}, 1, {}},
        {"a link of 2049 bytes", {{"url", longURL + "q"}}, {}, 0, {}},
        {"a link that is not text", {{"url", json::Value{{"href", "x"}}}}, {}, 0, {}},
        {"deepest visited level", nested(11, "deep"), {}, 1, QStringLiteral("deep")},
        {"one level deeper", nested(12, "deep"), {}, 0, {}},
        {"the 101st element is not visited", longArray, {}, 0, {}},
        {"the 100th element is", shortArray, {}, 1, QStringLiteral("https://a.example.com/101st")},
        {"several past 99 in one object", {{"url", "a"}, {"uri", "b"}, {"web_url", "c"}}, ninetyNine, 3, {}},
        {"nothing once 100 are known", {{"url", "a"}}, hundred, 0, {}},
        {"text over 131072 bytes is skipped",
         json::Value(R"({"url":"u","pad":")" + std::string(131072, 'x') + R"("})"), {}, 0, {}},
    };
    for (const auto& c : cases) {
        auto urls = c.before;
        AgentProtocolParser::collectURLs(&c.payload, urls, 0);
        // The sizes are unsigned, but the set starts as a copy of before and collecting adds to
        // it, so the difference does not wrap.
        EXPECT_EQ(urls.size() - c.before.size(), c.addedCount) << c.name;
        if (c.added) {
            EXPECT_TRUE(urls.count(*c.added)) << c.name;
        }
    }
    std::set<QString> none;
    // A missing payload is allowed and adds nothing, so callers need not check for one first.
    AgentProtocolParser::collectURLs(nullptr, none, 0);
    EXPECT_TRUE(none.empty());
}

// Elements of one line are handled in order and nothing is rolled back on failure. The approved
// call c1 is registered before Bash is refused, so after an error the parser's state reflects part
// of the line.
TEST(AgentProtocolParser, AFailingLineKeepsWhatItChanged)
{
    auto parser = protocolParser(PrepAssistant::claude);
    const auto consumed = parser.consume(
        R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":"mcp__gdrive__search","id":"c1"},{"type":"tool_use","name":"Bash","id":"c2"}]}})");
    EXPECT_EQ(consumed.error(), AgentStreamError{AgentPrepFailure::unsafeConfiguration});
    EXPECT_EQ(parser.calls.count(QStringLiteral("c1")), 1u);
    EXPECT_EQ(parser.calls.count(QStringLiteral("c2")), 0u);
}
