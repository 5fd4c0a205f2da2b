/*
 * Builds small briefs in memory, turns them into text documents with buildFull and buildCompact,
 * and checks the head of the result: kicker, title, meta line, participation row, status notices
 * and the gaps between blocks. The tests read blocks back as text, character formats and laid-out
 * positions, mostly from tables of cases, so an expected row holds its exact characters, tabs
 * included. Fixed block numbers carry much of the checking: the full document starts with kicker,
 * title and meta line, the compact one with meta line and participation row. A block added at the
 * head of either document moves those numbers.
 */
#include "BriefDocumentReading.h"

#include "BriefViews/BriefLink.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QFontMetricsF>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using namespace testing;
using namespace Qt::StringLiterals;
using Annotation = BriefDoc::Annotation;
using Status = BriefDoc::Status;

// Makes one section with one item per entry of annotations, alike but for the mark; an empty
// optional leaves its item unmarked. The cited IDs go to the last item alone, so a case can show
// that a single citing item is enough to change the kicker.
BriefDoc annotatedDocument(std::vector<std::optional<Annotation>> annotations, QStringList citedIDs = {})
{
    BriefDoc::Section section{.id = u"s1"_s, .heading = u"Context"_s};
    for (const auto& annotation : annotations) {
        BriefDoc::Item item = briefItem(u"Budget is approved"_s);
        item.annotation = annotation;
        section.items.push_back(item);
    }
    // An empty annotations list is a case of its own, and back() on an empty vector is undefined,
    // so the IDs are dropped then.
    if (!section.items.empty())
        section.items.back().sourceIDs = citedIDs;
    return briefDocument({section});
}

// The kicker gains a suffix only if the items share one annotation and none of them cites a
// source. A citation counts by its ID alone: the case citing "nowhere" passes no sources to
// briefDocument and still loses the suffix. A section without items has nothing to agree on and
// gets the plain kicker.
TEST(BriefDocumentHeader, KickerNamesTheAnnotationThatMarksEveryItemAlone)
{
    const struct Case {
        const char* name;
        BriefDoc document;
        QString kicker;
    } cases[] = {
        {"all calendar", annotatedDocument({Annotation::calendar, Annotation::calendar}), u"MEETING BRIEF  ·  CALENDAR CONTEXT"_s},
        {"all suggested", annotatedDocument({Annotation::suggestion}), u"MEETING BRIEF  ·  SUGGESTED"_s},
        {"one cites a source", annotatedDocument({Annotation::calendar, Annotation::calendar}, {u"nowhere"_s}), u"MEETING BRIEF"_s},
        {"one unmarked", annotatedDocument({Annotation::calendar, std::nullopt}), u"MEETING BRIEF"_s},
        {"mixed", annotatedDocument({Annotation::calendar, Annotation::suggestion}), u"MEETING BRIEF"_s},
        {"no items", annotatedDocument({}), u"MEETING BRIEF"_s},
    };
    for (const Case& c : cases) {
        const auto document = buildFull(c.document);
        // The blocks are read with value(), which gives an empty string past the end, so a
        // document that is too short fails the comparison and does not crash the run.
        const QStringList blocks = blockTexts(*document);
        EXPECT_EQ(blocks.value(0), c.kicker) << c.name;
        EXPECT_EQ(blocks.value(1), u"Design review"_s) << c.name;
    }

    const auto full = buildFull(annotatedDocument({Annotation::calendar}));
    const DocumentTextRun kicker = runWith(*full, u"MEETING"_s);
    EXPECT_EQ(kicker.format.fontLetterSpacingType(), QFont::AbsoluteSpacing);
    EXPECT_DOUBLE_EQ(kicker.format.fontLetterSpacing(), 1.1);
    // The title's size is held in points: 22 * 0.75 is 16.5.
    EXPECT_DOUBLE_EQ(runWith(*full, u"Design review"_s).format.font().pointSizeF(), 22 * 0.75);

    // The compact document starts with its meta line.
    const auto compact = buildCompact(annotatedDocument({Annotation::calendar}));
    EXPECT_EQ(blockTexts(*compact).value(0), u"Tue 4 Mar · 09:30–10:00 · 1 min read"_s);
}

