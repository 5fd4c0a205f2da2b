#include "MeetingBriefs/BriefAgendaItem.h"
#include "MeetingBriefs/BriefDocument.h"
#include "MeetingBriefs/BriefMarkdownLinks.h"
#include "MeetingBriefs/BriefWords.h"
#include "Support/Text.h"

#include <QRegularExpression>

// The checks a writer's Markdown passes before it is saved: the canonical
// body, the agenda in its one canonical form, and the source labels and
// links a run may cite. Every rejection is badOutput, whatever the rule.
namespace tarnwick {

namespace {

constexpr auto bodyUnicodeRules = QRegularExpression::UseUnicodePropertiesOption;

constexpr int bodyWordLimit = 400;
// Bodies and agendas must stay below this many bytes of UTF-8.
constexpr qsizetype bodySizeLimit = 16384;

Failure<BriefError> bodyRejected() { return Failure{BriefError::badOutput}; }

// "[calendar]": a bracketed text without brackets or line feeds inside.
const QRegularExpression& bodySourceLabel()
{
    static const QRegularExpression pattern(QStringLiteral("\\[[^\\[\\]\\n]+\\]"), bodyUnicodeRules);
    return pattern;
}

const QRegularExpression& bodyBulletMarker()
{
    static const QRegularExpression pattern(QStringLiteral("^(?:[-*•]|\\d+[.)])\\s+"), bodyUnicodeRules);
    return pattern;
}

qsizetype bodyUtf8Size(const QString& text) { return text.toUtf8().size(); }

// Every line-break character breaks a line on its own, so CRLF leaves an
// empty line between.
QStringList bodyLinesAtEveryBreak(const QString& text)
{
    static const QRegularExpression lineBreak(QStringLiteral("[\\n\\r\\x{0B}\\x{0C}\\x{85}\\x{2028}\\x{2029}]"), bodyUnicodeRules);
    return text.split(lineBreak);
}

bool bodySpaceOrTab(QChar c) { return c == u' ' || c == u'\t'; }

// Spaces, tabs and the other Unicode space separators; never line breaks.
bool bodyHorizontalSpace(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

template <class IsSpace>
QString bodyTrimmed(const QString& line, IsSpace isSpace)
{
    qsizetype start = 0;
    qsizetype end = line.size();
    while (start < end && isSpace(line[start]))
        ++start;
    while (end > start && isSpace(line[end - 1]))
        --end;
    return line.sliced(start, end - start);
}

} // namespace

const QStringList& BriefDocument::headings()
{
    static const QStringList all{QStringLiteral("Why this meeting"), QStringLiteral("Since last time"),
        QStringLiteral("Open commitments"), QStringLiteral("Suggested agenda"), QStringLiteral("Watch out for"),
        QStringLiteral("Attendees")};
    return all;
}

int BriefDocument::indentationWidth(const QString& line)
{
    int width = 0;
    for (const QChar c : line) {
        if (c == u' ')
            width += 1;
        else if (c == u'\t')
            width += 4;
        else
            break;
    }
    return width;
}

Result<QString, BriefError> BriefDocument::validatedBody(const QString& body)
{
    // 1. Trim.
    QString text = Text::trimmed(body);

    // 2. Unwrap a fence opened for Markdown; no other fence form.
    static const QString markdownFence = QStringLiteral("```markdown\n");
    static const QString closingFence = QStringLiteral("```");
    if (text.startsWith(markdownFence) && text.endsWith(closingFence))
        text = Text::trimmed(text.sliced(markdownFence.size(), text.size() - markdownFence.size() - closingFence.size()));

    // 3. Opening section and limits.
    if (!text.startsWith(QStringLiteral("## Why this meeting\n")) || BriefWords::count(text) > bodyWordLimit
        || bodyUtf8Size(text) >= bodySizeLimit)
        return bodyRejected();

    // 4. Known headings, each once, in canonical order; any may be left out.
    qsizetype previous = -1;
    QSet<QString> seen;
    for (const QString& line : bodyLinesAtEveryBreak(text)) {
        if (!line.startsWith(QStringLiteral("## ")))
            continue;
        const QString heading = line.sliced(3);
        const qsizetype position = headings().indexOf(heading);
        if (position < 0 || seen.contains(heading) || position <= previous)
            return bodyRejected();
        seen.insert(heading);
        previous = position;
    }

    // 5. Every paragraph cites a source; a heading alone is no paragraph, but
    //    a line of spaces is.
    for (const QString& block : text.split(QStringLiteral("\n\n"))) {
        QStringList kept;
        for (const QString& line : block.split(u'\n')) {
            if (!line.isEmpty() && !line.startsWith(QStringLiteral("## ")))
                kept.append(line);
        }
        const QString paragraph = kept.join(u'\n');
        if (!paragraph.isEmpty() && !bodySourceLabel().match(paragraph).hasMatch())
            return bodyRejected();
    }
    // The saved file and its copies carry the body to other readers: only
    // safe https links in it, as the reader makes them, and no HTML.
    if (!BriefMarkdownLinks::onlySafeHTTPS(text))
        return bodyRejected();

    // 6. The unwrapped text.
    return text;
}

QString BriefDocument::agendaDiagnosticCounts(const QString& body)
{
    // 1. Lines without their outer spaces and tabs.
    // 2. Bullets, words, heading lines and bullets that cite a source.
    int bullets = 0;
    int headingLines = 0;
    int sourced = 0;
    for (const QString& untrimmed : bodyLinesAtEveryBreak(body)) {
        const QString line = bodyTrimmed(untrimmed, bodySpaceOrTab);
        if (line.startsWith(u'#'))
            ++headingLines;
        if (!bodyBulletMarker().match(line).hasMatch())
            continue;
        ++bullets;
        if (bodySourceLabel().match(line).hasMatch())
            ++sourced;
    }
    // 3. One line for the log.
    return QStringLiteral("agendaBullets=%1, agendaWords=%2, agendaHeadings=%3, agendaSources=%4")
        .arg(bullets)
        .arg(BriefWords::count(body))
        .arg(headingLines)
        .arg(sourced);
}

QString BriefDocument::agendaRejectionSummary(const QString& body)
{
    if (const qsizetype words = BriefWords::count(body); words > bodyWordLimit)
        return QStringLiteral("The final draft has %1 words; the limit is 400. Claude tried once to shorten it, but it "
                              "still could not be saved.")
            .arg(words);
    if (bodyUtf8Size(body) >= bodySizeLimit)
        return QStringLiteral("The final draft exceeds the supported response size after one repair attempt.");
    if (!validatedAgendaBody(body))
        return QStringLiteral("The final draft still does not contain 3–5 agenda items with source labels after one "
                              "repair attempt.");
    return QStringLiteral("The final draft contains a source label or link that could not be accepted after one repair "
                          "attempt.");
}

Result<QString, BriefError> BriefDocument::validatedAgendaBody(const QString& agenda)
{
    // 1. LF line ends, trimmed.
    QString text = agenda;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text = Text::trimmed(text);

    // 2. Limits.
    if (bodyUtf8Size(text) >= bodySizeLimit || BriefWords::count(text) > bodyWordLimit)
        return bodyRejected();

    // 3. Unwrap one code fence: "```", "```markdown" or "```md" in any case,
    //    closed by a line of exactly three backticks.
    QStringList lines = bodyLinesAtEveryBreak(text);
    static const QSet<QString> openers{QStringLiteral("```"), QStringLiteral("```markdown"), QStringLiteral("```md")};
    if (lines.size() >= 2 && openers.contains(Text::lowerPosix(lines.first())) && lines.last() == u"```")
        text = lines.sliced(1, lines.size() - 2).join(u'\n');

    // 4. Lines that hold more than horizontal space.
    lines.clear();
    for (const QString& line : bodyLinesAtEveryBreak(text)) {
        if (!bodyTrimmed(line, bodyHorizontalSpace).isEmpty())
            lines.append(line);
    }

    // 5. The section's own heading is optional.
    if (!lines.isEmpty() && bodyTrimmed(lines.first(), bodyHorizontalSpace) == u"## Suggested agenda")
        lines.removeFirst();

    // 6. Bullets and their content.
    struct Line {
        QString trimmed;
        int indentation = 0;
        std::optional<QString> bulletContent; // absent: not a bullet
    };
    std::vector<Line> walked;
    walked.reserve(std::size_t(lines.size()));
    for (const QString& line : lines) {
        Line entry{.trimmed = bodyTrimmed(line, bodyHorizontalSpace), .indentation = indentationWidth(line)};
        if (const auto marker = bodyBulletMarker().match(entry.trimmed); marker.hasMatch())
            entry.bulletContent = entry.trimmed.sliced(marker.capturedEnd());
        walked.push_back(std::move(entry));
    }

    // 7. The top level is the least indented bullet.
    std::optional<int> top;
    for (const Line& line : walked) {
        if (line.bulletContent)
            top = top ? std::min(*top, line.indentation) : line.indentation;
    }
    const int h = top.value_or(0);

    // 8. Items: a top-level bullet and the deeper lines after it.
    std::vector<QStringList> items;
    for (const Line& line : walked) {
        if (line.bulletContent && line.indentation == h) {
            items.push_back({QStringLiteral("- ") + *line.bulletContent});
            continue;
        }
        if (line.indentation <= h || line.trimmed.startsWith(u'#') || items.empty())
            return bodyRejected();
        if (line.bulletContent) {
            if (line.bulletContent->startsWith(QStringLiteral("[ ]")) || line.bulletContent->startsWith(QStringLiteral("[x]")))
                return bodyRejected();
            items.back().append(QStringLiteral("  - ") + *line.bulletContent);
        } else {
            items.back().last() += u' ' + line.trimmed;
        }
    }

    // 9. Three to five items.
    if (items.size() < 3 || items.size() > 5)
        return bodyRejected();

    // 10. Each item opens with sourced text that says something beyond its
    //     labels and links.
    static const QRegularExpression labelWithTarget(QStringLiteral("\\[[^\\[\\]\\n]+\\](?:\\([^\\n]*\\))?"), bodyUnicodeRules);
    for (const QStringList& item : items) {
        const QString& first = item.first();
        if (!first.startsWith(QStringLiteral("- ")) || first.startsWith(QStringLiteral("- [ ]"))
            || first.startsWith(QStringLiteral("- [x]")) || !bodySourceLabel().match(first).hasMatch())
            return bodyRejected();
        QString rest = first.sliced(2);
        rest.remove(labelWithTarget);
        if (Text::alphanumericRuns(rest).isEmpty())
            return bodyRejected();
    }

    // 11. The canonical form, always with its heading.
    QStringList canonical{QStringLiteral("## Suggested agenda")};
    for (const QStringList& item : items)
        canonical += item;
    return canonical.join(u'\n');
}

Result<QString, BriefError> BriefDocument::validatedResearchSources(const QString& agenda,
    const QStringList& checkedSources, bool localContextAvailable, bool calendarContextAvailable,
    const QSet<QString>& allowedServices)
{
    // 1. The sources the writer read, without the hosted-connector prefix.
    QSet<QString> checked;
    for (QString source : checkedSources)
        checked.insert(Text::lowerPosix(source.remove(QStringLiteral("claude_ai_"))));

    // 2. Every label names a source this run may cite.
    static const QSet<QString> knownLabels{QStringLiteral("slack"), QStringLiteral("granola"), QStringLiteral("notion"),
        QStringLiteral("linear"), QStringLiteral("local context"), QStringLiteral("calendar")};
    static const QRegularExpression label(QStringLiteral("\\[([^\\[\\]\\n]+)\\]"), bodyUnicodeRules);
    for (auto it = label.globalMatch(agenda); it.hasNext();) {
        const auto match = it.next();
        const QString lowered = Text::lowerPosix(match.captured(1));
        const QStringList pieces = lowered.split(u',', Qt::SkipEmptyParts);
        const QString service = bodyTrimmed(pieces.isEmpty() ? lowered : pieces.first(), bodyHorizontalSpace);
        // The text of a Markdown link names a document, not a source.
        const bool linkText = match.capturedEnd() < agenda.size() && agenda[match.capturedEnd()] == u'(';
        if (!knownLabels.contains(service) && linkText)
            continue;
        if (lowered == u"suggestion")
            continue;
        if (lowered == u"calendar" && calendarContextAvailable)
            continue;
        if (service == u"local context" && localContextAvailable)
            continue;
        if (!allowedServices.contains(service) || !checked.contains(service))
            return bodyRejected();
    }

    // 3. Every item's first line carries a source tag.
    static const QRegularExpression tag(QStringLiteral("\\[(?:Slack(?:,[^\\]\\n]+)?|Granola(?:,[^\\]\\n]+)?|"
                                                       "Notion(?:,[^\\]\\n]+)?|Linear(?:,[^\\]\\n]+)?|Local context|calendar|suggestion)\\]"),
        bodyUnicodeRules | QRegularExpression::CaseInsensitiveOption);
    for (const BriefAgendaItem& item : BriefAgendaItem::parse(agenda)) {
        if (!tag.match(item.raw.section(u'\n', 0, 0)).hasMatch())
            return bodyRejected();
    }

    // 4. Every anchor and image the Markdown reader makes of the text is a
    //    safe https link, whatever form wrote it (inline, reference, autolink,
    //    bare address), and no HTML is written at all.
    if (!BriefMarkdownLinks::onlySafeHTTPS(agenda))
        return bodyRejected();

    // 5. The text is never changed here.
    return agenda;
}

Result<QString, BriefError> BriefDocument::validatedResearchAgendaBody(const QString& agenda,
    const QStringList& checkedSources, bool localContextAvailable, bool calendarContextAvailable)
{
    static const QSet<QString> researchServices{QStringLiteral("slack"), QStringLiteral("granola")};
    auto canonical = validatedAgendaBody(agenda);
    if (!canonical)
        return canonical;
    auto checked = validatedResearchSources(
        *canonical, checkedSources, localContextAvailable, calendarContextAvailable, researchServices);
    if (!checked)
        return checked;
    return canonical;
}

} // namespace tarnwick
