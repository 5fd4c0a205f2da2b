/*
 * Tests inline Markdown at two levels: the reader that turns a string into runs with flags, and
 * the styling that turns the same kind of string into runs with character formats. The reader's
 * result is flattened to one string, so that a row compares a whole parse at once. The styling is
 * judged on a single run of each row, found by its text. Both levels also meet text that the
 * reader refuses: it gives no value, and the styling then falls back to one plain run.
 */
#include "BriefViews/BriefInlineMarkdown.h"
#include "BriefViews/BriefReaderAttributedDocument.h"

#include <QFont>
#include <QTextDocumentFragment>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using namespace Qt::StringLiterals;

// Runs as "flags:text" joined by "|": S strong, E emphasis, C code,
// L<destination> a link; plain runs have no prefix.
QString inlineRunsText(const std::vector<BriefInlineMarkdown::Run>& runs)
{
    // The flags go on in the fixed order S, E, C, L, so a run that has several is spelled in one
    // way: a strong link to x reads "SL<x>:text".
    QStringList parts;
    for (const auto& run : runs) {
        QString flags;
        if (run.strong)
            flags += u'S';
        if (run.emphasis)
            flags += u'E';
        if (run.code)
            flags += u'C';
        if (run.link)
            flags += u"L<"_s + *run.link + u'>';
        parts.append(flags.isEmpty() ? run.text : flags + u':' + run.text);
    }
    return parts.join(u'|');
}

TEST(BriefInlineMarkdown, ReadsInlineSyntaxAndLeavesEverythingElseAsWritten)
{
    // Delimiters without a partner stay in the text, as in "2 * 3 * 4" and "**unclosed". Links do
    // not nest: of two nested ones the inner becomes a link and the outer brackets stay as
    // written. An image leaves only its alternative text. Block markers, indents and double spaces
    // must survive, because only inline syntax is read; a backslash before a line end goes, the
    // line end stays.
    const struct Case {
        QString markdown;
        QString runs;
    } cases[] = {
        {u"a **b** c"_s, u"a |S:b| c"_s},
        {u"a *b* and _c_"_s, u"a |E:b| and |E:c"_s},
        {u"***both***"_s, u"SE:both"_s},
        {u"*a **b** c*"_s, u"E:a |SE:b|E: c"_s},
        {u"__strong__ and snake_case_name"_s, u"S:strong| and snake_case_name"_s},
        {u"2 * 3 * 4 and **unclosed"_s, u"2 * 3 * 4 and **unclosed"_s},
        {u"`x * y` and ``a ` b``"_s, u"C:x * y| and |C:a ` b"_s},
        {u"`unclosed code"_s, u"`unclosed code"_s},
        {u"[site](https://example.com/a?b=1) end"_s, u"L<https://example.com/a?b=1>:site| end"_s},
        {u"[**bold** link](<https://x.org/a b> \"title\")"_s, u"SL<https://x.org/a b>:bold|L<https://x.org/a b>: link"_s},
        {u"[outer [inner](https://a.com)](https://b.com)"_s, u"[outer |L<https://a.com>:inner|](https://b.com)"_s},
        {u"<https://example.com/x>"_s, u"L<https://example.com/x>:https://example.com/x"_s},
        {u"[a](b and [c]"_s, u"[a](b and [c]"_s},
        {u"![x](file:///etc/passwd)"_s, u"x"_s},
        {u"<img src=\"file:///etc/passwd\">"_s, u"<img src=\"file:///etc/passwd\">"_s},
        {u"\\*not\\* &amp; &#42;a&#42; &bogus;"_s, u"*not* & *a* &bogus;"_s},
        {u"# Heading\n> quote\n- item\n1. one\n    indented"_s, u"# Heading\n> quote\n- item\n1. one\n    indented"_s},
        {u"  two  spaces  \nline\\\nbreak"_s, u"  two  spaces  \nline\nbreak"_s},
        {u""_s, u""_s},
    };
    for (const Case& c : cases) {
        const auto runs = BriefInlineMarkdown::read(c.markdown);
        // The runs are dereferenced next, so a refusal has to stop the test here. The empty string
        // must give a value too, not a refusal.
        ASSERT_TRUE(runs) << c.markdown.toStdString();
        EXPECT_EQ(inlineRunsText(*runs), c.runs) << c.markdown.toStdString();
    }
}

