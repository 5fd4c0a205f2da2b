/*
 * Drives AgentStreamCollector line by line and records the progress texts it sends while its
 * parser reads the same line. A line goes through the coroutine consume, run to its end by
 * runTask; finish then gives the final result. The tests fix which texts a line sends and in what
 * order, that a refused line sends none, and that a slow progress sink is waited for.
 */
#include "AssistantRuntimes/AgentStreamCollector.h"

#include "TestSupport/Coroutines.h"

#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tarnwick;

namespace {

ContextProfile collectorProfile()
{
    ContextProfile profile;
    profile.sources = {
        SourcePolicy{.sourceID = "drive", .serverID = "gdrive", .exactTools = {"search"}},
        SourcePolicy{.sourceID = "tickets", .serverID = "jira", .exactTools = {"search_issues"}},
    };
    return profile;
}

// Collects the progress texts each line sends.
struct CollectorProgressLog {
    std::vector<QString> texts;

    AgentStreamCollector::Progress sink()
    {
        // The sink keeps a pointer to this log, so the log has to outlive the collector; the tests
        // declare it first for that reason. Taking the text by value lets the coroutine own it
        // even if it is suspended.
        return [this](QString text) -> QCoro::Task<void> {
            texts.push_back(std::move(text));
            co_return;
        };
    }
};

const QString collectorActivityText = QStringLiteral("Work-source activity observed");
const QString collectorCheckingText = QStringLiteral("Checking the brief");

std::string collectorToolUse(const char* name, const char* id)
{
    return json::Value{{"type", "assistant"}, {"message", {{"content", json::Value::array({{{"type", "tool_use"}, {"name", name}, {"id", id}}})}}}}
        .dump();
}

std::string collectorToolResult(const char* id, bool isError = false)
{
    return json::Value{{"type", "user"},
                       {"message", {{"content", json::Value::array({{{"type", "tool_result"}, {"tool_use_id", id}, {"is_error", isError}, {"content", "ok"}}})}}}}
        .dump();
}

} // namespace

// The activity text follows a source newly entering the evidence, not a call: the second gdrive
// result sends nothing, while a failed jira result does, since it makes tickets unavailable. The
// checking text is sent for each accepted line once the turn has completed, even a failed turn,
// and comes after the activity text when one line causes both.
TEST(AgentStreamCollector, ProgressTextsInOrder)
{
    struct Step {
        std::string line;
        std::vector<QString> sends;
    };
    struct Case {
        const char* name;
        PrepAssistant provider;
        std::vector<Step> steps;
    } cases[] = {
        {"claude",
         PrepAssistant::claude,
         {
             {R"({"type":"system","subtype":"init","session_id":"s"})", {}},
             {collectorToolUse("mcp__gdrive__search", "c1"), {}},
             {collectorToolResult("c1"), {collectorActivityText}},
             {collectorToolUse("mcp__gdrive__search", "c2"), {}},
             {collectorToolResult("c2"), {}},
             {collectorToolUse("mcp__jira__search_issues", "c3"), {}},
             {collectorToolResult("c3", true), {collectorActivityText}},
             {R"({"type":"result","subtype":"success","structured_output":{}})", {collectorCheckingText}},
             {R"({"type":"system","subtype":"status"})", {collectorCheckingText}},
         }},
        {"codex",
         PrepAssistant::codex,
         {
             {R"({"type":"thread.started","thread_id":"t"})", {}},
             {R"({"type":"item.completed","item":{"type":"agent_message","text":"{}"}})", {}},
             {R"({"type":"turn.completed"})", {collectorCheckingText}},
             {R"({"type":"item.completed","item":{"type":"mcp_tool_call","server":"jira","tool":"search_issues","status":"completed"}})",
              {collectorActivityText, collectorCheckingText}},
             {R"({"type":"turn.failed"})", {collectorCheckingText}},
         }},
    };
    for (const auto& c : cases) {
        CollectorProgressLog log;
        AgentStreamCollector collector(c.provider, collectorProfile(), log.sink());
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            // Cleared before each line, so a text is held against the line that sent it and a
            // repeat cannot hide among earlier ones.
            log.texts.clear();
            const auto consumed = tarnwick::testing::runTask(collector.consume(QByteArray::fromStdString(c.steps[i].line)));
            ASSERT_TRUE(consumed) << c.name << " line " << i;
            EXPECT_EQ(log.texts, c.steps[i].sends) << c.name << " line " << i;
        }
    }
}

// An error leaves the collector usable. The turn counts as completed although its answer was too
// large, so finish fails on the stored answer but succeeds when a small answer file takes its
// place, even after a second refused line.
TEST(AgentStreamCollector, AFailingLineSendsNothingAndFinishReadsWhatItLeft)
{
    CollectorProgressLog log;
    AgentStreamCollector collector(PrepAssistant::claude, collectorProfile(), log.sink());
    ASSERT_TRUE(tarnwick::testing::runTask(collector.consume(QByteArray::fromStdString(collectorToolUse("mcp__gdrive__search", "c1")))));

    // Completes the turn, then overflows: no text at all.
    const std::string oversized = R"({"type":"result","subtype":"success","structured_output":{"a":")" + std::string(131072, 'x') + R"("}})";
    const auto overflowed = tarnwick::testing::runTask(collector.consume(QByteArray::fromStdString(oversized)));
    EXPECT_EQ(overflowed.error(), AgentStreamError{AgentPrepFailure::overflow});
    // Completion is set before the size is refused, which is why the missing checking text below
    // must come from the error and not from an unfinished turn.
    EXPECT_TRUE(collector.parser().completed);
    EXPECT_TRUE(log.texts.empty());
    EXPECT_EQ(collector.finish(0, std::nullopt).error(), AgentPrepFailure::malformed) << "the oversized answer is still the parser's";

    const auto unsafe = tarnwick::testing::runTask(collector.consume(QByteArray::fromStdString(collectorToolUse("Bash", "c2"))));
    EXPECT_EQ(unsafe.error(), AgentStreamError{AgentPrepFailure::unsafeConfiguration});
    EXPECT_TRUE(log.texts.empty());

    const auto finished = collector.finish(0, QByteArray("{}"));
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->data, QByteArray("{}"));
}

TEST(AgentStreamCollector, ProgressIsAwaitedBeforeTheLineEnds)
{
    // A sink that completes later still runs before consume returns.
    std::vector<QString> texts;
    // Captures texts by reference across a suspension, so the vector has to live until the task
    // has finished; runTask below waits for that.
    AgentStreamCollector collector(PrepAssistant::codex, collectorProfile(), [&](QString text) -> QCoro::Task<void> {
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        texts.push_back(std::move(text));
    });
    ASSERT_TRUE(tarnwick::testing::runTask(collector.consume(QByteArrayLiteral(R"({"type":"turn.completed"})"))));
    // Without awaiting the sink, consume would return during the 5 ms pause and the vector would
    // still be empty here.
    EXPECT_EQ(texts, std::vector<QString>{collectorCheckingText});
}
