/*
 * Splits inline Markdown into runs of plain characters, each with its strong, emphasis, code and
 * link state. One forward pass gathers literal text in m_pending and flushes it to m_nodes before
 * adding another node, so node order is text order. Emphasis delimiters and opening brackets are
 * only noted on the way: a closing bracket that completes a link or image settles the emphasis
 * inside it, and the remainder is settled at the end. runs() then sweeps the nodes and merges
 * neighbours of equal style. Link tails and emphasis searches draw on m_budget, and an overspent
 * budget yields no result.
 */
#include "BriefViews/BriefInlineMarkdown.h"

#include "MeetingDetailViews/MeetingDescription.h"

#include <QRegularExpression>

#include <array>
#include <unordered_map>

namespace tarnwick::BriefInlineMarkdown {

namespace {

// These are the characters a backslash can escape: "\*" reads as "*", while "\q" keeps its
// backslash.
bool isAsciiPunctuation(QChar c)
{
    return c.unicode() < 0x80 && QStringView(u"!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~").contains(c);
}

// The code point that ends just before `position`, or a space at the start.
char32_t codePointBefore(const QString& text, qsizetype position)
{
    // The edges of the text count as whitespace, so a delimiter run at the very start cannot close
    // emphasis and one at the very end cannot open it.
    if (position <= 0)
        return U' ';
    const QChar low = text.at(position - 1);
    // Half of a surrogate pair is neither punctuation nor a symbol by itself. Joining the pair
    // lets a character such as an emoji be classified as the symbol it is.
    if (low.isLowSurrogate() && position >= 2 && text.at(position - 2).isHighSurrogate())
        return QChar::surrogateToUcs4(text.at(position - 2), low);
    return low.unicode();
}

// The code point that starts at `position`, or a space at the end.
char32_t codePointAt(const QString& text, qsizetype position)
{
    if (position >= text.size())
        return U' ';
    const QChar high = text.at(position);
    if (high.isHighSurrogate() && position + 1 < text.size() && text.at(position + 1).isLowSurrogate())
        return QChar::surrogateToUcs4(high, text.at(position + 1));
    return high.unicode();
}

bool isMarkdownSpace(char32_t c) { return QChar::isSpace(c); }
bool isMarkdownPunctuation(char32_t c) { return QChar::isPunct(c) || QChar::isSymbol(c); }

// Backslash escapes and character references of a link destination.
QString unescapedDestination(QStringView raw)
{
    QString result;
    result.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        // Skips the backslash and keeps the character after it, so "a\)b" becomes "a)b".
        if (raw[i] == u'\\' && i + 1 < raw.size() && isAsciiPunctuation(raw[i + 1]))
            ++i;
        result += raw[i];
    }
    return MeetingDescription::decodeEntities(result);
}

// The closing semicolon is required, so "&amp" without it stays literal text. The pattern is built
// on first use and shared by later readers.
const QRegularExpression& characterReference()
{
    static const QRegularExpression pattern(QStringLiteral("&(?:#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6}|[A-Za-z][A-Za-z0-9]{1,31});"));
    return pattern;
}

class InlineMarkdownReader {
public:
    // Keeps a reference to the text, which must outlive the reader. The budget grows with the
    // length, so a text of 100 characters gets 5696 steps; ordinary text stays far below that,
    // while repeated failing searches run out instead of taking quadratic time.
    explicit InlineMarkdownReader(const QString& text) : m_text(text), m_budget(16 * text.size() + 4096) {}

    std::optional<std::vector<Run>> read()
    {
        const qsizetype length = m_text.size();
        qsizetype position = 0;
        while (position < length) {
            if (m_budget < 0)
                return std::nullopt;
            const QChar c = m_text.at(position);
            // Each case moves past at least one character, which is what ends the loop. A
            // character given a case here must also be listed in readPlain(), or it would be
            // swallowed as plain text when it follows other plain text.
            switch (c.unicode()) {
            case u'\\': position = readEscape(position); break;
            case u'`': position = readCodeSpan(position); break;
            case u'*':
            case u'_': position = readDelimiterRun(position); break;
            case u'!':
                if (position + 1 < length && m_text.at(position + 1) == u'[') {
                    openBracket(QStringLiteral("!["), true);
                    position += 2;
                } else {
                    m_pending += c;
                    ++position;
                }
                break;
            case u'[':
                openBracket(QStringLiteral("["), false);
                ++position;
                break;
            case u']': position = closeBracket(position); break;
            case u'<': position = readAutolink(position); break;
            case u'&': position = readCharacterReference(position); break;
            default: position = readPlain(position); break;
            }
        }
        // The last literal text has to become a node before the remaining delimiters are matched
        // over the whole text. That matching spends budget too, hence the second check after it.
        flushPending();
        processEmphasis(-1);
        if (m_budget < 0)
            return std::nullopt;
        return runs();
    }

private:
    enum class NodeKind { text, code, delimiter };

