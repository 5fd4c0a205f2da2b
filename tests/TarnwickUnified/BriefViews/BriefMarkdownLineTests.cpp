// Brief lines: which brackets are source tags, what text and chips remain,
// how the chips read and look, and Markdown that must load and open nothing.

#include "BriefViews/BriefLinkOpener.h"
#include "BriefViews/BriefMarkdownLine.h"
#include "BriefViews/BriefMarkdownText.h"
#include "BriefViews/SourceTagChip.h"
#include "BriefViews/SourceTagFlow.h"
#include "MeetingBriefs/BriefDocument.h"
#include "MeetingBriefs/BriefMarkdownLinks.h"
#include "Platform/BrowserWorkspace.h"
#include "Support/LinkSafety.h"

#include "TarnwickUnified/BriefViews/BriefChromeRendering.h"
#include "TarnwickUnified/BriefViews/BriefLinkTesting.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// Gives the chips' displayed texts in layout order, so the tag "suggestion" comes back as
// "Suggested". It relies on each item of the layout holding a SourceTagChip.
QStringList markdownLineChipTexts(const BriefMarkdownLine& line)
{
    QStringList texts;
    // A line without tags has no chip layout at all, which counts as no chips.
    if (!line.chips())
        return texts;
    for (int i = 0; i < line.chips()->count(); ++i)
        texts.append(SourceTagChip::text(qobject_cast<SourceTagChip*>(line.chips()->itemAt(i)->widget())->tag()));
    return texts;
}

} // namespace

TEST(BriefMarkdownLine, KeepsOnlyRealTagsAndShowsTheRestAsText)
{
    // Tags and chips are separate columns because they can differ: seven tags are all reported,
    // yet only five chips are made, and some tags are shown under another name. A bracket is no
    // tag when it is a link's text, a task box (blank or a lower-case x) or broken across lines.
    // Tags leave the text wherever they stand, and the blanks around what remains are trimmed,
    // while blanks inside a tag are kept.
    const struct Case {
        const char* name;
        QString line;
        QStringList tags;
        std::optional<QString> text; // absent: no text view
        QStringList chips;
    } cases[] = {
        {"words then two tags", "Budget is final [calendar] [suggestion]", {"calendar", "suggestion"},
         "Budget is final", {"calendar", "Suggested"}},
        {"a link's text is no tag", "See [notes](https://x.test/a) [inference]", {"inference"},
         "See [notes](https://x.test/a)", {"Generated · verify"}},
        {"task boxes stay text", "- [ ] call [x] done [\t] [  ]", {}, "- [ ] call [x] done [\t] [  ]", {}},
        {"upper-case X is a tag", "[X] shipped", {"X"}, "shipped", {"X"}},
        {"seven tags, five chips", "word [a] [b] [c] [d] [e] [f] [g]", {"a", "b", "c", "d", "e", "f", "g"},
         "word", {"a", "b", "c", "d", "e"}},
        {"blanks inside are kept", "Plan [ team notes ]", {" team notes "}, "Plan", {" team notes "}},
        {"a repeated tag goes at both places", "[a] mid [a]", {"a", "a"}, "mid", {"a", "a"}},
        {"brackets across a line end are no tag", "[one\ntwo] three", {}, "[one\ntwo] three", {}},
        {"only tags", "\t[calendar][notes] ", {"calendar", "notes"}, std::nullopt, {"calendar", "notes"}},
        {"empty line", "", {}, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BriefMarkdownLine::sourceTags(c.line), c.tags) << c.name;
        // The tags were read from the raw string above; the view is now built from the same
        // string, so both paths must agree on what a tag is.
        const BriefMarkdownLine line(c.line, {});
        // Has to stop on a mismatch, because the text view is dereferenced below. A line of tags
        // only, like an empty one, has no text view.
        ASSERT_EQ(line.text() != nullptr, c.text.has_value()) << c.name;
        if (c.text) {
            EXPECT_EQ(line.text()->markdown(), *c.text) << c.name;
        }
        EXPECT_EQ(markdownLineChipTexts(line), c.chips) << c.name;
        EXPECT_EQ(line.chips() != nullptr, !c.tags.isEmpty()) << c.name;
    }
}

