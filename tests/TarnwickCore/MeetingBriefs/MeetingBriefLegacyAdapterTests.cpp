#include "MeetingBriefs/MeetingBriefLegacyAdapter.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

using ReaderSection = MeetingBriefReaderDocument::Section;
using ReaderStyle = MeetingBriefReaderDocument::Style;

QString readerStyleName(ReaderStyle style)
{
    switch (style) {
    case ReaderStyle::paragraph:
        return QStringLiteral("paragraph");
    case ReaderStyle::bullet:
        return QStringLiteral("bullet");
    case ReaderStyle::inlineLead:
        return QStringLiteral("inlineLead");
    case ReaderStyle::quote:
        return QStringLiteral("quote");
    }
    return {};
}

// One line per section and item, line breaks inside a body shown as "⏎":
//   legacy-0 ## Heading
//     s0-i0 bullet 1 label=Ask lead=Dana calendar: body
std::string describeSections(const std::vector<ReaderSection>& sections)
{
    QStringList lines;
    for (const auto& section : sections) {
        lines.append(section.id + (section.heading ? QStringLiteral(" ## ") + *section.heading : QString()));
        for (const auto& item : section.items) {
            QString line = QStringLiteral("  ") + item.id + u' ' + readerStyleName(item.style);
            if (item.indentation != 0)
                line += u' ' + QString::number(qint64(item.indentation));
            if (item.label)
                line += QStringLiteral(" label=") + *item.label;
            if (item.lead)
                line += QStringLiteral(" lead=") + *item.lead;
            if (item.annotation)
                line += u' ' + rawText(*item.annotation);
            QString body = item.body;
            lines.append(line + QStringLiteral(": ") + body.replace(u'\n', u'⏎'));
        }
    }
    return lines.join(u'\n').toStdString();
}

struct MarkdownCase {
    const char* name;
    QString markdown;
    const char* expected;
};

} // namespace

