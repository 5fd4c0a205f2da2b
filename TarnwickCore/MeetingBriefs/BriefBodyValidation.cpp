#include "MeetingBriefs/BriefAgendaItem.h"
#include "MeetingBriefs/BriefDocument.h"
#include "Support/LinkSafety.h"
#include "Support/Text.h"

#include <QRegularExpression>
#include <QUrl>

// The checks a writer's Markdown passes before it is saved: the canonical
// body, the agenda in its one canonical form, and the source labels and
// links a run may cite. Every rejection is badOutput, whatever the rule.
namespace tarnwick {

namespace {

constexpr auto bodyUnicodeRules = QRegularExpression::UseUnicodePropertiesOption;

constexpr int maximumWords = 400;
// Bodies and agendas must stay below this many bytes of UTF-8.
constexpr qsizetype sizeLimit = 16384;

Failure<BriefError> rejected() { return Failure{BriefError::badOutput}; }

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

// Maximal runs of characters without the White_Space property.
qsizetype bodyWordCount(const QString& text)
{
    qsizetype words = 0;
    bool inWord = false;
    for (const char32_t codePoint : text.toUcs4()) {
        const bool space = QChar::isSpace(codePoint);
        if (!space && !inWord)
            ++words;
        inWord = !space;
    }
    return words;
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
            return rejected();
    }

    // 3. Every item's first line carries a source tag.
    static const QRegularExpression tag(QStringLiteral("\\[(?:Slack(?:,[^\\]\\n]+)?|Granola(?:,[^\\]\\n]+)?|"
                                                       "Notion(?:,[^\\]\\n]+)?|Linear(?:,[^\\]\\n]+)?|Local context|calendar|suggestion)\\]"),
        bodyUnicodeRules | QRegularExpression::CaseInsensitiveOption);
    for (const BriefAgendaItem& item : BriefAgendaItem::parse(agenda)) {
        if (!tag.match(item.raw.section(u'\n', 0, 0)).hasMatch())
            return rejected();
    }

    // 4. Every link target is a safe https link.
    static const QRegularExpression target(QStringLiteral("\\]\\(([^\\s)]+)\\)"), bodyUnicodeRules);
    for (auto it = target.globalMatch(agenda); it.hasNext();) {
        if (!LinkResolver::safeHTTPS(QUrl(it.next().captured(1), QUrl::StrictMode)))
            return rejected();
    }

    // 5. The text is never changed here.
    return agenda;
}

} // namespace tarnwick