TEST(BriefMarkdownLine, ChipsSayWhatATagIsAndNameItAsWritten)
{
    // The match is exact, in case and in blanks. "suggestion" and "inference" get their own
    // wording and help; "Suggestion" and " calendar " do not match and appear as written with the
    // general help.
    const struct Case {
        QString tag;
        QString text;
        QString help;
    } cases[] = {
        {"suggestion", "Suggested", "Generated guidance, not verified evidence"},
        {"inference", "Generated · verify", "Generated guidance, not verified evidence"},
        {"Suggestion", "Suggestion", "Context label supplied in the brief; not a verified citation"},
        {" calendar ", " calendar ", "Context label supplied in the brief; not a verified citation"},
    };
    for (const Case& c : cases) {
        const SourceTagChip chip(c.tag);
        EXPECT_EQ(SourceTagChip::text(c.tag), c.text) << c.tag.toStdString();
        EXPECT_EQ(chip.toolTip(), c.help) << c.tag.toStdString();
        // The name carries the raw tag, not the chip's wording: the chip that reads "Suggested" is
        // named "Brief label: suggestion".
        EXPECT_EQ(chip.accessibleName(), "Brief label: " + c.tag) << c.tag.toStdString();
        // Chips offer nothing to activate by keyboard, so tabbing passes over them.
        EXPECT_EQ(chip.focusPolicy(), Qt::NoFocus);
    }
}

TEST(BriefMarkdownLine, DrawsTheTextThenItsChipsInARow)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    BriefMarkdownLine line("Budget is **final** [calendar] [suggestion] [inference]", {});
    line.setPalette(darkReaderPalette());
    // The height depends on where the text wraps, so it is asked for at the same width that is
    // set.
    line.resize(360, line.heightForWidth(360));
    line.show();
    // Lets the pending layout work run, so that the chip positions read below are final.
    QApplication::processEvents();

    const QImage image = renderOver(line, QColor(20, 22, 28));
    ASSERT_TRUE(saveRender(image, folder.path(), "markdown-line-chips.png"));

    const QWidget* chipRow = line.chips()->parentWidget();
    // QRect::bottom() is the last pixel row inside the rectangle, so the chips may follow directly
    // under the text but not overlap it further.
    ASSERT_GE(chipRow->y(), line.text()->geometry().bottom());
    std::vector<QRect> chipBoxes;
    // A chip's geometry is relative to the chip row. Moving it by the row's position gives
    // coordinates in the line, which are also those of the rendered image.
    for (int i = 0; i < line.chips()->count(); ++i)
        chipBoxes.push_back(line.chips()->itemAt(i)->widget()->geometry().translated(chipRow->pos()));
    ASSERT_EQ(chipBoxes.size(), 3u);
    for (size_t i = 0; i < chipBoxes.size(); ++i) {
        const QRect& box = chipBoxes[i];
        if (i > 0) {
            // QRect::right() is the last column inside the chip, so 1 leads to the first column
            // outside and 4 is the gap: after a chip that ends at column 59 the next begins at 64.
            EXPECT_EQ(box.left(), chipBoxes[i - 1].right() + 1 + 4) << "chips 4 apart in one row";
        }
        EXPECT_EQ(box.top(), chipBoxes[0].top());
        // The faint fill lifts the chip off the backdrop; its text is lighter still.
        const QRect inner = box.adjusted(2, 1, -2, -1);
        // The backdrop's red is 20, so a value above 30 means that something was drawn. More than
        // half of the chip's inside must be filled; the inset keeps its edge out of the count.
        EXPECT_GT(countPixels(image, inner, [](const QColor& c) { return c.red() > 30; }), inner.width() * inner.height() / 2);
        // The fill alone must not satisfy this check: the higher threshold looks for the
        // lettering, of which a few pixels are enough.
        EXPECT_GT(countPixels(image, inner, [](const QColor& c) { return c.red() > 90; }), 10);
    }
    // Left of and between the chips the backdrop shows.
    EXPECT_EQ(countPixels(image, QRect(chipBoxes[0].right() + 2, chipBoxes[0].top() + 3, 2, 6),
                          [](const QColor& c) { return c.red() > 30; }), 0);
    // The text drew above them.
    EXPECT_GT(countPixels(image, line.text()->geometry(), [](const QColor& c) { return c.red() > 150; }), 30);
}

