/*
 * Writes a reader document through a BriefDocumentWriter: sections first, then the sources, then
 * an update line in the full reader. Text is appended first and its block format is given to
 * endBlock(), so each helper closes its own block before the next one starts. Items and the source
 * list number their badges from the same `visibleSources`, which keeps the two in agreement. An
 * annotation for the whole document suppresses section labels, and either of them suppresses the
 * markers on items. In the compact form, disclosure rows decide which items and sources are
 * written at all.
 */
#include "BriefViews/BriefDocumentBody_p.h"

#include "BriefViews/BriefDateText.h"
#include "BriefViews/BriefLink.h"
#include "BriefViews/BriefReaderAttributedDocument.h"
#include "BriefViews/BriefReaderTokens.h"
#include "BriefViews/BriefTextProperty.h"
#include "MeetingBriefs/MeetingBriefWriterContract.h"

#include <QFontMetricsF>
#include <QTextOption>

#include <algorithm>

namespace tarnwick::BriefDocumentBody {

namespace {

using Annotation = MeetingBriefReaderDocument::Annotation;
using Item = MeetingBriefReaderDocument::Item;
using Section = MeetingBriefReaderDocument::Section;
using Source = MeetingBriefReaderDocument::Source;
using Style = MeetingBriefReaderDocument::Style;
using BriefReaderTokens::readerFont;
namespace Builder = BriefReaderAttributedDocument;

// Compared with an item's label and lead by exact, case-sensitive match, so a change here also
// changes which items get an aim line.
const QString aimForToday = QStringLiteral("Aim for today");

QString annotationName(Annotation annotation)
{
    // Whatever is not a suggestion reads as calendar context, so a new annotation value would need
    // its own branch.
    return annotation == Annotation::suggestion ? QStringLiteral("Suggested") : QStringLiteral("Calendar context");
}

// The parts of one section that decide how its items are written.
struct SectionContext {
    // Set when the heading speaks for all its items; writeItem() then leaves out their own
    // markers.
    std::optional<Annotation> sectionAnnotation;
};

// The badge of the source at `index`: its number from 1, linked to the
// source by its index from 0.
QTextCharFormat badgeFormat(const BriefDocumentWriter& writer, int index)
{
    QTextCharFormat format = briefRunFormat(writer.fonts.small, writer.palette.secondary);
    format.setAnchor(true);
    format.setAnchorHref(BriefLink::source(index));
    format.setFontUnderline(false);
    format.setProperty(propertyID(BriefTextProperty::citationBadge), BriefReaderTokens::citationBadgeFill());
    return format;
}

// Has the same href as the badge, so a title and its number lead to the same source, but carries
// no badge fill.
QTextCharFormat sourceTitleFormat(const BriefDocumentWriter& writer, int index)
{
    QTextCharFormat format = briefRunFormat(writer.fonts.small, writer.palette.secondary);
    format.setAnchor(true);
    format.setAnchorHref(BriefLink::source(index));
    format.setFontUnderline(false);
    return format;
}

void writeHeading(BriefDocumentWriter& writer, const Section& section, std::optional<Annotation> sectionAnnotation)
{
    // The heading must hold a value; writeSection() checks that before calling.
    const QString& heading = *section.heading;
    writer.append(heading, readerFont(writer.isCompact() ? 15 : 16, true, false), writer.palette.primary);
    bool labelFits = false;
    if (sectionAnnotation) {
        const QString label = annotationName(*sectionAnnotation);
        const QFont labelFont = readerFont(10, false, true);
        // Measured at the full reader's size in both presentations.
        labelFits = QFontMetricsF(readerFont(16, true, false)).horizontalAdvance(heading) +
                        QFontMetricsF(labelFont).horizontalAdvance(label) + 24 <=
                    writer.width;
        // In the full reader the label follows a tab if heading, label and a gap of 24 fit the
        // width: 200 + 80 + 24 = 304 fits in 320, but in 300 the label goes after a newline. The
        // compact form uses two spaces whatever the width.
        const QString separator = writer.isCompact() ? QStringLiteral("  ") : labelFits ? QStringLiteral("\t") : QStringLiteral("\n");
        writer.append(separator, readerFont(10, false, false), writer.palette.primary);
        writer.append(label, labelFont, writer.palette.secondary);
    }
    QTextBlockFormat style = writer.blockStyle(20, writer.isCompact() ? 8 : 9);
    // The right-aligned stop lies one unit inside the line width, and is held to at least 1 so
    // that a very narrow writer still gets a positive position.
    if (sectionAnnotation && labelFits)
        style.setTabPositions({QTextOption::Tab(std::max(writer.width - 1, 1.0), QTextOption::RightTab)});
    writer.endBlock(style);
}

// Appends the parts of one item in reading order and remembers where the item and its body began.
// Those positions let later steps merge formats into text already written, which works only while
// nothing is inserted before them.
void writeItem(BriefDocumentWriter& writer, const Item& item, const std::vector<Source>& visibleSources,
               std::optional<Annotation> uniformAnnotation, const SectionContext& section)
{
    const BriefPalette& palette = writer.palette;
    const bool compact = writer.isCompact();
    const QColor accent = Builder::accentColor(item.label, writer.dark);
    const QString label = item.label.value_or(QString());
    const QString lead = item.lead.value_or(QString());

    int itemStart = writer.position();

    // 1. Bullet.
    if (item.style == Style::bullet)
        writer.append(QStringLiteral("•\t"), writer.fonts.body, accent);

    // 2. Aim line: a block of its own before the item.
    const bool aimLine = compact && item.style == Style::inlineLead && (label == aimForToday || lead == aimForToday);
    // The phrase can arrive as the label or as the lead. Its block is closed here so the rest of
    // the item starts a new one, and steps 3 and 4 leave out the copy already shown.
    if (aimLine) {
        writer.append(aimForToday, readerFont(12, true, false), palette.secondary);
        writer.endBlock(writer.blockStyle(12, 4));
        itemStart = writer.position();
    }

    // 3. Label; the aim line has already said "Aim for today".
    if (!label.isEmpty() && !(aimLine && label == aimForToday))
        writer.append(label + (compact ? QStringLiteral(" · ") : QStringLiteral("  ")), readerFont(14, true, false),
                      item.style == Style::inlineLead ? palette.secondary : accent);

    // 4. Lead and its separator; the compact document shows "Aim for today" as its own line instead.
    if (!lead.isEmpty() && !(compact && lead == aimForToday)) {
        writer.append(lead, readerFont(14, true, false), palette.primary);
        // Written only together with a lead, so no item opens with a bare separator. A compact
        // bullet reads "Budget — Agree the total"; the other cases use two spaces.
        writer.append(compact && item.style == Style::bullet ? QStringLiteral(" — ") : QStringLiteral("  "),
                      writer.fonts.body, palette.primary);
    }

    // 5. Body.
    const bool isQuote = item.style == Style::quote && !compact;
    const int bodyStart = writer.position();
    // Collected from the runs and not taken from item.body, because the emphasis offsets must
    // count the characters actually written.
    QString bodyText;
    for (const BriefTextRun& run : Builder::inlineText(item.body, palette.primary, isQuote, writer)) {
        writer.append(run.text, run.format);
        bodyText += run.text;
    }

    // 6. Emphasis: the first occurrence of each phrase in semibold. Only the
    // font changes, so a link keeps its underline.
    for (const QString& phrase : item.emphasis) {
        // indexOf() reports an empty phrase at 0, which would lead to a merge over an empty range.
        if (phrase.isEmpty())
            continue;
        // Searches the body alone, so a phrase that occurs only in the label or lead is skipped.
        // With the body starting at 40 and a six-letter phrase found at 12, the range merged is 52
        // to 58.
        const qsizetype found = bodyText.indexOf(phrase);
        if (found < 0)
            continue;
        QTextCharFormat semibold;
        semibold.setFont(readerFont(14, true, false), QTextCharFormat::FontPropertiesSpecifiedOnly);
        // Pitch and style hint are stated explicitly because a merge overrides only the properties
        // present in the format; a fixed-pitch run would otherwise keep its own.
        semibold.setFontFixedPitch(false);
        semibold.setFontStyleHint(QFont::AnyStyle);
        writer.merge(bodyStart + int(found), bodyStart + int(found + phrase.size()), semibold);
    }

    // 7. Annotation marker, when neither the document nor the section is marked as a whole.
    if (item.annotation && !uniformAnnotation && !section.sectionAnnotation) {
        QString name = annotationName(*item.annotation);
        // No-break spaces hold the name together and tie the marker to the word before it, so
        // "(Calendar context)" does not split across lines.
        name.replace(u' ', QChar::Nbsp);
        const QString marker = compact ? QString(QChar::Nbsp) + name : QString(QChar::Nbsp) + u'(' + name + u')';
        writer.append(marker, readerFont(10, false, true), palette.secondary);
    }

    // 8. Inferred.
    if (item.inferred)
        writer.append(QStringLiteral(" (inferred)"), readerFont(14, false, true), palette.secondary);

    // 9. Citations: one badge per cited id that a visible source has.
    for (const QString& id : item.sourceIDs) {
        // The number is the position among the visible sources, not the order of citation: an id
        // found at index 2 shows as 3. An id without a visible source leaves no trace.
        const std::optional<int> index = Builder::sourceIndex(id, visibleSources);
        if (!index)
            continue;
        Builder::appendCitationGap(writer.cursor(), palette.primary);
        writer.append(QChar(QChar::Nbsp) + QString::number(*index + 1) + QChar(QChar::Nbsp), badgeFormat(writer, *index));
    }

    // 10. Quote rule over the whole quoted item.
    if (isQuote) {
        // Holds nothing but the rule property, so merging it from the label to the last citation
        // leaves fonts and links as they are.
        QTextCharFormat rule;
        rule.setProperty(propertyID(BriefTextProperty::quoteRule), QColor::fromRgbF(0.71f, 0.63f, 0.93f));
        writer.merge(itemStart, writer.position(), rule);
    }

    // 11. Close the block; a bullet hangs at its indentation with the text at the next stop.
    if (item.style != Style::bullet) {
        writer.endBlock(writer.blockStyle(0, 8));
        return;
    }
    QTextBlockFormat style = writer.blockStyle(0, 12);
    // At indentation 1 the first line starts at 18 and the head indent is 36. The left margin is
    // then 36 and the text indent -18, so the bullet sits at 18 and the tab carries the text to
    // 36, where wrapped lines also begin.
    const double firstLineIndent = 18.0 * double(qint64(item.indentation));
    const double headIndent = firstLineIndent + 18;
    style.setLeftMargin(headIndent);
    style.setTextIndent(firstLineIndent - headIndent);
    // The layout measures tab stops from where the line starts, so the stop
    // at the head indent lies 18 points into the first line.
    style.setTabPositions({QTextOption::Tab(headIndent - firstLineIndent, QTextOption::LeftTab)});
    writer.endBlock(style);
}

// Decides first where annotations are shown, then walks the items once by index. Items with an
// empty body are not written, but they still count towards the positions that decide what goes
// behind a disclosure row.
void writeSection(BriefDocumentWriter& writer, const Section& section, const std::vector<Source>& visibleSources,
                  std::optional<Annotation> uniformAnnotation)
{
    const std::vector<Item>& items = section.items;

    // 1. Heading, labelled when one annotation marks every item.
    SectionContext context;
    // The first item's annotation is the candidate for the label. If the other items do not share
    // it, the heading stays plain and each annotated item carries its own marker.
    if (!uniformAnnotation && section.heading && !items.empty() && items.front().annotation &&
        Builder::allItemsHaveAnnotation(items, items.front().annotation))
        context.sectionAnnotation = items.front().annotation;
    if (section.heading && !section.heading->isEmpty())
        writeHeading(writer, section, context.sectionAnnotation);

    // 2. Groups: further context, and conversation points past the third.
    const std::vector<int> nonLead = Builder::nonLeadItemIndices(items, 0, items.size());
    const QString heading = section.heading.value_or(QString());
    const bool isContext = section.heading && heading == u"Context";
    const bool isMainHeading = MeetingBriefWriterContract::mainHeadings().contains(heading);
    // Row keys start with the section's id, so sections with different ids open and close
    // separately. The same strings are looked up in expandedDetails, so both uses must change
    // together.
    const QString contextRow = section.id + QStringLiteral("-context");
    const QString pointsRow = section.id + QStringLiteral("-points");
    const auto expanded = [&](const QString& row) { return writer.compact && writer.compact->expandedDetails.contains(row); };

    // 3. Items, behind their disclosure rows in the compact document.
    for (int i = 0; i < int(items.size()); ++i) {
        // The first non-lead item stays in view and the later ones are grouped. With non-lead
        // indices 1, 3 and 4, item 1 is shown and the row stands before item 3, hiding 3 and 4.
        // The size test also makes nonLead[1] below valid.
        const bool isMore = isContext && nonLead.size() >= 2 && std::find(nonLead.begin() + 1, nonLead.end(), i) != nonLead.end();
        // Starts with the fourth item, index 3. An item already counted as further context is
        // excluded, so it answers to one row only.
        const bool isOverflow = !isMore && i > 2 && isMainHeading;
        bool shown = true;
        if (writer.isCompact()) {
            // The row goes in once, just before the first item it governs, and also while
            // collapsed, since it is what the reader opens. The full reader skips this block and
            // keeps `shown` true.
            if (isMore && i == nonLead[1])
                writer.appendDisclosureRow(contextRow, QStringLiteral("More context"), 0);
            if (isOverflow && i == 3)
                writer.appendDisclosureRow(pointsRow, QStringLiteral("More conversation points"), 0);
            if (isMore || isOverflow)
                shown = expanded(isMore ? contextRow : pointsRow);
        }
        if (shown && !items[i].body.isEmpty())
            writeItem(writer, items[i], visibleSources, uniformAnnotation, context);
    }
}

// The full reader puts all sources in one block; the compact form gives each its own block behind
// a row. With no visible sources, neither a heading nor a row is written.
void writeSources(BriefDocumentWriter& writer, const MeetingBriefReaderDocument& document,
                  const std::vector<Source>& visibleSources)
{
    if (visibleSources.empty())
        return;
    const BriefPalette& palette = writer.palette;
    const QString nbsp(QChar::Nbsp);

    if (!writer.isCompact()) {
        // One line: "Sources" under a rule, then each numbered title.
        QTextCharFormat heading = briefRunFormat(readerFont(11, true, false), palette.secondary);
        QColor rule = palette.secondary;
        // Replaces the alpha of the secondary colour outright, whatever it was before.
        rule.setAlphaF(0.25f);
        heading.setProperty(propertyID(BriefTextProperty::sourceRule), rule);
        writer.append(QStringLiteral("Sources"), heading);
        writer.append(QStringLiteral("   "), writer.fonts.small, palette.primary);
        for (int p = 0; p < int(visibleSources.size()); ++p) {
            if (p > 0)
                writer.append(QStringLiteral("  ·  "), writer.fonts.small, palette.secondary);
            writer.append(nbsp + QString::number(p + 1) + nbsp, badgeFormat(writer, p));
            Builder::appendCitationGap(writer.cursor(), palette.primary);
            writer.append(visibleSources[p].title, sourceTitleFormat(writer, p));
        }
        writer.endBlock(writer.blockStyle(18, 5));
        return;
    }

    // The compact list: a row that opens one line per source.
    const QStringList services = document.sourceServices();
    QString label = QStringLiteral("Sources");
    // The service names go into the row itself, so they can be read while the list is closed.
    if (!services.isEmpty())
        label += Builder::middleDotPrefixed(services.join(QStringLiteral(" and ")));
    const QString row = QStringLiteral("sources");
    writer.appendDisclosureRow(row, label, 18);
    // The row above is written in either state; a closed list ends here.
    if (!writer.compact->expandedDetails.contains(row))
        return;
    for (int p = 0; p < int(visibleSources.size()); ++p) {
        const Source& source = visibleSources[p];
        writer.append(QString::number(p + 1), badgeFormat(writer, p));
        writer.append(QStringLiteral("   "), writer.fonts.small, palette.primary);
        // The suffix tells the reader in advance whether safeURL() gives an address for this
        // source.
        const QString suffix = Builder::safeURL(source) ? QStringLiteral("  ↗") : QStringLiteral(" · Link unavailable");
        writer.append(source.title + suffix, sourceTitleFormat(writer, p));
        writer.endBlock(writer.blockStyle(0, 10));
    }
}

void writeUpdateLine(BriefDocumentWriter& writer, Instant generatedAt, Instant now)
{
    const double age = now - generatedAt;
    QString text;
    // A time more than 60 seconds ahead is shown as a date, not as "in 3 min.". From -60 up to
    // just under 60 it reads "just now", which absorbs small clock differences. At exactly 60
    // relative() takes over with "1 min. ago", so this line does not count in seconds.
    if (age < -60)
        text = QStringLiteral("Updated at ") + BriefDateText::shortDateTime(generatedAt);
    else if (age < 60)
        text = QStringLiteral("Updated just now");
    else
        text = QStringLiteral("Updated ") + BriefDateText::relative(generatedAt, now);
    QTextCharFormat format = briefRunFormat(writer.fonts.small, writer.palette.secondary);
    format.setToolTip(BriefDateText::fullDateTime(generatedAt));
    writer.append(text, format);
    writer.endBlock(writer.blockStyle(8, 0));
}

} // namespace

// The order of steps matters because each appends at the writer's end: the compact form can drop
// its last line break only once everything else is written. `now` serves the update line alone,
// and a document without generatedAt gets no such line.
void write(BriefDocumentWriter& writer, const MeetingBriefReaderDocument& document,
           const std::vector<Source>& visibleSources, std::optional<Annotation> uniformAnnotation, Instant now)
{
    // 1. Sections, citing the visible sources by position.
    for (const Section& section : document.sections)
        writeSection(writer, section, visibleSources, uniformAnnotation);

    // 2. Sources.
    writeSources(writer, document, visibleSources);

    // 3. Update line, in the full reader only.
    if (!writer.isCompact() && document.generatedAt)
        writeUpdateLine(writer, *document.generatedAt, now);

    // 4. The compact document ends on its last line.
    if (writer.isCompact())
        writer.dropFinalLineBreak();
}

} // namespace tarnwick::BriefDocumentBody
