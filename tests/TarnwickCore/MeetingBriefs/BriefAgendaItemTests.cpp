/*
 * Checks how agenda Markdown turns into agenda items and what can then be asked of them. Tables
 * feed short texts to BriefAgendaItem::parse or displayText and compare the fields, printing the
 * row's name or line on failure. parse yields title, summary, details, references and raw text;
 * context then takes one reference label of a parsed item and gathers the lines and links that
 * carry it.
 */
#include "MeetingBriefs/BriefAgendaItem.h"

#include <gtest/gtest.h>

#include <ostream>

namespace tarnwick {

// Failed expectations show the item's fields, not its bytes.
void PrintTo(const BriefAgendaItem& item, std::ostream* out)
{
    *out << "{title: " << (item.title ? '"' + item.title->toStdString() + '"' : std::string("none"))
         << ", summary: \"" << item.summary.toStdString() << "\", details: [\""
         << item.details.join("\", \"").toStdString() << "\"], references: [\""
         << item.references.join("\", \"").toStdString() << "\"], raw: \"" << item.raw.toStdString() << "\"}";
}

} // namespace tarnwick

using namespace tarnwick;

namespace {

// The arguments the tables set most come first, so short rows can stop after raw. The designated
// initializers must keep the order in which the struct declares its members.
BriefAgendaItem item(QString summary, QString raw, QStringList references = {}, QStringList details = {},
    std::optional<QString> title = std::nullopt)
{
    return BriefAgendaItem{.title = std::move(title), .summary = std::move(summary), .details = std::move(details),
        .references = std::move(references), .raw = std::move(raw)};
}

} // namespace

TEST(BriefAgendaItem, ParsesTopLevelBulletsWithTheirNestedLines)
{
    // Nesting is judged against the whole text: two spaces are top level where no bullet has
    // fewer, but nested, and dropped, where a later bullet starts at column zero. raw loses the
    // item's marker yet keeps its labels, and details are rewritten with two spaces and a hyphen,
    // so the eight spaces before "deep" become two.
    struct Case {
        const char* name;
        QString agenda;
        std::vector<BriefAgendaItem> expected;
    } cases[] = {
        {"numbers, parenthesis and bullet sign", "1. One [calendar]\n2) Two\n• Three",
            {item("One", "One [calendar]", {"calendar"}), item("Two", "Two"), item("Three", "Three")}},
        {"ticked task box", "- [x] Ship", {item("Ship", "Ship")}},
        {"indented as a whole", "  - A\n    - a detail\n  - B",
            {item("A", "A\n  - a detail", {}, {"a detail"}), item("B", "B")}},
        {"nested before any item is dropped, deep nesting is a detail", "  - early\n- A\n        - deep",
            {item("A", "A\n  - deep", {}, {"deep"})}},
        {"wrapped lines join the latest line", "- A starts\nand goes on\n  - detail\n    wrapped",
            {item("A starts and goes on", "A starts and goes on\n  - detail wrapped", {}, {"detail wrapped"})}},
        {"a heading does not end the item", "- A\n## Heading\n  - still A\n\n- B",
            {item("A", "A\n  - still A", {}, {"still A"}), item("B", "B")}},
        {"text before any item is dropped", "Intro\n- A", {item("A", "A")}},
        {"a detail of only labels stays, empty", "- A\n  - [calendar]",
            {item("A", "A\n  - [calendar]", {"calendar"}, {""})}},
        {"CRLF lines", "- A\r\n  - d\r\n- B", {item("A", "A\n  - d", {}, {"d"}), item("B", "B")}},
        {"nothing", "", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BriefAgendaItem::parse(c.agenda), c.expected) << c.name;
}

TEST(BriefAgendaItem, BoldLeadBecomesTheTitle)
{
    // A dash, hyphen, colon or plain space may follow the bold text and is cut with it. A letter
    // straight after the closing asterisks, or text ahead of the bold, leaves no title and the
    // summary whole.
    struct Case {
        QString line;
        std::optional<QString> title;
        QString summary;
    } cases[] = {
        {"**Budget** — Agree the number [calendar]", "Budget", "Agree the number"},
        {"**Budget**: Agree", "Budget", "Agree"},
        {"**Budget** - Agree", "Budget", "Agree"},
        {"**Budget** Agree", "Budget", "Agree"},
        {"**Budget** [calendar]", "Budget", ""},
        {"**Budget**s and more", std::nullopt, "**Budget**s and more"},
        {"Agree **Budget**", std::nullopt, "Agree **Budget**"},
    };
    for (const auto& c : cases) {
        const auto items = BriefAgendaItem::parse("- " + c.line);
        // Stops the test on a wrong count, because items[0] below needs an item to exist.
        ASSERT_EQ(items.size(), 1u) << c.line.toStdString();
        EXPECT_EQ(items[0].title, c.title) << c.line.toStdString();
        EXPECT_EQ(items[0].summary, c.summary) << c.line.toStdString();
    }
}

TEST(BriefAgendaItem, ReferencesAreBareLabelsAndResearchLinks)
{
    // A link counts when its text up to the comma, trimmed, names a service such as Slack: "Slack
    // ,x" does, "Slacker" does not. Repeated labels are listed once.
    struct Case {
        QString line;
        QStringList references;
    } cases[] = {
        {"**Budget** — Agree [Slack](https://slack.com/a) [calendar]", {"Slack", "calendar"}},
        {"See [Design doc](https://docs.example.com/d) [suggestion]", {"suggestion"}},
        {"From [Slack, #design](https://slack.com/a) [Granola](https://granola.ai/m)", {"Slack, #design", "Granola"}},
        {"[Slacker](https://slack.com/a) [Slack ,x](https://slack.com/b)", {"Slack ,x"}},
        {"Twice [calendar] and [calendar] [Local context]", {"calendar", "Local context"}},
    };
    for (const auto& c : cases) {
        const auto items = BriefAgendaItem::parse("- " + c.line);
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].references, c.references) << c.line.toStdString();
    }

    // The link stays in the summary although its text is also a reference; the bare label is cut.
    const auto items = BriefAgendaItem::parse("- **Budget** — Agree [Slack](https://slack.com/a) [calendar]");
    EXPECT_EQ(items[0].summary, "Agree [Slack](https://slack.com/a)");
}