TEST(BriefMarkdownText, ShowsImagesHtmlAndScriptLinksAsTextAndOpensNothing)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // A red picture on disk: Qt reads an image named by a path straight from
    // the file when the document gives it nothing, so it must never be asked.
    QImage red(40, 40, QImage::Format_RGB32);
    red.fill(Qt::red);
    const QString picture = folder.filePath("red.png");
    ASSERT_TRUE(red.save(picture));

    LinkRecordingBrowser browser;
    // Records each address the view hands over, before openCheckedBriefLink can turn it down. That
    // this list stays empty shows that the view itself offered nothing, not merely that the opener
    // refused.
    QList<QUrl> asked;
    const OpenBriefLink openLink = [&](const QUrl& url) {
        asked.append(url);
        openCheckedBriefLink(&browser, url);
    };
    // An image with a file address, an image with a bare path, a raw HTML image and a script link,
    // in one text. The path is that of the red picture, so a loaded image would show up in the
    // rendering.
    const QString markdown = "![x](file:///etc/passwd) ![pic](" + picture + ") <img src=\"file://" + picture +
                             "\"> [go](javascript:alert(1))";
    BriefMarkdownText text(markdown, openLink);
    text.setPalette(darkReaderPalette());
    text.resize(600, text.heightForWidth(600));

    const QString shown = text.document()->toPlainText();
    // Each image leaves its alternative text, "x" and "pic", while the HTML tag stands there
    // letter by letter.
    EXPECT_TRUE(shown.startsWith("x pic <img src=\"file://")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("> go")) << shown.toStdString();
    // Looks at the document itself as well, since an image that failed to load would leave no red
    // pixels but would still be an image.
    for (QTextBlock block = text.document()->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            EXPECT_FALSE(it.fragment().charFormat().isImageFormat());

    const QImage image = renderOver(text, QColor(20, 22, 28));
    ASSERT_TRUE(saveRender(image, folder.path(), "markdown-unsafe.png"));
    // Neither the backdrop nor the palette should give a reddish pixel, so a single one points to
    // the picture.
    EXPECT_EQ(countPixels(image, image.rect(), reddish), 0);

    // The script link is left as its text: no link to click, copy or tab to.
    EXPECT_FALSE(text.hasLinks());
    // Without a link text the helper would click whichever link came first, so false means that
    // the document has no anchor.
    EXPECT_FALSE(clickMarkdownLink(text));
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_TRUE(browser.opened.isEmpty());
}

// An answer whose emphasis would take seconds to lay out shows as written;
// an ordinary one keeps its formatting.
TEST(BriefMarkdownText, ShowsTextWhoseSpansCostTooMuchToLayOutAsWritten)
{
    // Walks the fragments of each block, because the weight belongs to a stretch of text and not
    // to the block.
    const auto hasBold = [](const QTextDocument& document) {
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
            for (auto it = block.begin(); !it.atEnd(); ++it)
                if (it.fragment().charFormat().fontWeight() >= QFont::DemiBold)
                    return true;
        return false;
    };
    // 4 900 emphasis openings give 14 700 characters without a space. The text starts with a
    // proper "**Ask**", so any formatting that was applied would be found as bold.
    const QString frozen = "**Ask** — " + QString("**_").repeated(4900) + " [calendar]";
    QTextDocument costly;
    BriefMarkdownText::render(costly, frozen);
    // The places to break are zero-width spaces (U+200B). With them taken out, the text must equal
    // the input exactly.
    EXPECT_EQ(costly.toPlainText().remove(QChar(0x200B)), frozen) << "as written, with places to break";
    EXPECT_FALSE(hasBold(costly));

    QTextDocument ordinary;
    BriefMarkdownText::render(ordinary, "**Ask** — the *plan* first");
    EXPECT_EQ(ordinary.toPlainText(), "Ask — the plan first");
    EXPECT_TRUE(hasBold(ordinary));

    // A run without a space longer than any word breaks anywhere, in the
    // view too; words break at their ends.
    BriefMarkdownText longRun(frozen, {});
    EXPECT_EQ(longRun.wordWrapMode(), QTextOption::WrapAnywhere);
    // Copies through the application's clipboard, whose former text is lost.
    longRun.selectAll();
    longRun.copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), frozen) << "the breaks are not copied";
    BriefMarkdownText words("**Ask** — the *plan* first", {});
    EXPECT_EQ(words.wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
}

TEST(BriefMarkdownText, HandsAWebLinkToTheOpenerUnchanged)
{
    LinkRecordingBrowser browser;
    BriefMarkdownText text("Read [the doc](https://docs.example.com/a?b=1)",
                          [&](const QUrl& url) { openCheckedBriefLink(&browser, url); });
    // The click lands where the laid-out text puts the link, so the view needs its size before the
    // click.
    text.resize(400, text.heightForWidth(400));
    // A text with a link takes the focus, so that the link can be reached from the keyboard.
    EXPECT_EQ(text.focusPolicy(), Qt::StrongFocus);
    ASSERT_TRUE(clickMarkdownLink(text));
    EXPECT_EQ(browser.opened, QList<QUrl>{QUrl("https://docs.example.com/a?b=1")});
}

