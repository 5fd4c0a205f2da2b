/*
 * Turns a brief's reader document into a QTextDocument, either the full reader or, when compact
 * options are given, a version without kicker and title but with a participation row. build() goes
 * from top to bottom with one writer that carries fonts, palette, width and mode. Text runs are
 * appended first and endBlock() then closes them as a paragraph with its style, so the order of
 * the two calls matters. BriefDocumentBody writes the sections and sources; the functions after
 * build() offer inline Markdown runs, colours, item and source lookups, disclosure rows and
 * citation gaps.
 */
#include "BriefViews/BriefReaderAttributedDocument.h"

#include "BriefViews/BriefDocumentBody_p.h"
#include "BriefViews/BriefDocumentWriter_p.h"
#include "BriefViews/BriefInlineMarkdown.h"
#include "BriefViews/BriefLink.h"
#include "BriefViews/BriefTextDocument.h"
#include "Support/LinkSafety.h"
#include "Support/Text.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QFontMetricsF>

#include <algorithm>

namespace tarnwick::BriefReaderAttributedDocument {

namespace {

using Participation = MeetingBriefReaderDocument::Participation;
using StatusKind = MeetingBriefReaderDocument::Status::Kind;

// The switch has no default, so a compiler can warn when a role is added; the last return covers a
// value outside the enum.
QString participationLabel(Participation participation)
{
    switch (participation) {
    case Participation::unknown: return QStringLiteral("Choose role…");
    case Participation::listener: return QStringLiteral("Listener");
    case Participation::contributor: return QStringLiteral("Contributor");
    case Participation::owner: return QStringLiteral("Owner");
    }
    return QStringLiteral("Choose role…");
}

// The annotation that marks every item of the document, when nothing else
// does: no cited or visible source and one annotation throughout.
std::optional<Annotation> uniformAnnotationOf(const MeetingBriefReaderDocument& document,
                                              const std::vector<Source>& visibleSources, bool compact)
{
    // The compact document has no kicker in which a shared annotation could be shown.
    if (compact)
        return std::nullopt;
    const std::vector<const Item*> items = allItems(document.sections);
    // The emptiness test comes first because front() needs an item. A first item without an
    // annotation already rules out a shared one.
    if (items.empty() || !items.front()->annotation)
        return std::nullopt;
    if (!visibleSources.empty())
        return std::nullopt;
    const std::optional<Annotation> first = items.front()->annotation;
    // One differing item or one cited source ends it: calendar, calendar, suggestion gives none,
    // while three calendar items without sources give calendar.
    for (const Item* item : items)
        if (item->annotation != first || !item->sourceIDs.isEmpty())
            return std::nullopt;
    return first;
}

void writeKicker(BriefDocumentWriter& writer, std::optional<Annotation> uniform)
{
    QString kicker = QStringLiteral("MEETING BRIEF");
    if (uniform == Annotation::calendar)
        kicker += QStringLiteral("  ·  CALENDAR CONTEXT");
    else if (uniform == Annotation::suggestion)
        kicker += QStringLiteral("  ·  SUGGESTED");
    QTextCharFormat format = briefRunFormat(writer.fonts.kicker, writer.palette.secondary);
    // Absolute spacing adds the same 1.1 between letters whatever the font size.
    format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
    format.setFontLetterSpacing(1.1);
    writer.append(kicker, format);
    writer.endBlock(writer.blockStyle(0, 3));
}

// Compact puts metadata and reading time on one line, and leaves the reading time out when there
// are no sections. The full reader sets the reading time at the right of the same line if both
// fit, otherwise on a line of its own.
void writeMetaLine(BriefDocumentWriter& writer, const MeetingBriefReaderDocument& document)
{
    const QString reading = QString::number(document.readingMinutes()) + QStringLiteral(" min read");
    const QFont& font = writer.fonts.meta;
    const QColor& color = writer.palette.secondary;
    if (writer.isCompact()) {
        QString line = document.metadata;
        if (!document.sections.empty())
            line += middleDotPrefixed(reading);
        writer.append(line, font, color);
        writer.endBlock(writer.blockStyle(0, 0));
        return;
    }
    const QFontMetricsF metrics(font);
    // The 24 is the smallest gap between the two texts. Metadata 300 wide and a reading time of 70
    // need 394, so a width of 400 keeps one line and 390 makes two. Metadata with a line break
    // also makes two, whatever its width.
    const double needed = metrics.horizontalAdvance(document.metadata) + metrics.horizontalAdvance(reading) + 24;
    if (document.metadata.contains(u'\n') || needed > writer.width) {
        writer.append(document.metadata, font, color);
        writer.endBlock(writer.blockStyle(0, 0));
        writer.append(reading, font, color);
        writer.endBlock(writer.blockStyle(0, 0));
        return;
    }
    writer.append(document.metadata + u'\t' + reading, font, color);
    writer.endBlock(writer.rightTabStyle(1));
}

// Writes the role row and, under it, the reason and the message when there are any. The tab in the
// first run separates the caption from the role, and the right tab style of the block places what
// follows it.
void writeParticipation(BriefDocumentWriter& writer, const CompactBriefOptions& options)
{
    writer.append(QStringLiteral("My participation\t"), writer.fonts.meta, writer.palette.secondary);

    // 1. The role label, a link only while the role can be changed.
    const QString label = participationLabel(options.participation) + QStringLiteral("  ⌄");
    // Takes the purple accent that accentColor() gives for "consider", in the shade for the
    // current theme.
    QTextCharFormat role = briefRunFormat(writer.fonts.role, accentColor(QStringLiteral("Consider"), writer.dark));
    if (options.participationEnabled) {
        role.setAnchor(true);
        role.setAnchorHref(BriefLink::participation());
        role.setFontUnderline(false);
        role.setToolTip(QStringLiteral("Change participation for this occurrence"));
    } else {
        role.setToolTip(QStringLiteral("Loading participation…"));
    }
    // 2. A reason explains the whole row, badge included.
    if (options.participationReason)
        role.setToolTip(*options.participationReason);
    // The arrow is a single UTF-16 unit at the end, so chopped(1) and right(1) split the label
    // into "Listener" with its two spaces and the arrow alone.
    writer.append(label.chopped(1), role);
    // Copied only after the anchor and tooltip are set, so the arrow belongs to the same link and
    // shows the same hint. With a font height of 15 the offset below is 3 / 15 * 100 = 20 percent.
    QTextCharFormat arrowhead = role;
    // Raised 3 points; the offset is a percentage of the font's height.
    arrowhead.setBaselineOffset(3 / QFontMetricsF(writer.fonts.role).height() * 100);
    writer.append(label.right(1), arrowhead);

    // 3. The suggestion badge.
    if (options.participation != Participation::unknown && options.participationSuggested) {
        QTextCharFormat badge = briefRunFormat(writer.fonts.small, writer.palette.secondary);
        badge.setToolTip(options.participationReason.value_or(QStringLiteral(" Choose this role to apply it to your brief.")));
        writer.append(QStringLiteral("   Suggested"), badge);
    }
    writer.endBlock(writer.rightTabStyle(180));

    // 4. The reason and message lines.
    if (options.participationReason && !options.participationReason->isEmpty()) {
        // The line takes a prefix limited to 220, while the role's tooltip holds the whole reason.
        // An empty reason gets no line, as its block would still take up height.
        writer.append(Text::graphemePrefix(*options.participationReason, 220), writer.fonts.small, writer.palette.secondary);
        writer.endBlock(writer.blockStyle(3, 0));
    }
    if (options.participationMessage) {
        writer.append(*options.participationMessage, writer.fonts.meta, writer.palette.secondary);
        writer.endBlock(writer.blockStyle(8, 0));
    }
}

// No value means no notice block at all. Compact drops the refreshing and stale notices, where a
// brief is still there to read, but keeps loading, missing context and failure.
std::optional<QString> stateNotice(const MeetingBriefReaderDocument::Status& status, bool compact)
{
    switch (status.kind()) {
    case StatusKind::ready: return std::nullopt;
    case StatusKind::loading: return QStringLiteral("Preparing your brief…");
    case StatusKind::refreshing:
        return compact ? std::nullopt : std::optional(QStringLiteral("Updating — your previous brief is still available."));
    case StatusKind::stale: return compact ? std::nullopt : std::optional(QStringLiteral("This brief may be outdated."));
    case StatusKind::insufficientContext: return QStringLiteral("There is not enough context for a personalized brief.");
    case StatusKind::failed: return status.failureMessage();
    }
    return std::nullopt;
}

} // namespace

// The caller owns the result. The writer works on the document only inside the inner scope, so it
// is gone before the width triggers layout and the document is handed over.
std::unique_ptr<QTextDocument> build(const MeetingBriefReaderDocument& document, Instant now, bool dark,
                                     bool increasedContrast, const std::optional<CompactBriefOptions>& compact,
                                     double width)
{
    auto text = std::make_unique<BriefTextDocument>();
    // Otherwise each insertion below would be recorded for an undo that generated text does not
    // need.
    text->setUndoRedoEnabled(false);
    // Qt's default margin would take room from `width`, which the meta line is measured against.
    text->setDocumentMargin(0);
    {
        // 1. Palette, fonts and an empty text.
        BriefDocumentWriter writer(*text, dark, increasedContrast, compact, width);
        text->setDefaultFont(writer.fonts.body);

        // 2. The annotation of the whole document, shown in the kicker.
        const std::vector<Source> visibleSources = document.visibleSources();
        // Decided once and given to both the kicker and the body, so the two work from the same
        // answer.
        const std::optional<Annotation> uniform = uniformAnnotationOf(document, visibleSources, writer.isCompact());

        // 3. Kicker and title, in the full reader only.
        if (!writer.isCompact()) {
            writeKicker(writer, uniform);
            writer.append(document.title, writer.fonts.title, writer.palette.primary);
            writer.endBlock(writer.blockStyle(0, 4));
        }

        // 4. Meta line with the reading time.
        writeMetaLine(writer, document);

        // 5. Participation row, in the compact document only.
        if (compact)
            writeParticipation(writer, *compact);

        // 6. State notice.
        if (const auto notice = stateNotice(document.status, writer.isCompact())) {
            writer.append(*notice, writer.fonts.meta, writer.palette.secondary);
            writer.endBlock(writer.blockStyle(12, 10));
        }

        // 7. Sections, sources and the update line.
        BriefDocumentBody::write(writer, document, visibleSources, uniform, now);
    }
    // Set last: a laid-out document would lay out again at every insertion.
    text->setTextWidth(width);
    return text;
}

namespace {

// The runs of an item text, each format made by `formatOf(font)`.
template <class FormatOf>
std::vector<BriefTextRun> inlineRuns(const QString& text, const QColor& color, bool italic, const QFont& code,
                                     FormatOf formatOf)
{
    const auto parsed = BriefInlineMarkdown::read(text);
    // Text that cannot be read as inline Markdown is kept whole, as one regular run with its marks
    // showing.
    if (!parsed)
        return {{text, formatOf(TimelineTypeface::systemFont(14, FontWeight::regular, false, italic), color)}};
    std::vector<BriefTextRun> runs;
    runs.reserve(parsed->size());
    for (const BriefInlineMarkdown::Run& run : *parsed) {
        // Code wins over strong and emphasis, so a bold code run uses the plain code font.
        // Emphasis inside text that is already italic changes nothing.
        const QFont font = run.code ? code
                                    : TimelineTypeface::systemFont(14, run.strong ? FontWeight::semibold : FontWeight::regular,
                                                                   false, italic || run.emphasis);
        QTextCharFormat format = formatOf(font, color);
        if (run.link) {
            // Item text is untrusted: only a safe https address becomes a link.
            const QUrl url(*run.link);
            // A link that fails the check keeps its text and loses only the anchor, so no words go
            // missing.
            if (LinkResolver::safeHTTPS(url)) {
                // The tooltip shows the same encoded address that the anchor carries, so a reader
                // can compare it with the link's wording before clicking.
                const QString address = url.toString(QUrl::FullyEncoded);
                format.setAnchor(true);
                format.setAnchorHref(address);
                format.setToolTip(address);
                format.setFontUnderline(true);
            }
        }
        runs.push_back({run.text, std::move(format)});
    }
    return runs;
}

} // namespace

// For callers without a writer; the code font is made anew on each call.
std::vector<BriefTextRun> inlineText(const QString& text, const QColor& color, bool italic)
{
    return inlineRuns(text, color, italic, BriefFonts::makeCode(), briefRunFormat);
}

// Takes the code font and the run formats from the writer. The lambda is used only during this
// call, so holding the writer by reference is enough.
std::vector<BriefTextRun> inlineText(const QString& text, const QColor& color, bool italic, BriefDocumentWriter& writer)
{
    return inlineRuns(text, color, italic, writer.fonts.code,
                      [&writer](const QFont& font, const QColor& ink) { return writer.runFormat(font, ink); });
}

// Matching ignores case, so "Growth" gives green. A missing or unlisted label gives blue, and each
// colour has a lighter shade for dark mode.
QColor accentColor(const std::optional<QString>& label, bool dark)
{
    const QString lowered = label ? label->toLower() : QString();
    if (lowered == u"consider" || lowered == u"dependencies")
        return dark ? QColor::fromRgbF(0.76f, 0.65f, 0.94f) : QColor::fromRgbF(0.46f, 0.24f, 0.65f);
    if (lowered == u"growth")
        return dark ? QColor::fromRgbF(0.56f, 0.84f, 0.68f) : QColor::fromRgbF(0.08f, 0.40f, 0.25f);
    return dark ? QColor::fromRgbF(0.65f, 0.74f, 1.00f) : QColor::fromRgbF(0.12f, 0.32f, 0.66f);
}

// Covers the range from `start` up to but not including `end`, cut to the list's size. The results
// index `items`, not the range: with 5 items, start 2, end 9 and an inline lead at 3, the result
// is 2 and 4.
std::vector<int> nonLeadItemIndices(const std::vector<Item>& items, std::size_t start, std::size_t end)
{
    std::vector<int> positions;
    for (std::size_t i = start; i < std::min(end, items.size()); ++i)
        if (items[i].style != MeetingBriefReaderDocument::Style::inlineLead)
            positions.push_back(int(i));
    return positions;
}

// The pointers lead into `sections`, so they hold only while those sections live and their item
// lists stay unchanged. Order is section by section.
std::vector<const Item*> allItems(const std::vector<Section>& sections)
{
    std::vector<const Item*> items;
    for (const Section& section : sections)
        for (const Item& item : section.items)
            items.push_back(&item);
    return items;
}

// An empty list counts as true, so callers that need an item must check for one. Passing no
// annotation asks whether all items lack one.
bool allItemsHaveAnnotation(const std::vector<const Item*>& items, std::optional<Annotation> annotation)
{
    return std::all_of(items.begin(), items.end(), [&](const Item* item) { return item->annotation == annotation; });
}

// The same test for items held by value, with the same answer for an empty list.
bool allItemsHaveAnnotation(const std::vector<Item>& items, std::optional<Annotation> annotation)
{
    return std::all_of(items.begin(), items.end(), [&](const Item& item) { return item.annotation == annotation; });
}

// Zero-based. When an ID occurs twice, the earlier source wins.
std::optional<int> sourceIndex(const QString& id, const std::vector<Source>& sources)
{
    const auto found = std::find_if(sources.begin(), sources.end(), [&](const Source& source) { return source.id == id; });
    if (found == sources.end())
        return std::nullopt;
    return int(found - sources.begin());
}

QString middleDotPrefixed(const QString& text)
{
    return QStringLiteral(" · ") + text;
}

// Callers get an address that passed the https check or nothing. The test for a missing URL comes
// first because the check dereferences it.
std::optional<QUrl> safeURL(const Source& source)
{
    if (!source.originalURL || !LinkResolver::safeHTTPS(*source.originalURL))
        return std::nullopt;
    return source.originalURL;
}

// `trailingSpacing` goes in as the space below the previous block and comes out as the space below
// this one, so a caller must pass the same variable from row to row.
void appendDisclosureRow(QTextCursor& cursor, const QString& id, const QString& label, const QColor& lineBreakColor,
                         const std::optional<CompactBriefOptions>& compact, const QColor& labelColor,
                         double spacingBefore, double& trailingSpacing)
{
    const int start = cursor.position();
    // Without compact options there is no record of open details, so the row shows the closed
    // arrow.
    const bool expanded = compact && compact->expandedDetails.contains(id);
    QTextCharFormat format = briefRunFormat(TimelineTypeface::systemFont(12), labelColor);
    format.setAnchor(true);
    format.setAnchorHref(BriefLink::detail(id));
    format.setFontUnderline(false);
    cursor.insertText((expanded ? QStringLiteral("⌄  ") : QStringLiteral("›  ")) + label, format);

    QTextBlockFormat style = BriefDocumentWriter::baseBlockFormat();
    // This amounts to the larger of the two spacings: 12 wanted after 8 gives 8 + 4 = 12, and 4
    // wanted after 8 stays at 8.
    style.setTopMargin(trailingSpacing + std::max(spacingBefore - trailingSpacing, 0.0));
    style.setBottomMargin(8);
    trailingSpacing = 8;
    endBriefBlock(cursor, start, style, briefRunFormat(TimelineTypeface::systemFont(14), lineBreakColor));
}

// A no-break space keeps the citation on the line of the word before it, and the letter spacing
// widens the gap by a fixed 3.
void appendCitationGap(QTextCursor& cursor, const QColor& color)
{
    QTextCharFormat format = briefRunFormat(TimelineTypeface::systemFont(11), color);
    format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
    format.setFontLetterSpacing(3);
    cursor.insertText(QString(QChar::Nbsp), format);
}


} // namespace tarnwick::BriefReaderAttributedDocument
