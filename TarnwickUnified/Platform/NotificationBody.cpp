#include "Platform/NotificationBody.h"

#include <QFont>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextDocument>

namespace tarnwick::NotificationBody {

namespace {

// Body markup is a small XML subset: these three would start markup.
QString escaped(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'&')
            out += QStringLiteral("&amp;");
        else if (c == u'<')
            out += QStringLiteral("&lt;");
        else if (c == u'>')
            out += QStringLiteral("&gt;");
        else
            out += c;
    }
    return out;
}

QString fragmentText(const QTextFragment& fragment)
{
    const QTextCharFormat format = fragment.charFormat();
    QString text = format.isImageFormat() ? format.property(QTextFormat::ImageAltText).toString() : fragment.text();
    // A hard line break inside a paragraph.
    text.replace(QChar::LineSeparator, u'\n');
    return text;
}

// The brief's own marks that a reader of the notice has no use for. A
// Markdown link whose address the prompt cleaner replaced (its pattern takes
// the closing parenthesis with the address) is read as its text; a source
// tag ("[calendar]", "[suggestion]") is dropped with the blanks before it.
// A tag is what the reader's chips take: bracketed text not followed by "(",
// never a task box ("[ ]", "[x]").
QString withoutBriefMarks(const QString& markdown)
{
    static const QRegularExpression omittedLink(QStringLiteral(R"(\[([^\[\]\n]+)\]\(\[link omitted\]\)?)"));
    static const QRegularExpression sourceTag(QStringLiteral(R"([ \t]*\[([^\[\]\n]+)\](?!\())"));
    QString text = markdown;
    text.replace(omittedLink, QStringLiteral("\\1"));
    QString kept;
    qsizetype from = 0;
    for (auto match = sourceTag.globalMatch(text); match.hasNext();) {
        const QRegularExpressionMatch tag = match.next();
        const QString inside = tag.captured(1);
        if (inside.trimmed().isEmpty() || inside == u"x")
            continue;
        kept += QStringView(text).sliced(from, tag.capturedStart() - from);
        from = tag.capturedEnd();
    }
    kept += QStringView(text).sliced(from);
    return kept;
}

} // namespace

QString fromMarkdown(const QString& markdown, Format format)
{
    QTextDocument document;
    document.setMarkdown(withoutBriefMarks(markdown),
        QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub | QTextDocument::MarkdownNoHTML));
    QString body;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block != document.begin())
            body += u'\n';
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            const QString text = fragmentText(fragment);
            if (format == Format::plain) {
                body += text;
                continue;
            }
            const QTextCharFormat style = fragment.charFormat();
            const bool bold = style.fontWeight() >= QFont::DemiBold;
            const bool italic = style.fontItalic();
            // A link's text is underlined by the reader; it is no link here.
            const bool underline = style.fontUnderline() && !style.isAnchor();
            body += QLatin1String(bold ? "<b>" : "") + QLatin1String(italic ? "<i>" : "")
                + QLatin1String(underline ? "<u>" : "") + escaped(text) + QLatin1String(underline ? "</u>" : "")
                + QLatin1String(italic ? "</i>" : "") + QLatin1String(bold ? "</b>" : "");
        }
    }
    return body;
}

} // namespace tarnwick::NotificationBody
