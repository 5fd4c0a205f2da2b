#pragma once

#include "BriefViews/BriefReaderAttributedDocument.h"
#include "MeetingBriefs/MeetingBriefReaderDocument.h"

#include <QAbstractTextDocumentLayout>
#include <QStringList>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFragment>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

// Briefs made in a test, and a built document read back as runs of text
// with their formats, so that tables of cases stay short.
namespace tarnwick::testing {

using BriefDoc = MeetingBriefReaderDocument;

inline BriefDoc::Item briefItem(const QString& body, BriefDoc::Style style = BriefDoc::Style::paragraph)
{
    return {.id = body.left(16), .style = style, .body = body};
}

inline BriefDoc::Source briefSource(const QString& id, const QString& title, std::optional<QUrl> url = std::nullopt,
                                    std::optional<QString> service = std::nullopt)
{
    return {.id = id, .scopeID = QStringLiteral("scope"), .title = title, .originalURL = std::move(url), .service = std::move(service)};
}

inline BriefDoc briefDocument(std::vector<BriefDoc::Section> sections = {}, std::vector<BriefDoc::Source> sources = {})
{
    return {.occurrenceID = QStringLiteral("occurrence"),
            .scopeID = QStringLiteral("scope"),
            .title = QStringLiteral("Design review"),
            .metadata = QStringLiteral("Tue 4 Mar · 09:30–10:00"),
            .sections = std::move(sections),
            .sources = std::move(sources)};
}

inline constexpr Instant briefNow = Instant::fromUnixSeconds(1'800'000'000);

inline std::unique_ptr<QTextDocument> buildFull(const BriefDoc& document, double width = 600, Instant now = briefNow)
{
    return BriefReaderAttributedDocument::build(document, now, false, false, std::nullopt, width);
}

inline std::unique_ptr<QTextDocument> buildCompact(const BriefDoc& document, CompactBriefOptions options = {}, double width = 600)
{
    return BriefReaderAttributedDocument::build(document, briefNow, false, false, options, width);
}

// One fragment of a built document and the format of its block.
struct DocumentTextRun {
    QString text;
    QTextCharFormat format;
    QTextBlockFormat block;
    int position = 0;
};

inline std::vector<DocumentTextRun> briefRuns(const QTextDocument& document)
{
    std::vector<DocumentTextRun> runs;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment)
            runs.push_back({fragment.fragment().text(), fragment.fragment().charFormat(), block.blockFormat(),
                            fragment.fragment().position()});
    return runs;
}

// The first run holding `text`; a failure when there is none.
inline DocumentTextRun runWith(const QTextDocument& document, const QString& text)
{
    for (const DocumentTextRun& run : briefRuns(document))
        if (run.text.contains(text))
            return run;
    ADD_FAILURE() << "no run holds " << text.toStdString();
    return {};
}

inline QStringList blockTexts(const QTextDocument& document)
{
    QStringList texts;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        texts.append(block.text());
    return texts;
}

inline QTextBlock blockWith(const QTextDocument& document, const QString& text)
{
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        if (block.text().contains(text))
            return block;
    ADD_FAILURE() << "no block holds " << text.toStdString();
    return {};
}

// The anchors of the whole document, in order.
inline QStringList briefAnchors(const QTextDocument& document)
{
    QStringList anchors;
    for (const DocumentTextRun& run : briefRuns(document))
        if (run.format.isAnchor())
            anchors.append(run.format.anchorHref());
    return anchors;
}

// The format's tool tip, plain text as the text view shows it; absent without one.
inline std::optional<QString> shownToolTip(const QTextCharFormat& format)
{
    if (!format.hasProperty(QTextFormat::TextToolTip))
        return std::nullopt;
    return format.toolTip();
}

// Laid-out geometry: a block's top and bottom edges and where its first line
// starts, in document coordinates.
inline double blockTop(const QTextBlock& block)
{
    block.document()->documentLayout()->blockBoundingRect(block);
    return block.layout()->position().y();
}

inline double blockBottom(const QTextBlock& block)
{
    block.document()->documentLayout()->blockBoundingRect(block);
    const QTextLayout* layout = block.layout();
    const QTextLine last = layout->lineAt(layout->lineCount() - 1);
    return layout->position().y() + last.y() + last.height();
}

// The empty space between a block and the next one.
inline double gapAfter(const QTextBlock& block)
{
    return blockTop(block.next()) - blockBottom(block);
}

// Where the character at `offset` of the block's text starts on its line.
inline double xOf(const QTextBlock& block, int offset)
{
    block.document()->documentLayout()->blockBoundingRect(block);
    const QTextLine line = block.layout()->lineForTextPosition(offset);
    return block.layout()->position().x() + line.cursorToX(offset);
}

} // namespace tarnwick::testing
