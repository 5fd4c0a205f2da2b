/*
 * Builds small briefs, turns them into text documents with buildFull and buildCompact, and reads
 * the result back as blocks, fragments and formats. The sections tests cover how headings, labels,
 * bullets and item parts are laid out; the citations tests follow a source id from an item to its
 * badge and to the list of sources; the last test feeds in text that looks like markup. The plain
 * text of consecutive blocks carries the bulk of the checks, and blockWith and runWith pick out a
 * single place whose spacing, font or link matters.
 */
#include "BriefDocumentReading.h"

#include "BriefViews/BriefDateText.h"
#include "BriefViews/BriefLink.h"
#include "BriefViews/BriefReaderTokens.h"
#include "BriefViews/BriefTextProperty.h"

#include <QTextImageFormat>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using namespace testing;
using namespace Qt::StringLiterals;
using Annotation = BriefDoc::Annotation;
using Style = BriefDoc::Style;

// Named because in a literal it could not be told from an ordinary space, and the expected texts
// below depend on the difference.
const QString noBreakSpace(QChar::Nbsp);

// Whether `expected` appears in `blocks` as consecutive blocks.
::testing::AssertionResult hasBlocks(const QStringList& blocks, const QStringList& expected)
{
    // When more blocks are expected than there are, the loop makes no pass and the check fails. An
    // empty expectation matches at once.
    for (qsizetype start = 0; start + expected.size() <= blocks.size(); ++start)
        if (blocks.mid(start, expected.size()) == expected)
            return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "blocks: " << blocks.join(u" ¶ "_s).toStdString();
}

BriefDoc::Item annotatedItem(const QString& body, std::optional<Annotation> annotation)
{
    BriefDoc::Item item = briefItem(body);
    item.annotation = annotation;
    return item;
}

TEST(BriefDocumentSections, SectionLabelsSitFlushRightWhenTheyFitAndBelowWhenNot)
{
    // A second, unmarked section keeps the document as a whole unmarked.
    const BriefDoc labelled = briefDocument({
        {.id = u"a"_s, .heading = u"Plan"_s, .items = {annotatedItem(u"Kick-off"_s, Annotation::calendar)}},
        {.id = u"b"_s, .heading = u"Notes"_s, .items = {briefItem(u"Unmarked"_s)}},
    });
    // Two different annotations in one section: no single label fits the heading, so each item
    // carries its own mark.
    const BriefDoc mixed = briefDocument({
        {.id = u"a"_s, .heading = u"Plan"_s,
         .items = {annotatedItem(u"Kick-off"_s, Annotation::calendar), annotatedItem(u"Ask about hiring"_s, Annotation::suggestion)}},
    });
    // The one section is the whole document and has a single annotation, so the heading gets no
    // label at all.
    const BriefDoc uniform = briefDocument({{.id = u"a"_s, .heading = u"Plan"_s, .items = {annotatedItem(u"Kick-off"_s, Annotation::calendar)}}});
    const struct Case {
        const char* name;
        BriefDoc document;
        bool compact;
        double width;
        QStringList blocks;
    } cases[] = {
        {"fits", labelled, false, 600, {u"Plan\tCalendar context"_s, u"Kick-off"_s}},
        {"too narrow", labelled, false, 80, {u"Plan"_s, u"Calendar context"_s, u"Kick-off"_s}},
        {"compact", labelled, true, 600, {u"Plan  Calendar context"_s, u"Kick-off"_s}},
        {"mixed, full", mixed, false, 600,
         {u"Plan"_s, u"Kick-off"_s + noBreakSpace + u"(Calendar"_s + noBreakSpace + u"context)"_s, u"Ask about hiring"_s + noBreakSpace + u"(Suggested)"_s}},
        {"mixed, compact", mixed, true, 600,
         {u"Plan"_s, u"Kick-off"_s + noBreakSpace + u"Calendar"_s + noBreakSpace + u"context"_s, u"Ask about hiring"_s + noBreakSpace + u"Suggested"_s}},
        {"whole document marked", uniform, false, 600, {u"Plan"_s, u"Kick-off"_s}},
    };
    for (const Case& c : cases) {
        const auto document = c.compact ? buildCompact(c.document, {}, c.width) : buildFull(c.document, c.width);
        EXPECT_TRUE(hasBlocks(blockTexts(*document), c.blocks)) << c.name;
    }

    // The label ends at the right tab stop; both lines of a label that does not fit keep the heading's spacing.
    const auto fits = buildFull(labelled, 600);
    const QTextBlock heading = blockWith(*fits, u"Calendar context"_s);
    // A block's length counts its closing separator, so length() - 1 is the position just behind
    // the last character, the right edge of the label.
    EXPECT_NEAR(xOf(heading, heading.length() - 1), 599, 0.5);
    const DocumentFragmentRun label = runWith(*fits, u"Calendar context"_s);
    EXPECT_TRUE(label.format.fontItalic());
    // The nominal size 10 appears as 7.5 points. The other font checks in these tests use the same
    // factor: 11 gives 8.25 and 12 gives 9.
    EXPECT_DOUBLE_EQ(label.format.font().pointSizeF(), 10 * 0.75);
    const auto narrow = buildFull(labelled, 80);
    const QTextBlock first = blockWith(*narrow, u"Plan"_s);
    // Heading and label are two blocks at this width, and equal formats mean that neither is
    // indented or spaced differently from the other.
    EXPECT_EQ(first.blockFormat(), first.next().blockFormat());
    EXPECT_DOUBLE_EQ(first.blockFormat().bottomMargin(), 9);
}