// The view's own reader decides: the core judges links by the parse Qt's
// document makes (the same parser, the same flags), so for every form the
// anchors of Qt's document are the ones the core found, a body the
// validators accept holds only safe https anchors there, and the view's
// rendering keeps no other in any case.
TEST(BriefMarkdownText, TheReadersDocumentHoldsTheAnchorsTheValidatorsJudged)
{
    // The core keeps the parser flags as its own number. If it drifted from Qt's, the core would
    // judge a different parse from the one that is shown, and the comparisons below would lose
    // their ground.
    EXPECT_EQ(BriefMarkdownLinks::readerFlags,
        unsigned(QTextDocument::MarkdownDialectGitHub | QTextDocument::MarkdownNoHTML));
    // Collects addresses in a set, because one link can be split over several fragments and the
    // order does not matter here.
    const auto anchorsOf = [](const QTextDocument& document) {
        QSet<QString> hrefs;
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
            for (auto it = block.begin(); !it.atEnd(); ++it)
                if (it.fragment().charFormat().isAnchor())
                    hrefs.insert(it.fragment().charFormat().anchorHref());
        return hrefs;
    };
    // Uses a bare Qt document, without anything that the view's rendering adds or removes, so it
    // shows what the parser alone makes of the text.
    const auto viewAnchors = [](const QString& markdown) {
        QTextDocument document;
        document.setMarkdown(markdown, QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub
                                                                       | QTextDocument::MarkdownNoHTML));
        QSet<QString> hrefs;
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
            for (auto it = block.begin(); !it.atEnd(); ++it)
                if (it.fragment().charFormat().isAnchor())
                    hrefs.insert(it.fragment().charFormat().anchorHref());
        return hrefs;
    };
    const QString items = "- Launch date [calendar]\n- Budget [calendar]\n- Owners [suggestion]";
    // In Markdown a reference definition turns a matching bracket elsewhere into a link, even when
    // it stands in a list item or a quote. The first four forms use this to give a plain tag such
    // as [calendar] a file or script address. The others try bare addresses, raw HTML and ordinary
    // https links.
    const QString forms[] = {
        items + "\n- [calendar]: file:///etc/passwd",
        items + "\n\n    [suggestion]: javascript:alert(1)",
        items + "\n\n> [calendar]: javascript:alert(1)",
        "- Read [calendar][calendar]\n\n> [calendar]: file:///etc/passwd",
        items + " ftp://files.example.com/a www.example.com ana@example.com",
        items + " <a href=\"javascript:alert(1)\">open</a>",
        items + " [doc](https://docs.example.com/a) <https://docs.example.com/b> https://docs.example.com/c",
    };
    int accepted = 0;
    for (const QString& form : forms) {
        const auto read = BriefMarkdownLinks::read(form);
        ASSERT_TRUE(read) << form.toStdString();
        QSet<QString> coreAnchors;
        // The core also lists links of other kinds and links without a target. Only anchors with a
        // target have a counterpart in Qt's document.
        for (const auto& link : read->links)
            if (link.kind == BriefMarkdownLinks::Kind::anchor && link.target)
                coreAnchors.insert(*link.target);
        const QSet<QString> shown = viewAnchors(form);
        EXPECT_EQ(shown, coreAnchors) << form.toStdString();
        QTextDocument rendered;
        BriefMarkdownText::render(rendered, form);
        // Checked for each form before the validator is asked, so the rendering has to drop other
        // links even from a text that would be rejected.
        for (const QString& href : anchorsOf(rendered))
            EXPECT_TRUE(LinkResolver::safeHTTPS(QUrl(href))) << href.toStdString();
        if (!BriefDocument::validatedResearchSources(form, {}, false, true, {}))
            continue;
        ++accepted;
        // Here the bare Qt anchors are judged, not the rendered ones: once the validator accepts a
        // text, no unsafe link may be left for the rendering to remove.
        for (const QString& href : shown)
            EXPECT_TRUE(LinkResolver::safeHTTPS(QUrl(href))) << href.toStdString();
    }
    // Fails if the validator accepts none, which would leave the loop above untested, and also if
    // it accepts a second form.
    EXPECT_EQ(accepted, 1);
}
