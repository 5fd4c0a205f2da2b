#include "MeetingBriefs/BriefMeetingType.h"
#include "MeetingBriefs/BriefWriter.h"
#include "Support/Json.h"

#include <gtest/gtest.h>

using namespace tarnwick;

TEST(BriefWriter, RawValuesTitlesAndOrderAreTheStoredForm)
{
    EXPECT_EQ(allCases<BriefWriter>(), (std::vector{BriefWriter::claude, BriefWriter::codex, BriefWriter::apple, BriefWriter::none}));
    EXPECT_EQ(enumTitle(BriefWriter::apple), "On device");
    EXPECT_EQ(enumTitle(BriefWriter::none), "Calendar only");
    EXPECT_EQ(enumFromRaw<BriefWriter>(std::string_view("claude")), BriefWriter::claude);
    EXPECT_EQ(enumFromRaw<BriefWriter>(std::string_view("Claude")), std::nullopt);
    EXPECT_EQ(enumFromRaw<BriefWriter>(std::string_view(" codex")), std::nullopt);

    const auto types = allCases<BriefMeetingType>();
    ASSERT_EQ(types.size(), 10u);
    EXPECT_EQ(types.front(), BriefMeetingType::one_on_one);
    EXPECT_EQ(types.back(), BriefMeetingType::unknown);
    EXPECT_EQ(rawText(BriefMeetingType::all_hands_or_large), "all_hands_or_large");
}

TEST(BriefWriter, UnknownRawValueFailsTheWholeDocument)
{
    EXPECT_EQ(*json::decode<std::vector<BriefWriter>>(R"(["codex","none"])"), (std::vector{BriefWriter::codex, BriefWriter::none}));
    EXPECT_FALSE(json::decode<std::vector<BriefWriter>>(R"(["codex","gemini"])"));
    EXPECT_FALSE(json::decode<std::vector<BriefMeetingType>>(R"(["team_sync","standup"])"));
}

TEST(BriefWriter, OnDeviceWriterIsUnavailable)
{
    EXPECT_FALSE(isAvailable(BriefWriter::apple));
    EXPECT_TRUE(isAvailable(BriefWriter::claude));
    EXPECT_TRUE(isAvailable(BriefWriter::none));
}