TEST(BriefDocumentSections, ABulletHangsAtItsIndentation)
{
    BriefDoc::Item bullet = briefItem(u"A bullet long enough to wrap onto a second line of the narrow column"_s, Style::bullet);
    // Together with the hanging bullet this indentation has to give the left margin of 54 checked
    // below.
    bullet.indentation = 2;
    bullet.label = u"Growth"_s;
    const auto document = buildFull(briefDocument({{.id = u"s"_s, .items = {bullet, briefItem(u"After"_s)}}}), 300);
    const QTextBlock block = blockWith(*document, u"A bullet"_s);
    // The left margin holds for the whole block, and the negative indent pulls back its first line
    // alone: 54 - 18 = 36, where the bullet stands.
    EXPECT_DOUBLE_EQ(block.blockFormat().leftMargin(), 54);
    EXPECT_DOUBLE_EQ(block.blockFormat().textIndent(), -18);
    EXPECT_DOUBLE_EQ(gapAfter(block), 12);
    // The bullet at 36, the text and its wrapped lines at 54.
    ASSERT_GE(block.layout()->lineCount(), 2);
    EXPECT_NEAR(xOf(block, 0), 36, 0.01);
    // Position 0 is the bullet and 1 the tab, so 2 is the first character of the text.
    EXPECT_NEAR(xOf(block, 2), 54, 0.01);
    // A line's x is relative to its layout, so the layout's own position is added to compare it
    // with the 54 above.
    EXPECT_NEAR(block.layout()->position().x() + block.layout()->lineAt(1).x(), 54, 0.01);
    // The label gives the bullet its colour, and the lookup shows that "Growth" must give the same
    // colour as "growth".
    EXPECT_EQ(runWith(*document, u"•"_s).format.foreground().color(), BriefReaderAttributedDocument::accentColor(u"growth"_s, false));
}

