#include "MeetingBriefs/BriefSchedule.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

std::optional<BriefDocument> writtenBy(BriefWriter writer) { return BriefDocument{.provider = writer}; }

BriefConfiguration ordered(std::vector<BriefWriter> order, bool allowCLI = true)
{
    BriefConfiguration config = BriefConfiguration::initialDefaults();
    config.order = std::move(order);
    config.allowCLI = allowCLI;
    return config;
}

} // namespace

TEST(BriefSchedule, OnlyClaudeFirstPreparesAnotherAssistantsBriefAgain)
{
    const auto claudeFirst = ordered({BriefWriter::claude, BriefWriter::codex, BriefWriter::apple});
    const auto codexFirst = ordered({BriefWriter::codex, BriefWriter::claude});
    auto claudeDisabled = claudeFirst;
    claudeDisabled.disabled = {BriefWriter::claude};
    struct Case {
        const char* name;
        std::optional<BriefDocument> saved;
        BriefConfiguration config;
        bool needed;
    } cases[] = {
        {"no brief", std::nullopt, ordered({}), true},
        {"calendar-only brief, no writer", writtenBy(BriefWriter::none), ordered({}), true},
        {"no usable writer", writtenBy(BriefWriter::codex), ordered({BriefWriter::none}), false},
        {"command-line writers not allowed", writtenBy(BriefWriter::apple), ordered({BriefWriter::claude, BriefWriter::apple}, false), false},
        {"Codex first keeps Apple's", writtenBy(BriefWriter::apple), codexFirst, false},
        {"Claude disabled, Codex first", writtenBy(BriefWriter::codex), claudeDisabled, false},
        {"Claude first, Codex's brief", writtenBy(BriefWriter::codex), claudeFirst, true},
        {"Claude first, Apple's brief", writtenBy(BriefWriter::apple), claudeFirst, true},
        {"Claude first, Claude's brief", writtenBy(BriefWriter::claude), claudeFirst, false},
        {"none before Claude", writtenBy(BriefWriter::codex), ordered({BriefWriter::none, BriefWriter::claude}), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BriefSchedule::needsAssistant(c.saved, c.config), c.needed) << c.name;
}
