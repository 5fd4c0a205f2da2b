#include "MeetingBriefs/BriefMarkdownLinks.h"

#include "MeetingBriefs/BriefAgendaItem.h"
#include "MeetingBriefs/BriefSourceTags.h"
#include "Support/LinkSafety.h"
#include "Support/Text.h"

#include <QUrl>

#include <md4c.h>

#include <algorithm>

namespace tarnwick {

static_assert(BriefMarkdownLinks::readerFlags == (MD_DIALECT_GITHUB | MD_FLAG_UNDERLINE | MD_FLAG_NOHTML));

namespace {

std::optional<QString> attributeText(const MD_ATTRIBUTE& attribute)
{
    QByteArray text;
    for (int i = 0; attribute.substr_offsets[i] < attribute.size; ++i) {
        if (attribute.substr_types[i] != MD_TEXT_NORMAL)
            return std::nullopt;
        const MD_OFFSET start = attribute.substr_offsets[i];
        text.append(attribute.text + start, qsizetype(attribute.substr_offsets[i + 1] - start));
    }
    return QString::fromUtf8(text);
}

int enterBlock(MD_BLOCKTYPE type, void*, void* walk)
{
    if (type == MD_BLOCK_HTML)
        static_cast<BriefMarkdownLinks*>(walk)->rawHTML = true;
    return 0;
}

int enterSpan(MD_SPANTYPE type, void* detail, void* walk)
{
    auto& links = static_cast<BriefMarkdownLinks*>(walk)->links;
    if (type == MD_SPAN_A)
        links.push_back({BriefMarkdownLinks::Kind::anchor, attributeText(static_cast<MD_SPAN_A_DETAIL*>(detail)->href)});
    else if (type == MD_SPAN_IMG)
        links.push_back({BriefMarkdownLinks::Kind::image, attributeText(static_cast<MD_SPAN_IMG_DETAIL*>(detail)->src)});
    // Wiki links are off in the reader's flags; one would be a link all the same.
    else if (type == MD_SPAN_WIKILINK)
        links.push_back({BriefMarkdownLinks::Kind::anchor, std::nullopt});
    return 0;
}

int text(MD_TEXTTYPE type, const MD_CHAR*, MD_SIZE, void* walk)
{
    if (type == MD_TEXT_HTML)
        static_cast<BriefMarkdownLinks*>(walk)->rawHTML = true;
    return 0;
}

bool parse(const QByteArray& utf8, unsigned flags, BriefMarkdownLinks& walk)
{
    MD_PARSER parser{};
    parser.flags = flags;
    parser.enter_block = enterBlock;
    parser.leave_block = [](MD_BLOCKTYPE, void*, void*) { return 0; };
    parser.enter_span = enterSpan;
    parser.leave_span = [](MD_SPANTYPE, void*, void*) { return 0; };
    parser.text = text;
    return md_parse(utf8.constData(), MD_SIZE(utf8.size()), &parser, &walk) == 0;
}

} // namespace

std::optional<BriefMarkdownLinks> BriefMarkdownLinks::read(const QString& markdown)
{
    const QByteArray utf8 = markdown.toUtf8();
    // 1. The document as the reader builds it: its anchors and images.
    BriefMarkdownLinks shown;
    if (!parse(utf8, readerFlags, shown))
        return std::nullopt;
    // 2. The same text read by a reader that takes HTML, for the HTML alone.
    BriefMarkdownLinks withHTML;
    if (!parse(utf8, readerFlags & ~unsigned(MD_FLAG_NOHTML), withHTML))
        return std::nullopt;
    shown.rawHTML = withHTML.rawHTML;
    return shown;
}

QStringList BriefMarkdownLinks::shownPieces(const QString& markdown)
{
    QStringList wholes{markdown};
    for (const QString& piece : markdown.split(QStringLiteral("\n## "))) {
        // The heading line is the section's title, shown as plain text.
        // The document keeps it trimmed, which can lift an indented code
        // block into a paragraph.
        if (const qsizetype lineFeed = piece.indexOf(u'\n'); lineFeed >= 0)
            wholes += {piece.sliced(lineFeed + 1), Text::trimmed(piece.sliced(lineFeed + 1))};
    }
    QStringList pieces;
    const auto addWithoutTags = [&pieces](const QString& text) {
        const QString cut = BriefSourceTags::removed(text, BriefSourceTags::in(text));
        if (cut != text)
            pieces.append(cut);
    };
    for (const QString& whole : wholes) {
        addWithoutTags(whole);
        for (const BriefAgendaItem& item : BriefAgendaItem::parse(whole)) {
            // Its raw lines are the "Sources and details" lines.
            pieces.append(item.raw);
            addWithoutTags(item.raw);
            if (item.title)
                pieces.append(*item.title);
            pieces.append(item.summary);
            pieces.append(item.details);
            for (const QString& label : item.references) {
                if (const auto context = item.context(label))
                    pieces.append(context->paragraphs);
            }
        }
    }
    for (const QString& line : markdown.split(u'\n'))
        addWithoutTags(line);
    pieces.removeDuplicates();
    return pieces;
}

namespace {

bool readsOnlySafeHTTPS(const QString& markdown)
{
    const auto read = BriefMarkdownLinks::read(markdown);
    return read && !read->rawHTML && std::all_of(read->links.begin(), read->links.end(), [](const BriefMarkdownLinks::Link& link) {
        return link.target && LinkResolver::safeHTTPS(QUrl(*link.target, QUrl::StrictMode));
    });
}

} // namespace

bool BriefMarkdownLinks::onlySafeHTTPS(const QString& markdown)
{
    if (!readsOnlySafeHTTPS(markdown))
        return false;
    const QStringList pieces = shownPieces(markdown);
    return std::all_of(pieces.begin(), pieces.end(), readsOnlySafeHTTPS);
}

} // namespace tarnwick
