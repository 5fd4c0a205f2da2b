#include "MeetingBriefs/MeetingBriefWriterContract.h"

#include "Support/Digest.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

using ContractParticipation = MeetingBriefReaderDocument::Participation;
namespace Contract = MeetingBriefWriterContract;

const std::optional<ContractParticipation> anyParticipation = std::nullopt;

QString repeatedWords(int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list.append(QStringLiteral("word"));
    return list.join(u' ');
}

// "## Context", a line break, one long word holding an "é" (two bytes), and
// " [calendar]": exactly `bytes` bytes of UTF-8.
QString contextOfBytes(qsizetype bytes)
{
    const QString head = QStringLiteral("## Context\né");
    const QString tail = QStringLiteral(" [calendar]");
    const qsizetype fixed = head.toUtf8().size() + tail.toUtf8().size();
    return head + QString(bytes - fixed, u'x') + tail;
}

bool accepted(const QString& markdown, std::optional<ContractParticipation> participation)
{
    return Contract::validate(markdown, participation).hasValue();
}

} // namespace

TEST(MeetingBriefWriterContract, HeadingsFollowTheParticipation)
{
    EXPECT_EQ(Contract::recognizedHeadings().size(), 13);
    EXPECT_EQ(Contract::mainHeading(ContractParticipation::owner), "Discussion priorities");
    EXPECT_EQ(Contract::endingHeading(ContractParticipation::listener), "Leave knowing");
    EXPECT_EQ(Contract::endingHeading(ContractParticipation::contributor), "Close with");
    for (const auto participation : allCases<ContractParticipation>()) {
        const QStringList& order = Contract::sectionOrder(participation);
        EXPECT_EQ(order.mid(0, 3), (QStringList{"Context", "Aim for today", Contract::mainHeading(participation)}));
        EXPECT_EQ(order.back(), Contract::endingHeading(participation));
    }
}

TEST(MeetingBriefWriterContract, InstructionsAreTheFixedTextByteForByte)
{
    EXPECT_EQ(Contract::promptID(), "claude.reader.v2");
    const QByteArray bytes = Contract::instructions().toUtf8();
    EXPECT_EQ(bytes.size(), 3673);
    EXPECT_EQ(bytes.count('\n'), 41);
    EXPECT_TRUE(bytes.startsWith("Write a concise meeting brief, not a generic agenda."));
    EXPECT_TRUE(bytes.endsWith("This format does not authorize additional retrieval."));
    EXPECT_TRUE(bytes.contains("**Ask \xc2\xb7 Topic** or **Consider \xc2\xb7 Topic**,\nthen an em dash"));
    EXPECT_EQ(hexDigest(sha256(bytes)), "256c34646778dea6b96457cff7a761efa9e07ada015a6bd0f05913c74c39725a");
}

