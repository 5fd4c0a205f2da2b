// Agenda rows: what a row shows, opening by position, the source chips and
// their sheet, where row links go, and how open and shut rows look.

#include "BriefViews/BriefAgendaHeaderButton.h"
#include "BriefViews/BriefAgendaRows.h"
#include "BriefViews/BriefAgendaSourceChip.h"
#include "BriefViews/BriefAgendaSourceView.h"
#include "BriefViews/BriefLinkOpener.h"
#include "BriefViews/BriefMarkdownLine.h"
#include "BriefViews/BriefMarkdownText.h"

#include "TarnwickUnified/BriefViews/BriefChromeRendering.h"
#include "TarnwickUnified/BriefViews/BriefLinkTesting.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QRegularExpression>
#include <QTextBlock>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// Must stay equal to the first link in citedBudgetItem(), which the tests expect to find in the
// calendar source's sheet.
const QUrl agendaSheetUrl("https://docs.example.com/sheet");

// A titled item citing "calendar" (with one link) and "suggestion".
BriefAgendaItem citedBudgetItem()
{
    // The first detail's link also stands in raw, on a line tagged [calendar]; the "last year"
    // link is in the details alone. The link tests depend on this difference: the first belongs to
    // a source and opens its sheet, the second belongs to none and goes to the opener.
    return {.title = "Budget",
            .summary = "Agree the Q3 numbers",
            .details = {"Finance sent [the sheet](https://docs.example.com/sheet)",
                        "Compare [last year](https://other.example.com/y)"},
            .references = {"calendar", "suggestion"},
            .raw = "**Budget** Agree the Q3 numbers [calendar]\n"
                   "  - Finance sent [calendar](https://docs.example.com/sheet) [calendar]\n"
                   "  - Ask about travel [suggestion]"};
}

// Without a title the summary becomes the row's heading. The default detail gives the row
// something to open; passing an empty list would leave it with nothing beneath.
BriefAgendaItem plainAgendaItem(QString summary, QStringList details = {"a point"})
{
    return {.title = std::nullopt, .summary = summary, .details = details, .references = {}, .raw = summary};
}

// Collects the markdown source of the texts, not what they render, in child order. A text in a
// shut box is left out even if the rows were never shown, because visibility is asked relative to
// the rows.
QStringList visibleAgendaTexts(const QWidget& rows)
{
    QStringList texts;
    for (const BriefMarkdownText* text : rows.findChildren<BriefMarkdownText*>())
        if (text->isVisibleTo(&rows))
            texts.append(text->markdown());
    return texts;
}

QStringList agendaLabelTexts(const QWidget& widget)
{
    QStringList texts;
    for (const QLabel* label : widget.findChildren<QLabel*>())
        if (label->isVisibleTo(&widget))
            texts.append(label->text());
    return texts;
}

} // namespace

TEST(BriefAgendaRows, ShowsHeadingSummaryAndToggleByWhatTheItemHolds)
{
    // A row can be opened when it has details or references, and a single reference is enough, as
    // the second case shows. The last case has a title and a summary but nothing beneath, so its
    // header is disabled.
    const struct Case {
        const char* name;
        BriefAgendaItem item;
        QStringList shownTexts; // collapsed
        bool toggles;
    } cases[] = {
        {"title and summary", {.title = "Budget", .summary = "Agree numbers", .details = {"d"}}, {"Budget", "Agree numbers"}, true},
        {"no title: the summary heads", {.summary = "Agree numbers", .references = {"calendar"}}, {"Agree numbers"}, true},
        {"title, empty summary", {.title = "Budget", .details = {"d"}}, {"Budget"}, true},
        {"nothing beneath", {.title = "Budget", .summary = "Agree numbers"}, {"Budget", "Agree numbers"}, false},
    };
    for (const Case& c : cases) {
        // The number is the width for a source's sheet, not for the rows. The opener stays empty
        // because no link is followed here.
        BriefAgendaRows rows({c.item}, 352, {});
        EXPECT_EQ(visibleAgendaTexts(rows), c.shownTexts) << c.name;
        BriefAgendaHeaderButton* header = rows.header(0);
        EXPECT_EQ(header->accessibleName(), "Item 1: " + c.shownTexts.first()) << c.name;
        EXPECT_EQ(header->isEnabled(), c.toggles) << c.name;
        EXPECT_EQ(header->accessibleDescription(),
                  c.toggles ? "Show or hide supporting points and source labels (Collapsed)" : "")
            << c.name;
        // click() does nothing on a disabled button, so the row with nothing beneath keeps the set
        // of open positions empty.
        header->click();
        EXPECT_EQ(rows.expandedPositions(), c.toggles ? std::set<int>{0} : std::set<int>{}) << c.name;
        // The pointer is checked first, so a row without a box counts as showing none.
        EXPECT_EQ(rows.supportingBox(0) && rows.supportingBox(0)->isVisibleTo(&rows), c.toggles) << c.name;
        if (c.toggles) {
            EXPECT_EQ(header->accessibleDescription(),
                      "Show or hide supporting points and source labels (Expanded)");
        }
    }
    EXPECT_EQ(BriefAgendaHeaderButton::accessibleValue(true, true), "Expanded");
    EXPECT_EQ(BriefAgendaHeaderButton::accessibleValue(false, false), "");
}