    // Nodes are only appended, never removed or moved, because delimiters, brackets and spans
    // refer to them by index. Markup that has been used up is left as a node with empty text or a
    // count of zero, which runs() skips.
    struct Node {
        NodeKind kind = NodeKind::text;
        QString text;     // the delimiter character once for a delimiter run
        int count = 0;    // characters left of a delimiter run
        int link = -1;    // into m_links
    };

    // A run of * or _ that may open or close emphasis, in a list in text
    // order: an entry's index in m_delimiters is its place in the text.
    struct Delimiter {
        int node = 0;
        int previous = -1;
        int next = -1;
        QChar character;
        int count = 0;
        // The length as written. count shrinks as pairs are made, but the rule on multiples of
        // three in processEmphasis() needs the full length.
        int original = 0;
        bool canOpen = false;
        bool canClose = false;
    };

    struct Bracket {
        int node = 0;
        bool image = false;
        int delimiterBottom = -1; // the last delimiter before the bracket
    };

    // Nodes strictly between two matched delimiters, strong or not.
    struct EmphasisSpan {
        // Half open: from is the first node after the opener, to is the closer's own node.
        int from = 0;
        int to = 0;
        bool strong = false;
    };

    qsizetype readPlain(qsizetype position)
    {
        static constexpr QStringView special = u"\\`*_![]<&";
        // The first character is taken without a test, so the reader advances whatever it is
        // called on.
        qsizetype end = position + 1;
        while (end < m_text.size() && !special.contains(m_text.at(end)))
            ++end;
        m_pending += QStringView(m_text).sliced(position, end - position);
        return end;
    }

    qsizetype readEscape(qsizetype position)
    {
        if (position + 1 < m_text.size()) {
            const QChar next = m_text.at(position + 1);
            // A backslash before a line break marks a hard break: the break stays, the backslash goes.
            if (isAsciiPunctuation(next) || next == u'\n') {
                // The character goes straight into the literal text and never reaches the switch
                // in read(), so an escaped "*" or "[" cannot act as markup.
                m_pending += next;
                return position + 2;
            }
        }
        m_pending += u'\\';
        return position + 1;
    }

    qsizetype runLength(qsizetype position, QChar c) const
    {
        qsizetype end = position;
        while (end < m_text.size() && m_text.at(end) == c)
            ++end;
        return end - position;
    }

    qsizetype readCodeSpan(qsizetype position)
    {
        const qsizetype length = runLength(position, u'`');
        const qsizetype contentStart = position + length;
        const std::optional<qsizetype> closer = backtickCloser(contentStart, length);
        if (!closer) {
            // Without a closer the whole run is literal and is skipped as one, so part of a longer
            // run is not tried as a shorter opener.
            m_pending += QString(length, u'`');
            return contentStart;
        }
        QString content = m_text.mid(contentStart, *closer - contentStart);
        // One space is dropped from each end, so that a code span can begin or end with a
        // backtick. Content made of spaces alone is kept as it is.
        if (content.size() >= 2 && content.front() == u' ' && content.back() == u' ' && !content.trimmed().isEmpty())
            content = content.mid(1, content.size() - 2);
        flushPending();
        m_nodes.push_back(Node{.kind = NodeKind::code, .text = std::move(content)});
        return *closer + length;
    }

    // The start of the next run of exactly `length` backticks at or after
    // `from`. Each length keeps a cursor into its runs, so the whole text is
    // searched once however many spans it has.
    std::optional<qsizetype> backtickCloser(qsizetype from, qsizetype length)
    {
        // The text is scanned for runs at the first backtick met, so a text without any pays
        // nothing for it.
        if (!m_backtickRunsFound) {
            m_backtickRunsFound = true;
            for (qsizetype i = 0; i < m_text.size();) {
                if (m_text.at(i) != u'`') {
                    ++i;
                    continue;
                }
                const qsizetype run = runLength(i, u'`');
                m_backtickRuns[run].starts.push_back(i);
                i += run;
            }
        }
        const auto found = m_backtickRuns.find(length);
        if (found == m_backtickRuns.end())
            return std::nullopt;
        auto& runs = found->second;
        // The cursor may only move forward because the reader does too: from grows with each call,
        // so a run passed here can never close a later span.
        while (runs.cursor < runs.starts.size() && runs.starts[runs.cursor] < from)
            ++runs.cursor;
        if (runs.cursor == runs.starts.size())
            return std::nullopt;
        return runs.starts[runs.cursor];
    }

