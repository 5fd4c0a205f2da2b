/*
 * Builds the text of a brief in a QTextDocument as runs grouped into blocks. Text goes in at one
 * cursor, and ending a block formats everything written since m_blockStart, opens a fresh empty
 * block and moves m_blockStart there. The spacing left by the last block is carried in
 * m_trailingSpacing, so block styles have to be asked for in document order, once per block. The
 * constructor opens an edit block that the destructor closes, so the writer's lifetime spans the
 * whole build.
 */
#include "BriefViews/BriefDocumentWriter_p.h"

#include "BriefViews/BriefReaderAttributedDocument.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QFontDatabase>
#include <QTextBlock>
#include <QTextOption>

#include <algorithm>

namespace tarnwick {

namespace {

constexpr double briefMinimumLineHeight = 21;

} // namespace

BriefPalette BriefPalette::choose(bool dark, bool increasedContrast)
{
    if (increasedContrast) {
        // Both inks become the same here, so secondary text no longer stands apart by colour.
        const QColor ink = dark ? QColor(Qt::white) : QColor(Qt::black);
        return {ink, ink};
    }
    if (dark)
        return {QColor::fromRgbF(0.95f, 0.953f, 0.969f), QColor::fromRgbF(0.71f, 0.73f, 0.80f)};
    // The desktop's label and secondary label inks on a light surface.
    return {QColor::fromRgbF(0, 0, 0, 0.85f), QColor::fromRgbF(0, 0, 0, 0.5f)};
}

BriefFonts BriefFonts::make()
{
    using TimelineTypeface::systemFont;
    return {
        .body = systemFont(14),
        .meta = systemFont(12),
        .small = systemFont(11),
        .kicker = systemFont(10),
        .title = systemFont(22, FontWeight::semibold),
        .role = systemFont(12, FontWeight::medium),
        .code = makeCode(),
    };
}

QFont BriefFonts::makeCode()
{
    // The family is the desktop's choice, while size, weight and slant are set below. The size
    // comes to 13 * 72 / 96 = 9.75 points.
    QFont code = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    code.setStyleHint(QFont::Monospace);
    code.setFixedPitch(true);
    // Sizes are logical pixels, as the program's font maker takes them.
    code.setPointSizeF(13 * 72.0 / 96.0);
    code.setWeight(QFont::Normal);
    code.setItalic(false);
    return code;
}

QTextCharFormat briefRunFormat(const QFont& font, const QColor& color)
{
    QTextCharFormat format;
    format.setFont(font);
    format.setForeground(color);
    return format;
}

BriefDocumentWriter::BriefDocumentWriter(QTextDocument& document, bool dark, bool increasedContrast,
                                         const std::optional<CompactBriefOptions>& compact, double width)
    : palette(BriefPalette::choose(dark, increasedContrast)),
      fonts(BriefFonts::make()),
      dark(dark),
      compact(compact),
      width(width),
      m_cursor(&document)
{
    // Paired with endEditBlock in the destructor.
    m_cursor.beginEditBlock();
    m_cursor.movePosition(QTextCursor::End);
    m_blockStart = m_cursor.position();
    // The empty block the cursor stands in gets the base formats too, as endBriefBlock gives them
    // only to the blocks it opens.
    m_cursor.setBlockFormat(baseBlockFormat());
    m_cursor.setBlockCharFormat(lineBreakFormat());
}

BriefDocumentWriter::~BriefDocumentWriter()
{
    m_cursor.endEditBlock();
}

void BriefDocumentWriter::append(const QString& text, const QTextCharFormat& format)
{
    m_cursor.insertText(text, format);
}

void BriefDocumentWriter::append(const QString& text, const QFont& font, const QColor& color)
{
    m_cursor.insertText(text, runFormat(font, color));
}

const QTextCharFormat& BriefDocumentWriter::runFormat(const QFont& font, const QColor& color)
{
    // The key includes alpha: the light palette's two inks are both black and differ only in
    // opacity, 0.85 against 0.5.
    RunKey key{font, quint64(color.rgba64())};
    if (const auto found = m_runFormats.find(key); found != m_runFormats.end())
        return found->second;
    // Map nodes stay in place when others are added, so the returned reference holds for the
    // writer's lifetime.
    return m_runFormats.emplace(std::move(key), briefRunFormat(font, color)).first->second;
}

void BriefDocumentWriter::merge(int from, int to, const QTextCharFormat& format)
{
    if (from >= to)
        return;
    // A cursor of its own, so the writing position and its selection stay as they are.
    QTextCursor range(m_cursor.document());
    range.setPosition(from);
    range.setPosition(to, QTextCursor::KeepAnchor);
    range.mergeCharFormat(format);
}

QTextBlockFormat BriefDocumentWriter::blockStyle(double before, double after)
{
    QTextBlockFormat style = baseBlockFormat();
    // The top margin comes to the larger of the two spacings. After a block that left 8, a
    // `before` of 12 adds 4 and gives 12, while a `before` of 5 adds nothing and gives 8.
    const double added = std::max(before - m_trailingSpacing, 0.0);
    style.setTopMargin(m_trailingSpacing + added);
    style.setBottomMargin(after);
    m_trailingSpacing = after;
    return style;
}

QTextBlockFormat BriefDocumentWriter::rightTabStyle(double minimumLocation)
{
    QTextBlockFormat style = baseBlockFormat();
    // With a width of 400 and a minimum of 300 the tab stands at 399; with a width of 200 it stays
    // at 300.
    style.setTabPositions({QTextOption::Tab(std::max(width - 1, minimumLocation), QTextOption::RightTab)});
    m_trailingSpacing = 0;
    return style;
}

void BriefDocumentWriter::endBlock(const QTextBlockFormat& style)
{
    endBriefBlock(m_cursor, m_blockStart, style, lineBreakFormat());
    m_blockStart = m_cursor.position();
}

void BriefDocumentWriter::appendDisclosureRow(const QString& id, const QString& label, double spacingBefore)
{
    BriefReaderAttributedDocument::appendDisclosureRow(m_cursor, id, label, palette.primary, compact, palette.secondary,
                                                       spacingBefore, m_trailingSpacing);
    // The row is written through m_cursor, so the start is read again; otherwise the next endBlock
    // would restyle the row as well.
    m_blockStart = m_cursor.position();
}

void BriefDocumentWriter::dropFinalLineBreak()
{
    m_cursor.movePosition(QTextCursor::End);
    const QTextBlock last = m_cursor.block().previous();
    // A block's length counts its separator, so 1 means empty. Nothing is dropped when the last
    // block holds text or is the only one.
    if (m_cursor.block().length() != 1 || !last.isValid())
        return;
    // Merging into an empty block would take the dropped block's formats.
    const QTextBlockFormat style = last.blockFormat();
    const QTextCharFormat lineBreak = last.charFormat();
    m_cursor.deletePreviousChar();
    m_cursor.setBlockFormat(style);
    m_cursor.setBlockCharFormat(lineBreak);
    m_blockStart = m_cursor.position();
}

QTextBlockFormat BriefDocumentWriter::baseBlockFormat()
{
    QTextBlockFormat format;
    format.setLineHeight(briefMinimumLineHeight, QTextBlockFormat::MinimumHeight);
    format.setTopMargin(0);
    format.setBottomMargin(0);
    return format;
}

void endBriefBlock(QTextCursor& cursor, int blockStart, const QTextBlockFormat& style, const QTextCharFormat& lineBreakFormat)
{
    QTextDocument* document = cursor.document();
    // Taken before insertBlock, so the new empty block is not given `style`.
    const QTextBlock last = cursor.block();
    for (QTextBlock block = document->findBlock(blockStart); block.isValid(); block = block.next()) {
        QTextCursor(block).setBlockFormat(style);
        if (block == last)
            break;
    }
    cursor.insertBlock(BriefDocumentWriter::baseBlockFormat(), lineBreakFormat);
}

} // namespace tarnwick
