#include "CalendarSources/Google/GoogleOAuthFlow.h"

#include "Platform/CryptoLibrary.h"
#include "Support/Digest.h"

#include <QStringDecoder>

#include <array>
#include <vector>

namespace tarnwick {

namespace {

QString base64Url(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

struct QueryItem {
    QString name;
    std::optional<QString> value; // none for an item without "="
};

// Names and values percent-decoded; "+" is not a space. None when an item
// does not decode to valid UTF-8.
std::optional<std::vector<QueryItem>> queryItems(const QUrl& url)
{
    std::vector<QueryItem> items;
    if (!url.hasQuery())
        return items;
    const auto decode = [](const QByteArray& encoded) -> std::optional<QString> {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = utf8(QByteArray::fromPercentEncoding(encoded));
        if (utf8.hasError())
            return std::nullopt;
        return text;
    };
    const QByteArray query = url.query(QUrl::FullyEncoded).toLatin1();
    for (const QByteArray& part : query.split('&')) {
        const auto equals = part.indexOf('=');
        const auto name = decode(equals < 0 ? part : part.left(equals));
        if (!name)
            return std::nullopt;
        QueryItem item{.name = *name};
        if (equals >= 0) {
            item.value = decode(part.mid(equals + 1));
            if (!item.value)
                return std::nullopt;
        }
        items.push_back(std::move(item));
    }
    return items;
}

} // namespace

QByteArray encodedQueryComponent(const QString& text)
{
    return QUrl::toPercentEncoding(text, "!$'()*,;:@/?");
}

Result<QString, GoogleFailure> GoogleOAuthFlow::randomToken()
{
    std::array<unsigned char, 32> bytes{};
    const auto crypto = CryptoLibrary::get();
    if (!crypto || (*crypto)->randomBytes(bytes.data(), int(bytes.size())) != 1)
        return Failure{GoogleFailure::callback};
    return base64Url(QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
}

Result<GoogleOAuthFlow, GoogleFailure> GoogleOAuthFlow::make()
{
    auto verifier = randomToken();
    if (!verifier)
        return Failure{verifier.error()};
    auto state = randomToken();
    if (!state)
        return Failure{state.error()};
    return GoogleOAuthFlow{.verifier = *verifier, .state = *state};
}

QString GoogleOAuthFlow::codeChallenge() const
{
    const Sha256Digest digest = sha256(verifier.toUtf8());
    return base64Url(QByteArray(reinterpret_cast<const char*>(digest.data()), qsizetype(digest.size())));
}

QUrl GoogleOAuthFlow::authorizationURL(const QString& clientID, const QUrl& redirectURI, const QUrl& endpoint) const
{
    const std::map<QString, QString> parameters{
        {QStringLiteral("access_type"), QStringLiteral("offline")},
        {QStringLiteral("client_id"), clientID},
        {QStringLiteral("code_challenge"), codeChallenge()},
        {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
        {QStringLiteral("prompt"), QStringLiteral("consent")},
        {QStringLiteral("redirect_uri"), redirectURI.toString(QUrl::FullyEncoded)},
        {QStringLiteral("response_type"), QStringLiteral("code")},
        {QStringLiteral("scope"), QLatin1String(defaultScopes)},
        {QStringLiteral("state"), state},
    };
    QByteArray query;
    for (const auto& [name, value] : parameters) {
        if (!query.isEmpty())
            query += '&';
        query += encodedQueryComponent(name) + '=' + encodedQueryComponent(value);
    }
    QUrl url = endpoint;
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}

Result<QString, GoogleFailure> GoogleOAuthFlow::authorizationCode(const QUrl& callback, const QUrl& redirectURI, const QString& state)
{
    // 1. A URL that does not parse.
    if (!callback.isValid())
        return Failure{GoogleFailure::callback};
    // 2. Only the redirect URI's own address.
    if (callback.scheme() != redirectURI.scheme() || callback.host() != redirectURI.host()
        || callback.port() != redirectURI.port() || callback.path() != redirectURI.path())
        return Failure{GoogleFailure::callback};
    // 3. The items, decoded.
    const auto items = queryItems(callback);
    if (!items)
        return Failure{GoogleFailure::callback};
    const auto named = [&](const QLatin1String& name) {
        std::vector<const QueryItem*> found;
        for (const auto& item : *items) {
            if (item.name == name)
                found.push_back(&item);
        }
        return found;
    };
    // 4. Exactly one state, equal to the attempt's.
    const auto states = named(QLatin1String("state"));
    if (states.size() != 1 || !states.front()->value || *states.front()->value != state)
        return Failure{GoogleFailure::callback};
    // 5. The user declined or Google refused.
    if (!named(QLatin1String("error")).empty())
        return Failure{GoogleFailure::cancelled};
    // 6. Exactly one usable code.
    const auto codes = named(QLatin1String("code"));
    if (codes.size() != 1 || !codes.front()->value)
        return Failure{GoogleFailure::callback};
    const QString& code = *codes.front()->value;
    if (code.isEmpty() || code.size() > maxCodeLength)
        return Failure{GoogleFailure::callback};
    return code;
}

QByteArray GoogleOAuthFlow::formBody(const std::map<QString, QString>& form)
{
    QByteArray body;
    for (const auto& [name, value] : form) {
        if (!body.isEmpty())
            body += '&';
        body += name.toUtf8() + '=' + QUrl::toPercentEncoding(value);
    }
    return body;
}

} // namespace tarnwick
