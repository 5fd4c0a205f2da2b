#include "MeetingBriefs/BriefDocument.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

const QSet<QString> research{"slack", "granola"};

} // namespace

TEST(BriefBodyValidation, ResearchSourcesNameOnlyWhatTheRunMayCite)
{
    struct Case {
        const char* name;
        QString agenda;
        QStringList checked;
        bool local;
        bool calendar;
        bool accepted;
        QSet<QString> allowed = research;
    } cases[] = {
        {"calendar with calendar context", "- Date [calendar]", {}, false, true, true},
        {"calendar without calendar context", "- Date [calendar]", {"calendar"}, false, false, false},
        {"calendar with a detail is no calendar label", "- Date [calendar, today]", {}, false, true, false},
        {"Slack read, hosted prefix", "- Thread [Slack, 12 May]", {"claude_ai_Slack"}, false, false, true},
        {"Slack read, capitals", "- Thread [Slack]", {"SLACK"}, false, false, true},
        {"Slack not read", "- Thread [Slack, 12 May]", {"granola"}, false, false, false},
        {"Slack read but not allowed", "- Thread [Slack]", {"slack"}, false, false, false, {"granola"}},
        {"prefix removed anywhere in the name", "- Notes [Granola]", {"claude_ai_grclaude_ai_anola"}, false, false, true},
        {"prefix is case-sensitive", "- Notes [Granola]", {"Claude_AI_granola"}, false, false, false},
        {"local context available", "- Saved [Local context]", {}, true, false, true},
        {"local context with a detail", "- Saved [local context, notes] [calendar]", {}, true, true, true},
        {"local context with a detail is no item tag", "- Saved [local context, notes]", {}, true, true, false},
        {"local context unavailable", "- Saved [Local context]", {}, false, true, false},
        {"suggestion", "- Open with risks [suggestion]", {}, false, false, true},
        {"suggestion with a detail", "- Open [suggestion, draft] [calendar]", {}, false, true, false},
        {"suggestion with a detail when allowed and read", "- Open [suggestion, draft] [calendar]", {"suggestion"},
            false, true, true, {"suggestion"}},
        {"a document link is no label", "- Read [Design doc](https://docs.example.com/d) [calendar]", {}, false, true, true},
        {"a document link over http", "- Read [Design doc](http://docs.example.com/d) [calendar]", {}, false, true, false},
        {"a known name as link text is a label", "- Read [Notion](https://notion.so/d) [calendar]", {"notion"}, false,
            true, false},
        {"an unknown bare label", "- Read [Design doc] [calendar]", {}, false, true, false},
        {"a link with a user name", "- Thread [Slack](https://me@slack.com/a)", {"slack"}, false, false, false},
        {"a link on port 443", "- Thread [Slack](https://slack.com:443/a)", {"slack"}, false, false, true},
        {"a link on another port", "- Thread [Slack](https://slack.com:8443/a)", {"slack"}, false, false, false},
        {"an item without a tag", "- Date [calendar]\n- Nothing cited", {}, false, true, false},
        {"a tag only in a detail", "- Date\n  - Room [calendar]", {}, false, true, false},
        {"only a document link", "- Read [Design doc](https://docs.example.com/d)", {}, false, true, false},
        {"labels and tags ignore letter case", "- Date [CALENDAR]", {}, false, true, true},
        {"suggestion in capitals", "- Open [SUGGESTION]", {}, false, false, true},
        {"no items, no labels", "Nothing here", {}, false, false, true},
    };
    for (const auto& c : cases) {
        const auto result = BriefDocument::validatedResearchSources(c.agenda, c.checked, c.local, c.calendar, c.allowed);
        EXPECT_EQ(result.hasValue(), c.accepted) << c.name;
        if (result)
            EXPECT_EQ(*result, c.agenda) << c.name;
        else
            EXPECT_EQ(result.error(), BriefError::badOutput) << c.name;
    }
}

TEST(BriefBodyValidation, IndentationCountsTabsAsFour)
{
    EXPECT_EQ(BriefDocument::indentationWidth("\t  - item"), 6);
    EXPECT_EQ(BriefDocument::indentationWidth("- item\t"), 0);
    EXPECT_EQ(BriefDocument::indentationWidth("\u00a0- item"), 0);
}