TEST(BriefAgendaItem, DisplayTextDropsBareLabelsOnly)
{
    // The white space before a cut label goes too. A label holds no inner bracket and no line
    // break, so "[a [b]]" loses just " [b]" and becomes "[a]".
    struct Case {
        QString line;
        QString expected;
    } cases[] = {
        {"Agree the number [calendar]", "Agree the number"},
        {"[suggestion] Open with risks\t[calendar] ", "Open with risks"},
        {"Read [Slack](https://slack.com/a) first", "Read [Slack](https://slack.com/a) first"},
        {"Nested [a [b]] and [a\nb]", "Nested [a] and [a\nb]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BriefAgendaItem::displayText(c.line), c.expected) << c.line.toStdString();
}

TEST(BriefAgendaItem, SourceContextGathersTheLinesAndSafeLinksOfOneLabel)
{
    const auto items = BriefAgendaItem::parse(
        "- **Launch** — Confirm the date [Slack](https://slack.com/a) [calendar]\n"
        "  - Thread says Friday [Slack](https://slack.com/b) [Slack](https://slack.com/a)\n"
        "  - Unsafe [Slack](http://slack.com/c) [Slack](https://user@slack.com/d) [Slack](https://slack.com:8443/e)\n"
        "  - Room booked [calendar]\n");
    ASSERT_EQ(items.size(), 1u);
    const auto& launch = items[0];

    EXPECT_EQ(launch.context("Granola"), std::nullopt);
    EXPECT_EQ(launch.context("slack"), std::nullopt);

    const auto slack = launch.context("Slack");
    ASSERT_TRUE(slack);
    EXPECT_EQ(slack->topic, "Launch");
    // The extra parentheses keep the commas in the braces from splitting the macro's arguments.
    // The repeated /a is listed once; links over http, with a user name or on port 8443 are left
    // out, yet their line still gives the paragraph "Unsafe".
    EXPECT_EQ(slack->links, (QList<QUrl>{QUrl("https://slack.com/a"), QUrl("https://slack.com/b")}));
    EXPECT_EQ(slack->paragraphs, (QStringList{"Confirm the date", "Thread says Friday", "Unsafe"}));
    EXPECT_FALSE(slack->isSuggestion());

    const auto calendar = launch.context("calendar");
    ASSERT_TRUE(calendar);
    EXPECT_TRUE(calendar->links.isEmpty());
    // A context takes out its own label's links and the bare labels, so the Slack link remains in
    // the text seen from calendar.
    EXPECT_EQ(calendar->paragraphs,
        (QStringList{"Confirm the date [Slack](https://slack.com/a)", "Room booked"}));
}

TEST(BriefAgendaItem, SourceContextTopicAndSuggestion)
{
    const auto items = BriefAgendaItem::parse("- Open with risks [suggestion] [Suggestion] [inference]");
    ASSERT_EQ(items.size(), 1u);
    // With no bold lead the topic falls back to "Agenda item". Labels differing in letter case are
    // separate references, and the capitalised one is not marked as a suggestion.
    EXPECT_EQ(items[0].context("suggestion"),
        (BriefAgendaSourceContext{.label = "suggestion", .topic = "Agenda item", .paragraphs = {"Open with risks"}}));
    EXPECT_TRUE(items[0].context("suggestion")->isSuggestion());
    EXPECT_TRUE(items[0].context("inference")->isSuggestion());
    EXPECT_FALSE(items[0].context("Suggestion")->isSuggestion());
}

TEST(BriefAgendaItem, LabelsWithPatternCharactersAreTakenLiterally)
{
    // Read as a regular expression, "(c)" would match a plain c, and the first label would not
    // find its own text.
    const auto items = BriefAgendaItem::parse("- Numbers [Slack, (c) a.b*](https://slack.com/x) [Slack, ca.b*]");
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].references, (QStringList{"Slack, (c) a.b*", "Slack, ca.b*"}));
    const auto context = items[0].context("Slack, (c) a.b*");
    ASSERT_TRUE(context);
    EXPECT_EQ(context->links, QList<QUrl>{QUrl("https://slack.com/x")});
    EXPECT_TRUE(items[0].context("Slack, ca.b*")->links.isEmpty());
}
