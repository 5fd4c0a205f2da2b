#include "MeetingDetailViews/MeetingDescription.h"

#include "MeetingDetailViews/HtmlTokenScanner_p.h"
#include "MeetingJoin/LinkResolver.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <iterator>
#include <utility>
#include <vector>

namespace tarnwick::MeetingDescription {

namespace {

// Every pattern reads "\s" as Unicode whitespace, so a no-break space counts.
QRegularExpression pattern(const QString& text)
{
    return QRegularExpression(text, QRegularExpression::UseUnicodePropertiesOption);
}

const QRegularExpression& htmlDetection()
{
    static const QRegularExpression re = pattern(QStringLiteral(
        R"re((?i)<\s*/?\s*(?:b|strong|i|em|u|s|strike|del|p|div|br|ul|ol|li|a|span|font|pre|code|h[1-6]|blockquote|html|body)(?:\s|/?>))re"));
    return re;
}

const QRegularExpression& characterReference()
{
    static const QRegularExpression re = pattern(QStringLiteral("&(#x[0-9a-fA-F]+|#[0-9]+|[A-Za-z]+);"));
    return re;
}

const QRegularExpression& styleAttribute()
{
    static const QRegularExpression re = pattern(QStringLiteral(R"re((?i)\sstyle\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+)))re"));
    return re;
}

const QRegularExpression& hrefAttribute()
{
    static const QRegularExpression re = pattern(QStringLiteral(R"re((?i)\shref\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+)))re"));
    return re;
}

const QRegularExpression& boldWeight()
{
    static const QRegularExpression re = pattern(QStringLiteral(R"re(font-weight\s*:\s*(?:bold|[6-9]00))re"));
    return re;
}

const QRegularExpression& italicStyle()
{
    static const QRegularExpression re = pattern(QStringLiteral(R"re(font-style\s*:\s*italic)re"));
    return re;
}

const QRegularExpression& textDecorationProperty()
{
    static const QRegularExpression re = pattern(QStringLiteral(R"re(text-decoration(?:-line)?\s*:)re"));
    return re;
}

const QRegularExpression& spaceRun()
{
    static const QRegularExpression re = pattern(QStringLiteral(R"re([^\S\n]+)re"));
    return re;
}

constexpr std::array<std::pair<QStringView, char16_t>, 12> namedReferences{{
    {u"amp", u'&'},
    {u"lt", u'<'},
    {u"gt", u'>'},
    {u"quot", u'"'},
    {u"apos", u'\''},
    {u"nbsp", u'\u00A0'},
    {u"ndash", u'\u2013'},
    {u"mdash", u'\u2014'},
    {u"bull", u'\u2022'},
    {u"hellip", u'\u2026'},
    {u"copy", u'\u00A9'},
    {u"reg", u'\u00AE'},
}};

template <std::size_t N>
bool isIn(const std::array<QStringView, N>& table, QStringView name)
{
    for (QStringView member : table)
        if (member == name)
            return true;
    return false;
}

constexpr std::array<QStringView, 6> skippedElements{u"script", u"style", u"iframe", u"object", u"head", u"template"};
constexpr std::array<QStringView, 13> blockElements{u"p",  u"div", u"blockquote", u"pre", u"ul", u"ol", u"li",
                                                    u"h1", u"h2",  u"h3",         u"h4",  u"h5", u"h6"};
constexpr std::array<QStringView, 8> strongElements{u"b", u"strong", u"h1", u"h2", u"h3", u"h4", u"h5", u"h6"};
constexpr std::array<QStringView, 2> emphasisElements{u"i", u"em"};
constexpr std::array<QStringView, 3> strikeElements{u"s", u"strike", u"del"};
constexpr std::array<QStringView, 2> codeElements{u"code", u"pre"};
constexpr std::array<QStringView, 6> voidElements{u"br", u"hr", u"img", u"input", u"meta", u"link"};

std::optional<QString> referenceText(QStringView body)
{
    if (!body.startsWith(u'#')) {
        for (const auto& [name, character] : namedReferences)
            if (name == body)
                return QString(QChar(character));
        return std::nullopt;
    }
    const bool hex = body.startsWith(u"#x");
    bool fits = false;
    const uint value = body.mid(hex ? 2 : 1).toUInt(&fits, hex ? 16 : 10);
    // As browsers do: NUL, a surrogate or a number past Unicode reads as U+FFFD.
    if (!fits || value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return QString(QChar::ReplacementCharacter);
    const char32_t scalar = value;
    return QString::fromUcs4(&scalar, 1);
}

bool opensDirection(QChar c)
{
    // LRE, RLE, LRO and RLO; LRI, RLI and FSI.
    const char16_t u = c.unicode();
    return (u >= 0x202A && u <= 0x202E && u != 0x202C) || (u >= 0x2066 && u <= 0x2068);
}

bool isIsolate(QChar c) { return c.unicode() >= 0x2066 && c.unicode() <= 0x2068; }

// A run's text as it may be shown. Direction controls are kept only in the
// pairs the run opens and closes itself within one line: an override left
// open turns the text after it ("\u202Egnp.exe" shows as "exe.png"), and a
// stray closing control could end an embedding of the text around it. A raw
// NUL reads as U+FFFD, like a reference to one.
QString shownText(const QString& text)
{
    const auto special = [](QChar c) {
        return c.isNull() || opensDirection(c) || c.unicode() == 0x202C || c.unicode() == 0x2069;
    };
    if (std::none_of(text.begin(), text.end(), special))
        return text;
    std::vector<bool> kept(std::size_t(text.size()), true);
    std::vector<qsizetype> open; // positions of the controls not closed yet, innermost last
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (opensDirection(c)) {
            kept[i] = false; // until its closing control comes
            open.push_back(i);
        } else if (c.unicode() == 0x202C) {
            // PDF closes the innermost embedding or override, never across an isolate.
            kept[i] = !open.empty() && !isIsolate(text[open.back()]);
            if (kept[i]) {
                kept[open.back()] = true;
                open.pop_back();
            }
        } else if (c.unicode() == 0x2069) {
            // PDI closes the innermost isolate and whatever it left open inside.
            const auto isolate = std::find_if(open.rbegin(), open.rend(), [&](qsizetype at) { return isIsolate(text[at]); });
            kept[i] = isolate != open.rend();
            if (kept[i]) {
                kept[*isolate] = true;
                open.erase(std::prev(isolate.base()), open.end());
            }
        } else if (c == u'\n' || c == QChar::ParagraphSeparator) {
            open.clear(); // a paragraph ends every control, so none may reach past it
        }
    }
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (kept[i])
            shown += text[i].isNull() ? QChar(QChar::ReplacementCharacter) : text[i];
    }
    return shown;
}

// One open element. The accumulated fields fold in every element below it,
// so a run's attributes cost the same at any nesting depth.
struct Style {
    QString tag;
    InlinePresentationIntents intent;
    bool underline = false;
    std::optional<QUrl> link;