TEST(MeetingBriefLegacyAdapter, SplitsMarkdownIntoSectionsParagraphsAndBullets)
{
    const MarkdownCase cases[] = {
        {"empty", "", ""},
        {"only blank lines", "\n \n\t\n\u2028", ""},
        {"ids count sections and items",
            "Intro line\nsecond line\n\nOther\n## Context\n- one\n- two\nafter",
            "legacy-0\n"
            "  s0-i0 paragraph: Intro line⏎second line\n"
            "  s0-i1 paragraph: Other\n"
            "legacy-1 ## Context\n"
            "  s1-i0 bullet: one\n"
            "  s1-i1 bullet: two\n"
            "  s1-i2 paragraph: after"},
        {"heading without content", "## First\n## Second\ntext",
            "legacy-0 ## First\nlegacy-1 ## Second\n  s1-i0 paragraph: text"},
        {"heading keeps its blanks", "## Context \nx", "legacy-0 ## Context \n  s0-i0 paragraph: x"},
        {"other heading levels are text", "# One\n### Three\n##Tight\n ## Indented",
            "legacy-0\n  s0-i0 paragraph: # One⏎### Three⏎##Tight⏎ ## Indented"},
        {"fence holds headings and blank lines",
            "## Code\n```\n## not a heading\n\n  - not a bullet\n```\n\nafter",
            "legacy-0 ## Code\n"
            "  s0-i0 paragraph: ```⏎## not a heading⏎⏎  - not a bullet⏎```\n"
            "  s0-i1 paragraph: after"},
        {"tilde fence, indented", "  ~~~\n## x\n  ~~~", "legacy-0\n  s0-i0 paragraph:   ~~~⏎## x⏎  ~~~"},
        {"unclosed fence takes the rest", "a\n\n```\n- b\n\n## C", "legacy-0\n  s0-i0 paragraph: a\n  s0-i1 paragraph: ```⏎- b⏎⏎## C"},
        {"bullet markers and indentation",
            "- a\n  * b\n\t\t• c\n - d\n            - e\n\t - f\n\u00a0- g\n-h\n•\tx",
            "legacy-0\n"
            "  s0-i0 bullet: a\n"
            "  s0-i1 bullet 1: b\n"
            "  s0-i2 bullet 2: c\n"
            "  s0-i3 bullet: d\n"
            "  s0-i4 bullet 4: e\n"
            "  s0-i5 bullet 1: f\n"
            "  s0-i6 bullet: g\n"
            "  s0-i7 paragraph: -h⏎•\tx"},
        {"a bullet ends the paragraph before it", "text\n- item\nmore",
            "legacy-0\n  s0-i0 paragraph: text\n  s0-i1 bullet: item\n  s0-i2 paragraph: more"},
        {"paragraph lines stay untrimmed", "  a \n\tb", "legacy-0\n  s0-i0 paragraph:   a ⏎\tb"},
        {"CRLF makes an empty line between", "one\r\ntwo\r\n- three",
            "legacy-0\n  s0-i0 paragraph: one\n  s0-i1 paragraph: two\n  s0-i2 bullet: three"},
        {"every line-break character splits", "a\u2028b\u0085c\u2029d\rd\ve\ff\ng",
            "legacy-0\n  s0-i0 paragraph: a⏎b⏎c⏎d⏎d⏎e⏎f⏎g"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describeSections(MeetingBriefLegacyAdapter::sections(c.markdown)), c.expected) << c.name;
}

TEST(MeetingBriefLegacyAdapter, ReaderRulesShapeAimClosingLeadsAndAnnotations)
{
    const MarkdownCase cases[] = {
        {"a lone aim becomes the inline lead", "## Aim for today\nAgree on the date [suggestion]",
            "legacy-0\n  s0-i0 inlineLead label=Aim for today suggestion: Agree on the date"},
        {"an aim of two paragraphs stays", "## Aim for today\nOne.\n\nTwo.",
            "legacy-0 ## Aim for today\n  s0-i0 paragraph: One.\n  s0-i1 paragraph: Two."},
        {"closing question", "## Close with\n> Who owns the rollout? [suggestion]",
            "legacy-0 ## Close with\n  s0-i0 quote suggestion: Who owns the rollout?"},
        {"closing quote of two lines, nested or elsewhere stays",
            "## Close with\n> a\nb\n\n> > nested\n\n- > bullet\n## Keep in mind\n> x",
            "legacy-0 ## Close with\n"
            "  s0-i0 paragraph: > a⏎b\n"
            "  s0-i1 paragraph: > > nested\n"
            "  s0-i2 bullet: > bullet\n"
            "legacy-1 ## Keep in mind\n"
            "  s1-i0 paragraph: > x"},
        {"bold lead with a name", "## Your contribution\n- **Ask · Dana** — When does it ship? [Slack, Mar 3]",
            "legacy-0 ## Your contribution\n  s0-i0 bullet label=Ask lead=Dana: When does it ship? [Slack, Mar 3]"},
        {"bold lead with two names has no lead", "- **Decision · Dana · Lee** — Pick a vendor [calendar]",
            "legacy-0\n  s0-i0 bullet label=Decision calendar: Pick a vendor"},
        {"bold label alone, no dash", "- **Listen**   for the budget",
            "legacy-0\n  s0-i0 bullet label=Listen: for the budget"},
        {"unknown label, unclosed bold and paragraphs stay",
            "- **Note · Dana** — x\n- **Ask · Dana — x\n\n**Ask · Dana** — x",
            "legacy-0\n"
            "  s0-i0 bullet: **Note · Dana** — x\n"
            "  s0-i1 bullet: **Ask · Dana — x\n"
            "  s0-i2 paragraph: **Ask · Dana** — x"},
        {"annotations need the blank and one line",
            "a [calendar]\n\nb[calendar]\n\nc [calendar] [suggestion]\n\nd [suggestion] [calendar]\n\ne\nf [calendar]\n\n"
            "- g [Calendar]",
            "legacy-0\n"
            "  s0-i0 paragraph calendar: a\n"
            "  s0-i1 paragraph: b[calendar]\n"
            "  s0-i2 paragraph suggestion: c [calendar]\n"
            "  s0-i3 paragraph calendar: d [suggestion]\n"
            "  s0-i4 paragraph: e⏎f [calendar]\n"
            "  s0-i5 bullet: g [Calendar]"},
        {"a fenced one-liner gets no annotation", "```x``` [calendar]", "legacy-0\n  s0-i0 paragraph: ```x``` [calendar]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describeSections(MeetingBriefLegacyAdapter::readerSections(c.markdown)), c.expected) << c.name;
}