TEST(BriefAgendaRows, DividesRowsButNotAfterTheLast)
{
    EXPECT_EQ(BriefAgendaRows({plainAgendaItem("one")}, 352, {}).dividerCount(), 0);
    // Three rows have two gaps, hence two dividers; a single row has none.
    EXPECT_EQ(BriefAgendaRows({plainAgendaItem("one"), plainAgendaItem("two"), plainAgendaItem("three")}, 352, {})
                  .dividerCount(),
              2);
}

TEST(BriefAgendaRows, RemembersOpenRowsByPositionAcrossNewItems)
{
    BriefAgendaRows rows({plainAgendaItem("one"), plainAgendaItem("two"), plainAgendaItem("three")}, 352, {});
    rows.header(0)->click();
    rows.header(2)->click();
    EXPECT_EQ(rows.expandedPositions(), (std::set<int>{0, 2}));

    // The new items share no text with the old ones, so rows 0 and 2 can stay open only if the
    // state is kept by position.
    rows.setItems({plainAgendaItem("uno", {"x"}), plainAgendaItem("dos", {"y"}), plainAgendaItem("tres", {"z"})});
    for (int position : {0, 1, 2}) {
        const bool open = position != 1;
        EXPECT_EQ(rows.header(position)->isChecked(), open) << position;
        EXPECT_EQ(rows.supportingBox(position)->isVisibleTo(&rows), open) << position;
    }
    EXPECT_TRUE(visibleAgendaTexts(rows).contains("z"));
    // Row 1 has the detail "y", but its box is shut, so the text does not count as visible.
    EXPECT_FALSE(visibleAgendaTexts(rows).contains("y"));

    // From the keyboard: the header takes Tab focus and Space toggles it.
    EXPECT_TRUE(rows.header(0)->focusPolicy() & Qt::TabFocus);
    // The key goes straight to the header, which is fetched again because setItems() came in
    // between. Closing row 0 takes {0, 2} to {2}.
    QTest::keyClick(rows.header(0), Qt::Key_Space);
    EXPECT_EQ(rows.expandedPositions(), (std::set<int>{2}));
}

