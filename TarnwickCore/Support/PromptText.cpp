#include "Support/PromptText.h"

#include <QRegularExpression>
#include <QStringView>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace tarnwick::PromptText {

namespace {

// Calendar text longer than this is cut before cleaning. The cleaning is
// linear, but it should not spend its time on megabytes that the limit will
// drop anyway; tags and links can shrink text, so keep a generous margin.
qsizetype inputCap(qsizetype limit)
{
    return limit * 4 + 65536;
}

bool isWordCharacter(QChar c)
{
    return c.isLetterOrNumber() || c.isMark() || c == QLatin1Char('_');
}

// The next occurrence of `needle` (ASCII, case-insensitive) at or after a
// position that only moves forward. A search that found nothing is not
// repeated, so many unclosed tags cost one pass, not one pass each.
class ForwardFinder {
public:
    ForwardFinder(QStringView text, QLatin1StringView needle) : m_text(text), m_needle(needle) {}

    qsizetype from(qsizetype position)
    {
        if (m_found == -2)
            return -1;
        if (m_found >= position)
            return m_found;
        m_found = m_text.indexOf(m_needle, position, Qt::CaseInsensitive);
        if (m_found < 0)
            m_found = -2;
        return m_found < 0 ? -1 : m_found;
    }

private:
    QStringView m_text;
    QLatin1StringView m_needle;
    qsizetype m_found = -1; // -1: not searched yet, -2: nothing further
};

// Step 1: script and style blocks with their content, then any other tag,
// each replaced by one space. The same matches as
// (?is)<script\b[^>]*>.*?</script>|<style\b[^>]*>.*?</style>|<[^>]+>.
QString removeTags(const QString& text)
{
    ForwardFinder closeAngle(text, QLatin1StringView(">"));
    ForwardFinder scriptEnd(text, QLatin1StringView("</script>"));
    ForwardFinder styleEnd(text, QLatin1StringView("</style>"));
    const auto blockEnd = [&](qsizetype at, QLatin1StringView name, ForwardFinder& closing) -> qsizetype {
        const qsizetype nameEnd = at + 1 + name.size();
        if (QStringView(text).mid(at + 1, name.size()).compare(name, Qt::CaseInsensitive) != 0)
            return -1;
        if (nameEnd < text.size() && isWordCharacter(text[nameEnd]))
            return -1;
        const qsizetype opened = closeAngle.from(nameEnd);
        if (opened < 0)
            return -1;
        const qsizetype closed = closing.from(opened + 1);
        return closed < 0 ? -1 : closed + name.size() + 3;
    };

    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i] != QLatin1Char('<')) {
            const qsizetype next = text.indexOf(QLatin1Char('<'), i);
            const qsizetype stop = next < 0 ? text.size() : next;
            out.append(QStringView(text).mid(i, stop - i));
            i = stop;
            continue;
        }
        qsizetype end = blockEnd(i, QLatin1StringView("script"), scriptEnd);
        if (end < 0)
            end = blockEnd(i, QLatin1StringView("style"), styleEnd);
        if (end < 0 && i + 1 < text.size() && text[i + 1] != QLatin1Char('>')) {
            const qsizetype close = closeAngle.from(i + 1);
            if (close >= 0)
                end = close + 1;
        }
        if (end < 0) {
            out.append(text[i]);
            ++i;
            continue;
        }
        out.append(QLatin1Char(' '));
        i = end;
    }
    return out;
}

// Step 3: lines that mention dial-in details, codes or passwords are emptied;
// their line feeds stay.
QString emptySensitiveLines(const QString& text)
{
    static const QRegularExpression phrase(
        QStringLiteral("(?:join by phone|dial.in|access code|passcode|password|\\bPIN\\b|meeting ID|unsubscribe|invitation token)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    QString out;
    out.reserve(text.size());
    qsizetype start = 0;
    while (start <= text.size()) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        const bool last = end < 0;
        if (last)
            end = text.size();
        const QStringView line = QStringView(text).mid(start, end - start);
        if (!phrase.match(line.toString()).hasMatch())
            out.append(line);
        if (last)
            break;
        out.append(QLatin1Char('\n'));
        start = end + 1;
    }
    return out;
}

// Step 4: control and format characters, except tab and line feed.
QString removeControls(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const char32_t c : text.toUcs4()) {
        if (c == U'\t' || c == U'\n') {
            out.append(QChar(c));
            continue;
        }
        const auto category = QChar::category(c);
        if (category == QChar::Other_Control || category == QChar::Other_Format)
            continue;
        out.append(QString::fromUcs4(&c, 1));
    }
    return out;
}

// Step 5: the longest prefix of whole characters within `limit` UTF-8 bytes.
QString cutToBytes(const QString& text, qsizetype limit)
{
    if (text.toUtf8().size() <= limit)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype kept = 0;
    qsizetype bytes = 0;
    qsizetype previous = 0;
    while (finder.toNextBoundary() >= 0) {
        const qsizetype boundary = finder.position();
        bytes += QStringView(text).mid(previous, boundary - previous).toUtf8().size();
        if (bytes > limit)
            break;
        kept = boundary;
        previous = boundary;
    }
    return text.left(kept);
}

// Steps 1 to 4; the byte limit is the caller's.
QString cleanUncut(const QString& text, qsizetype limit)
{
    QString input = text;
    const qsizetype cap = inputCap(limit);
    if (input.size() > cap) {
        qsizetype cut = cap;
        if (input[cut - 1].isHighSurrogate())
            --cut;
        input.truncate(cut);
    }
    // 1. Tags, with script and style content.
    QString cleaned = removeTags(input);
    // 2. Links.
    static const QRegularExpression link(QStringLiteral("https?://[^\\s<>]+"),
                                         QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    cleaned.replace(link, QStringLiteral("[link omitted]"));
    // 3. Dial-in, code and password lines.
    cleaned = emptySensitiveLines(cleaned);
    // 4. Control characters.
    return removeControls(cleaned);
}

} // namespace

QString clean(const QString& text, qsizetype limit)
{
    limit = std::max<qsizetype>(limit, 0);
    // 5. The byte limit, at a character boundary.
    return cutToBytes(cleanUncut(text, limit), limit);
}

QString cleanInert(const QString& text, qsizetype limit)
{
    limit = std::max<qsizetype>(limit, 0);
    // Split after removing controls, which could join two braces, and before
    // the cut, which only shortens.
    return cutToBytes(inert(cleanUncut(text, limit)), limit);
}

QString inert(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        out.append(text[i]);
        const bool brace = text[i] == QLatin1Char('{') || text[i] == QLatin1Char('}');
        if (brace && i + 1 < text.size() && text[i + 1] == text[i])
            out.append(QLatin1Char(' '));
    }
    return out;
}

std::optional<QString> cleanEmail(const std::optional<QString>& email)
{
    if (!email)
        return std::nullopt;
    const QString& text = *email;
    if (text.isEmpty() || text.size() > 320 || text.count(QLatin1Char('@')) != 1)
        return std::nullopt;
    const qsizetype at = text.indexOf(QLatin1Char('@'));
    if (at == 0 || at == text.size() - 1)
        return std::nullopt;
    for (const QChar c : text) {
        if (c.isSpace() || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format
            || QStringView(u"<>()[]\\,;:\"`").contains(c))
            return std::nullopt;
    }
    return text;
}

} // namespace tarnwick::PromptText
