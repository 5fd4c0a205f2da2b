#include "Support/MailAddressList.h"

#include <QByteArray>
#include <QList>
#include <QStringDecoder>

#include <algorithm>
#include <optional>

namespace tarnwick {

namespace {

// The lexical pieces of RFC 5322 3.2: atoms (dots included, so that a
// dot-atom and an obsolete phrase are one piece), quoted strings, domain
// literals, comments and the specials that give a list its shape.
enum class Kind { word, quoted, literal, comment, special };

struct Token {
    Kind kind;
    QString text;        // quoted strings and comments unescaped, without their delimiters
    bool spaced = false; // white space or a comment came before it
};

bool isSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

bool isSpecial(QChar c)
{
    return c == u'<' || c == u'>' || c == u',' || c == u';' || c == u':' || c == u'@';
}

bool endsWord(QChar c)
{
    return isSpace(c) || isSpecial(c) || c == u'(' || c == u'"' || c == u'[';
}

// The text up to `close`, after its opening character at `i`; a backslash
// quotes the next character, and with `nests` inner parentheses pair up. An
// unclosed one runs to the end of the text.
QString delimited(QStringView list, qsizetype& i, QChar close, bool nests)
{
    QString content;
    int depth = 0;
    for (++i; i < list.size(); ++i) {
        const QChar c = list.at(i);
        if (c == u'\\' && i + 1 < list.size()) {
            content += list.at(++i);
        } else if (nests && c == u'(') {
            ++depth;
            content += c;
        } else if (c == close && depth == 0) {
            ++i;
            return content;
        } else {
            if (nests && c == u')')
                --depth;
            content += c;
        }
    }
    return content;
}

std::vector<Token> lex(QStringView list)
{
    std::vector<Token> tokens;
    bool spaced = false;
    qsizetype i = 0;
    while (i < list.size()) {
        const QChar c = list.at(i);
        if (isSpace(c)) {
            spaced = true;
            ++i;
            continue;
        }
        Token token{.kind = Kind::word, .spaced = spaced};
        if (c == u'(') {
            token.kind = Kind::comment;
            token.text = delimited(list, i, u')', true);
        } else if (c == u'"') {
            token.kind = Kind::quoted;
            token.text = delimited(list, i, u'"', false);
        } else if (c == u'[') {
            token.kind = Kind::literal;
            token.text = u'[' + delimited(list, i, u']', false) + u']';
        } else if (isSpecial(c)) {
            token.kind = Kind::special;
            token.text = c;
            ++i;
        } else {
            const qsizetype begin = i;
            while (i < list.size() && !endsWord(list.at(i)))
                ++i;
            token.text = list.mid(begin, i - begin).toString();
        }
        spaced = token.kind == Kind::comment;
        tokens.push_back(std::move(token));
    }
    return tokens;
}

bool isSpecial(const Token& token, QChar c)
{
    return token.kind == Kind::special && token.text.front() == c;
}

// RFC 2047 2: `=?charset?B?text?=` or `=?charset?Q?text?=`, the charset
// possibly with an RFC 2231 language; nothing when it is not one or cannot
// be decoded.
std::optional<QString> decodedWord(QStringView word)
{
    if (word.size() < 8 || !word.startsWith(u"=?") || !word.endsWith(u"?="))
        return std::nullopt;
    const QStringView inner = word.mid(2, word.size() - 4);
    const qsizetype mark = inner.indexOf(u'?');
    if (mark <= 0 || mark + 2 >= inner.size() || inner.at(mark + 2) != u'?')
        return std::nullopt;
    const QStringView payload = inner.mid(mark + 3);
    if (payload.contains(u'?'))
        return std::nullopt;
    QByteArray bytes;
    const QChar encoding = inner.at(mark + 1).toUpper();
    if (encoding == u'B') {
        auto decoded = QByteArray::fromBase64Encoding(payload.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return std::nullopt;
        bytes = std::move(*decoded);
    } else if (encoding == u'Q') {
        for (qsizetype i = 0; i < payload.size(); ++i) {
            const QChar c = payload.at(i);
            if (c == u'_') {
                bytes += ' ';
            } else if (c == u'=') {
                bool ok = false;
                const int value = payload.mid(i + 1, 2).toInt(&ok, 16);
                if (!ok || i + 2 >= payload.size())
                    return std::nullopt;
                bytes += char(value);
                i += 2;
            } else if (c.unicode() > 0x20 && c.unicode() < 0x7F) {
                bytes += char(c.unicode());
            } else {
                return std::nullopt;
            }
        }
    } else {
        return std::nullopt;
    }
    QStringView charset = inner.left(mark);
    if (const qsizetype language = charset.indexOf(u'*'); language >= 0)
        charset = charset.left(language);
    QStringDecoder decoder(charset.toLatin1().constData(), QStringConverter::Flag::Stateless);
    if (!decoder.isValid())
        return std::nullopt;
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Words of a phrase or comment joined by one space; the white space between
// two encoded words is dropped (RFC 2047 6.2).
class PhraseText {
public:
    void add(QStringView word, bool mayBeEncoded)
    {
        const std::optional<QString> decoded = mayBeEncoded ? decodedWord(word) : std::nullopt;
        if (!m_text.isEmpty() && !(decoded && m_lastEncoded))
            m_text += u' ';
        m_text += decoded ? *decoded : word.toString();
        m_lastEncoded = decoded.has_value();
    }
    QString text() const { return m_text.trimmed(); }

private:
    QString m_text;
    bool m_lastEncoded = false;
};

QString commentText(const QString& comment)
{
    PhraseText phrase;
    const QString words = comment.simplified();
    for (const QStringView word : QStringView(words).split(u' ', Qt::SkipEmptyParts))
        phrase.add(word, true);
    return phrase.text();
}

using Span = std::vector<const Token*>;

QString phrase(const Span& tokens)
{
    PhraseText text;
    for (const Token* token : tokens) {
        if (token->kind == Kind::word || token->kind == Kind::quoted)
            text.add(token->text, token->kind == Kind::word);
    }
    return text.text();
}

QString addrSpec(const Span& tokens)
{
    QString address;
    for (const Token* token : tokens) {
        switch (token->kind) {
        case Kind::word:
        case Kind::literal:
            address += token->text;
            break;
        case Kind::quoted:
            address += u'"' + QString(token->text).replace(u'\\', QLatin1String("\\\\")).replace(u'"', QLatin1String("\\\"")) + u'"';
            break;
        case Kind::special:
            if (token->text == u'@')
                address += u'@';
            break;
        case Kind::comment:
            break;
        }
    }
    return address;
}

bool validAddress(const QString& address)
{
    const qsizetype at = address.lastIndexOf(u'@');
    return at > 0 && at + 1 < address.size();
}

QString firstComment(const std::vector<Token>& item)
{
    for (const Token& token : item) {
        if (token.kind == Kind::comment) {
            if (QString text = commentText(token.text); !text.isEmpty())
                return text;
        }
    }
    return {};
}

// One mailbox: `name <addr-spec>` or a bare addr-spec.
std::optional<MailAddressList::Mailbox> mailboxIn(const std::vector<Token>& item)
{
    Span before;
    Span inside;
    bool angled = false;
    bool closed = false;
    for (const Token& token : item) {
        if (!angled && isSpecial(token, u'<')) {
            angled = true;
        } else if (angled && !closed && isSpecial(token, u'>')) {
            closed = true;
        } else if (angled && !closed) {
            inside.push_back(&token);
        } else if (!angled) {
            before.push_back(&token);
        }
    }
    MailAddressList::Mailbox mailbox;
    if (angled) {
        mailbox.address = addrSpec(inside);
        mailbox.name = phrase(before);
    } else {
        // Pieces of one address touch, or meet at a dot or an "@"; a stray
        // word before it is set apart by white space.
        std::vector<Span> runs;
        for (const Token* token : before) {
            if (token->kind == Kind::comment)
                continue;
            const bool joins = !runs.empty()
                && (!token->spaced || isSpecial(*token, u'@') || token->text.startsWith(u'.')
                    || isSpecial(*runs.back().back(), u'@') || runs.back().back()->text.endsWith(u'.'));
            if (!joins)
                runs.emplace_back();
            runs.back().push_back(token);
        }
        auto address = runs.end();
        for (auto run = runs.begin(); run != runs.end(); ++run) {
            if (std::any_of(run->begin(), run->end(), [](const Token* t) { return isSpecial(*t, u'@'); }))
                address = run;
        }
        if (address == runs.end())
            return std::nullopt;
        mailbox.address = addrSpec(*address);
        Span words;
        for (auto run = runs.begin(); run != address; ++run)
            words.insert(words.end(), run->begin(), run->end());
        mailbox.name = phrase(words);
    }
    if (!validAddress(mailbox.address))
        return std::nullopt;
    if (mailbox.name.isEmpty())
        mailbox.name = firstComment(item);
    return mailbox;
}

} // namespace

std::vector<MailAddressList::Mailbox> MailAddressList::parse(QStringView list)
{
    std::vector<Mailbox> mailboxes;
    std::vector<Token> item;
    bool inGroup = false;
    bool inAngle = false;
    const auto finish = [&] {
        if (auto mailbox = mailboxIn(item))
            mailboxes.push_back(std::move(*mailbox));
        item.clear();
        inAngle = false;
    };
    for (Token& token : lex(list)) {
        if (token.kind != Kind::special) {
            item.push_back(std::move(token));
            continue;
        }
        const QChar c = token.text.front();
        if (inAngle) {
            if (c == u'>') {
                inAngle = false;
            } else if (c == u':') {
                // An obsolete route, `<@relay.example,@hop.example:jo@example.com>`.
                while (!isSpecial(item.back(), u'<'))
                    item.pop_back();
                continue;
            }
            item.push_back(std::move(token));
            continue;
        }
        if (c == u',') {
            finish();
        } else if (c == u';') {
            finish();
            inGroup = false;
        } else if (c == u':') {
            // A group's name ends at its colon; elsewhere a colon is stray.
            const bool named = std::none_of(item.begin(), item.end(), [](const Token& t) { return t.kind == Kind::special; });
            if (!inGroup && named) {
                item.clear();
                inGroup = true;
            }
        } else {
            inAngle = c == u'<';
            item.push_back(std::move(token));
        }
    }
    finish();
    return mailboxes;
}

} // namespace tarnwick