TEST(BriefInlineMarkdown, TangledTextIsNotReadButLongTextIs)
{
    // 20 000 link openings that never close; the reader has to answer with no value.
    EXPECT_FALSE(BriefInlineMarkdown::read(u"[a](x"_s.repeated(20'000)));

    const QString long60k = u"word *and* more "_s.repeated(4'000); // 64 000 characters
    const auto runs = BriefInlineMarkdown::read(long60k);
    ASSERT_TRUE(runs);
    // The text after one emphasis joins the text before the next: 1 + 2 × 4 000 = 8 001 runs, the
    // last being just " more ".
    EXPECT_EQ(runs->size(), 8'001u); // "word ", then "and" and " more word " in turn
}

TEST(BriefInlineText, StylesRunsAndLinksOnlySafeAddresses)
{
    const QColor ink(10, 20, 30);
    // Code stays upright even where the surrounding text is italic. A link keeps its anchor when
    // it is https with a named host and no user, password or foreign port; an explicit 443 is
    // kept, and scheme and host come out in lower case. With the other addresses the word remains
    // and only the link is dropped.
    const struct Case {
        QString markdown;
        bool italic;
        QString target; // the run looked at
        QFont::Weight weight;
        bool italicRun;
        bool monospaced;
        std::optional<QString> link; // also the underline and the tool tip
    } cases[] = {
        {u"a **word**"_s, false, u"word"_s, QFont::DemiBold, false, false, std::nullopt},
        {u"a *word*"_s, false, u"word"_s, QFont::Normal, true, false, std::nullopt},
        {u"a **word**"_s, true, u"word"_s, QFont::DemiBold, true, false, std::nullopt},
        {u"plain"_s, true, u"plain"_s, QFont::Normal, true, false, std::nullopt},
        {u"a `word`"_s, true, u"word"_s, QFont::Normal, false, true, std::nullopt},
        {u"[word](https://example.com/a)"_s, false, u"word"_s, QFont::Normal, false, false, u"https://example.com/a"_s},
        {u"[word](HTTPS://Example.com:443/a)"_s, false, u"word"_s, QFont::Normal, false, false, u"https://example.com:443/a"_s},
        {u"[word](http://example.com/a)"_s, false, u"word"_s, QFont::Normal, false, false, std::nullopt},
        {u"[word](https://user@example.com/a)"_s, false, u"word"_s, QFont::Normal, false, false, std::nullopt},
        {u"[word](https://:pw@example.com/a)"_s, false, u"word"_s, QFont::Normal, false, false, std::nullopt},
        {u"[word](https://example.com:8443/a)"_s, false, u"word"_s, QFont::Normal, false, false, std::nullopt},
        {u"[word](https://127.0.0.1/a)"_s, false, u"word"_s, QFont::Normal, false, false, std::nullopt},
        {u"[word](javascript:alert(1))"_s, false, u"word"_s, QFont::Normal, false, false, std::nullopt},
        {u"[word](file:///etc/passwd)"_s, false, u"word"_s, QFont::Normal, false, false, std::nullopt},
        {u"[word](https:///no-host)"_s, false, u"word"_s, QFont::Normal, false, false, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto runs = BriefReaderAttributedDocument::inlineText(c.markdown, ink, c.italic);
        // Takes the first run whose whole text is the target. If styling split the word or joined
        // it to its neighbour, nothing matches and the assertion below fails before the run is
        // dereferenced.
        const auto run = std::find_if(runs.begin(), runs.end(), [&](const BriefTextRun& r) { return r.text == c.target; });
        ASSERT_NE(run, runs.end()) << c.markdown.toStdString();
        const QTextCharFormat& format = run->format;
        const QFont font = format.font();
        EXPECT_EQ(font.weight(), c.weight) << c.markdown.toStdString();
        EXPECT_EQ(font.italic(), c.italicRun) << c.markdown.toStdString();
        EXPECT_EQ(font.fixedPitch(), c.monospaced) << c.markdown.toStdString();
        // This gives 10.5 points for ordinary text and 9.75 for code.
        EXPECT_DOUBLE_EQ(font.pointSizeF(), (c.monospaced ? 13 : 14) * 0.75) << c.markdown.toStdString();
        // The colour is the caller's for links as well; the underline alone sets them apart.
        EXPECT_EQ(format.foreground().color(), ink);
        EXPECT_EQ(format.isAnchor(), c.link.has_value()) << c.markdown.toStdString();
        EXPECT_EQ(format.fontUnderline(), c.link.has_value()) << c.markdown.toStdString();
        if (c.link) {
            EXPECT_EQ(format.anchorHref(), *c.link);
            EXPECT_EQ(format.toolTip(), *c.link);
        } else {
            // The property must be absent altogether; an empty tool tip would not pass.
            EXPECT_FALSE(format.hasProperty(QTextFormat::TextToolTip)) << c.markdown.toStdString();
        }
    }

    // Text the reader gives up on is one plain run.
    const QString tangled = u"[a](x"_s.repeated(20'000);
    // Italic is passed as true to show that the fallback still honours the caller's base style
    // while it leaves the text untouched.
    const auto runs = BriefReaderAttributedDocument::inlineText(tangled, ink, true);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].text, tangled);
    EXPECT_TRUE(runs[0].format.fontItalic());
    EXPECT_FALSE(runs[0].format.isAnchor());
}

} // namespace
} // namespace tarnwick
