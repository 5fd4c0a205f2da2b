#include "MeetingBriefs/BriefAgendaItem.h"

#include "MeetingBriefs/BriefDocument.h"
#include "Support/LinkSafety.h"
#include "Support/Text.h"

#include <QRegularExpression>

namespace tarnwick {

namespace {

constexpr auto agendaUnicodeRules = QRegularExpression::UseUnicodePropertiesOption;

// A hyphen, asterisk, bullet or "1." / "1)", white space, and an optional
// task box.
const QRegularExpression& agendaItemMarker()
{
    static const QRegularExpression pattern(QStringLiteral("^(?:[-*•]|\\d+[.)])\\s+(?:\\[[ xX]\\]\\s+)?"), agendaUnicodeRules);
    return pattern;
}

const QRegularExpression& agendaBoldLead()
{
    static const QRegularExpression pattern(QStringLiteral("^\\*\\*([^*]+)\\*\\*(?:\\s*[—–:\\-]\\s*|\\s+|\\z)"), agendaUnicodeRules);
    return pattern;
}

// A label not followed by "(": not the text of a Markdown link.
const QRegularExpression& agendaBareLabel()
{
    static const QRegularExpression pattern(QStringLiteral("\\s*\\[[^\\[\\]\\n]+\\](?!\\()"), agendaUnicodeRules);
    return pattern;
}

QString agendaTrimmedSpacesAndTabs(const QString& line)
{
    qsizetype start = 0;
    qsizetype end = line.size();
    while (start < end && (line[start] == u' ' || line[start] == u'\t'))
        ++start;
    while (end > start && (line[end - 1] == u' ' || line[end - 1] == u'\t'))
        --end;
    return line.sliced(start, end - start);
}

QStringList agendaLines(const QString& text)
{
    static const QRegularExpression lineBreak(
        QStringLiteral("\\r\\n|[\\n\\r\\x{0B}\\x{0C}\\x{85}\\x{2028}\\x{2029}]"), agendaUnicodeRules);
    return text.split(lineBreak);
}

} // namespace

bool BriefAgendaSourceContext::isSuggestion() const
{
    return label == u"suggestion" || label == u"inference";
}

QString BriefAgendaItem::displayText(const QString& line)
{
    QString text = line;
    text.remove(agendaBareLabel());
    return Text::trimmed(text);
}

std::vector<BriefAgendaItem> BriefAgendaItem::parse(const QString& agenda)
{
    // 1. Lines.
    const QStringList lines = agendaLines(agenda);

    // 2. The base indentation is that of the least indented bullet, so a
    //    section indented as a whole still has top-level items.
    std::optional<int> base;
    for (const QString& line : lines) {
        if (agendaItemMarker().match(agendaTrimmedSpacesAndTabs(line)).hasMatch()) {
            const int width = BriefDocument::indentationWidth(line);
            base = base ? std::min(*base, width) : width;
        }
    }

    // 3. Group each top-level line with the nested lines after it.
    std::vector<QStringList> groups;
    for (const QString& line : lines) {
        const QString trimmed = agendaTrimmedSpacesAndTabs(line);
        if (trimmed.isEmpty() || trimmed.startsWith(u'#'))
            continue;
        const auto marker = agendaItemMarker().match(trimmed);
        if (marker.hasMatch()) {
            const QString content = trimmed.sliced(marker.capturedEnd());
            if (content.isEmpty())
                continue;
            if (BriefDocument::indentationWidth(line) == base.value_or(0))
                groups.push_back({content});
            else if (!groups.empty())
                groups.back().append(content);
            continue;
        }
        if (!groups.empty())
            groups.back().last() += u' ' + trimmed;
    }

    // 4. One item per group.
    static const QRegularExpression citedLabel(QStringLiteral("\\[([^\\[\\]\\n]+)\\](\\()?"), agendaUnicodeRules);
    static const QRegularExpression researchSource(QStringLiteral("^(?:Slack|Granola)(?:\\s*,|\\z)"), agendaUnicodeRules);
    std::vector<BriefAgendaItem> items;
    items.reserve(groups.size());
    for (const QStringList& group : groups) {
        BriefAgendaItem item;
        item.summary = displayText(group.first());
        if (const auto lead = agendaBoldLead().match(item.summary); lead.hasMatch()) {
            item.title = lead.captured(1);
            item.summary = agendaTrimmedSpacesAndTabs(item.summary.sliced(lead.capturedEnd()));
        }
        item.raw = group.first();
        for (qsizetype i = 1; i < group.size(); ++i) {
            item.raw += QStringLiteral("\n  - ") + group[i];
            item.details.append(displayText(group[i]));
        }
        // A link's label is a reference only when it names a research source;
        // a document's name is not.
        for (auto it = citedLabel.globalMatch(item.raw); it.hasNext();) {
            const auto match = it.next();
            const QString label = match.captured(1);
            const bool link = match.hasCaptured(2);
            if ((!link || researchSource.match(label).hasMatch()) && !item.references.contains(label))
                item.references.append(label);
        }
        items.push_back(std::move(item));
    }
    return items;
}

std::optional<BriefAgendaSourceContext> BriefAgendaItem::context(const QString& label) const
{
    // 1. Only a label the item cites.
    if (!references.contains(label))
        return std::nullopt;

    // 2. The label as literal pattern text.
    const QString escaped = QRegularExpression::escape(label);

    // 3. Safe links given for the label.
    BriefAgendaSourceContext context{.label = label, .topic = title.value_or(QStringLiteral("Agenda item"))};
    const QRegularExpression linkTarget(QStringLiteral("\\[") + escaped + QStringLiteral("\\]\\(([^\\s)]+)\\)"), agendaUnicodeRules);
    if (linkTarget.isValid()) {
        for (auto it = linkTarget.globalMatch(raw); it.hasNext();) {
            const QUrl url(it.next().captured(1), QUrl::StrictMode);
            if (LinkResolver::safeHTTPS(url) && !context.links.contains(url))
                context.links.append(url);
        }
    }

    // 4. The lines citing the label, without its links, the list marker, the
    //    bold lead and the bare labels.
    static const QRegularExpression listMarker(QStringLiteral("^\\s*-\\s+"), agendaUnicodeRules);
    const QRegularExpression link(QStringLiteral("\\[") + escaped + QStringLiteral("\\]\\([^\\s)]+\\)"), agendaUnicodeRules);
    const QString cited = u'[' + label + u']';
    const QStringList lines = raw.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!lines[i].contains(cited))
            continue;
        QString line = lines[i];
        if (link.isValid())
            line.remove(link);
        line.remove(listMarker);
        if (i == 0 && title)
            line.remove(agendaBoldLead());
        line.remove(agendaBareLabel());
        line = Text::trimmed(line);
        if (!line.isEmpty())
            context.paragraphs.append(line);
    }

    // 5. The topic was set with the record.
    return context;
}

} // namespace tarnwick