TEST(BriefDocumentSections, CompactGroupsKeepItemsBehindTheirRows)
{
    BriefDoc::Item lead = briefItem(u"Lead body"_s, Style::inlineLead);
    lead.lead = u"Goal"_s;
    // The compact form keeps the lead and the first plain item, A, in view and puts B and C behind
    // the "More context" row.
    const BriefDoc context = briefDocument(
        {{.id = u"c"_s, .heading = u"Context"_s, .items = {lead, briefItem(u"A"_s), briefItem(u"B"_s), briefItem(u"C"_s)}}});
    BriefDoc::Section points{.id = u"p"_s, .heading = u"Conversation points"_s};
    // The fourth point is empty and leaves no block in either form. Compact shows P0 to P2, then
    // the row, and P4 and P5 only once the row is open.
    for (const QString& body : {u"P0"_s, u"P1"_s, u"P2"_s, u""_s, u"P4"_s, u"P5"_s})
        points.items.push_back(briefItem(body));
    const BriefDoc overflow = briefDocument({points});

    // A group is open when its key is in the expanded set. The key is the section's id with
    // "-context" or "-points" behind it, so section "c" opens with "c-context".
    const struct Case {
        const char* name;
        BriefDoc document;
        std::optional<QSet<QString>> expanded; // absent: the full reader
        QStringList blocks;
    } cases[] = {
        {"context shut", context, QSet<QString>{}, {u"Goal  Lead body"_s, u"A"_s, u"›  More context"_s}},
        {"context open", context, QSet{u"c-context"_s}, {u"Goal  Lead body"_s, u"A"_s, u"⌄  More context"_s, u"B"_s, u"C"_s}},
        {"context in full", context, std::nullopt, {u"Goal  Lead body"_s, u"A"_s, u"B"_s, u"C"_s, u""_s}},
        {"points shut", overflow, QSet<QString>{}, {u"P0"_s, u"P1"_s, u"P2"_s, u"›  More conversation points"_s}},
        {"points open", overflow, QSet{u"p-points"_s}, {u"P2"_s, u"⌄  More conversation points"_s, u"P4"_s, u"P5"_s}},
        {"points in full", overflow, std::nullopt, {u"P0"_s, u"P1"_s, u"P2"_s, u"P4"_s, u"P5"_s, u""_s}},
    };
    for (const Case& c : cases) {
        const auto document = c.expanded ? buildCompact(c.document, {.expandedDetails = *c.expanded}) : buildFull(c.document);
        // Only the tail of this list is compared, so a case need not name the headings that come
        // before its items.
        const QStringList blocks = blockTexts(*document);
        // Each list runs to the end: nothing further shows, and only the full reader ends on a line break.
        EXPECT_EQ(blocks.mid(blocks.size() - c.blocks.size()), c.blocks) << c.name;
    }

    const auto shut = buildCompact(overflow);
    const DocumentFragmentRun row = runWith(*shut, u"More conversation points"_s);
    // The row links to the very key that opens its group, so the link alone tells which entry to
    // add to the expanded set.
    EXPECT_EQ(row.format.anchorHref(), BriefLink::detail(u"p-points"_s));
    EXPECT_FALSE(row.format.fontUnderline());
    EXPECT_DOUBLE_EQ(row.format.font().pointSizeF(), 12 * 0.75);
    EXPECT_DOUBLE_EQ(row.block.bottomMargin(), 8);
}

