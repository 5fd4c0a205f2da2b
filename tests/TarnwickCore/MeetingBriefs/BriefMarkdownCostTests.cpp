#include "MeetingBriefs/BriefMarkdownCost.h"

#include <gtest/gtest.h>

using namespace tarnwick;

// What decides whether a view lays the text out as Markdown: the spans the
// reader makes and how deep they nest, not the text's length or its marks.
TEST(BriefMarkdownCost, CountsTheSpansTheReaderMakesAndTheirDeepestNesting)
{
    const struct Case {
        const char* name;
        QString markdown;
        int spans;
        int depth;
        bool affordable;
    } cases[] = {
        {"a bold lead and a link", "- **Budget** — see [the sheet](https://docs.example.com/s) [calendar]", 2, 1, true},
        {"nested emphasis", "*a **b ~~c~~ d** e*", 3, 3, true},
        {"marks that make no span", QString("a * b _ ").repeated(2000), 0, 0, true},
        {"as many spans as afforded", QString("*a* ").repeated(BriefMarkdownCost::spanLimit), BriefMarkdownCost::spanLimit, 1, true},
        {"one more", QString("*a* ").repeated(BriefMarkdownCost::spanLimit + 1), BriefMarkdownCost::spanLimit + 1, 1, false},
        {"nesting deeper than afforded", QString("_a **b ").repeated(5) + "c" + QString("** d_").repeated(5), 10, 10, false},
    };
    for (const Case& c : cases) {
        const BriefMarkdownCost cost = BriefMarkdownCost::of(c.markdown);
        EXPECT_EQ(cost.spans, c.spans) << c.name;
        EXPECT_EQ(cost.depth, c.depth) << c.name;
        EXPECT_EQ(cost.affordable(), c.affordable) << c.name;
    }
    // Lists three deep are a brief's; quotes thirty deep are not.
    EXPECT_TRUE(BriefMarkdownCost::of("- a\n  - b\n    - c").affordable());
    EXPECT_FALSE(BriefMarkdownCost::of(QString("> ").repeated(30) + "a").affordable());
    // The answer that froze the agenda rows for seconds: too many spans, and
    // one run of 14,700 characters without a space.
    const QString frozen = "- **Ask** — " + QString("**_").repeated(4900) + " [calendar]";
    EXPECT_FALSE(BriefMarkdownCost::of(frozen).affordable());
    EXPECT_EQ(BriefMarkdownCost::of(frozen).longestRun, 14700);
    EXPECT_TRUE(BriefMarkdownCost::of(frozen).breaksAnywhere());
    const QString address = "https://docs.example.com/" + QString(BriefMarkdownCost::runLimit - 25, u'a');
    EXPECT_FALSE(BriefMarkdownCost::of("See " + address).breaksAnywhere()) << "a long address is no such run";
    EXPECT_TRUE(BriefMarkdownCost::of("See " + address + "a").breaksAnywhere());
}