    qsizetype readDelimiterRun(qsizetype position)
    {
        const QChar c = m_text.at(position);
        const qsizetype length = runLength(position, c);
        const char32_t before = codePointBefore(m_text, position);
        const char32_t after = codePointAt(m_text, position + length);
        // A run is left-flanking when it leans on the text after it and right-flanking when it
        // leans on the text before it. In "**bold**" the first run has the text edge before it and
        // "b" after it, so it can only open; the last is the mirror case and can only close.
        const bool leftFlanking =
            !isMarkdownSpace(after) && (!isMarkdownPunctuation(after) || isMarkdownSpace(before) || isMarkdownPunctuation(before));
        const bool rightFlanking =
            !isMarkdownSpace(before) && (!isMarkdownPunctuation(before) || isMarkdownSpace(after) || isMarkdownPunctuation(after));
        bool canOpen = leftFlanking;
        bool canClose = rightFlanking;
        // Underscores inside a word do not count: in "snake_case_name" each one is flanking on
        // both sides with letters around it, so it can neither open nor close and stays text. A
        // "*" in the same place could do both.
        if (c == u'_') {
            canOpen = leftFlanking && (!rightFlanking || isMarkdownPunctuation(before));
            canClose = rightFlanking && (!leftFlanking || isMarkdownPunctuation(after));
        }
        if (!canOpen && !canClose) {
            m_pending += QStringView(m_text).sliced(position, length);
            return position + length;
        }
        flushPending();
        const int node = int(m_nodes.size());
        m_nodes.push_back(Node{.kind = NodeKind::delimiter, .text = QString(c), .count = int(length)});
        const int index = int(m_delimiters.size());
        m_delimiters.push_back(Delimiter{.node = node,
                                         .previous = m_lastDelimiter,
                                         .character = c,
                                         .count = int(length),
                                         .original = int(length),
                                         .canOpen = canOpen,
                                         .canClose = canClose});
        if (m_lastDelimiter >= 0)
            m_delimiters[m_lastDelimiter].next = index;
        m_lastDelimiter = index;
        return position + length;
    }

    void openBracket(const QString& text, bool image)
    {
        flushPending();
        // The node index is taken after the flush and before the push, so it names the bracket's
        // own node. The last delimiter is noted so that closeBracket() can settle only the
        // emphasis that began inside the brackets.
        m_brackets.push_back(Bracket{.node = int(m_nodes.size()), .image = image, .delimiterBottom = m_lastDelimiter});
        m_nodes.push_back(Node{.kind = NodeKind::text, .text = text});
    }

    qsizetype closeBracket(qsizetype position)
    {
        if (m_brackets.empty()) {
            m_pending += u']';
            return position + 1;
        }
        const Bracket bracket = m_brackets.back();
        m_brackets.pop_back();
        const int depth = int(m_brackets.size());
        // A link may hold no link: link openers below a made link are spent.
        const bool spent = !bracket.image && depth < m_linkOpenersSpentBelow;
        // In "[a [b](u) c](v)" the inner link closes at depth 1 and sets the mark to 1, so the
        // outer opener at depth 0 is spent and its "]" stays text. Lowering the mark to the
        // current depth as brackets are popped keeps openers added later at the same depth usable.
        m_linkOpenersSpentBelow = std::min(m_linkOpenersSpentBelow, depth);
        const auto tail = spent ? std::nullopt : linkTail(position + 1);
        if (!tail) {
            // The opener has been popped all the same, and its node keeps its "[" or "![" as
            // literal text.
            m_pending += u']';
            return position + 1;
        }
        flushPending();
        // Settling the emphasis here drops the delimiters inside the brackets, so none can pair
        // with one outside: in "[*a](u)*" both stars stay text. The flush comes first so that the
        // link text is already a node when the link is assigned below.
        processEmphasis(bracket.delimiterBottom);
        // Removes the bracket from the output. For an image just its description remains, as
        // ordinary text without a link.
        m_nodes[bracket.node].text.clear();
        if (!bracket.image) {
            const int link = int(m_links.size());
            m_links.push_back(tail->destination);
            // An autolink inside the link text already has a destination and keeps it.
            for (auto node = std::size_t(bracket.node) + 1; node < m_nodes.size(); ++node)
                if (m_nodes[node].link < 0)
                    m_nodes[node].link = link;
            m_linkOpenersSpentBelow = depth;
        }
        return tail->end;
    }

