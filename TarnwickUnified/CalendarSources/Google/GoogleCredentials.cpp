#include "CalendarSources/Google/GoogleCredentials.h"

#include <QFile>

namespace tarnwick {

namespace {

// The resource's two nested shapes.
struct InstalledClient {
    QString client_id;
    std::optional<QString> client_secret;
};

struct ClientFile {
    InstalledClient installed;
};

} // namespace

namespace json {

template <>
struct Codec<InstalledClient> {
    static InstalledClient decode(const Node& node)
    {
        return {.client_id = node.required<QString>("client_id"), .client_secret = node.optional<QString>("client_secret")};
    }
};

template <>
struct Codec<ClientFile> {
    static ClientFile decode(const Node& node) { return {.installed = node.required<InstalledClient>("installed")}; }
};

Value Codec<GoogleUserProfile>::encode(const GoogleUserProfile& profile)
{
    return ObjectWriter()
        .field("sub", profile.sub)
        .optional("email", profile.email)
        .optional("email_verified", profile.email_verified)
        .optional("given_name", profile.given_name)
        .optional("picture", profile.picture)
        .take();
}

GoogleUserProfile Codec<GoogleUserProfile>::decode(const Node& node)
{
    return {
        .sub = node.required<QString>("sub"),
        .email = node.optional<QString>("email"),
        .email_verified = node.optional<bool>("email_verified"),
        .given_name = node.optional<QString>("given_name"),
        .picture = node.optional<QString>("picture"),
    };
}

Value Codec<GoogleCredentials>::encode(const GoogleCredentials& credentials)
{
    return ObjectWriter()
        .field("clientID", credentials.clientID)
        .field("clientSecret", credentials.clientSecret)
        .optional("accessToken", credentials.accessToken)
        .optional("refreshToken", credentials.refreshToken)
        .optional("expires", credentials.expires)
        .optional("grantedScopes", credentials.grantedScopes)
        .optional("userProfile", credentials.userProfile)
        .optional("profileCheckedAt", credentials.profileCheckedAt)
        .take();
}

GoogleCredentials Codec<GoogleCredentials>::decode(const Node& node)
{
    return {
        .clientID = node.required<QString>("clientID"),
        .clientSecret = node.required<QString>("clientSecret"),
        .accessToken = node.optional<QString>("accessToken"),
        .refreshToken = node.optional<QString>("refreshToken"),
        .expires = node.optional<Instant>("expires"),
        .grantedScopes = node.optional<std::vector<QString>>("grantedScopes"),
        .userProfile = node.optional<GoogleUserProfile>("userProfile"),
        .profileCheckedAt = node.optional<Instant>("profileCheckedAt"),
    };
}

} // namespace json

std::optional<GoogleCredentials> GoogleCredentials::bundled(const ResourceBundle& bundle)
{
    const auto url = bundle.url(QLatin1String(googleOAuthResourceName), QStringLiteral("json"));
    if (!url)
        return std::nullopt;
    QFile file(url->toLocalFile());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // One byte past the limit is enough to refuse an oversized resource.
    const QByteArray data = file.read(googleOAuthResourceLimit);
    auto client = fromResourceData(data);
    if (!client)
        return std::nullopt;
    return std::move(client).value();
}

Result<GoogleCredentials, GoogleFailure> GoogleCredentials::fromResourceData(const QByteArray& data)
{
    if (data.size() >= googleOAuthResourceLimit)
        return Failure{GoogleFailure::credentials};
    auto file = json::decode<ClientFile>(std::string_view(data.constData(), std::size_t(data.size())));
    if (!file)
        return Failure{GoogleFailure::credentials};
    const InstalledClient& client = file->installed;
    if (!client.client_id.endsWith(QLatin1String(googleInstalledClientSuffix)))
        return Failure{GoogleFailure::credentials};
    return GoogleCredentials{.clientID = client.client_id, .clientSecret = client.client_secret.value_or(QString())};
}

Result<QByteArray, GoogleFailure> GoogleCredentials::encoded() const
{
    auto text = json::encode(*this);
    if (!text)
        return Failure{GoogleFailure::keychain};
    return QByteArray::fromStdString(*text);
}

Result<GoogleCredentials, json::DecodeError> GoogleCredentials::decoded(const QByteArray& bytes)
{
    return json::decode<GoogleCredentials>(std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

} // namespace tarnwick
