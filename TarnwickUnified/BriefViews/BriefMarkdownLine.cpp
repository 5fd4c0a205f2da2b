#include "BriefViews/BriefMarkdownLine.h"

#include "BriefViews/BriefMarkdownText.h"
#include "BriefViews/SourceTagChip.h"
#include "BriefViews/SourceTagFlow.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QRegularExpression>
#include <QVBoxLayout>

namespace tarnwick {

namespace {

bool tagLineIsSpaceOrTab(QChar c) { return c == u' ' || c == u'\t'; }

QString tagLineTrimmed(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && tagLineIsSpaceOrTab(text[start]))
        ++start;
    while (end > start && tagLineIsSpaceOrTab(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

} // namespace

QStringList BriefMarkdownLine::sourceTags(const QString& line)
{
    // 1. The pattern: bracketed text that is not a link's text.
    static const QRegularExpression pattern(QStringLiteral(R"(\[([^\[\]\n]+)\](?!\())"));
    if (!pattern.isValid())
        return {};
    // 2-5. Every match in order, task boxes left out, captures as written.
    QStringList tags;
    for (auto it = pattern.globalMatch(line); it.hasNext();) {
        const QString capture = it.next().captured(1);
        if (tagLineTrimmed(capture).isEmpty() || capture == QLatin1String("x"))
            continue;
        tags.append(capture);
    }
    return tags;
}

QString BriefMarkdownLine::textWithoutTags(const QString& line, const QStringList& tags)
{
    QString text = line;
    for (const QString& tag : tags)
        text.remove(u'[' + tag + u']', Qt::CaseSensitive);
    return tagLineTrimmed(text);
}

BriefMarkdownLine::BriefMarkdownLine(const QString& markdown, OpenBriefLink openLink, QWidget* parent)
    : QWidget(parent), m_tags(sourceTags(markdown))
{
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    if (const QString text = textWithoutTags(markdown, m_tags); !text.isEmpty()) {
        m_text = new BriefMarkdownText(text, std::move(openLink), this);
        m_text->setTextFont(TimelineTypeface::systemFont(TextStyle::callout));
        stack->addWidget(m_text);
    }
    if (!m_tags.isEmpty()) {
        auto* chipRow = new QWidget(this);
        m_chips = new SourceTagFlow(4, chipRow);
        for (const QString& tag : m_tags.first(std::min<qsizetype>(m_tags.size(), shownTagLimit)))
            m_chips->addWidget(new SourceTagChip(tag, chipRow));
        stack->addWidget(chipRow);
    }
}

} // namespace tarnwick
