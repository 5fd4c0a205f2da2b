#pragma once

#include "BriefViews/CompactBriefOptions.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <map>
#include <optional>

namespace tarnwick {

// The two text colours of one build.
struct BriefPalette {
    QColor primary;
    QColor secondary;

    static BriefPalette choose(bool dark, bool increasedContrast);
};

// The font roles of a brief, in points (logical pixels).
struct BriefFonts {
    QFont body;   // 14 regular: body text and every line break
    QFont meta;   // 12 regular: meta line, participation caption and message, notices
    QFont small;  // 11 regular: badges, the reason line, sources
    QFont kicker; // 10 regular
    QFont title;  // 22 semibold
    QFont role;   // 12 medium: the participation role
    QFont code;   // 13 monospaced

    static BriefFonts make();
    // The desktop's monospaced font at 13 points.
    static QFont makeCode();
};

// A character format holding exactly a font and a colour.
QTextCharFormat briefRunFormat(const QFont& font, const QColor& color);

// Writes a brief block by block at the end of a document. A block is the
// runs appended since the last block ended, closed by a line break; its
// paragraph format is set over every block its text made (a document text
// may bring line breaks of its own).
class BriefDocumentWriter {
public:
    // The whole build is one edit: the document tells its observers once,
    // and no cursor measures its line after each insertion.
    BriefDocumentWriter(QTextDocument& document, bool dark, bool increasedContrast,
                        const std::optional<CompactBriefOptions>& compact, double width);
    ~BriefDocumentWriter();
    BriefDocumentWriter(const BriefDocumentWriter&) = delete;
    BriefDocumentWriter& operator=(const BriefDocumentWriter&) = delete;

    const BriefPalette palette;
    const BriefFonts fonts;
    const bool dark;
    const std::optional<CompactBriefOptions> compact;
    const double width;

    bool isCompact() const { return compact.has_value(); }
    int position() const { return m_cursor.position(); }
    QTextCursor& cursor() { return m_cursor; }
    // The spacing after the last closed block; 0 at the start.
    double& trailingSpacing() { return m_trailingSpacing; }

    void append(const QString& text, const QTextCharFormat& format);
    void append(const QString& text, const QFont& font, const QColor& color);
    // briefRunFormat(font, color), made once per build: setting a whole font
    // costs more than the text of most runs.
    const QTextCharFormat& runFormat(const QFont& font, const QColor& color);
    // Merges `format` over [from, to) of the text written.
    void merge(int from, int to, const QTextCharFormat& format);

    // A paragraph with `before` and `after` spacing. The spacing before is
    // what the last block's spacing after leaves to add; the block then asks
    // for both as its top margin, which the layout collapses with the last
    // bottom margin. Sets the trailing spacing to `after`.
    QTextBlockFormat blockStyle(double before, double after);
    // A paragraph without spacing whose one tab stop is right-aligned at
    // max(width − 1, minimumLocation). Sets the trailing spacing to 0.
    QTextBlockFormat rightTabStyle(double minimumLocation);
    // Ends the block with a line break and gives it `style`.
    void endBlock(const QTextBlockFormat& style);

    // A disclosure row block (BriefReaderAttributedDocument::appendDisclosureRow).
    void appendDisclosureRow(const QString& id, const QString& label, double spacingBefore);

    // Deletes the final line break.
    void dropFinalLineBreak();

    // The parts of the document every block shares.
    static QTextBlockFormat baseBlockFormat();
    QTextCharFormat lineBreakFormat() const { return briefRunFormat(fonts.body, palette.primary); }

private:
    struct RunKey {
        QFont font;
        quint64 color;
        bool operator<(const RunKey& other) const
        {
            return color != other.color ? color < other.color : font < other.font;
        }
    };

    QTextCursor m_cursor;
    int m_blockStart = 0;
    double m_trailingSpacing = 0;
    std::map<RunKey, QTextCharFormat> m_runFormats;
};

// Ends the block that began at `blockStart` with a line break in
// `lineBreakFormat`, giving each block from there on `style`.
void endBriefBlock(QTextCursor& cursor, int blockStart, const QTextBlockFormat& style,
                   const QTextCharFormat& lineBreakFormat);

} // namespace tarnwick
