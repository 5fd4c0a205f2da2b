#include "Support/WebLink.h"

namespace tarnwick {

namespace {

QString withRawJsonCharactersEncoded(const QString& text)
{
    QString encoded;
    encoded.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'{': encoded += QStringLiteral("%7B"); break;
        case u'}': encoded += QStringLiteral("%7D"); break;
        case u'"': encoded += QStringLiteral("%22"); break;
        default: encoded += c; break;
        }
    }
    return encoded;
}

} // namespace

std::optional<WebLink> WebLink::parse(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    QUrl url(withRawJsonCharactersEncoded(text), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return WebLink(text, std::move(url));
}

QString WebLink::writtenHost() const
{
    const QString scheme = m_url.scheme();
    if (scheme.isEmpty())
        return {};
    // The parsed scheme is the written one in lower case, so it has its length.
    if (m_text.size() <= scheme.size() || m_text[scheme.size()] != u':')
        return {};
    QStringView rest = QStringView(m_text).sliced(scheme.size() + 1);
    if (!rest.startsWith(u"//"))
        return {};
    QStringView authority = rest.sliced(2);
    for (qsizetype i = 0; i < authority.size(); ++i) {
        if (authority[i] == u'/' || authority[i] == u'?' || authority[i] == u'#') {
            authority = authority.first(i);
            break;
        }
    }
    if (const qsizetype at = authority.lastIndexOf(u'@'); at >= 0)
        authority = authority.sliced(at + 1);
    if (authority.startsWith(u'[')) {
        const qsizetype close = authority.indexOf(u']');
        return (close < 0 ? authority : authority.first(close + 1)).toString();
    }
    if (const qsizetype colon = authority.lastIndexOf(u':'); colon >= 0)
        authority = authority.first(colon);
    return authority.toString();
}

} // namespace tarnwick
