/*
 * Feeds a capability probe lines of agent output, then checks at which line it stops and which
 * tool names it holds by then. A helper folds each answer of the probe into one of three outcomes,
 * so a table case can list what it expects line by line. One probe takes all lines of a case, so
 * its state carries over from line to line, and the names are read after the last one.
 */
#include "AssistantRuntimes/BriefCapabilityProbe.h"

#include "RecordedAgentOutput.h"

#include <gtest/gtest.h>

namespace tarnwick::brief_probe_tests {

enum class Seen { reading, stopped, notJson };

Seen observed(BriefCapabilityProbe& probe, QByteArrayView line)
{
    const auto result = probe.observe(line);
    // Stopping arrives on the error side, so a value here means that the probe wants more lines.
    if (result)
        return Seen::reading;
    return std::holds_alternative<BriefDiscoveryStop>(result.error()) ? Seen::stopped : Seen::notJson;
}

TEST(BriefCapabilityProbe, StopsAtTheInitEventWithItsToolNames)
{
    struct Case {
        const char* name;
        std::vector<QByteArray> lines;
        std::vector<Seen> seen;
        QStringList names;
    };
    // One bad entry empties the whole list: ["ToolSearch",3] stops the probe with no names, not
    // with ToolSearch alone. After a line that fails to parse, the same probe still accepts the
    // next one.
    const std::vector<Case> cases{
        {"events before init are ignored",
         {R"({"type":"assistant"})", R"({"type":"system","subtype":"status"})",
          R"({"type":"system","subtype":"init","tools":["ToolSearch","mcp__claude_ai_Slack__slack_read_channel"]})"},
         {Seen::reading, Seen::reading, Seen::stopped},
         {"ToolSearch", "mcp__claude_ai_Slack__slack_read_channel"}},
        {"init without tools", {R"({"type":"system","subtype":"init"})"}, {Seen::stopped}, {}},
        {"a number among the tools", {R"({"type":"system","subtype":"init","tools":["ToolSearch",3]})"}, {Seen::stopped}, {}},
        {"tools that are not a list", {R"({"type":"system","subtype":"init","tools":"ToolSearch"})"}, {Seen::stopped}, {}},
        {"init of another type", {R"({"type":"stream","subtype":"init","tools":["A"]})"}, {Seen::reading}, {}},
        {"arrays and scalars are ignored", {R"([{"type":"system","subtype":"init"}])", "3", "null"},
         {Seen::reading, Seen::reading, Seen::reading}, {}},
        {"bytes that are not JSON", {"{\"type\":\"system\"", R"({"type":"system","subtype":"init","tools":["A"]})"},
         {Seen::notJson, Seen::stopped}, {"A"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BriefCapabilityProbe probe;
        std::vector<Seen> seen;
        for (const auto& line : c.lines)
            seen.push_back(observed(probe, line));
        EXPECT_EQ(seen, c.seen);
        EXPECT_EQ(probe.names(), c.names);
    }
}

TEST(BriefCapabilityProbe, ReadsTheRecordedClaudeInventory)
{
    const auto recorded = recorded_agents::readRecorded("claude-research-signed-out.script");
    ASSERT_TRUE(recorded);
    BriefCapabilityProbe probe;
    ASSERT_FALSE(recorded->lines.empty());
    // Only the first recorded line is fed, so the recording must open with its init event.
    EXPECT_EQ(observed(probe, recorded->lines.front()), Seen::stopped);
    EXPECT_EQ(probe.names(), (QStringList{"DesignSync", "ToolSearch"}));
}

} // namespace tarnwick::brief_probe_tests
