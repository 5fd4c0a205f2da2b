#pragma once

// The research policy's tables and the tool-permission decision, in plain
// standard C++: the hook process includes this and must not load Qt.

#include <array>
#include <string>
#include <string_view>

namespace tarnwick::BriefResearch {

// The connector servers, in order.
inline constexpr std::array<std::string_view, 2> sourceNames{"claude_ai_Slack", "claude_ai_Granola"};

// The exact tool names a research run may call, in order.
inline constexpr std::array<std::string_view, 10> allowedToolNames{
    "mcp__claude_ai_Slack__slack_search_public_and_private",
    "mcp__claude_ai_Slack__slack_search_public",
    "mcp__claude_ai_Slack__slack_search_users",
    "mcp__claude_ai_Slack__slack_search_channels",
    "mcp__claude_ai_Slack__slack_read_channel",
    "mcp__claude_ai_Slack__slack_read_thread",
    "mcp__claude_ai_Slack__slack_read_user_profile",
    "mcp__claude_ai_Granola__list_meetings",
    "mcp__claude_ai_Granola__get_meetings",
    "mcp__claude_ai_Granola__get_meeting_transcript",
};

// Loading connector schemas reads no work context, so these are allowed even
// in a discovery run.
inline constexpr std::array<std::string_view, 2> discoveryToolNames{"ToolSearch", "WaitForMcpServers"};

// How the agent's connector listing introduces a connector of its hosted
// service ("claude.ai Slack: ... ✓ Connected").
inline constexpr std::string_view hostedConnectorPrefix = "claude.ai ";

// The hook answer for one request: compact JSON bytes, or empty when the
// answer cannot be encoded. Only the request's top-level "tool_name" is read.
std::string toolDecision(std::string_view request, bool allowReads);

} // namespace tarnwick::BriefResearch
