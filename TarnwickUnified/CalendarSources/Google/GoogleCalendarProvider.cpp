#include "CalendarSources/Google/GoogleCalendarProvider.h"

#include "CalendarSources/Google/GoogleKeychain.h"
#include "CalendarSources/Google/GoogleLoopbackAuthorization.h"
#include "CalendarSources/Google/GoogleOAuthFlow.h"
#include "CalendarSources/Google/NativeGoogleHTTP.h"
#include "CalendarSources/StageTimingLog.h"

#include <QTimer>
#include <QUuid>

namespace tarnwick {

namespace {

constexpr double tokenReuseMargin = 60;     // seconds before expiry a token is refreshed
constexpr double profileCheckInterval = 86400;
constexpr auto tokenRequestTimeout = std::chrono::seconds(60);
constexpr auto profileRequestTimeout = std::chrono::seconds(5);

QString newSessionName()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

std::vector<QString> scopeList(const QString& scopes)
{
    std::vector<QString> list;
    for (const QString& scope : scopes.split(u' ', Qt::SkipEmptyParts))
        list.push_back(scope);
    return list;
}

bool grantsProfile(const GoogleCredentials& credentials)
{
    if (!credentials.grantedScopes)
        return false;
    for (const QString& scope : *credentials.grantedScopes) {
        if (scope == QLatin1String("profile") || scope == QLatin1String(googleUserInfoProfileScope))
            return true;
    }
    return false;
}

// Resets a flag on every way out of a coroutine.
class FlagReset {
public:
    explicit FlagReset(bool& flag) : m_flag(flag) {}
    ~FlagReset() { m_flag = false; }
    FlagReset(const FlagReset&) = delete;
    FlagReset& operator=(const FlagReset&) = delete;

private:
    bool& m_flag;
};

} // namespace

GoogleEndpoints GoogleEndpoints::production()
{
    return {
        .token = QUrl(QStringLiteral("https://oauth2.googleapis.com/token")),
        .userInfo = QUrl(QStringLiteral("https://openidconnect.googleapis.com/v1/userinfo")),
        .calendarBase = QUrl(QStringLiteral("https://www.googleapis.com/calendar/v3/")),
        .peopleBase = QUrl(QStringLiteral("https://people.googleapis.com/v1/")),
    };
}

GoogleCalendarProvider::GoogleCalendarProvider(GoogleProviderSetup setup, QObject* parent)
    : QObject(parent)
    , m_transport(setup.transport ? std::move(setup.transport) : std::make_unique<NativeGoogleHTTP>())
    , m_photoTransport(setup.photoTransport ? std::move(setup.photoTransport) : std::make_unique<NativeGooglePhotoHTTP>())
    , m_vault(setup.vault ? std::move(setup.vault)
                          : std::make_unique<GoogleKeychain>(GoogleKeychain::defaultReader(),
                              GoogleKeychainOptions{.build = GoogleVaultBuild::compiled()}))
    , m_authorization(setup.authorization ? std::move(setup.authorization) : std::make_unique<GoogleLoopbackAuthorization>())
    , m_bundledCredentials(std::move(setup.bundledCredentials))
    , m_unverifiedSession(newSessionName())
    , m_clock(setup.clock ? std::move(setup.clock) : std::make_unique<SystemClock>())
    , m_endpoints(std::move(setup.endpoints))
    , m_slowNoticeDelay(setup.slowNoticeDelay)
    , m_photoDiskCache(std::move(setup.photoDiskCache))
    , m_photoDiskSession(std::make_shared<GooglePhotoCacheSession>())
{
}

GoogleCalendarProvider::~GoogleCalendarProvider() = default;

// ---- Credentials ---------------------------------------------------------------

GoogleResult<void> GoogleCalendarProvider::restoreCredentials(bool interactive)
{
    if (m_restored)
        return Success{};
    auto stored = interactive ? m_vault->loadAllowingInteraction() : m_vault->load();
    if (!stored)
        return failWith(stored.error());
    if (*stored) {
        auto decoded = GoogleCredentials::decoded(**stored);
        m_storedItemUnreadable = !decoded;
        if (!decoded)
            return failWith(GoogleFailure::keychain);
        m_credentials = std::move(decoded).value();
    } else {
        m_credentials = m_bundledCredentials;
    }
    m_storedItemUnreadable = false;
    m_restored = true;
    return Success{};
}

GoogleResult<void> GoogleCalendarProvider::writeThrough(const GoogleCredentials& updated, bool allowingInteraction)
{
    auto bytes = updated.encoded();
    if (!bytes)
        return failWith(bytes.error());
    auto saved = allowingInteraction ? m_vault->saveAllowingInteraction(*bytes) : m_vault->save(*bytes);
    if (!saved)
        return failWith(saved.error());
    m_credentials = updated;
    return Success{};
}

bool GoogleCalendarProvider::isAvailable()
{
    if (m_bundledCredentials)
        return true;
    if (!restoreCredentials(false))
        return false;
    return m_credentials.has_value();
}

QString GoogleCalendarProvider::permission()
{
    (void)restoreCredentials(false);
    if (m_credentials && m_credentials->refreshToken)
        return CalendarPermission::fullAccess;
    return CalendarPermission::notDetermined;
}

// ---- Sign-in -----------------------------------------------------------------

QCoro::Task<CalendarResult<void>> GoogleCalendarProvider::connect()
{
    const auto signedIn = co_await signIn();
    if (signedIn)
        co_return Success{};
    const GoogleError& error = signedIn.error();
    if (error.isTaskCancellation())
        co_return tarnwick::Failure{CalendarSourceError{.code = CalendarSourceErrorCode::cancelled}};
    const auto code = error.is(GoogleFailure::cancelled) ? CalendarSourceErrorCode::cancelled : CalendarSourceErrorCode::failed;
    co_return tarnwick::Failure{CalendarSourceError{.code = code, .message = error.localizedDescription()}};
}

QCoro::Task<GoogleResult<void>> GoogleCalendarProvider::signIn(std::stop_token stop)
{
    // 1. Only a sign-in the user started may unlock the keyring. An item that
    // was read but does not decode would otherwise block every sign-in for
    // good: this one starts from the build's client and, once it succeeds,
    // writes over the item. A keyring that cannot be read stays a failure, so
    // a readable item is never lost.
    if (auto restored = restoreCredentials(true); !restored) {
        if (!m_storedItemUnreadable || !m_bundledCredentials)
            co_return restored;
        m_credentials = m_bundledCredentials;
    }
    // 2. Neither a stored sign-in nor a client from the build.
    if (!m_credentials)
        co_return failWith(GoogleFailure::credentials);
    // 3. One sign-in at a time; the running one is left alone.
    if (m_authRunning)
        co_return failWith(GoogleFailure::callback);
    m_authRunning = true;
    const FlagReset authDone(m_authRunning);
    // 4. The revision this sign-in started under.
    const qint64 revision = m_revision;
    // 5. The browser half.
    const auto grant = co_await m_authorization->authorize(*m_credentials, stop);
    if (!grant)
        co_return failWith(grant.error());
    // 6. Tell the user the browser part is done.
    if (onProgress)
        onProgress(QStringLiteral("Completing Google sign-in…"));
    // 7. Redeem the code with the verifier and the same redirect URI.
    // (Filled field by field: GCC 12 cannot keep a braced list across co_await.)
    Query form;
    form[QStringLiteral("client_id")] = m_credentials ? m_credentials->clientID : QString();
    form[QStringLiteral("client_secret")] = m_credentials ? m_credentials->clientSecret : QString();
    form[QStringLiteral("code")] = grant->code;
    form[QStringLiteral("code_verifier")] = grant->verifier;
    form[QStringLiteral("redirect_uri")] = grant->redirect.toString(QUrl::FullyEncoded);
    form[QStringLiteral("grant_type")] = QStringLiteral("authorization_code");
    const auto token = co_await requestToken(std::move(form), stop);
    if (!token)
        co_return failWith(token.error());
    // 8. Still current, and Google gave a refresh token.
    if (stop.stop_requested())
        co_return failWith(TaskCancellation{});
    if (m_revision != revision || !m_credentials)
        co_return failWith(GoogleFailure::cancelled);
    if (!token->refresh_token || token->refresh_token->isEmpty())
        co_return failWith(GoogleFailure::authorization);
    // 9. A new session: the profile is looked up again.
    GoogleCredentials updated = *m_credentials;
    updated.userProfile.reset();
    updated.profileCheckedAt.reset();
    updated.grantedScopes = scopeList(token->scope.value_or(QLatin1String(GoogleOAuthFlow::defaultScopes)));
    updated.accessToken = token->access_token;
    updated.refreshToken = token->refresh_token;
    updated.expires = m_clock->now() + double(token->expires_in);
    // 10. Into the keyring first; memory changes only if it stored.
    if (auto stored = writeThrough(updated, true); !stored)
        co_return stored;
    // 11. The vault now holds what memory holds, whatever it held before.
    m_restored = true;
    m_storedItemUnreadable = false;
    m_retryAfter.reset();
    ++m_revision;
    m_cache = {};
    resetSession();
    co_return Success{};
}

QCoro::Task<GoogleResult<GoogleCalendarProvider::Token>> GoogleCalendarProvider::requestToken(Query form, std::stop_token stop)
{
    const auto start = std::chrono::steady_clock::now();
    QTimer notice;
    notice.setSingleShot(true);
    QObject::connect(&notice, &QTimer::timeout, this, [this] {
        if (onProgress)
            onProgress(QStringLiteral("Completing sign-in — waiting for Google OAuth token exchange."));
    });
    notice.start(m_slowNoticeDelay);

    GoogleRequest request{.method = "POST", .url = m_endpoints.token, .body = GoogleOAuthFlow::formBody(form), .timeout = tokenRequestTimeout};
    request.setHeader("Content-Type", "application/x-www-form-urlencoded");
    const auto response = co_await m_transport->send(std::move(request), stop);

    notice.stop();
    recordStageTiming(QStringLiteral("Sign-in token exchange"), start, std::nullopt, {});
    if (!response)
        co_return failWith(response.error());
    if (stop.stop_requested())
        co_return failWith(TaskCancellation{});
    if (response->status == 400 || response->status == 401)
        co_return failWith(GoogleFailure::authorization);
    if (response->status != 200)
        co_return failWith(GoogleFailure::server);

    auto token = json::decode<Token>(std::string_view(response->body.constData(), std::size_t(response->body.size())));
    if (!token || token->access_token.isEmpty() || token->expires_in <= 0)
        co_return failWith(GoogleFailure::authorization);
    if (token->token_type && token->token_type->compare(QLatin1String("bearer"), Qt::CaseInsensitive) != 0)
        co_return failWith(GoogleFailure::authorization);
    if (token->scope) {
        const auto granted = scopeList(*token->scope);
        if (std::find(granted.begin(), granted.end(), QLatin1String(googleCalendarReadOnlyScope)) == granted.end())
            co_return failWith(GoogleFailure::authorization);
    }
    co_return std::move(token).value();
}

QCoro::Task<GoogleResult<QString>> GoogleCalendarProvider::accessToken(std::optional<QString> rejecting, std::stop_token stop)
{
    // 1-2. A stored sign-in with a refresh token.
    if (auto restored = restoreCredentials(false); !restored)
        co_return failWith(restored.error());
    if (!m_credentials || !m_credentials->refreshToken)
        co_return failWith(GoogleFailure::authorization);
    // 3. The stored token while it has more than a minute left.
    const GoogleCredentials& current = *m_credentials;
    if (current.accessToken && current.expires && (!rejecting || *rejecting != *current.accessToken)
        && *current.expires - m_clock->now() > tokenReuseMargin)
        co_return *current.accessToken;

    // 4-7. Refresh.
    const qint64 revision = m_revision;
    Query form;
    form[QStringLiteral("client_id")] = current.clientID;
    form[QStringLiteral("client_secret")] = current.clientSecret;
    form[QStringLiteral("refresh_token")] = *current.refreshToken;
    form[QStringLiteral("grant_type")] = QStringLiteral("refresh_token");
    const auto refreshed = [&]() -> QCoro::Task<GoogleResult<QString>> {
        const auto token = co_await requestToken(std::move(form), stop);
        if (!token)
            co_return failWith(token.error());
        if (stop.stop_requested())
            co_return failWith(TaskCancellation{});
        if (m_revision != revision || !m_credentials)
            co_return failWith(GoogleFailure::cancelled);
        GoogleCredentials updated = *m_credentials;
        if (token->scope)
            updated.grantedScopes = scopeList(*token->scope);
        updated.accessToken = token->access_token;
        updated.expires = m_clock->now() + double(token->expires_in);
        if (token->refresh_token && !token->refresh_token->isEmpty())
            updated.refreshToken = token->refresh_token;
        if (auto stored = writeThrough(updated, false); !stored)
            co_return failWith(stored.error());
        co_return token->access_token;
    };
    auto result = co_await refreshed();
    if (result || !result.error().is(GoogleFailure::authorization))
        co_return result;
    // 8. A refused refresh token ends the session it belongs to.
    if (m_revision != revision)
        co_return failWith(GoogleFailure::cancelled);
    (void)disconnect();
    co_return failWith(GoogleFailure::authorization);
}

// ---- Profile -----------------------------------------------------------------

std::optional<QString> GoogleCalendarProvider::profileGivenName(const QString& email, const FirstName& firstName)
{
    if (!restoreCredentials(false) || !m_credentials || !grantsProfile(*m_credentials))
        return std::nullopt;
    const auto& profile = m_credentials->userProfile;
    if (!profile || profile->sub.isEmpty() || profile->email_verified != true || !profile->email)
        return std::nullopt;
    if (profile->email->compare(email, Qt::CaseInsensitive) != 0 || !profile->given_name || !firstName)
        return std::nullopt;
    return firstName(*profile->given_name);
}

QCoro::Task<> GoogleCalendarProvider::refreshProfile(QString accessToken, qint64 revision, std::stop_token stop)
{
    // 1-3. Once per session, and at most once a day across sessions.
    if (!restoreCredentials(false) || !m_credentials || !grantsProfile(*m_credentials) || m_profileAttempted)
        co_return;
    m_profileAttempted = true;
    if (m_credentials->profileCheckedAt && m_clock->now() - *m_credentials->profileCheckedAt < profileCheckInterval)
        co_return;
    // 4. Ask for the profile with the access token.
    GoogleRequest request{.method = "GET", .url = m_endpoints.userInfo, .timeout = profileRequestTimeout};
    request.setHeader("Authorization", "Bearer " + accessToken.toUtf8());
    const auto response = co_await m_transport->send(std::move(request), stop);
    // 5. Nothing changes without an answer, or once stopped or superseded.
    if (!response || stop.stop_requested() || m_revision != revision || !m_credentials)
        co_return;
    // 6. A refused or unreadable answer still records the check.
    std::optional<GoogleUserProfile> profile;
    if (response->status == 200) {
        auto decoded = json::decode<GoogleUserProfile>(std::string_view(response->body.constData(), std::size_t(response->body.size())));
        if (decoded && !decoded->sub.isEmpty())
            profile = std::move(decoded).value();
    }
    // 7. Store the profile, or its absence, with the time checked.
    GoogleCredentials updated = *m_credentials;
    updated.userProfile = std::move(profile);
    updated.profileCheckedAt = m_clock->now();
    (void)writeThrough(updated, false);
}

// ---- Session -----------------------------------------------------------------

void GoogleCalendarProvider::resetSession()
{
    cancelProfileTask();
    stop(true);
    m_profileAttempted = false;
    m_unverifiedSession = newSessionName();
    m_cacheRange.reset();
    forgetReadCaches();
}

void GoogleCalendarProvider::cancelProfileTask()
{
    ++m_profileEpoch;
    if (m_profileTask)
        m_profileTask->request_stop();
    m_profileTask.reset();
}

void GoogleCalendarProvider::cancelAuthorization() { m_authorization->cancel(); }

void GoogleCalendarProvider::stop(bool purgingPhotoFiles)
{
    ++m_photoEpoch;
    if (purgingPhotoFiles)
        (void)restoreCredentials(false);
    stopPhotoWork(purgingPhotoFiles);
    m_photoDiskAccount.reset();
    m_photoSearchBackoff.clear();
    m_contactsWarmedAt.reset();
    m_photoAPIUnavailableUntil.reset();
}

GoogleResult<void> GoogleCalendarProvider::disconnect()
{
    cancelAuthorization();
    ++m_revision;
    m_retryAfter.reset();
    m_cache = {};
    resetSession();
    if (auto restored = restoreCredentials(false); !restored)
        return restored;
    if (!m_credentials)
        return Success{};
    // The client stays, so the user can sign in again.
    GoogleCredentials stripped{.clientID = m_credentials->clientID, .clientSecret = m_credentials->clientSecret};
    m_credentials = stripped;
    return writeThrough(stripped, false);
}

// ---- The cached read -----------------------------------------------------------

CalendarResult<CalendarReadResult> GoogleCalendarProvider::read(Instant from, Instant to)
{
    if (permission() != CalendarPermission::fullAccess)
        return tarnwick::Failure{CalendarSourceError{
            .code = CalendarSourceErrorCode::noPermission, .message = errorDescription(GoogleFailure::authorization)}};
    if (!m_cacheRange || from < m_cacheRange->start || to > m_cacheRange->end)
        return tarnwick::Failure{CalendarSourceError{
            .code = CalendarSourceErrorCode::failed, .message = errorDescription(GoogleFailure::invalidResponse)}};
    CalendarReadResult result{.calendars = m_cache.calendars};
    for (const Event& event : m_cache.events) {
        if (event.start < to && event.end > from)
            result.events.push_back(event);
    }
    return result;
}

// ---- Records ---------------------------------------------------------------------

namespace json {

Value Codec<GoogleCalendarProvider::Token>::encode(const GoogleCalendarProvider::Token& token)
{
    return ObjectWriter()
        .field("access_token", token.access_token)
        .field("expires_in", token.expires_in)
        .optional("refresh_token", token.refresh_token)
        .optional("scope", token.scope)
        .optional("token_type", token.token_type)
        .take();
}

GoogleCalendarProvider::Token Codec<GoogleCalendarProvider::Token>::decode(const Node& node)
{
    return {
        .access_token = node.required<QString>("access_token"),
        .expires_in = node.required<qint64>("expires_in"),
        .refresh_token = node.optional<QString>("refresh_token"),
        .scope = node.optional<QString>("scope"),
        .token_type = node.optional<QString>("token_type"),
    };
}

namespace {
using FailureRecord = GoogleCalendarProvider::Failure;
} // namespace

template <>
struct Codec<FailureRecord::Body::Reason> {
    static Value encode(const FailureRecord::Body::Reason& reason) { return ObjectWriter().optional("reason", reason.reason).take(); }
    static FailureRecord::Body::Reason decode(const Node& node) { return {.reason = node.optional<QString>("reason")}; }
};

template <>
struct Codec<FailureRecord::Body> {
    static Value encode(const FailureRecord::Body& body) { return ObjectWriter().optional("errors", body.errors).take(); }
    static FailureRecord::Body decode(const Node& node)
    {
        return {.errors = node.optional<std::vector<FailureRecord::Body::Reason>>("errors")};
    }
};

Value Codec<FailureRecord>::encode(const FailureRecord& failure) { return ObjectWriter().optional("error", failure.error).take(); }

FailureRecord Codec<FailureRecord>::decode(const Node& node) { return {.error = node.optional<FailureRecord::Body>("error")}; }

} // namespace json

} // namespace tarnwick