TEST(BriefAgendaRows, OpenBoxListsDetailsThenSourceLabelsAsChips)
{
    // Chips keep the order of the references. Of the labels tried, "suggestion" alone changes on
    // the chip, to "Suggested"; "inference" stays as it is, although its sheet is worded like that
    // of a suggestion.
    const struct Case {
        const char* name;
        BriefAgendaItem item;
        QStringList chipTexts;
    } cases[] = {
        {"details only", plainAgendaItem("one", {"a", "b"}), {}},
        {"labels only", {.summary = "one", .references = {"suggestion", "inference", "calendar"}},
         {"Suggested", "inference", "calendar"}},
        {"both", citedBudgetItem(), {"calendar", "Suggested"}},
    };
    for (const Case& c : cases) {
        BriefAgendaRows rows({c.item}, 352, {});
        rows.setExpanded(0, true);
        // The caption above the chips appears only together with them, so a row with details alone
        // does not show it.
        EXPECT_EQ(agendaLabelTexts(*rows.supportingBox(0)).contains("Source labels"), !c.chipTexts.isEmpty()) << c.name;
        QStringList chipTexts;
        for (const BriefAgendaSourceChip* chip : rows.sourceChips(0)) {
            chipTexts.append(chip->label());
            // The tooltip and the accessible name use sourceLabel(), while the chip's face uses
            // label(); the two are separate and may differ.
            EXPECT_EQ(chip->toolTip(), "Show agenda context for " + chip->sourceLabel());
            EXPECT_EQ(chip->accessibleName(), "Show source context: " + chip->sourceLabel());
            EXPECT_TRUE(chip->focusPolicy() & Qt::TabFocus);
        }
        EXPECT_EQ(chipTexts, c.chipTexts) << c.name;
    }
}