    struct LinkTail {
        QString destination;
        qsizetype end = 0;
    };

    qsizetype skipSpace(qsizetype position) const
    {
        while (position < m_text.size() && (m_text.at(position) == u' ' || m_text.at(position) == u'\t' || m_text.at(position) == u'\n'))
            ++position;
        return position;
    }

    // "(destination "title")" right after a closing bracket.
    std::optional<LinkTail> linkTail(qsizetype position)
    {
        const qsizetype length = m_text.size();
        if (position >= length || m_text.at(position) != u'(')
            return std::nullopt;
        // An overspent budget does not stop a scan in here. Each scan ends with the text at the
        // latest, and read() checks the budget before the next step.
        qsizetype at = skipSpace(position + 1);
        QStringView raw;
        // A destination in angle brackets may contain spaces and unbalanced parentheses, but no
        // line break and no unescaped "<".
        if (at < length && m_text.at(at) == u'<') {
            qsizetype end = at + 1;
            while (end < length && m_text.at(end) != u'>' && m_text.at(end) != u'\n' && m_text.at(end) != u'<') {
                --m_budget;
                end += (m_text.at(end) == u'\\' && end + 1 < length && isAsciiPunctuation(m_text.at(end + 1))) ? 2 : 1;
            }
            if (end >= length || m_text.at(end) != u'>')
                return std::nullopt;
            raw = QStringView(m_text).sliced(at + 1, end - at - 1);
            at = end + 1;
        } else {
            int depth = 0;
            qsizetype end = at;
            while (end < length) {
                --m_budget;
                const QChar c = m_text.at(end);
                if (c.unicode() <= 0x20 || c.unicode() == 0x7f)
                    break;
                if (c == u'\\' && end + 1 < length && isAsciiPunctuation(m_text.at(end + 1))) {
                    end += 2;
                    continue;
                }
                if (c == u'(' && ++depth > 32)
                    return std::nullopt;
                // The parenthesis that closes the tail is the one met at depth 0. For "(f(1))" the
                // first ")" brings the depth from 1 back to 0 and is kept, the second ends the
                // scan, and the destination is "f(1)".
                if (c == u')' && depth-- == 0)
                    break;
                ++end;
            }
            // A parenthesis opened inside the destination was never closed, so this is no link.
            if (depth > 0)
                return std::nullopt;
            raw = QStringView(m_text).sliced(at, end - at);
            at = end;
        }
        const qsizetype afterDestination = at;
        at = skipSpace(at);
        // A title counts only after whitespace. It is checked for a proper end and then discarded,
        // as the tail carries nothing but the destination.
        if (at > afterDestination && at < length && QStringView(u"\"'(").contains(m_text.at(at))) {
            const QChar open = m_text.at(at);
            const QChar close = open == u'(' ? u')' : open;
            qsizetype end = at + 1;
            while (end < length && m_text.at(end) != close) {
                --m_budget;
                if (open == u'(' && m_text.at(end) == u'(')
                    return std::nullopt;
                end += (m_text.at(end) == u'\\' && end + 1 < length) ? 2 : 1;
            }
            if (end >= length)
                return std::nullopt;
            at = skipSpace(end + 1);
        }
        if (at >= length || m_text.at(at) != u')')
            return std::nullopt;
        // An empty destination is accepted, so "[a]()" makes a link with an empty address.
        return LinkTail{unescapedDestination(raw), at + 1};
    }

