#include "MeetingBriefs/BriefSourceTags.h"

#include <QRegularExpression>

namespace tarnwick {

namespace {

bool isPlainSpaceOrTab(QChar c) { return c == u' ' || c == u'\t'; }

QString trimmedSpacesAndTabs(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isPlainSpaceOrTab(text[start]))
        ++start;
    while (end > start && isPlainSpaceOrTab(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

} // namespace

QStringList BriefSourceTags::in(const QString& line)
{
    // 1. The pattern: bracketed text that is not a link's text.
    static const QRegularExpression pattern(QStringLiteral(R"(\[([^\[\]\n]+)\](?!\())"));
    if (!pattern.isValid())
        return {};
    // 2-5. Every match in order, task boxes left out, captures as written.
    QStringList tags;
    for (auto it = pattern.globalMatch(line); it.hasNext();) {
        const QString capture = it.next().captured(1);
        if (trimmedSpacesAndTabs(capture).isEmpty() || capture == QLatin1String("x"))
            continue;
        tags.append(capture);
    }
    return tags;
}

QString BriefSourceTags::removed(const QString& line, const QStringList& tags)
{
    QString text = line;
    for (const QString& tag : tags)
        text.remove(u'[' + tag + u']', Qt::CaseSensitive);
    return trimmedSpacesAndTabs(text);
}

} // namespace tarnwick