TEST(BriefDocumentSections, ItemPartsFollowTheirStyleInEachPresentation)
{
    // This item has a label, a lead, emphasis and the inferred mark at once, to fix their order.
    // The asterisks in its body are markup and must not show.
    BriefDoc::Item consider = briefItem(u"Ship **it** soon"_s, Style::inlineLead);
    consider.label = u"Consider"_s;
    consider.lead = u"Budget"_s;
    // "missing" does not occur in the body; such a phrase must be passed over without changing the
    // text.
    consider.emphasis = {u"soon"_s, u"missing"_s};
    consider.inferred = true;
    BriefDoc::Item bullet = briefItem(u"keep scope"_s, Style::bullet);
    bullet.lead = u"Scope"_s;
    BriefDoc::Item aim = briefItem(u"Close the deal"_s, Style::inlineLead);
    aim.lead = u"Aim for today"_s;
    // The contract's one-paragraph aim section arrives labelled, not led.
    BriefDoc::Item labelledAim = briefItem(u"Agree the next step"_s, Style::inlineLead);
    labelledAim.label = u"Aim for today"_s;
    const BriefDoc::Item quote = briefItem(u"We said *yes*"_s, Style::quote);
    const BriefDoc brief = briefDocument({{.id = u"s"_s, .items = {consider, bullet, aim, quote}}});
    const auto labelled = buildCompact(briefDocument({{.id = u"a"_s, .items = {labelledAim}}}));
    EXPECT_TRUE(hasBlocks(blockTexts(*labelled), {u"Aim for today"_s, u"Agree the next step"_s}))
        << blockTexts(*labelled).join(u'|').toStdString();
    // The label has become the line above the body, so it must not appear a second time in front
    // of the body.
    EXPECT_EQ(blockTexts(*labelled).join(u'|').count(u"Aim for today"_s), 1) << "said once";

    const auto full = buildFull(brief);
    const auto compact = buildCompact(brief);
    // In full, label, lead and body are set apart by two spaces, and the aim stays on the line of
    // its body. Compact puts a dot between label and lead and a dash after a bullet's lead, and
    // gives the aim a line of its own.
    EXPECT_TRUE(hasBlocks(blockTexts(*full), {u"Consider  Budget  Ship it soon (inferred)"_s, u"•\tScope  keep scope"_s,
                                              u"Aim for today  Close the deal"_s, u"We said yes"_s}));
    EXPECT_TRUE(hasBlocks(blockTexts(*compact), {u"Consider · Budget  Ship it soon (inferred)"_s, u"•\tScope — keep scope"_s,
                                                 u"Aim for today"_s, u"Close the deal"_s, u"We said yes"_s}));

    // The first occurrence of a phrase is semibold; the label of an inline lead is secondary.
    EXPECT_EQ(runWith(*full, u"soon"_s).text, u"soon"_s);
    EXPECT_EQ(runWith(*full, u"soon"_s).format.fontWeight(), QFont::DemiBold);
    EXPECT_EQ(runWith(*full, u"Consider"_s).format.foreground().color(), QColor::fromRgbF(0, 0, 0, 0.5f));
    EXPECT_TRUE(runWith(*full, u"(inferred)"_s).format.fontItalic());

    // The aim line stands apart in the compact document.
    const QTextBlock aimLine = compact->findBlockByNumber(blockTexts(*compact).indexOf(u"Aim for today"_s));
    EXPECT_EQ(aimLine.begin().fragment().charFormat().fontWeight(), QFont::DemiBold);
    EXPECT_DOUBLE_EQ(gapAfter(aimLine), 4);

    // A quote is italic under a rule in the full reader only.
    const int ruleID = propertyID(BriefTextProperty::quoteRule);
    const QTextBlock fullQuote = blockWith(*full, u"We said"_s);
    // Goes through all fragments, because the marked-up "yes" may be one of its own and must keep
    // both the italic and the rule.
    for (auto fragment = fullQuote.begin(); !fragment.atEnd(); ++fragment) {
        EXPECT_TRUE(fragment.fragment().charFormat().fontItalic());
        EXPECT_EQ(fragment.fragment().charFormat().property(ruleID).value<QColor>(), QColor::fromRgbF(0.71f, 0.63f, 0.93f));
    }
    const QTextBlock compactQuote = blockWith(*compact, u"We said"_s);
    // Reads the first fragment, which begins with the unmarked "We said", so emphasis from the
    // markup around "yes" is not mistaken for quote styling.
    EXPECT_FALSE(compactQuote.begin().fragment().charFormat().fontItalic());
    EXPECT_FALSE(compactQuote.begin().fragment().charFormat().hasProperty(ruleID));
}

TEST(BriefDocumentCitations, BadgesCountFromOneAndLinkFromZero)
{
    BriefDoc::Item first = briefItem(u"First"_s);
    first.sourceIDs = {u"s1"_s, u"s2"_s};
    BriefDoc::Item third = briefItem(u"Third"_s);
    // "ghost" names no source and gets no badge, while the repeated "s3" gets one each time it is
    // cited.
    third.sourceIDs = {u"s3"_s, u"ghost"_s, u"s3"_s};
    const auto document = buildFull(briefDocument(
        {{.id = u"s"_s, .items = {first, third}}},
        {briefSource(u"s1"_s, u"One"_s), briefSource(u"s2"_s, u"Two"_s), briefSource(u"s3"_s, u"Three"_s)}));

    const QTextBlock block = blockWith(*document, u"Third"_s);
    // After the word comes a gap of one no-break space, then a badge made of a space, the number
    // and a space, and then the same again for the second citation. That is why three spaces stand
    // between the two numbers.
    EXPECT_EQ(block.text(), u"Third"_s + noBreakSpace + noBreakSpace + u"3"_s + noBreakSpace + noBreakSpace + noBreakSpace + u"3"_s + noBreakSpace);
    int badges = 0;
    for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
        const QTextCharFormat format = fragment.fragment().charFormat();
        // The padding of a badge has the badge's format and so belongs to its fragment; a fragment
        // that is one lone space can only be the gap.
        if (fragment.fragment().text() == noBreakSpace) {
            EXPECT_DOUBLE_EQ(format.fontLetterSpacing(), 3); // the gap before a badge
            continue;
        }
        if (!format.hasProperty(propertyID(BriefTextProperty::citationBadge)))
            continue;
        ++badges;
        EXPECT_EQ(fragment.fragment().text(), noBreakSpace + u"3"_s + noBreakSpace);
        // "s3" is third in the document's list of sources: its badge shows 3, and its link counts
        // from zero and says 2.
        EXPECT_EQ(format.anchorHref(), BriefLink::source(2));
        EXPECT_EQ(format.property(propertyID(BriefTextProperty::citationBadge)).value<QColor>(), BriefReaderTokens::citationBadgeFill());
        EXPECT_FALSE(format.fontUnderline());
        EXPECT_DOUBLE_EQ(format.font().pointSizeF(), 11 * 0.75);
    }
    // Counted because the checks in the loop would also pass if no badge were found.
    EXPECT_EQ(badges, 2);
}