    qsizetype readAutolink(qsizetype position)
    {
        const qsizetype length = m_text.size();
        qsizetype at = position + 1;
        const auto isSchemeStart = [](QChar c) { return c.unicode() < 0x80 && c.isLetter(); };
        const auto isSchemeCharacter = [](QChar c) {
            return c.unicode() < 0x80 && (c.isLetterOrNumber() || c == u'+' || c == u'.' || c == u'-');
        };
        if (at < length && isSchemeStart(m_text.at(at))) {
            qsizetype end = at + 1;
            while (end < length && end - at < 33 && isSchemeCharacter(m_text.at(end)))
                ++end;
            // The scheme must have 2 to 32 characters before the colon, so "<b>" and other tags
            // stay text. The loop above may reach 33, which is then refused as too long.
            if (end - at >= 2 && end - at <= 32 && end < length && m_text.at(end) == u':') {
                while (end < length && m_text.at(end).unicode() > 0x20 && m_text.at(end) != u'<' && m_text.at(end) != u'>')
                    ++end;
                if (end < length && m_text.at(end) == u'>') {
                    const QString url = m_text.mid(at, end - at);
                    flushPending();
                    // The link index is the current size of m_links, which is where the next
                    // statement puts the address. The address is used exactly as written, without
                    // handling escapes or references.
                    m_nodes.push_back(Node{.kind = NodeKind::text, .text = url, .link = int(m_links.size())});
                    m_links.push_back(url);
                    return end + 1;
                }
            }
        }
        // Just the "<" becomes literal; what follows it is read again as normal markup.
        m_pending += u'<';
        return position + 1;
    }

    qsizetype readCharacterReference(qsizetype position)
    {
        // A reference is at most 33 characters long; the window keeps a text of many "&" linear.
        const auto match = characterReference().match(m_text.mid(position, 40), 0, QRegularExpression::NormalMatch,
                                                      QRegularExpression::AnchorAtOffsetMatchOption);
        if (!match.hasMatch()) {
            m_pending += u'&';
            return position + 1;
        }
        // Decoded characters join the literal text directly, so a reference that stands for a star
        // or a bracket does not start markup.
        m_pending += MeetingDescription::decodeEntities(match.captured(0));
        return position + match.capturedLength(0);
    }

    void flushPending()
    {
        if (m_pending.isEmpty())
            return;
        m_nodes.push_back(Node{.kind = NodeKind::text, .text = std::move(m_pending)});
        // A moved-from string has no promised content, so it is emptied explicitly before more
        // text is collected.
        m_pending.clear();
    }

    // Takes a delimiter out of the list while leaving its own previous and next untouched. Its
    // node stays, so characters not used for emphasis still appear as text.
    void unlink(int index)
    {
        Delimiter& delimiter = m_delimiters[index];
        if (delimiter.previous >= 0)
            m_delimiters[delimiter.previous].next = delimiter.next;
        if (delimiter.next >= 0)
            m_delimiters[delimiter.next].previous = delimiter.previous;
        if (m_lastDelimiter == index)
            m_lastDelimiter = delimiter.previous;
    }

    // Matches the delimiters after `bottom` (an index of m_delimiters, -1 for
    // all), as CommonMark's "process emphasis" does, then drops them.
    void processEmphasis(int bottom)
    {
        int closer = m_lastDelimiter;
        // Walks back to the earliest delimiter after bottom, so that closers are handled in text
        // order.
        while (closer >= 0 && m_delimiters[closer].previous > bottom)
            closer = m_delimiters[closer].previous;
        if (closer <= bottom)
            return;
        // Per character, per "the closer can open too", per length mod 3: below
        // which index a search already failed.
        std::array<std::array<std::array<int, 3>, 2>, 2> openersBottom;
        for (auto& byOpen : openersBottom)
            for (auto& byLength : byOpen)
                byLength.fill(bottom);
        while (closer >= 0) {
            Delimiter& close = m_delimiters[closer];
            if (!close.canClose) {
                closer = close.next;
                continue;
            }
            // Once a search for a closer of this kind has failed, later closers of the same kind
            // stop at that place instead of walking over the same openers again.
            int& stop = openersBottom[close.character == u'_'][close.canOpen][close.original % 3];
            int opener = close.previous;
            while (opener > std::max(bottom, stop)) {
                --m_budget;
                const Delimiter& open = m_delimiters[opener];
                // If either side can both open and close, lengths that add up to a multiple of
                // three do not match unless both are multiples themselves. In "*foo**bar*" the
                // middle run (2) therefore refuses the first star (1 + 2 = 3), and the last star
                // pairs with the first around "foo**bar".
                const bool oddMatch = (open.canClose || close.canOpen) && (open.original + close.original) % 3 == 0 &&
                                      !(open.original % 3 == 0 && close.original % 3 == 0);
                if (open.character == close.character && open.canOpen && !oddMatch)
                    break;
                opener = open.previous;
            }
            if (opener <= std::max(bottom, stop)) {
                stop = std::max(close.previous, bottom);
                const int next = close.next;
                // A closer without an opener may still open emphasis later on; if it cannot, it
                // leaves the list and stays text.
                if (!close.canOpen)
                    unlink(closer);
                closer = next;
                continue;
            }
            Delimiter& open = m_delimiters[opener];
            // Two characters from each side make strong, otherwise one makes emphasis. "***a***"
            // first gives a strong span and leaves one star on each side, then an emphasis span
            // over the same node.
            const int used = open.count >= 2 && close.count >= 2 ? 2 : 1;
            open.count -= used;
            close.count -= used;
            m_nodes[open.node].count = open.count;
            m_nodes[close.node].count = close.count;
            m_spans.push_back(EmphasisSpan{open.node + 1, close.node, used == 2});
            // Joining the pair directly drops the unmatched delimiters between them, which keeps
            // spans from crossing. It has to happen before the opener is unlinked, so that the
            // closer then inherits the opener's predecessor.
            open.next = closer;
            close.previous = opener;
            if (open.count == 0)
                unlink(opener);
            // A closer with characters left stays current and looks for another opener further
            // back.
            if (close.count == 0) {
                const int next = close.next;
                unlink(closer);
                closer = next;
            }
        }
        // Delimiters after bottom are finished, matched or not. The list must end at or before
        // bottom again, so that text after a link cannot pair with anything inside it.
        while (m_lastDelimiter > bottom)
            m_lastDelimiter = m_delimiters[m_lastDelimiter].previous;
        if (m_lastDelimiter >= 0)
            m_delimiters[m_lastDelimiter].next = -1;
    }

