#include "MeetingBriefs/BriefError.h"
#include "MeetingBriefs/BriefTemplate.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using BriefTemplate::Lists;
using BriefTemplate::Values;

TEST(BriefTemplate, Rendering)
{
    const Lists twoItems{{QStringLiteral("a"), {{{QStringLiteral("n"), QStringLiteral("1")}}, {{QStringLiteral("n"), QStringLiteral("2")}}}}};
    const Lists emptyList{{QStringLiteral("a"), {}}};
    struct Case {
        const char* name;
        QString text;
        Values values;
        Lists lists;
        QString expected;
    } cases[] = {
        {"missing variable", "[{{x}}]", {}, {}, "[]"},
        {"dotted name", "{{meeting.title}}", {{"meeting.title", "Sync"}}, {}, "Sync"},
        {"section by value", "{{#a}}x{{/a}}", {{"a", "1"}}, {}, "x"},
        {"section per item", "{{#a}}<{{n}}>{{/a}}", {}, twoItems, "<1><2>"},
        {"empty list hides even with a value", "{{#a}}x{{/a}}", {{"a", "1"}}, emptyList, ""},
        {"inverted when unset", "{{^a}}none{{/a}}", {{"a", ""}}, {}, "none"},
        {"inverted when set", "{{^a}}none{{/a}}", {{"a", "v"}}, {}, ""},
        {"inverted with a list", "{{^a}}none{{/a}}", {}, twoItems, ""},
        {"nested in a shown section", "{{#a}}{{#b}}{{c}}{{/b}}{{/a}}", {{"a", "1"}, {"b", "1"}, {"c", "C"}}, {}, "C"},
        {"item sees outer values, item wins", "{{#a}}{{n}}{{o}}{{/a}}", {{"n", "outer"}, {"o", "O"}}, twoItems, "1O2O"},
        {"mismatched close stays text", "{{#a}}x{{/b}}", {{"a", "1"}}, {}, "{{#a}}x{{/b}}"},
        {"triple brace", "{{{x}}}", {{"x", "v"}}, {}, "{v}"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BriefTemplate::render(c.text, c.values, c.lists), c.expected) << c.name;
}

TEST(BriefTemplate, InsertedTextIsNeverExpanded)
{
    // Calendar text is untrusted: a title holding template syntax must come
    // out as written, not pull other values or sections into the prompt.
    const Values values{{"title", "{{secret}} {{#notes}}{{notes}}{{/notes}}"}, {"secret", "TOKEN"}, {"notes", "private notes"}};
    EXPECT_EQ(BriefTemplate::render("Title: {{title}}", values), "Title: {{secret}} {{#notes}}{{notes}}{{/notes}}");

    const Lists lists{{"guests", {{{"name", "{{secret}}"}}}}};
    EXPECT_EQ(BriefTemplate::render("{{#guests}}- {{name}}\n{{/guests}}", values, lists), "- {{secret}}\n");
    EXPECT_EQ(BriefTemplate::render("{{#title}}shown{{/title}}", values), "shown");
}

TEST(BriefTemplate, DeepNestingStopsAtEightLevels)
{
    QString text = "x";
    Values values;
    for (int i = 8; i >= 0; --i) {
        const QString name = QStringLiteral("a%1").arg(i);
        text = "{{#" + name + "}}" + text + "{{/" + name + "}}";
        values[name] = "1";
    }
    EXPECT_EQ(BriefTemplate::render(text, values), "{{#a8}}x{{/a8}}");
}

TEST(BriefTemplate, TrimParagraphs)
{
    struct Case {
        QString text;
        qsizetype limit;
        QString expected;
    } cases[] = {
        {"a\n\nbb\n\nccc", 9, "a\n\nbb"},
        {"a\n\nbb\n\nccc", 10, "a\n\nbb\n\nccc"},
        {"abcde", 5, ""},
        {"abc", 5, "abc"},
        {"e\u0301e\u0301e\u0301", 5, "e\u0301e\u0301e\u0301"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BriefTemplate::trimParagraphs(c.text, c.limit), c.expected) << c.text.toStdString() << " / " << c.limit;
}

TEST(BriefError, Sentences)
{
    EXPECT_EQ(allCases<BriefError>().size(), 7u);
    EXPECT_EQ(errorDescription(BriefError::unavailable), "Provider unavailable.");
    EXPECT_EQ(errorDescription(BriefError::cancelled), "Preparation cancelled.");
}