TEST(BriefDocumentCitations, SourcesShowAsOneLineInFullAndAsAListThatOpensInCompact)
{
    BriefDoc::Item item = briefItem(u"Cited"_s);
    item.sourceIDs = {u"s1"_s, u"s2"_s};
    // The two addresses differ in scheme on purpose: in the opened compact list the https one gets
    // the arrow, and the http one is marked as unavailable.
    const BriefDoc cited = briefDocument({{.id = u"s"_s, .items = {item}}},
                                         {briefSource(u"s1"_s, u"Planning notes"_s, QUrl(u"https://team.slack.com/a"_s), u"Slack"_s),
                                          briefSource(u"s2"_s, u"Budget sheet"_s, QUrl(u"http://docs.example.com/b"_s), u"Docs"_s)});

    const auto full = buildFull(cited);
    const QTextBlock line = blockWith(*full, u"Sources"_s);
    // Each entry is a padded badge, one more no-break space and the title. The names Slack and
    // Docs appear only in the compact row.
    EXPECT_EQ(line.text(), u"Sources   "_s + noBreakSpace + u"1"_s + noBreakSpace + noBreakSpace + u"Planning notes  ·  "_s + noBreakSpace + u"2"_s + noBreakSpace + noBreakSpace +
                               u"Budget sheet"_s);
    EXPECT_DOUBLE_EQ(gapAfter(blockWith(*full, u"Cited"_s)), 18);
    QColor rule = QColor::fromRgbF(0, 0, 0, 0.5f);
    // setAlphaF() replaces the alpha and does not multiply it, so the rule is black at a quarter,
    // not at an eighth.
    rule.setAlphaF(0.25f);
    EXPECT_EQ(runWith(*full, u"Sources"_s).text, u"Sources"_s);
    EXPECT_EQ(runWith(*full, u"Sources"_s).format.property(propertyID(BriefTextProperty::sourceRule)).value<QColor>(), rule);
    const DocumentFragmentRun title = runWith(*full, u"Budget sheet"_s);
    // The title carries the same link as its badge but not the badge property, so it is not drawn
    // with a badge's fill.
    EXPECT_EQ(title.format.anchorHref(), BriefLink::source(1));
    EXPECT_FALSE(title.format.hasProperty(propertyID(BriefTextProperty::citationBadge)));
    EXPECT_FALSE(title.format.fontUnderline());

    const QString row = u"Sources · Slack and Docs"_s;
    EXPECT_EQ(blockTexts(*buildCompact(cited)).last(), u"›  "_s + row);
    EXPECT_EQ(runWith(*buildCompact(cited), row).format.anchorHref(), BriefLink::detail(u"sources"_s));
    // "sources" is the key that the row links to, used here as the entry that opens the list.
    const auto open = buildCompact(cited, {.expandedDetails = {u"sources"_s}});
    EXPECT_EQ(blockTexts(*open).mid(blockTexts(*open).size() - 3),
              (QStringList{u"⌄  "_s + row, u"1   Planning notes  ↗"_s, u"2   Budget sheet · Link unavailable"_s}));
    const std::vector<DocumentFragmentRun> openRuns = briefRuns(*open);
    // Here the badge is the bare number, without the padding of the full reader, so the search
    // asks for a run that is exactly "2".
    const auto found = std::find_if(openRuns.begin(), openRuns.end(), [](const DocumentFragmentRun& run) { return run.text == u"2"_s; });
    ASSERT_NE(found, openRuns.end());
    const DocumentFragmentRun& badge = *found;
    EXPECT_TRUE(badge.format.hasProperty(propertyID(BriefTextProperty::citationBadge)));
    EXPECT_EQ(badge.format.anchorHref(), BriefLink::source(1));

    // Without visible sources neither presentation names any.
    const BriefDoc uncited = briefDocument({{.id = u"s"_s, .items = {briefItem(u"Plain"_s)}}}, {briefSource(u"s1"_s, u"Unused"_s)});
    EXPECT_FALSE(buildFull(uncited)->toPlainText().contains(u"Sources"_s));
    EXPECT_FALSE(buildCompact(uncited, {.expandedDetails = {u"sources"_s}})->toPlainText().contains(u"Sources"_s));
}

