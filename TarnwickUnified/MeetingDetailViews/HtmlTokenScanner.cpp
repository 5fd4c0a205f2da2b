/*
 * Cuts a text into HTML comments and tags, one for each call of next(). The constructor walks the
 * text once from the back and fills lookup tables, through which tagEnd() jumps from one special
 * character to the next. The text is held by reference, so it must outlive the scanner and stay
 * unchanged meanwhile.
 */
#include "MeetingDetailViews/HtmlTokenScanner_p.h"

namespace tarnwick {

namespace {

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

} // namespace

HtmlTokenScanner::HtmlTokenScanner(const QString& text) : m_text(text), m_size(text.size())
{
    // The extra entry at m_size stands for "none" and keeps a lookup just past the last character
    // in range.
    m_nextSpecial.resize(m_size + 1, m_size);
    m_nextSameQuote.resize(m_size + 1, m_size);
    m_failingQuote.resize(m_size + 1, false);
    qsizetype nextDouble = m_size;
    qsizetype nextSingle = m_size;
    for (qsizetype i = m_size - 1; i >= 0; --i) {
        const QChar c = m_text[i];
        m_nextSpecial[i] = (c == u'>' || c == u'"' || c == u'\'') ? i : m_nextSpecial[i + 1];
        if (c == u'"') {
            m_nextSameQuote[i] = nextDouble;
            nextDouble = i;
        } else if (c == u'\'') {
            m_nextSameQuote[i] = nextSingle;
            nextSingle = i;
        }
    }
}

std::optional<HtmlToken> HtmlTokenScanner::next()
{
    while (m_position < m_size) {
        const qsizetype open = m_text.indexOf(u'<', m_position);
        if (open < 0) {
            m_position = m_size;
            return std::nullopt;
        }
        if (QStringView(m_text).mid(open).startsWith(u"<!--")) {
            const qsizetype close = m_text.indexOf(u"-->", open + 4);
            m_position = close < 0 ? m_size : close + 3;
            return HtmlToken{open, m_position};
        }
        if (const auto end = tagEnd(open)) {
            m_position = *end;
            return HtmlToken{open, *end};
        }
        // Moves on by one character only, since a tag may start inside the failed one: in `<a
        // "<b>` the quote never closes, yet "<b>" is still found.
        m_position = open + 1;
    }
    return std::nullopt;
}

std::optional<qsizetype> HtmlTokenScanner::tagEnd(qsizetype open)
{
    qsizetype i = open + 1;
    if (i < m_size && m_text[i] == u'/')
        ++i;
    if (i >= m_size || !isAsciiLetter(m_text[i]))
        return std::nullopt;
    ++i;
    // From here on the path is fixed by the text alone: a quote opened
    // outside quotes either closes or ends the attempt.
    m_crossed.clear();
    while (true) {
        const qsizetype special = m_nextSpecial[i];
        if (special < m_size && m_text[special] == u'>')
            return special + 1;
        if (special == m_size || m_failingQuote[special] || m_nextSameQuote[special] == m_size)
            break;
        m_crossed.push_back(special);
        i = m_nextSameQuote[special] + 1;
    }
    // Each crossed quote leads to this same dead end, so a later attempt that meets one outside
    // quotes stops there.
    for (qsizetype quote : m_crossed)
        m_failingQuote[quote] = true;
    return std::nullopt;
}

} // namespace tarnwick