TEST(BriefDocumentHeader, MetaLineKeepsTheReadingTimeFlushRightOnlyWithRoomToSpare)
{
    const BriefDoc document = briefDocument({{.id = u"s"_s, .items = {briefItem(u"One word"_s)}}});
    const QFontMetricsF metrics(TimelineTypeface::systemFont(12));
    // The narrowest width that still takes one line: both texts plus a gap of 24. The metrics must
    // come from the font the meta line is set in, or the cases at this width and one point below
    // it would no longer lie on either side of the limit.
    const double fitting = metrics.horizontalAdvance(document.metadata) + metrics.horizontalAdvance(u"1 min read"_s) + 24;
    BriefDoc broken = document;
    // A line feed in the metadata splits it into blocks and puts the reading time on a line of its
    // own. The case is 2000 wide, so lack of room cannot be the cause.
    broken.metadata = u"Tue 4 Mar\n09:30"_s;

    const struct Case {
        const char* name;
        BriefDoc document;
        double width;
        QStringList lines;
    } cases[] = {
        {"24 points to spare", document, fitting, {u"Tue 4 Mar · 09:30–10:00\t1 min read"_s}},
        {"one point less", document, fitting - 1, {u"Tue 4 Mar · 09:30–10:00"_s, u"1 min read"_s}},
        {"a line feed", broken, 2000, {u"Tue 4 Mar"_s, u"09:30"_s, u"1 min read"_s}},
    };
    for (const Case& c : cases) {
        const auto built = buildFull(c.document, c.width);
        // mid(2, n) skips kicker and title, then takes as many blocks as the case lists: one when
        // the two texts share a line with a tab between them, two or three when they do not.
        EXPECT_EQ(blockTexts(*built).mid(2, c.lines.size()), c.lines) << c.name;
    }

    // On one line the reading time ends at the right tab stop, a point in from the edge.
    const auto oneLine = buildFull(document, 400);
    const QTextBlock meta = blockWith(*oneLine, u"min read"_s);
    // A block's length() counts its closing separator, so length() - 1 is the position just after
    // the last character. At a width of 400 that must lie at 399.
    EXPECT_NEAR(xOf(meta, meta.length() - 1), 399, 0.5);
    EXPECT_NEAR(xOf(meta, 0), 0, 0.01);

    // The compact line names the reading time only when there is something to read.
    EXPECT_EQ(blockTexts(*buildCompact(document)).value(0), u"Tue 4 Mar · 09:30–10:00 · 1 min read"_s);
    EXPECT_EQ(blockTexts(*buildCompact(briefDocument())).value(0), u"Tue 4 Mar · 09:30–10:00"_s);
}