TEST(BriefDocumentCitations, UpdateLineTellsTheAgeOfTheBrief)
{
    // Ages are in seconds, negative when the brief is dated ahead of now. From 60 ahead to just
    // under 60 behind it reads "just now"; at 61 ahead the time itself is shown, and at 60 and
    // 3600 behind the minute and the hour begin.
    const struct Case {
        double age;
        QString text;
    } cases[] = {
        {-61, u"Updated at "_s + BriefDateText::shortDateTime(briefNow + 61)},
        {-60, u"Updated just now"_s},
        {59.9, u"Updated just now"_s},
        {60, u"Updated 1 min. ago"_s},
        {3600, u"Updated 1 hr. ago"_s},
    };
    for (const Case& c : cases) {
        BriefDoc brief = briefDocument({{.id = u"s"_s, .items = {briefItem(u"Body"_s)}}});
        brief.generatedAt = briefNow - c.age;
        const auto full = buildFull(brief);
        // The full reader ends on an empty block, so the update line is the one before the last.
        const QTextBlock line = full->lastBlock().previous();
        EXPECT_EQ(line.text(), c.text) << c.age;
        // The tooltip gives the full date and time in every case, also where the line itself says
        // only "just now".
        EXPECT_EQ(shownToolTip(line.begin().fragment().charFormat()), BriefDateText::fullDateTime(briefNow - c.age)) << c.age;
        EXPECT_DOUBLE_EQ(gapAfter(line.previous()), 8) << c.age;
        EXPECT_FALSE(buildCompact(brief)->toPlainText().contains(u"Updated"_s)) << c.age;
    }
}

TEST(BriefDocumentSafety, HostileItemTextShowsAsTextAndLoadsAndLinksNothing)
{
    // 12 characters repeated 5,120 times make 61,440. The text must come through as one block,
    // uncut down to its last space.
    const QString huge = u"lorem ipsum "_s.repeated(5'120); // 60 KiB of text
    // Link and image markup is reduced to its visible words, "x", "click" and "plain", and the
    // address is dropped. The HTML tag is no markup here and shows as typed.
    const QStringList hostile = {
        u"![x](file:///etc/passwd)"_s,
        u"<img src=\"file:///etc/passwd\">"_s,
        u"[click](javascript:alert(document.cookie))"_s,
        u"[plain](http://example.com/a)"_s,
        huge,
    };
    BriefDoc::Section section{.id = u"s"_s, .heading = u"Notes"_s};
    for (const QString& text : hostile)
        section.items.push_back(briefItem(text));
    for (const bool compact : {false, true}) {
        const auto document = compact ? buildCompact(briefDocument({section})) : buildFull(briefDocument({section}));
        EXPECT_TRUE(hasBlocks(blockTexts(*document),
                              {u"x"_s, u"<img src=\"file:///etc/passwd\">"_s, u"click"_s, u"plain"_s, huge}))
            << compact;
        for (const DocumentFragmentRun& run : briefRuns(*document)) {
            // In a QTextDocument an image is an object replacement character with an image format,
            // so both signs of one are ruled out.
            EXPECT_FALSE(run.format.isImageFormat());
            EXPECT_FALSE(run.text.contains(QChar::ObjectReplacementCharacter));
            // Links are allowed only in the scheme of the reader's own actions, so an address
            // taken from an item's text would fail here.
            EXPECT_TRUE(!run.format.isAnchor() || run.format.anchorHref().startsWith(BriefLink::actionScheme + u"://"_s))
                << run.format.anchorHref().toStdString();
        }
        // The document itself must also have nothing to give for the address that the first two
        // texts name.
        EXPECT_FALSE(document->resource(QTextDocument::ImageResource, QUrl(u"file:///etc/passwd"_s)).isValid());
    }
}

} // namespace
} // namespace tarnwick