    InlinePresentationIntents accumulatedIntent;
    bool accumulatedUnderline = false;
    std::optional<QUrl> innermostLink;
};

struct ListLevel {
    int counter = 0;
    bool unordered = true;
};

// A stack of named entries that finds the last entry of a name without
// walking the stack when that name is not open: hostile markup with many
// unmatched closing tags stays linear.
template <typename Entry>
class NamedStack {
public:
    void push(Entry entry, const QString& name)
    {
        ++m_open[name];
        m_entries.push_back(std::move(entry));
        m_names.push_back(name);
    }

    // Removes the last entry of that name and every entry after it.
    void popThrough(const QString& name)
    {
        if (m_open.value(name) == 0)
            return;
        while (!m_names.empty()) {
            const QString last = std::move(m_names.back());
            m_names.pop_back();
            m_entries.pop_back();
            --m_open[last];
            if (last == name)
                return;
        }
    }

    bool contains(const QString& name) const { return m_open.value(name) > 0; }
    bool empty() const { return m_entries.empty(); }
    const Entry* top() const { return m_entries.empty() ? nullptr : &m_entries.back(); }

private:
    std::vector<Entry> m_entries;
    std::vector<QString> m_names;
    QHash<QString, int> m_open;
};

QString firstParticipatingGroup(const QRegularExpressionMatch& match)
{
    for (int group = 1; group <= 3; ++group)
        if (match.capturedStart(group) >= 0)
            return match.captured(group);
    return {};
}

// "text-decoration(?:-line)?\s*:[^;]*underline", answered without the
// backtracking of "[^;]*" from every occurrence of the property name.
bool asksForUnderline(const QString& value)
{
    if (!textDecorationProperty().isValid())
        return false;
    qsizetype nextUnderline = -2;
    qsizetype nextSemicolon = -2;
    auto it = textDecorationProperty().globalMatch(value);
    while (it.hasNext()) {
        const qsizetype from = it.next().capturedEnd();
        if (nextUnderline != -1 && nextUnderline < from)
            nextUnderline = value.indexOf(u"underline", from);
        if (nextSemicolon != -1 && nextSemicolon < from)
            nextSemicolon = value.indexOf(u';', from);
        if (nextUnderline >= 0 && (nextSemicolon < 0 || nextUnderline < nextSemicolon))
            return true;
    }
    return false;
}

std::optional<QUrl> safeLink(const QString& href)
{
    const auto link = LinkResolver::parse(href);
    if (!link || !LinkResolver::safeHTTPS(link->url()))
        return std::nullopt;
    return link->url();
}

// The working state of one HTML rendering pass.
class HtmlRenderer {
public:
    explicit HtmlRenderer(bool linksEnabled) : m_linksEnabled(linksEnabled) {}