// The row is a label, a tab, the role with its arrowhead and, for a suggested role, a badge. An
// unknown role gets no badge even when flagged as suggested. The role is a link only when
// participation is enabled. A reason that is present, even an empty one, replaces the default tool
// tips of role and badge.
TEST(BriefDocumentHeader, ParticipationRowShowsTheRoleAndExplainsItInToolTips)
{
    // Eight characters 37 times make 296, and "end." brings them to 300. That is well over the 220
    // that the visible reason line keeps, while the tool tips must still hold the full text.
    const QString longReason = QString(u"Because "_s).repeated(37) + u"end."_s; // 300 characters
    ASSERT_EQ(longReason.size(), 300);
    const QString change = u"Change participation for this occurrence"_s;
    const struct Case {
        const char* name;
        CompactBriefOptions options;
        QString row;
        bool linked;
        QString roleTip;
        std::optional<QString> badgeTip; // absent: no badge
        std::optional<QString> reasonLine;
    } cases[] = {
        {"unknown never suggested", {.participation = Participation::unknown, .participationSuggested = true},
         u"My participation\tChoose role…  ⌄"_s, false, u"Loading participation…"_s, std::nullopt, std::nullopt},
        {"suggested and enabled", {.participation = Participation::owner, .participationSuggested = true, .participationEnabled = true},
         u"My participation\tOwner  ⌄   Suggested"_s, true, change, u" Choose this role to apply it to your brief."_s, std::nullopt},
        {"chosen", {.participation = Participation::listener, .participationEnabled = true},
         u"My participation\tListener  ⌄"_s, true, change, std::nullopt, std::nullopt},
        {"empty reason", {.participation = Participation::contributor, .participationSuggested = true, .participationReason = u""_s, .participationEnabled = true},
         u"My participation\tContributor  ⌄   Suggested"_s, true, u""_s, u""_s, std::nullopt},
        {"long reason", {.participation = Participation::owner, .participationSuggested = true, .participationReason = longReason},
         u"My participation\tOwner  ⌄   Suggested"_s, false, longReason, longReason, longReason.left(220)},
    };
    for (const Case& c : cases) {
        const auto document = buildCompact(briefDocument(), c.options, 600);
        const QStringList blocks = blockTexts(*document);
        EXPECT_EQ(blocks.value(1), c.row) << c.name;
        // The default "(none)" tells a missing third block from an empty one. An empty reason must
        // add no block at all, and value(2) without a default would read the same in both cases.
        EXPECT_EQ(blocks.value(2, u"(none)"_s), c.reasonLine.value_or(u"(none)"_s)) << c.name;

        // Cuts the role out of the row: the part after the tab, up to the arrowhead. "My
        // participation", a tab and "Owner  ⌄   Suggested" leave "Owner" with its two trailing
        // spaces, which is the text of the role's run.
        const DocumentTextRun role = runWith(*document, blocks.value(1).section(u'\t', 1).section(u'⌄', 0, 0));
        EXPECT_EQ(role.format.isAnchor(), c.linked) << c.name;
        EXPECT_EQ(role.format.anchorHref(), c.linked ? BriefLink::participation() : QString()) << c.name;
        EXPECT_EQ(shownToolTip(role.format), c.roleTip) << c.name;
        EXPECT_EQ(role.format.foreground().color(), BriefReaderAttributedDocument::accentColor(u"Consider"_s, false)) << c.name;
        EXPECT_EQ(role.format.baselineOffset(), 0) << c.name;
        const DocumentTextRun arrowhead = runWith(*document, u"⌄"_s);
        EXPECT_EQ(arrowhead.text, u"⌄"_s) << c.name;
        // Qt holds the baseline offset as a percentage of the font's height, so it is turned back
        // into a distance here: the arrowhead sits 3 points above the baseline while the role
        // stays on it.
        EXPECT_NEAR(arrowhead.format.baselineOffset() / 100 * QFontMetricsF(arrowhead.format.font()).height(), 3, 0.01) << c.name;
        EXPECT_EQ(shownToolTip(arrowhead.format), c.roleTip) << c.name;
        if (c.badgeTip) {
            EXPECT_EQ(shownToolTip(runWith(*document, u"Suggested"_s).format), *c.badgeTip) << c.name;
        }

        const auto tabs = role.block.tabPositions();
        // Must stop the test on failure, since tabs[0] is read next.
        ASSERT_EQ(tabs.size(), 1) << c.name;
        EXPECT_EQ(tabs[0].type, QTextOption::RightTab);
        EXPECT_DOUBLE_EQ(tabs[0].position, 599);
    }

    // A narrow row keeps the role at least 180 points in.
    const auto narrow = buildCompact(briefDocument(), {}, 100);
    // By the rule of the wider rows the stop would be at 99, one less than the width; the lower
    // limit of 180 wins.
    EXPECT_DOUBLE_EQ(blockWith(*narrow, u"My participation"_s).blockFormat().tabPositions().value(0).position, 180);

    // A message shows as written, even empty, 8 points below the row.
    for (const QString& message : {u"Participation saved. Regenerate to update the brief."_s, u""_s}) {
        const auto withMessage = buildCompact(briefDocument(), {.participationMessage = message});
        const QTextBlock row = blockWith(*withMessage, u"My participation"_s);
        EXPECT_EQ(row.next().text(), message);
        EXPECT_DOUBLE_EQ(gapAfter(row), 8);
    }
}

TEST(BriefDocumentHeader, ToolTipsKeepBriefTextAsWritten)
{
    // The text view shows a tool tip as plain text; the builder must not turn
    // it into markup either way.
    const QString reason = u"<img src=\"file:///etc/passwd\"> &amp; <b>bold</b>"_s;
    const auto document = buildCompact(briefDocument(), {.participation = Participation::owner, .participationReason = reason});
    EXPECT_EQ(runWith(*document, u"Owner"_s).format.toolTip(), reason);
}