TEST(MeetingBriefWriterContract, AcceptsOnlyBriefsOfOneParticipationsOrder)
{
    const QString aimThenClose = "## Aim for today\nAgree on the date. [suggestion]\n\n## Close with\nWho owns it? [suggestion]";
    const struct {
        const char* name;
        QString markdown;
        std::optional<ContractParticipation> participation;
        bool valid;
    } cases[] = {
        {"aim then close, unknown", aimThenClose, ContractParticipation::unknown, true},
        {"aim then close, contributor", aimThenClose, ContractParticipation::contributor, true},
        {"aim then close, owner", aimThenClose, ContractParticipation::owner, true},
        {"aim then close, any", aimThenClose, anyParticipation, true},
        {"aim then close, listener", aimThenClose, ContractParticipation::listener, false},
        {"out of order", "## Context\na [calendar]\n\n## Close with\nb [suggestion]\n\n## Aim for today\nc [suggestion]",
            anyParticipation, false},
        {"listener's order found without a participation",
            "## What to listen for\n- Budget [calendar]\n- Dates [calendar]\n\n## Leave knowing\nThe owner [suggestion]",
            anyParticipation, true},
        {"listener's heading under owner",
            "## What to listen for\n- Budget [calendar]", ContractParticipation::owner, false},
        {"heading twice", "## Context\na [calendar]\n\n## Context\nb [calendar]", anyParticipation, false},
        {"unknown heading", "## Summary\na [calendar]", anyParticipation, false},
        {"heading in another case", "## context\na [calendar]", anyParticipation, false},
        {"heading with a trailing blank", "## Context \na [calendar]", anyParticipation, false},
        {"text before the first heading", "Intro [calendar]\n\n## Context\na [calendar]", anyParticipation, false},
        {"no heading at all", "a [calendar]", anyParticipation, false},
        {"heading without items", "## Context\n## Aim for today\nx [suggestion]", anyParticipation, false},
        {"three main bullets",
            "## Conversation points\n- a [suggestion]\n- b [suggestion]\n- c [suggestion]", anyParticipation, true},
        {"four main bullets",
            "## Conversation points\n- a [suggestion]\n- b [suggestion]\n- c [suggestion]\n- d [suggestion]",
            anyParticipation, false},
        {"paragraph in the main section", "## Your contribution\nThe numbers [calendar]", anyParticipation, false},
        {"indented main bullet", "## Your contribution\n- a [calendar]\n  - b [calendar]", anyParticipation, false},
        {"any items under keep in mind",
            "## Keep in mind\nOne [calendar]\n\nTwo [calendar]\n- a [calendar]\n- b [calendar]\n  - c [calendar]\n- d "
            "[calendar]",
            anyParticipation, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(accepted(c.markdown, c.participation), c.valid) << c.name;

    // A lone Context sentence from the calendar is a whole brief for everyone.
    const QString lone = "## Context\nThe review moved to Friday. [calendar]";
    EXPECT_TRUE(accepted(lone, anyParticipation));
    for (const auto participation : allCases<ContractParticipation>())
        EXPECT_TRUE(accepted(lone, participation)) << rawText(participation).toStdString();
}

TEST(MeetingBriefWriterContract, EveryItemCarriesASourceTagAndNoHeadingOrTable)
{
    const struct {
        const char* item;
        bool valid;
    } cases[] = {
        {"Moved to Friday [calendar]", true},
        {"Moved to Friday [Calendar]", true},
        {"Ask about dates [suggestion]", true},
        {"From the notes [Local context]", true},
        {"Shipped [Slack, Mar 3]", true},
        {"Shipped [Granola]", true},
        {"Shipped [notion, roadmap page]", true},
        {"Shipped [Linear, Mar 3](https://linear.app/t/1)", true},
        {"Moved to Friday (calendar)", false},
        {"Moved to Friday [Jira]", false},
        {"Moved to Friday [Slack,]", false},
        {"Moved to Friday", false},
        {"| a | b | [calendar]", false},
        {"Table [calendar]\n| a | b |", false},
        {"# Heading [calendar]", false},
        {"Notes [calendar]\n### Heading", false},
        {"Notes [calendar]\n  # indented hash", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(accepted(QStringLiteral("## Context\n") + QString::fromUtf8(c.item), anyParticipation), c.valid)
            << c.item;
    }
}

TEST(MeetingBriefWriterContract, LimitsAreBytesWordsAndNoCode)
{
    EXPECT_EQ(contextOfBytes(16383).toUtf8().size(), 16383);
    EXPECT_TRUE(accepted(contextOfBytes(16383), anyParticipation));
    EXPECT_FALSE(accepted(contextOfBytes(16384), anyParticipation));

    // "## Context" and the tag are three of the words.
    EXPECT_TRUE(accepted("## Context\n" + repeatedWords(397) + " [calendar]", anyParticipation));
    EXPECT_FALSE(accepted("## Context\n" + repeatedWords(398) + " [calendar]", anyParticipation));

    EXPECT_FALSE(accepted("", anyParticipation));
    EXPECT_FALSE(accepted(" \r\n\t\n", anyParticipation));
    EXPECT_FALSE(accepted("## Context\n```\ncode [calendar]\n```", anyParticipation));
    EXPECT_FALSE(accepted("## Context\nInline ~~~ tilde [calendar]", anyParticipation));
}

TEST(MeetingBriefWriterContract, ReturnsTheBriefWithLineFeedsAndTrimmedEnds)
{
    const auto result = Contract::validate(
        "\r\n  ## Context\r\nMoved to Friday. [calendar]\r\n\r\n## Aim for today\r\nAgree  on it. [suggestion]\n\n",
        anyParticipation);
    ASSERT_TRUE(result.hasValue());
    EXPECT_EQ(*result, "## Context\nMoved to Friday. [calendar]\n\n## Aim for today\nAgree  on it. [suggestion]");
    EXPECT_EQ(Contract::validate("## Close with\n", anyParticipation).error(), BriefError::badOutput);
}

TEST(MeetingBriefWriterContract, NativeBodyWritesTheOnDeviceAnswerAsAValidBrief)
{
    EXPECT_EQ(Contract::nativeBody("Budget   review\n moved", "calendar", " \n", {}, "", ContractParticipation::unknown),
        "## Context\nBudget review moved [calendar]");

    const QString full = Contract::nativeBody("The launch slipped.", "Slack, Mar 3", "Agree on\na new date",
        {"Ask  who owns QA", "Confirm\tthe budget"}, "Who signs off?", ContractParticipation::owner);
    EXPECT_EQ(full,
        "## Context\nThe launch slipped. [Slack, Mar 3]\n\n"
        "## Aim for today\nAgree on a new date [suggestion]\n\n"
        "## Discussion priorities\n- Ask who owns QA [suggestion]\n- Confirm the budget [suggestion]\n\n"
        "## Close with\nWho signs off? [suggestion]");
    EXPECT_TRUE(accepted(full, ContractParticipation::owner));

    const QString listener = Contract::nativeBody("Context.", "calendar", "", {"a"}, "The owner", ContractParticipation::listener);
    EXPECT_TRUE(listener.endsWith("## Leave knowing\nThe owner [suggestion]"));
    EXPECT_TRUE(listener.contains("## What to listen for\n- a [suggestion]"));
    EXPECT_TRUE(Contract::nativeBody("Context.", "calendar", "", {"a"}, "", ContractParticipation::unknown)
                    .endsWith("## Conversation points\n- a [suggestion]"));

    EXPECT_EQ(Contract::nativeBody("Context.", "calendar", "Aim", {"a", "  "}, "Close", ContractParticipation::unknown), "");
    EXPECT_EQ(Contract::nativeBody(" \n\t", "calendar", "Aim", {"a"}, "Close", ContractParticipation::unknown), "");
}

TEST(MeetingBriefWriterContract, ResearchBriefsCiteOnlySourcesTheRunRead)
{
    const QString slackLink = "## Context\nThe launch slipped. [Slack, Mar 3](https://acme.slack.com/archives/C1/p1)";
    const QSet<QString> slackOnly{"slack"};
    const struct {
        const char* name;
        QString markdown;
        QStringList checked;
        bool localContext;
        QSet<QString> allowed;
        bool valid;
    } cases[] = {
        {"read and allowed", slackLink, {"claude_ai_Slack"}, false, slackOnly, true},
        {"not read in this run", slackLink, {"granola"}, false, slackOnly, false},
        {"read but not allowed", slackLink, {"slack"}, false, {"granola"}, false},
        {"calendar always available", "## Context\nMoved to Friday. [calendar]", {}, false, {}, true},
        {"local context only when supplied", "## Context\nFrom the notes. [Local context]", {}, false, {}, false},
        {"local context supplied", "## Context\nFrom the notes. [Local context]", {}, true, {}, true},
        {"plain http link", "## Context\nSlipped. [Slack, Mar 3](http://acme.slack.com/archives/C1/p1)", {"slack"}, false,
            slackOnly, false},
        {"fails the contract first", slackLink + "\n\n## Summary\nx [calendar]", {"slack"}, false, slackOnly, false},
    };
    for (const auto& c : cases) {
        const auto result = Contract::validateResearch(c.markdown, c.checked, c.localContext, c.allowed, anyParticipation);
        EXPECT_EQ(result.hasValue(), c.valid) << c.name;
        if (result.hasValue()) {
            EXPECT_EQ(*result, c.markdown) << c.name;
        } else {
            EXPECT_EQ(result.error(), BriefError::badOutput) << c.name;
        }
    }
}
