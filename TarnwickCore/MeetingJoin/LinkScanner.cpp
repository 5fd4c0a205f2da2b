#include "MeetingJoin/LinkScanner.h"

#include <algorithm>
#include <optional>
#include <string_view>

namespace tarnwick::LinkScanner {

namespace {

constexpr bool isAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
constexpr bool isAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

constexpr bool isSchemeChar(char16_t c)
{
    return isAsciiLetter(c) || isAsciiDigit(c) || c == u'+' || c == u'-' || c == u'.';
}

// Characters that may continue a written link wherever they stand; braces and
// double quotes depend on the braces around them (see `run`).
bool continuesLink(char32_t c)
{
    if (c < 0x80) {
        if (c <= 0x20 || c == 0x7F)
            return false;
        switch (c) {
        case '<': case '>': case '"': case '`': case '{': case '}': case '|': case '\\': case '^':
            return false;
        default:
            return true;
        }
    }
    // Beyond ASCII only letters, digits and combining marks (an international
    // host or a readable path); blanks, quotes and punctuation end the link.
    return QChar::isLetterOrNumber(c) || QChar::isMark(c);
}

bool equalsIgnoringAsciiCase(QStringView text, qsizetype at, std::u16string_view word)
{
    for (std::size_t i = 0; i < word.size(); ++i) {
        char16_t c = text[at + qsizetype(i)].unicode();
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
        if (c != word[i])
            return false;
    }
    return true;
}

// The start of an "http" or "https" scheme that ends at `colon`, if one does
// and it is a word of its own ("xhttps://" is some other scheme).
std::optional<qsizetype> schemeStart(QStringView text, qsizetype colon, qsizetype floor)
{
    for (const std::u16string_view scheme : {std::u16string_view(u"https"), std::u16string_view(u"http")}) {
        const qsizetype start = colon - qsizetype(scheme.size());
        if (start < floor || !equalsIgnoringAsciiCase(text, start, scheme))
            continue;
        if (start > 0 && isSchemeChar(text[start - 1].unicode()))
            return std::nullopt;
        return start;
    }
    return std::nullopt;
}

struct Run {
    qsizetype linkEnd; // where the link's characters end
    qsizetype scanEnd; // where scanning goes on
};

// The run of link characters that begins at `from`. Braces nest, and inside
// them a double quote continues the link; a closing brace without its opening
// one ends it. When the run ends with a brace still open, the link ends before
// that brace, but scanning still goes on after the whole run, so no character
// is looked at twice.
Run run(QStringView text, qsizetype from)
{
    qsizetype i = from;
    qsizetype depth = 0;
    qsizetype outermostOpen = 0;
    while (i < text.size()) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            if (!continuesLink(QChar::surrogateToUcs4(c, text[i + 1])))
                break;
            i += 2;
            continue;
        }
        if (c == u'{') {
            if (depth++ == 0)
                outermostOpen = i;
        } else if (c == u'}') {
            if (depth == 0)
                break;
            --depth;
        } else if (c == u'"') {
            if (depth == 0)
                break;
        } else if (c.isSurrogate() || !continuesLink(c.unicode())) {
            break;
        }
        ++i;
    }
    return Run{.linkEnd = depth > 0 ? outermostOpen : i, .scanEnd = i};
}

// Drops what ends a sentence rather than the link: punctuation, a closing
// bracket without its opening one, an HTML entity such as "&gt;".
qsizetype trimmedEnd(QStringView text, qsizetype bodyStart, qsizetype end)
{
    qsizetype openParens = 0, closeParens = 0, openBrackets = 0, closeBrackets = 0;
    for (qsizetype i = bodyStart; i < end; ++i) {
        switch (text[i].unicode()) {
        case u'(': ++openParens; break;
        case u')': ++closeParens; break;
        case u'[': ++openBrackets; break;
        case u']': ++closeBrackets; break;
        default: break;
        }
    }
    while (end > bodyStart) {
        const char16_t last = text[end - 1].unicode();
        if (last == u';') {
            qsizetype k = end - 2;
            while (k >= bodyStart && (isAsciiLetter(text[k].unicode()) || isAsciiDigit(text[k].unicode())))
                --k;
            if (k >= bodyStart && k < end - 2 && text[k] == u'&') {
                end = k;
                continue;
            }
            --end;
            continue;
        }
        switch (last) {
        case u'.': case u',': case u':': case u'!': case u'?': case u'\'': case u'*': case u'_': case u'~':
            --end;
            continue;
        case u')':
            if (closeParens > openParens) {
                --closeParens;
                --end;
                continue;
            }
            break;
        case u']':
            if (closeBrackets > openBrackets) {
                --closeBrackets;
                --end;
                continue;
            }
            break;
        default:
            break;
        }
        break;
    }
    return end;
}

} // namespace

std::vector<Span> spans(QStringView text)
{
    static constexpr QStringView separator = u"://";
    std::vector<Span> found;
    qsizetype from = 0;
    while (from < text.size()) {
        const qsizetype colon = text.indexOf(separator, from);
        if (colon < 0)
            break;
        const auto start = schemeStart(text, colon, from);
        if (!start) {
            from = colon + separator.size();
            continue;
        }
        const qsizetype bodyStart = colon + separator.size();
        const Run body = run(text, bodyStart);
        const qsizetype kept = trimmedEnd(text, bodyStart, body.linkEnd);
        if (kept > bodyStart)
            found.push_back(Span{.start = *start, .length = kept - *start});
        // Everything up to the run's end belongs to this link, so scanning
        // goes on after it and never looks at a character twice.
        from = std::max(body.scanEnd, bodyStart);
    }
    return found;
}

std::vector<WebLink> links(QStringView text)
{
    std::vector<WebLink> found;
    for (const auto& span : spans(text)) {
        auto link = WebLink::parse(text.sliced(span.start, span.length).toString());
        if (link && !link->url().isRelative())
            found.push_back(*std::move(link));
    }
    return found;
}

} // namespace tarnwick::LinkScanner