// An absent optional means no notice block, while an empty string means a block with no text, as
// for a failure without a message. The compact document leaves out the refreshing and stale
// notices, which the full one shows.
TEST(BriefDocumentHeader, NoticesFollowTheStatusInEachPresentation)
{
    const struct Case {
        Status status;
        std::optional<QString> full;
        std::optional<QString> compact;
    } cases[] = {
        {Status::Kind::ready, std::nullopt, std::nullopt},
        {Status::Kind::loading, u"Preparing your brief…"_s, u"Preparing your brief…"_s},
        {Status::Kind::refreshing, u"Updating — your previous brief is still available."_s, std::nullopt},
        {Status::Kind::stale, u"This brief may be outdated."_s, std::nullopt},
        {Status::Kind::insufficientContext, u"There is not enough context for a personalized brief."_s,
         u"There is not enough context for a personalized brief."_s},
        {Status::failed(u"The assistant stopped."_s), u"The assistant stopped."_s, u"The assistant stopped."_s},
        {Status::failed(u""_s), u""_s, u""_s},
    };
    for (const Case& c : cases) {
        BriefDoc brief = briefDocument();
        brief.status = c.status;
        // Full: kicker, title, meta, then the notice or the final empty block.
        const auto full = buildFull(brief);
        // Block 3 has empty text both for a ready brief and for a failure with an empty message.
        // The bottom margin (0 or 10) and the block count (4 or 5) are what tell these two apart.
        const QTextBlock fullNotice = full->findBlockByNumber(3);
        EXPECT_EQ(fullNotice.text(), c.full.value_or(QString())) << int(c.status.kind());
        EXPECT_EQ(fullNotice.blockFormat().bottomMargin(), c.full ? 10 : 0) << int(c.status.kind());
        EXPECT_EQ(full->blockCount(), c.full ? 5 : 4) << int(c.status.kind());
        // Compact: meta, participation row, then the notice.
        const auto compact = buildCompact(brief);
        EXPECT_EQ(compact->blockCount(), c.compact ? 3 : 2) << int(c.status.kind());
        if (c.compact) {
            EXPECT_EQ(compact->lastBlock().text(), *c.compact) << int(c.status.kind());
        }
    }
}

// Neighbouring margins do not add up: the notice has 10 after it and the heading 20 before it, and
// the gap is 20, not 30. The gaps are measured on the laid-out blocks and not read from their
// formats.
TEST(BriefDocumentHeader, GapsAreTheLargerOfAfterAndBeforeOnceLaidOut)
{
    BriefDoc brief = briefDocument({
        {.id = u"a"_s, .heading = u"Context"_s, .items = {briefItem(u"First paragraph"_s), briefItem(u"Second paragraph"_s)}},
        {.id = u"b"_s, .heading = u"Risks"_s, .items = {briefItem(u"A bullet"_s, BriefDoc::Style::bullet), briefItem(u"Closing"_s)}},
    });
    // The stale status puts a notice between the meta line and the first heading, which the "min
    // read" and "outdated" cases need.
    brief.status = Status::Kind::stale;
    const auto full = buildFull(brief);
    const struct Case {
        QString block;
        double gapAfter;
    } cases[] = {
        {u"MEETING BRIEF"_s, 3},
        {u"Design review"_s, 4},
        {u"min read"_s, 12},       // meta (0 after) then the notice (12 before)
        {u"outdated"_s, 20},       // notice (10 after) then a heading (20 before)
        {u"Context"_s, 9},         // heading then an item (0 before)
        {u"First paragraph"_s, 8}, // paragraph then paragraph
        {u"Second paragraph"_s, 20},
        {u"A bullet"_s, 12},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(gapAfter(blockWith(*full, c.block)), c.gapAfter) << c.block.toStdString();

    // Every line is at least 21 points high.
    for (QTextBlock block = full->begin(); block.isValid(); block = block.next())
        EXPECT_GE(blockBottom(block) - blockTop(block), 21) << block.text().toStdString();
}

} // namespace
} // namespace tarnwick