    StyledText run(const QString& description)
    {
        HtmlTokenScanner scanner(description);
        qsizetype previousEnd = 0;
        while (const auto token = scanner.next()) {
            appendText(QStringView(description).mid(previousEnd, token->start - previousEnd));
            processToken(QStringView(description).mid(token->start, token->end - token->start));
            previousEnd = token->end;
        }
        appendText(QStringView(description).mid(previousEnd));
        trimTrailingWhitespace();
        return std::move(m_output);
    }

private:
    void processToken(QStringView token)
    {
        // 1. Comments are dropped.
        if (token.startsWith(u"<!--"))
            return;

        // 2. The tag's name: letters and digits after "<" or "</".
        const bool closing = token.startsWith(u"</");
        qsizetype nameEnd = closing ? 2 : 1;
        while (nameEnd < token.size() && token[nameEnd].isLetterOrNumber())
            ++nameEnd;
        const QString name = token.mid(closing ? 2 : 1, nameEnd - (closing ? 2 : 1)).toString().toLower();

        // 3. Skipped elements open and close the skip stack, nothing else.
        if (isIn(skippedElements, name)) {
            if (closing)
                m_skipped.popThrough(name);
            else
                m_skipped.push(name, name);
            return;
        }

        // 4. Inside a skipped element every other tag is ignored.
        if (!m_skipped.empty())
            return;

        // 5. Breaks at block boundaries, before the stacks change.
        if (name == u"br") {
            append(QStringLiteral("\n"));
        } else if (isIn(blockElements, name)) {
            ensureLineBreaks(name == u"p" || name.startsWith(u'h') ? 2 : 1);
        }

        // 6. A closing tag closes its element and everything opened inside it.
        if (closing) {
            m_styles.popThrough(name);
            if ((name == u"ul" || name == u"ol") && !m_lists.empty())
                m_lists.pop_back();
            return;
        }

        // 7. An opening tag.
        if (name == u"ul" || name == u"ol")
            m_lists.push_back(ListLevel{.counter = 0, .unordered = name == u"ul"});
        if (name == u"li") {
            if (!m_lists.empty() && !m_lists.back().unordered)
                append(QString::number(++m_lists.back().counter) + QStringLiteral(". "));
            else
                append(QStringLiteral("\u2022 "));
        }
        if (isIn(voidElements, name) || token.endsWith(u"/>"))
            return;
        m_styles.push(openingStyle(name, token.toString()), name);
    }

    Style openingStyle(const QString& name, const QString& tag) const
    {
        Style style{.tag = name, .underline = name == u"u"};
        if (isIn(strongElements, name))
            style.intent |= InlinePresentationIntent::stronglyEmphasized;
        if (isIn(emphasisElements, name))
            style.intent |= InlinePresentationIntent::emphasized;
        if (isIn(strikeElements, name))
            style.intent |= InlinePresentationIntent::strikethrough;
        if (isIn(codeElements, name))
            style.intent |= InlinePresentationIntent::code;

        if (styleAttribute().isValid()) {
            const QString value = firstParticipatingGroup(styleAttribute().match(tag)).toLower();
            if (boldWeight().isValid() && boldWeight().match(value).hasMatch())
                style.intent |= InlinePresentationIntent::stronglyEmphasized;
            if (italicStyle().isValid() && italicStyle().match(value).hasMatch())
                style.intent |= InlinePresentationIntent::emphasized;
            if (asksForUnderline(value))
                style.underline = true;
        }

        if (name == u"a" && hrefAttribute().isValid()) {
            const auto match = hrefAttribute().match(tag);
            if (match.hasMatch())
                style.link = safeLink(decodeEntities(firstParticipatingGroup(match)));
        }

        const Style* outer = m_styles.top();
        style.accumulatedIntent = style.intent | (outer ? outer->accumulatedIntent : InlinePresentationIntents{});
        style.accumulatedUnderline = style.underline || (outer && outer->accumulatedUnderline);
        style.innermostLink = style.link ? style.link : (outer ? outer->innermostLink : std::nullopt);
        return style;
    }