TEST(BriefAgendaRows, SheetWordsFollowTheSourceAndItsLinks)
{
    // The label is looked at before the links: a suggestion keeps its wording and its footnote
    // even with a link. Another source gets a footnote only when it has no link. Button titles are
    // numbered from 1 when there are several links, and a single one stays plain "Open source".
    const QList<QUrl> three{QUrl("https://a.example.com"), QUrl("https://b.example.com"), QUrl("https://c.example.com")};
    const struct Case {
        const char* name;
        BriefAgendaSourceContext context;
        QString labelLine;
        // nullopt stands for no footnote at all, which is not the same as an empty one.
        std::optional<QString> footnote;
        QStringList titles;
    } cases[] = {
        {"suggestion", {.label = "suggestion", .links = {three[0]}}, "Suggested discussion point",
         "This is a suggested question, without a cited source.", {"Open source"}},
        {"inference", {.label = "inference"}, "Suggested discussion point",
         "This is a suggested question, without a cited source.", {}},
        {"cited without a link", {.label = "calendar"}, "calendar",
         "The draft names this source but did not include a direct link.", {}},
        {"one link", {.label = "Slack", .links = {three[0]}}, "Slack", std::nullopt, {"Open source"}},
        {"three links", {.label = "Slack", .links = three}, "Slack", std::nullopt,
         {"Open source 1", "Open source 2", "Open source 3"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BriefAgendaSourceView::labelLine(c.context), c.labelLine) << c.name;
        EXPECT_EQ(BriefAgendaSourceView::footnote(c.context), c.footnote) << c.name;
        EXPECT_EQ(BriefAgendaSourceView::linkTitles(c.context), c.titles) << c.name;
    }
}

TEST(BriefAgendaRows, AChipOpensItsSourceSheetOverTheRowsWindowAtTheGivenWidth)
{
    // Three widths show that the sheet takes the width it is given and not a fixed one.
    for (double contextWidth : {280.0, 352.0, 440.0}) {
        // Declared before the window, so the list outlives the rows whose opener refers to it. The
        // window deletes the rows, which are its child.
        QList<QUrl> opened;
        QWidget window;
        auto* rows = new BriefAgendaRows({citedBudgetItem()}, contextWidth,
                                         [&](const QUrl& url) { opened.append(url); }, &window);
        rows->setExpanded(0, true);
        rows->sourceChips(0).at(0)->click();

        BriefAgendaSourceView* sheet = rows->sheet();
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(rows->selectedSource()->label, "calendar");
        // The parent is the rows' window rather than the rows, so the window-modal sheet blocks
        // the window the reader is looking at.
        EXPECT_EQ(sheet->parentWidget(), &window);
        EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_EQ(sheet->width(), int(contextWidth));
        const QStringList words = agendaLabelTexts(*sheet);
        EXPECT_TRUE(words.contains("Source context"));
        EXPECT_TRUE(words.contains("Budget"));
        EXPECT_TRUE(words.contains("From the generated agenda"));

        // One button although the item shows two links: "last year" is not among the links of the
        // calendar source.
        ASSERT_EQ(sheet->linkButtons().size(), 1u);
        EXPECT_EQ(sheet->linkButtons()[0]->label(), "Open source");
        EXPECT_EQ(sheet->linkButtons()[0]->toolTip(), agendaSheetUrl.toString());
        sheet->linkButtons()[0]->click();
        EXPECT_EQ(opened, QList<QUrl>{agendaSheetUrl});

        sheet->doneButton()->click();
        // Checked right after the click with no events processed in between, so the selection and
        // the sheet pointer have to be cleared within the call.
        EXPECT_FALSE(rows->selectedSource().has_value());
        EXPECT_EQ(rows->sheet(), nullptr);
    }
}

TEST(BriefAgendaRows, TheSuggestionChipsSheetSaysSoAndUnknownLabelsShowNothing)
{
    BriefAgendaRows rows({citedBudgetItem()}, 352, {});
    rows.setExpanded(0, true);
    // Chips follow the references {"calendar", "suggestion"}, so position 1 is the suggestion.
    rows.sourceChips(0).at(1)->click();
    ASSERT_NE(rows.sheet(), nullptr);
    const QStringList words = agendaLabelTexts(*rows.sheet());
    EXPECT_TRUE(words.contains("Suggested discussion point"));
    EXPECT_TRUE(words.contains("This is a suggested question, without a cited source."));
    // reject() is also what Escape calls on a dialog; it must clear the selection just as the Done
    // button does.
    rows.sheet()->reject();
    EXPECT_FALSE(rows.selectedSource().has_value());

    // The item does not cite "Slack", so there is no context to show. The request is ignored and
    // no sheet opens.
    rows.showSource(0, "Slack");
    EXPECT_EQ(rows.sheet(), nullptr);
}

TEST(BriefAgendaRows, ARowLinkGivenForOneOfItsSourcesOpensTheSheetAndOthersReachTheOpener)
{
    QList<QUrl> opened;
    BriefAgendaRows rows({citedBudgetItem()}, 352, [&](const QUrl& url) { opened.append(url); });
    // The rows get a size, are shown and have their events processed so that the texts are laid
    // out before a link in them is clicked.
    rows.resize(420, rows.heightForWidth(420));
    rows.setExpanded(0, true);
    rows.show();
    QApplication::processEvents();
    std::vector<BriefMarkdownText*> details;
    for (BriefMarkdownText* text : rows.supportingBox(0)->findChildren<BriefMarkdownText*>())
        details.push_back(text);
    // The order matters below: index 0 is the detail with the sheet link, index 1 the one with
    // "last year".
    ASSERT_EQ(details.size(), 2u);

    ASSERT_TRUE(clickMarkdownLink(*details[1]));
    EXPECT_EQ(opened, QList<QUrl>{QUrl("https://other.example.com/y")});
    EXPECT_EQ(rows.sheet(), nullptr);

    ASSERT_TRUE(clickMarkdownLink(*details[0]));
    // Still 1 from the click before: a link that belongs to a source opens the source's sheet in
    // place of the browser, so the opener is not called a second time.
    EXPECT_EQ(opened.size(), 1);
    ASSERT_NE(rows.sheet(), nullptr);
    EXPECT_EQ(rows.selectedSource()->label, "calendar");
    rows.sheet()->reject();
}

TEST(BriefAgendaRows, UnsafeMarkdownInAnItemShowsAsTextAndOpensNothing)
{
    LinkRecordingBrowser browser;
    QList<QUrl> asked;
    // Built by hand instead of through BriefAgendaItem::parse(), so the rows have to cope with
    // this markdown on their own, whatever parsing would make of it.
    const BriefAgendaItem item{
        .title = std::nullopt,
        .summary = "![x](file:///etc/passwd) <img src=\"file:///etc/passwd\">",
        .details = {"Run [this](javascript:alert(1)) now"},
        .references = {"calendar"},
        .raw = "![x](file:///etc/passwd) [calendar]\n  - Run [this](javascript:alert(1)) now",
    };
    BriefAgendaRows rows({item}, 352, [&](const QUrl& url) {
        // Recorded before openCheckedBriefLink() gets a say. An empty list at the end therefore
        // shows that the rows never passed the link on, not merely that the opener turned it down.
        asked.append(url);
        openCheckedBriefLink(&browser, url);
    });
    rows.resize(420, rows.heightForWidth(420));
    rows.setExpanded(0, true);
    rows.show();
    QApplication::processEvents();

    // The image shrinks to its alternative text "x", and the HTML tag stands there as plain
    // characters, so neither loads a file.
    EXPECT_EQ(rows.header(0)->heading()->document()->toPlainText(), "x <img src=\"file:///etc/passwd\">");
    auto details = rows.supportingBox(0)->findChildren<BriefMarkdownText*>();
    ASSERT_EQ(details.size(), 1);
    // The link's words stay in the sentence and only its target is lost.
    EXPECT_EQ(details[0]->document()->toPlainText(), "Run this now");
    EXPECT_FALSE(clickMarkdownLink(*details[0], "this")) << "a script link is no link in the rows";
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_TRUE(browser.opened.isEmpty());
    EXPECT_EQ(rows.sheet(), nullptr);
}

// Accepted before the check read the pieces: each makes, in a piece the rows
// render (the lead, the rest with its tags cut, a source's paragraph, the
// "Sources and details" line), a link the whole never made.
TEST(BriefAgendaRows, NoPieceItRendersOrCopiesCarriesALinkOtherThanHttps)
{
    // In the first three, cutting [calendar] joins what stood on either side: "<java" and
    // "script:alert(1)>" become an autolink. In the fourth the backticks make one code span of the
    // whole line, but the title taken alone ends before the closing backtick, which sets the
    // autolink free. In the fifth the cited Slack link is what gets cut from the middle.
    const char* const answers[] = {
        "- **Ask · Launch** — read <java[calendar]script:alert(1)> first",
        "- **Ask · Notes** — open <fi[calendar]le:///etc/passwd> first",
        "- **Ask · Deck** — get ftp:[calendar]//files.example.com/deck",
        "- **`x <javascript:alert(1)>** — y` [calendar]",
        "- **Ask** — thread <javascript[Slack, 3 May](https://ok.example/t):alert(1)>",
    };
    // Walks the rendered document, not the markdown, so it sees what the reader could click. A
    // fragment marked as an anchor with an empty target is reported too, as an empty string, and
    // makes the list differ from the expected empty one.
    const auto unsafeHrefs = [](const QTextDocument& document) {
        QStringList found;
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextCharFormat format = it.fragment().charFormat();
                if ((format.isAnchor() || !format.anchorHref().isEmpty()) && !format.anchorHref().startsWith("https://"))
                    found.append(format.anchorHref());
            }
        return found;
    };
    // Copying goes through the widget's own copy(), whose HTML need not match the document, so it
    // is checked separately. A clipboard without data gives an empty string.
    const auto copied = [](BriefMarkdownText& text) {
        text.selectAll();
        text.copy();
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        return data ? data->html() : QString();
    };
    const QRegularExpression nonHttpsHref(R"(href\s*=\s*"(?!https://))");
    for (const char* answer : answers) {
        // Unlike the test above, these go through the real parser, because the cutting it does is
        // what could create a link.
        const std::vector<BriefAgendaItem> items = BriefAgendaItem::parse(answer);
        ASSERT_EQ(items.size(), 1u) << answer;
        BriefAgendaRows rows(items, 352, {});
        rows.resize(420, rows.heightForWidth(420));
        rows.setExpanded(0, true);
        rows.show();
        QList<BriefMarkdownText*> texts = rows.findChildren<BriefMarkdownText*>();
        // The line and the sheets must live until the loop over texts ends, since texts holds
        // plain pointers to widgets inside them.
        BriefMarkdownLine line(items[0].raw, {});
        if (line.text())
            texts.append(line.text());
        std::vector<std::unique_ptr<BriefAgendaSourceView>> sheets;
        for (const QString& label : items[0].references) {
            // The context is dereferenced without a check because the label comes from the item's
            // own references.
            sheets.push_back(std::make_unique<BriefAgendaSourceView>(*items[0].context(label), OpenBriefLink{}));
            texts += sheets.back()->findChildren<BriefMarkdownText*>();
        }
        // Keeps the loop below from passing merely because there was nothing to look at.
        ASSERT_GE(texts.size(), 2) << answer;
        for (BriefMarkdownText* text : texts) {
            EXPECT_EQ(unsafeHrefs(*text->document()), QStringList()) << answer << " in " << text->markdown().toStdString();
            const QString html = copied(*text);
            EXPECT_FALSE(html.contains(nonHttpsHref)) << answer << ": " << html.toStdString();
        }
    }
}

TEST(BriefAgendaRows, OpenRowsShowTheTintedBadgeAndTheFramedBox)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    BriefAgendaRows rows({citedBudgetItem(), plainAgendaItem("Travel plans", {"Book trains"})}, 352, {});
    rows.setPalette(darkReaderPalette());
    // The same colour as the Window role of darkReaderPalette(), so a pixel that differs from it
    // is something the rows drew.
    const QColor backdrop(20, 22, 28);
    // Opening a row changes the height needed, so the size is worked out again before each
    // picture.
    const auto render = [&] {
        rows.resize(420, rows.heightForWidth(420));
        rows.show();
        QApplication::processEvents();
        return renderOver(rows, backdrop);
    };
    // Blue must exceed 60 and beat red by more than 30. The backdrop (20, 22, 28) fails the first
    // test and white text fails the second, so neither counts as accent.
    const auto accentBlue = [](const QColor& c) { return c.blue() > 60 && c.blue() > c.red() + 30; };

    const QImage shut = render();
    ASSERT_TRUE(saveRender(shut, folder.path(), "agenda-shut.png"));
    // The badge sits in the header's top left corner. The same rectangle serves both pictures
    // because opening the first row does not move its header.
    const QRect badge(rows.header(0)->mapTo(&rows, QPoint()), QSize(22, 22));
    EXPECT_EQ(countPixels(shut, badge, accentBlue), 0);
    EXPECT_GT(countPixels(shut, badge, [](const QColor& c) { return c.red() > 150; }), 5) << "the number";

    rows.header(0)->click();
    const QImage open = render();
    ASSERT_TRUE(saveRender(open, folder.path(), "agenda-open.png"));
    // The box with its details and chips has to add more than 40 points of height, not just a
    // change of colour.
    EXPECT_GT(open.height(), shut.height() + 40);
    EXPECT_GT(countPixels(open, badge, accentBlue), 20);

    // The box: a faint fill inside a fainter border, indented past the badge.
    const QWidget* box = rows.supportingBox(0);
    const QRect boxRect(box->mapTo(&rows, QPoint()), box->size());
    EXPECT_GE(boxRect.left(), BriefAgendaRows::contentIndent);
    // Four points in from the left edge at half height: past the border, before the content.
    const QColor inside = open.pixelColor(boxRect.left() + 4, boxRect.center().y());
    EXPECT_GT(inside.red(), backdrop.red());
    // With the backdrop's red at 20, the fill has to lie between 21 and 39, visible but faint.
    EXPECT_LT(inside.red(), backdrop.red() + 20);
    // The strip beside the box, under the badge, must be bare backdrop. It ends 2 points short of
    // the indent so that a softened border edge does not count.
    EXPECT_EQ(countPixels(open, QRect(0, boxRect.top(), BriefAgendaRows::contentIndent - 2, boxRect.height()),
                          [&](const QColor& c) { return c != backdrop; }),
              0);
    // The source chips drew inside it.
    for (const BriefAgendaSourceChip* chip : rows.sourceChips(0)) {
        const QRect chipRect(chip->mapTo(&rows, QPoint()), chip->size());
        EXPECT_TRUE(boxRect.contains(chipRect));
        // Light pixels inside a chip's rectangle show that its text was painted and not only given
        // a place.
        EXPECT_GT(countPixels(open, chipRect, [](const QColor& c) { return c.red() > 150; }), 10);
    }
}
