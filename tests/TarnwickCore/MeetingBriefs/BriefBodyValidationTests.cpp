#include "MeetingBriefs/BriefDocument.h"

#include <gtest/gtest.h>

using namespace tarnwick;

TEST(BriefBodyValidation, IndentationCountsTabsAsFour)
{
    EXPECT_EQ(BriefDocument::indentationWidth("\t  - item"), 6);
    EXPECT_EQ(BriefDocument::indentationWidth("- item\t"), 0);
    EXPECT_EQ(BriefDocument::indentationWidth("\u00a0- item"), 0);
}