    std::vector<Run> runs() const
    {
        // Each span adds one where it starts and takes one away where it ends, so a single sweep
        // gives the nesting depth of each node. For "*a*" the span is 1 to 2: the depth is 1 at
        // the node "a" and 0 again at the closing star.
        std::vector<int> strong(m_nodes.size() + 1, 0);
        std::vector<int> emphasis(m_nodes.size() + 1, 0);
        for (const EmphasisSpan& span : m_spans) {
            auto& depth = span.strong ? strong : emphasis;
            ++depth[span.from];
            --depth[span.to];
        }
        std::vector<Run> result;
        int strongDepth = 0;
        int emphasisDepth = 0;
        for (std::size_t i = 0; i < m_nodes.size(); ++i) {
            strongDepth += strong[i];
            emphasisDepth += emphasis[i];
            const Node& node = m_nodes[i];
            // Unused delimiter characters come out as text: "**a*" uses one star from each side,
            // leaving a literal "*" before the emphasised "a". A fully used run gives an empty
            // string and is skipped.
            const QString text = node.kind == NodeKind::delimiter ? QString(node.count, node.text.front()) : node.text;
            if (text.isEmpty())
                continue;
            Run run{.text = text,
                    .strong = strongDepth > 0,
                    .emphasis = emphasisDepth > 0,
                    .code = node.kind == NodeKind::code,
                    .link = node.link >= 0 ? std::optional(m_links[node.link]) : std::nullopt};
            if (!result.empty()) {
                Run& last = result.back();
                // Literal pieces split by a bracket or delimiter that came to nothing are joined
                // again here, so "a [b" is one run.
                if (last.strong == run.strong && last.emphasis == run.emphasis && last.code == run.code && last.link == run.link) {
                    last.text += run.text;
                    continue;
                }
            }
            result.push_back(std::move(run));
        }
        return result;
    }

    // Starts of the runs of one length, in text order; those before cursor are already behind the
    // reader.
    struct BacktickRuns {
        std::vector<qsizetype> starts;
        std::size_t cursor = 0;
    };

    const QString& m_text;
    qsizetype m_budget; // steps left before the text counts as too tangled
    QString m_pending;
    std::vector<Node> m_nodes;
    std::vector<Delimiter> m_delimiters;
    int m_lastDelimiter = -1;
    std::vector<Bracket> m_brackets;
    int m_linkOpenersSpentBelow = 0; // bracket openers below this depth can make no link
    std::vector<QString> m_links;
    std::vector<EmphasisSpan> m_spans;
    bool m_backtickRunsFound = false;
    std::unordered_map<qsizetype, BacktickRuns> m_backtickRuns;
};

} // namespace

// An empty text gives an empty list, whereas no value means that the budget ran out, so callers
// need to tell the two apart.
std::optional<std::vector<Run>> read(const QString& text)
{
    return InlineMarkdownReader(text).read();
}

} // namespace tarnwick::BriefInlineMarkdown
