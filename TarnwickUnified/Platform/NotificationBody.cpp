#include "Platform/NotificationBody.h"

#include <QFont>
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

} // namespace

QString fromMarkdown(const QString& markdown, Format format)
{
    QTextDocument document;
    document.setMarkdown(markdown,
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
