#include "MeetingBriefs/MeetingBriefLegacyAdapter.h"

#include <array>

namespace tarnwick::MeetingBriefLegacyAdapter {

namespace {

using Document = MeetingBriefReaderDocument;

// U+000A to U+000D, U+0085, U+2028 and U+2029, each a line break by itself.
bool isMarkdownLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// White space without line breaks: the space separators and the tab.
bool isBlankCharacter(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QString trimmedBlanks(QStringView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlankCharacter(text[start]))
        ++start;
    while (end > start && isBlankCharacter(text[end - 1]))
        --end;
    return text.sliced(start, end - start).toString();
}

// Blanks count one column and tabs two; two columns make a level.
qint64 bulletIndentation(QStringView line)
{
    qint64 width = 0;
    for (const QChar c : line) {
        if (c == u' ')
            width += 1;
        else if (c == u'\t')
            width += 2;
        else
            break;
    }
    return width / 2;
}

class MarkdownSplit {
public:
    void line(QStringView untrimmed)
    {
        const QString trimmed = trimmedBlanks(untrimmed);
        // 1. A fence line opens or closes a fence and stays in the paragraph.
        if (trimmed.startsWith(u"```") || trimmed.startsWith(u"~~~")) {
            m_insideFence = !m_insideFence;
            m_paragraph.append(untrimmed.toString());
            return;
        }
        // 2. Inside a fence every line is kept as written.
        if (m_insideFence) {
            m_paragraph.append(untrimmed.toString());
            return;
        }
        // 3. A heading at the very start of the line opens a section.
        if (untrimmed.startsWith(u"## ")) {
            closeSection();
            m_heading = untrimmed.sliced(3).toString();
            return;
        }
        // 4. A blank line ends the paragraph.
        if (trimmed.isEmpty()) {
            closeParagraph();
            return;
        }
        // 5. A bullet is an item of its own.
        if (trimmed.startsWith(u"- ") || trimmed.startsWith(u"* ") || trimmed.startsWith(u"• ")) {
            closeParagraph();
            m_items.push_back({.id = nextItemID(),
                .indentation = bulletIndentation(untrimmed),
                .style = Document::Style::bullet,
                .body = trimmed.sliced(2)});
            return;
        }
        // 6. Anything else continues the paragraph.
        m_paragraph.append(untrimmed.toString());
    }

    std::vector<Document::Section> finish() &&
    {
        closeSection();
        return std::move(m_sections);
    }

private:
    QString nextItemID() const
    {
        return QStringLiteral("s%1-i%2").arg(m_sections.size()).arg(m_items.size());
    }

    void closeParagraph()
    {
        if (m_paragraph.isEmpty())
            return;
        // Lines keep their indentation, so fenced code reads as written.
        m_items.push_back({.id = nextItemID(), .style = Document::Style::paragraph, .body = m_paragraph.join(u'\n')});
        m_paragraph.clear();
    }

    void closeSection()
    {
        closeParagraph();
        if (!m_heading && m_items.empty())
            return;
        m_sections.push_back({.id = QStringLiteral("legacy-%1").arg(m_sections.size()),
            .heading = std::exchange(m_heading, std::nullopt),
            .items = std::exchange(m_items, {})});
    }

    std::vector<Document::Section> m_sections;
    std::vector<Document::Item> m_items;
    std::optional<QString> m_heading;
    QStringList m_paragraph;
    bool m_insideFence = false;
};

// a. Under "Close with", a one-line "> " paragraph is the closing question.
void applyClosingQuote(Document::Item& item, const std::optional<QString>& heading)
{
    if (heading != QStringLiteral("Close with") || item.style != Document::Style::paragraph)
        return;
    if (!item.body.startsWith(u"> ") || item.body.contains(u'\n') || item.body.sliced(2).startsWith(u'>'))
        return;
    item.style = Document::Style::quote;
    item.body = item.body.sliced(2);
}

// b. "**Ask · Name** — text": a known label, an optional lead, then the text.
void applyBoldLead(Document::Item& item)
{
    static const QStringList labels{QStringLiteral("Ask"), QStringLiteral("Consider"), QStringLiteral("Decision"),
        QStringLiteral("Growth"), QStringLiteral("Listen")};
    if (item.style != Document::Style::bullet || !item.body.startsWith(u"**"))
        return;
    const qsizetype closing = item.body.indexOf(u"**", 2);
    if (closing < 0)
        return;
    const QStringList parts = item.body.sliced(2, closing - 2).split(QStringLiteral(" · "));
    if (!labels.contains(parts.front()))
        return;
    item.label = parts.front();
    if (parts.size() == 2)
        item.lead = parts[1];
    QString rest = trimmedBlanks(QStringView(item.body).sliced(closing + 2));
    if (rest.startsWith(u"— "))
        rest.remove(0, 2);
    item.body = rest;
}

// c. A one-line body ending in " [calendar]" or " [suggestion]" says where it came from.
void applyTrailingAnnotation(Document::Item& item)
{
    if (item.body.contains(u'\n') || item.body.contains(u"```") || item.body.contains(u"~~~"))
        return;
    for (const auto annotation : {Document::Annotation::calendar, Document::Annotation::suggestion}) {
        const QString marker = QStringLiteral(" [") + rawText(annotation) + u']';
        if (item.body.endsWith(marker)) {
            item.annotation = annotation;
            item.body.chop(marker.size());
            return;
        }
    }
}

} // namespace

std::vector<MeetingBriefReaderDocument::Section> sections(const QString& markdown)
{
    MarkdownSplit split;
    qsizetype start = 0;
    for (qsizetype i = 0; i < markdown.size(); ++i) {
        if (isMarkdownLineBreak(markdown[i])) {
            split.line(QStringView(markdown).sliced(start, i - start));
            start = i + 1;
        }
    }
    split.line(QStringView(markdown).sliced(start));
    return std::move(split).finish();
}

std::vector<MeetingBriefReaderDocument::Section> readerSections(const QString& markdown)
{
    auto result = sections(markdown);
    for (auto& section : result) {
        const std::optional<QString> heading = section.heading;
        // 1. A lone aim becomes the document's inline lead.
        if (heading == QStringLiteral("Aim for today") && section.items.size() == 1) {
            section.heading.reset();
            section.items.front().style = Document::Style::inlineLead;
            section.items.front().label = QStringLiteral("Aim for today");
        }
        // 2. Item rules, seeing the heading as it was written.
        for (auto& item : section.items) {
            applyClosingQuote(item, heading);
            applyBoldLead(item);
            applyTrailingAnnotation(item);
        }
    }
    return result;
}

} // namespace tarnwick::MeetingBriefLegacyAdapter