    void appendText(QStringView chunk)
    {
        // 1. Nothing inside a skipped element shows.
        if (!m_skipped.empty() || chunk.isEmpty())
            return;
        // 2. References decoded first, so a decoded no-break space folds too.
        QString text = decodeEntities(chunk.toString());
        // 3. Preformatted text stays as written.
        if (!m_styles.contains(QStringLiteral("pre"))) {
            // 4. Line endings to line feeds, other whitespace runs to one space, and no space
            //    at the start of a line.
            text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
            if (spaceRun().isValid())
                text.replace(spaceRun(), QStringLiteral(" "));
            if (!m_lastCharacter || *m_lastCharacter == u'\n' || *m_lastCharacter == u' ') {
                qsizetype spaces = 0;
                while (spaces < text.size() && text[spaces] == u' ')
                    ++spaces;
                text.remove(0, spaces);
            }
        }
        // 5. Appended only when something is left.
        if (!text.isEmpty())
            append(std::move(text));
    }

    void ensureLineBreaks(int target)
    {
        if (!m_lastCharacter)
            return;
        if (m_trailingLineFeeds < target)
            append(QString(target - m_trailingLineFeeds, u'\n'));
    }

    void append(QString text)
    {
        qsizetype lineFeeds = 0;
        while (lineFeeds < text.size() && text[text.size() - 1 - lineFeeds] == u'\n')
            ++lineFeeds;
        m_trailingLineFeeds = lineFeeds == text.size() ? m_trailingLineFeeds + lineFeeds : lineFeeds;
        m_lastCharacter = text.back();

        StyledRun run{.text = std::move(text)};
        if (const Style* top = m_styles.top()) {
            run.intent = top->accumulatedIntent;
            run.underline = top->accumulatedUnderline;
            if (m_linksEnabled)
                run.link = top->innermostLink;
        }
        m_output.push_back(std::move(run));
    }

    void trimTrailingWhitespace()
    {
        while (!m_output.empty()) {
            QString& text = m_output.back().text;
            while (!text.isEmpty() && text.back().isSpace())
                text.chop(1);
            if (!text.isEmpty())
                return;
            m_output.pop_back();
        }
    }

    const bool m_linksEnabled;
    StyledText m_output;
    NamedStack<QString> m_skipped;
    NamedStack<Style> m_styles;
    std::vector<ListLevel> m_lists;
    std::optional<QChar> m_lastCharacter;
    qsizetype m_trailingLineFeeds = 0; // kept as runs are appended, so block breaks need no walk back
};

} // namespace

StyledText render(const QString& description, bool linksEnabled)
{
    StyledText runs;
    if (!htmlDetection().isValid() || !htmlDetection().match(description).hasMatch())
        runs = {StyledRun{.text = decodeEntities(description)}};
    else
        runs = HtmlRenderer(linksEnabled).run(description);
    for (StyledRun& run : runs)
        run.text = shownText(run.text);
    std::erase_if(runs, [](const StyledRun& run) { return run.text.isEmpty(); });
    return runs;
}

std::optional<QUrl> standaloneLink(const QString& description)
{
    const QString trimmed = description.trimmed();
    for (QChar c : trimmed)
        if (c.isSpace())
            return std::nullopt;
    return safeLink(trimmed);
}

QString decodeEntities(const QString& text)
{
    if (!characterReference().isValid() || !text.contains(u'&'))
        return text;
    // Built front to back: replacing in place from the back would move the
    // whole tail once per reference, quadratic on a long run of references.
    QString decoded;
    qsizetype copied = 0;
    auto it = characterReference().globalMatch(text);
    while (it.hasNext()) {
        const auto match = it.next();
        const auto replacement = referenceText(match.capturedView(1));
        if (!replacement)
            continue;
        decoded += QStringView(text).mid(copied, match.capturedStart() - copied);
        decoded += *replacement;
        copied = match.capturedEnd();
    }
    if (copied == 0)
        return text;
    decoded += QStringView(text).mid(copied);
    return decoded;
}

} // namespace tarnwick::MeetingDescription
