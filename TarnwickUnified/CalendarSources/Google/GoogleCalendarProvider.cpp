/*
 * Signs in to Google, keeps the credentials and uses them to read calendars, events, the user's
 * profile and guests' photos. A read passes the quota gate, gets a token from accessToken(), lets
 * m_reading fetch, keeps the result for the synchronous read() and then starts the optional
 * profile lookup. m_revision ties work to a session: signIn() and disconnect() raise it, and the
 * token, save and profile steps compare it after waiting, so a late answer cannot change a newer
 * session. Once restored, the credentials in memory are the truth; the keyring follows them.
 */
#include "CalendarSources/Google/GoogleCalendarProvider.h"

#include "CalendarSources/Google/GoogleKeychain.h"
#include "CalendarSources/Google/GoogleLoopbackAuthorization.h"
#include "CalendarSources/Google/GoogleOAuthFlow.h"
#include "CalendarSources/Google/NativeGoogleHTTP.h"
#include "CalendarSources/Google/NativeGooglePhotoHTTP.h"
#include "CalendarSources/StageTimingLog.h"

#include <QPointer>
#include <QTimer>
#include <QUuid>
#include <functional>

namespace tarnwick {

// Not anonymous: coroutine frames hold what is declared here, and a
// frame's field must have linkage as the frame has.
inline namespace GoogleCalendarProviderParts {

// Compared strictly: a token that expires at 4600 is reused while the clock is below 4540 and
// refreshed from 4540 on.
constexpr double tokenReuseMargin = 60;     // seconds before expiry a token is refreshed
constexpr double profileCheckInterval = 86400;
constexpr double unsavedRetryInterval = 60; // seconds between writes to a keyring that refused one
constexpr auto tokenRequestTimeout = std::chrono::seconds(60);
constexpr auto profileRequestTimeout = std::chrono::seconds(5);

// A random name that resetSession() replaces, so identities built from it while the account is
// unknown do not carry over into the next session.
QString newSessionName()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

std::vector<QString> scopeList(const QString& scopes)
{
    std::vector<QString> list;
    // Repeated spaces produce no empty entries: "a  b" gives "a" and "b".
    for (const QString& scope : scopes.split(u' ', Qt::SkipEmptyParts))
        list.push_back(scope);
    return list;
}

// Either spelling of the profile scope counts, compared as a whole entry. Credentials whose scopes
// were never recorded grant nothing.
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
    // A copy would clear the flag when the first of the two ended, while the coroutine was still
    // running.
    FlagReset(const FlagReset&) = delete;
    FlagReset& operator=(const FlagReset&) = delete;

private:
    bool& m_flag;
};

// Maps the Google errors onto the program's own. Both kinds of cancellation become one code
// without a message, so callers need not tell a stopped task from a superseded session; a refused
// authorization becomes noPermission, and whatever is left becomes failed.
CalendarSourceError calendarSourceError(const GoogleError& error)
{
    if (error.isTaskCancellation() || error.is(GoogleFailure::cancelled))
        return {.code = CalendarSourceErrorCode::cancelled};
    if (error.is(GoogleFailure::authorization))
        return {.code = CalendarSourceErrorCode::noPermission, .message = error.localizedDescription()};
    return {.code = CalendarSourceErrorCode::failed, .message = error.localizedDescription()};
}

// The profile lookup that follows a load, measured as "Optional profile". It
// clears the provider's handle only while no cancelProfileTask() has run
// since it started.
QCoro::Task<> runProfileRefresh(QPointer<GoogleCalendarProvider> provider, qint64 epoch, QString accessToken,
    qint64 revision, std::function<void(const LoadTiming&)> timing, std::stop_token stop,
    std::function<void(qint64)> finished)
{
    if (!provider)
        co_return;
    // The time covers the whole call, including a lookup that returns early because the profile is
    // not due.
    const auto start = std::chrono::steady_clock::now();
    auto lookup = provider->refreshProfile(std::move(accessToken), revision, std::move(stop));
    co_await lookup;
    recordStageTiming(QStringLiteral("Optional profile"), start, std::nullopt, timing);
    // The provider may be gone after the wait. `finished` gets the epoch of the start, so the
    // caller can tell whether its handle still belongs to this lookup.
    if (provider)
        finished(epoch);
}


} // namespace GoogleCalendarProviderParts

GoogleEndpoints GoogleEndpoints::production()
{
    // The calendar base must end in a slash, because GoogleAuthorizedRequest appends relative
    // paths to its text: "v3/" and "colors" give "v3/colors".
    return {
        .token = QUrl(QStringLiteral("https://oauth2.googleapis.com/token")),
        .userInfo = QUrl(QStringLiteral("https://openidconnect.googleapis.com/v1/userinfo")),
        .calendarBase = QUrl(QStringLiteral("https://www.googleapis.com/calendar/v3/")),
        .peopleBase = QUrl(QStringLiteral("https://people.googleapis.com/v1/")),
    };
}

// Parts left unset in `setup` get the native transport, keychain, loopback sign-in and system
// clock. m_requests, m_reading and m_photos are built from m_transport, m_endpoints and m_clock,
// and members are initialized in the order the class declares them, so those three must be
// declared after the parts they use. The callbacks capture `this` and read the revision and
// credentials at the time of the call, not as they were at construction.
GoogleCalendarProvider::GoogleCalendarProvider(GoogleProviderSetup setup, QObject* parent)
    : QObject(parent)
    , m_transport(setup.transport ? std::move(setup.transport) : std::make_unique<NativeGoogleHTTP>())
    , m_vault(setup.vault ? std::move(setup.vault)
                          : std::make_unique<GoogleKeychain>(GoogleKeychain::defaultReader(),
                              GoogleKeychainOptions{.build = GoogleVaultBuild::compiled()}))
    , m_authorization(setup.authorization ? std::move(setup.authorization) : std::make_unique<GoogleLoopbackAuthorization>())
    , m_bundledCredentials(std::move(setup.bundledCredentials))
    , m_unverifiedSession(newSessionName())
    , m_clock(setup.clock ? std::move(setup.clock) : std::make_unique<SystemClock>())
    , m_endpoints(std::move(setup.endpoints))
    , m_slowNoticeDelay(setup.slowNoticeDelay)
    , m_requests(
          GoogleRequestAccount{
              .revision = [this] { return m_revision; },
              .refreshedToken = [this](QString rejected, std::stop_token stop) { return accessToken(std::move(rejected), std::move(stop)); },
              .endSession = [this] { (void)disconnect(); },
              .backOff = [this](double seconds) { m_retryAfter = m_clock->now() + seconds; },
          },
          *m_transport, m_endpoints.calendarBase, m_slowNoticeDelay, this)
    , m_reading(m_requests, *m_clock, [this] { return m_revision; }, this)
    , m_photos(
          GoogleAttendeePhotos::Account{
              .credentials = [this]() -> std::optional<GoogleCredentials> {
                  // The silent restore, so that showing a guest's photo does not ask the user to
                  // unlock the keyring.
                  if (!restoreCredentials(false))
                      return std::nullopt;
                  return m_credentials;
              },
              .accessToken = [this](std::stop_token stop) { return accessToken(std::nullopt, std::move(stop)); },
          },
          *m_transport, *m_clock, m_endpoints.peopleBase,
          setup.photoTransport ? std::move(setup.photoTransport) : std::make_unique<NativeGooglePhotoHTTP>(),
          std::move(setup.photoDiskCache))
{
}

GoogleCalendarProvider::~GoogleCalendarProvider() = default;

// ---- Credentials ---------------------------------------------------------------

GoogleResult<void> GoogleCalendarProvider::restoreCredentials(bool interactive)
{
    m_thread.check();
    // Only a successful restore sets m_restored. After a failure the next call asks the keyring
    // again; after a success the keyring is no longer read and memory decides.
    if (m_restored)
        return Success{};
    return adoptStored(interactive ? m_vault->loadAllowingInteraction() : m_vault->load());
}

QCoro::Task<GoogleResult<void>> GoogleCalendarProvider::restoreCredentialsInteractively()
{
    if (m_restored)
        co_return Success{};
    auto loading = m_vault->loadAllowingInteractionAsync();
    auto stored = co_await loading;
    // A silent read may have succeeded while the user answered the prompt;
    // from then on memory is the truth.
    if (m_restored)
        co_return Success{};
    co_return adoptStored(std::move(stored));
}

// Takes what the vault returned into memory. A read failure changes nothing, an item that does not
// decode sets m_storedItemUnreadable, and an empty vault counts as restored with the build's
// client, which may itself be absent.
GoogleResult<void> GoogleCalendarProvider::adoptStored(Result<std::optional<QByteArray>, GoogleFailure> stored)
{
    if (!stored)
        return failWith(stored.error());
    if (*stored) {
        auto decoded = GoogleCredentials::decoded(**stored);
        // signIn() relies on this difference: an item that was read but is unusable may be
        // overwritten, one that could not be read may not.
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

// Keyring first, memory second: used by signIn(), where a sign-in that could not be stored must
// not count. A failed save leaves m_credentials as it was. `revision` is the one the caller
// started under, compared once the save has finished.
QCoro::Task<GoogleResult<void>> GoogleCalendarProvider::writeThrough(GoogleCredentials updated, qint64 revision)
{
    auto bytes = updated.encoded();
    if (!bytes)
        co_return failWith(bytes.error());
    auto saving = m_vault->saveAllowingInteractionAsync(*bytes);
    const auto saved = co_await saving;
    if (!saved)
        co_return failWith(saved.error());
    // Signed out while the keyring asked the user: the keyring gets back what
    // memory holds.
    if (m_revision != revision) {
        // The save above has just put the new sign-in into the keyring, so without this write the
        // sign-out would be undone at the next start.
        if (m_credentials)
            (void)writeBehind(*m_credentials);
        co_return failWith(GoogleFailure::cancelled);
    }
    m_credentials = std::move(updated);
    keyringCaughtUp();
    co_return Success{};
}

// Memory first, keyring second: for refreshed tokens, profiles and sign-outs, which take effect
// even if the keyring refuses them. Fails only when the credentials cannot be encoded, before
// anything changes; a refused save is reported as keptInMemory and scheduled for another try.
Result<GoogleCalendarProvider::KeyringWrite, GoogleError> GoogleCalendarProvider::writeBehind(const GoogleCredentials& updated)
{
    auto bytes = updated.encoded();
    if (!bytes)
        return failWith(bytes.error());
    m_credentials = updated;
    if (m_vault->save(*bytes)) {
        keyringCaughtUp();
        return KeyringWrite::stored;
    }
    // Each refusal moves the next try: one at 1000 allows a retry from 1060, and a refusal then
    // allows the next from 1120.
    m_unsavedRetryAt = m_clock->now() + unsavedRetryInterval;
    // One report per run of refusals. keyringCaughtUp() clears the flag, so a later problem is
    // reported again.
    if (!m_keyringProblemReported) {
        m_keyringProblemReported = true;
        if (onKeyringProblem)
            onKeyringProblem(GoogleFailure::keychain);
    }
    return KeyringWrite::keptInMemory;
}

// Called by accessToken(), so unsaved credentials are written again as part of ordinary use,
// without a timer. Does nothing while no write is outstanding or the waiting time has not passed.
void GoogleCalendarProvider::retryUnsavedCredentials()
{
    if (!m_unsavedRetryAt || m_clock->now() < *m_unsavedRetryAt || !m_credentials)
        return;
    (void)writeBehind(*m_credentials);
}

// Called after each successful save. Without the reset of m_unsavedRetryAt, accessToken() would go
// on writing credentials the keyring already holds.
void GoogleCalendarProvider::keyringCaughtUp()
{
    m_unsavedRetryAt.reset();
    m_keyringProblemReported = false;
}

bool GoogleCalendarProvider::isAvailable()
{
    m_thread.check();
    // A client from the build is enough to offer sign-in, so the keyring is not read in that case.
    if (m_bundledCredentials)
        return true;
    if (!restoreCredentials(false))
        return false;
    return m_credentials.has_value();
}

bool GoogleCalendarProvider::credentialsKeptForSessionOnly()
{
    m_thread.check();
    return m_vault->keepsOnlyForSession();
}

QString GoogleCalendarProvider::permission()
{
    m_thread.check();
    (void)restoreCredentials(false);
    // The refresh token is the mark of a signed-in account. Client details alone, as disconnect()
    // leaves them, give notDetermined, and so does a keyring that cannot be read.
    if (m_credentials && m_credentials->refreshToken)
        return CalendarPermission::fullAccess;
    return CalendarPermission::notDetermined;
}

// ---- Sign-in -----------------------------------------------------------------

QCoro::Task<CalendarResult<void>> GoogleCalendarProvider::connect()
{
    m_thread.check();
    const auto signedIn = co_await signIn();
    if (signedIn)
        co_return Success{};
    const GoogleError& error = signedIn.error();
    if (error.isTaskCancellation())
        co_return Failure{CalendarSourceError{.code = CalendarSourceErrorCode::cancelled}};
    // A refused authorization is reported as failed here, not as noPermission as in
    // calendarSourceError().
    const auto code = error.is(GoogleFailure::cancelled) ? CalendarSourceErrorCode::cancelled : CalendarSourceErrorCode::failed;
    co_return Failure{CalendarSourceError{.code = code, .message = error.localizedDescription()}};
}

// Runs the whole sign-in: restore the client, let the browser grant access, redeem the code, store
// the result, then open a new session. The old session stays in force until the new credentials
// are stored, so a failure on the way leaves its revision, cache and photos alone.
QCoro::Task<GoogleResult<void>> GoogleCalendarProvider::signIn(std::stop_token stop)
{
    m_thread.check();
    // 3, ahead of 1 and 2. One sign-in at a time; the running one is left
    // alone. Checked before the keyring is asked, so a second connect raises
    // no second unlock prompt.
    if (m_authRunning)
        co_return failWith(GoogleFailure::callback);
    m_authRunning = true;
    // Every co_return below clears the flag through this guard; a path that left it set would
    // block later sign-ins with `callback`.
    const FlagReset authDone(m_authRunning);
    // 4. The revision this sign-in started under.
    const qint64 revision = m_revision;
    // 1. Only a sign-in the user started may unlock the keyring, and the
    // unlock waits on the user away from the main thread. An item that was
    // read but does not decode would otherwise block every sign-in for good:
    // this one starts from the build's client and, once it succeeds, writes
    // over the item. A keyring that cannot be read stays a failure, so a
    // readable item is never lost.
    auto restoring = restoreCredentialsInteractively();
    if (auto restored = co_await restoring; !restored) {
        // Both conditions are needed: the item was read but is unusable, and the build has a
        // client to start from.
        if (!m_storedItemUnreadable || !m_bundledCredentials)
            co_return restored;
        m_credentials = m_bundledCredentials;
    }
    // disconnect() may have run while the unlock prompt was open; going on would sign in again
    // just after a sign-out.
    if (m_revision != revision)
        co_return failWith(GoogleFailure::cancelled);
    // 2. Neither a stored sign-in nor a client from the build.
    if (!m_credentials)
        co_return failWith(GoogleFailure::credentials);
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
    // Read from memory again, since the browser step may have taken long. The code is only
    // accepted together with the verifier and redirect URI of the same grant.
    form[QStringLiteral("client_id")] = m_credentials ? m_credentials->clientID : QString();
    form[QStringLiteral("client_secret")] = m_credentials ? m_credentials->clientSecret : QString();
    form[QStringLiteral("code")] = grant->code;
    form[QStringLiteral("code_verifier")] = grant->verifier;
    form[QStringLiteral("redirect_uri")] = grant->redirect.toString(QUrl::FullyEncoded);
    form[QStringLiteral("grant_type")] = QStringLiteral("authorization_code");
    // 8. Only for the session that asked.
    auto exchange = exchangeInSession(std::move(form), revision, stop);
    const auto token = co_await exchange;
    if (!token)
        co_return failWith(token.error());
    // Without a refresh token the session would end with the first access token, and permission()
    // would not see it as signed in.
    if (!token->refresh_token || token->refresh_token->isEmpty())
        co_return failWith(GoogleFailure::authorization);
    // 9. A new session: the profile is looked up again.
    GoogleCredentials updated = *m_credentials;
    // The old profile may belong to another account. Clearing the time as well lets
    // refreshProfile() ask at once instead of waiting out the day.
    updated.userProfile.reset();
    updated.profileCheckedAt.reset();
    // An answer that names no scope is taken to grant what was asked for.
    updated.grantedScopes = scopeList(token->scope.value_or(QLatin1String(GoogleOAuthFlow::defaultScopes)));
    updated.accessToken = token->access_token;
    updated.refreshToken = token->refresh_token;
    // Google gives a lifetime in seconds and the stored value is a moment: 3600 received at 1000
    // becomes 4600.
    updated.expires = m_clock->now() + double(token->expires_in);
    // 10. Stored before it counts; the keyring may ask to be unlocked.
    auto storing = writeThrough(std::move(updated), revision);
    if (auto stored = co_await storing; !stored)
        co_return stored;
    // 11. The vault now holds what memory holds, whatever it held before.
    m_restored = true;
    m_storedItemUnreadable = false;
    m_retryAfter.reset();
    // Raised only after writeThrough(), which compares the revision with the one from the start;
    // raised earlier, this sign-in would cancel itself. From here on, reads of the former session
    // see it move and fail with `cancelled`.
    ++m_revision;
    m_cache = {};
    resetSession();
    co_return Success{};
}

// Posts a form to the token endpoint and checks the answer, for both the sign-in code and the
// refresh token. The choice of error matters: accessToken() ends the session on `authorization`,
// but keeps it on transport and `server` errors.
QCoro::Task<GoogleResult<GoogleCalendarProvider::Token>> GoogleCalendarProvider::requestToken(Query form, std::stop_token stop)
{
    const auto start = std::chrono::steady_clock::now();
    QTimer notice;
    notice.setSingleShot(true);
    QObject::connect(&notice, &QTimer::timeout, this, [this] {
        if (onProgress)
            onProgress(QStringLiteral("Completing sign-in — waiting for Google OAuth token exchange."));
    });
    // The timer lives in the coroutine's frame, so the notice cannot appear after the request has
    // ended, even if the coroutine is destroyed while waiting.
    notice.start(m_slowNoticeDelay);

    GoogleRequest request{.method = "POST", .url = m_endpoints.token, .body = GoogleOAuthFlow::formBody(form), .timeout = tokenRequestTimeout};
    request.setHeader("Content-Type", "application/x-www-form-urlencoded");
    const auto response = co_await m_transport->send(std::move(request), stop);

    notice.stop();
    recordStageTiming(QStringLiteral("Sign-in token exchange"), start, std::nullopt, {});
    if (!response)
        co_return failWith(response.error());
    // Checked before the status, so a stopped request is reported as a cancellation and not as a
    // refusal that would end the session.
    if (stop.stop_requested())
        co_return failWith(TaskCancellation{});
    if (response->status == 400 || response->status == 401)
        co_return failWith(GoogleFailure::authorization);
    if (response->status != 200)
        co_return failWith(GoogleFailure::server);

    auto token = json::decode<Token>(std::string_view(response->body.constData(), std::size_t(response->body.size())));
    // A token that is empty or has no lifetime left is treated like a refusal; stored, it would be
    // due for refresh at once.
    if (!token || token->access_token.isEmpty() || token->expires_in <= 0)
        co_return failWith(GoogleFailure::authorization);
    // The type may be left out, and its case does not matter: "Bearer" and "bearer" both pass.
    if (token->token_type && token->token_type->compare(QLatin1String("bearer"), Qt::CaseInsensitive) != 0)
        co_return failWith(GoogleFailure::authorization);
    // The user can untick single permissions in the consent page. When Google lists the granted
    // scopes, the calendar one must be among them; an answer without a list is accepted.
    if (token->scope) {
        const auto granted = scopeList(*token->scope);
        if (std::find(granted.begin(), granted.end(), QLatin1String(googleCalendarReadOnlyScope)) == granted.end())
            co_return failWith(GoogleFailure::authorization);
    }
    co_return std::move(token).value();
}

// requestToken() for one session: the answer counts only if neither sign-in nor sign-out happened
// meanwhile. On success m_credentials is set, which lets both callers dereference it without
// checking again.
QCoro::Task<GoogleResult<GoogleCalendarProvider::Token>> GoogleCalendarProvider::exchangeInSession(
    Query form, qint64 revision, std::stop_token stop)
{
    auto request = requestToken(std::move(form), stop);
    auto token = co_await request;
    if (!token)
        co_return failWith(token.error());
    if (stop.stop_requested())
        co_return failWith(TaskCancellation{});
    if (m_revision != revision || !m_credentials)
        co_return failWith(GoogleFailure::cancelled);
    co_return std::move(token).value();
}

// Gives a usable access token, from memory or by a refresh. `rejecting` names a token that Google
// has just refused, so that this one is not handed out again however long it claims to last. Ends
// the session when the refresh token itself is refused.
QCoro::Task<GoogleResult<QString>> GoogleCalendarProvider::accessToken(std::optional<QString> rejecting, std::stop_token stop)
{
    m_thread.check();
    // 1-2. A stored sign-in with a refresh token.
    if (auto restored = restoreCredentials(false); !restored)
        co_return failWith(restored.error());
    retryUnsavedCredentials();
    if (!m_credentials || !m_credentials->refreshToken)
        co_return failWith(GoogleFailure::authorization);
    // 3. The stored token while it has more than a minute left.
    const GoogleCredentials& current = *m_credentials;
    // If Google refused token A but memory already holds B from another refresh, B is returned
    // without a second request.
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
    // Captures by reference and moves `form` out, so it may run only once and must be awaited
    // while this frame is alive, as is done below.
    const std::function<QCoro::Task<GoogleResult<QString>>()> refreshed = [&]() -> QCoro::Task<GoogleResult<QString>> {
        auto exchange = exchangeInSession(std::move(form), revision, stop);
        const auto token = co_await exchange;
        if (!token)
            co_return failWith(token.error());
        // Copied after the wait, so a profile stored while the request ran is kept.
        GoogleCredentials updated = *m_credentials;
        if (token->scope)
            updated.grantedScopes = scopeList(*token->scope);
        updated.accessToken = token->access_token;
        updated.expires = m_clock->now() + double(token->expires_in);
        // A refresh answer usually carries no new refresh token; the old one then stays valid and
        // must not be erased.
        if (token->refresh_token && !token->refresh_token->isEmpty())
            updated.refreshToken = token->refresh_token;
        // Only an encoding failure ends here. With a keyring that refuses the write, the token is
        // still returned and used from memory.
        if (auto written = writeBehind(updated); !written)
            co_return failWith(written.error());
        co_return token->access_token;
    };
    auto result = co_await refreshed();
    // Without a network or with a server error the user stays signed in, and a later call can try
    // again.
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
    // Gives a name only when the stored profile clearly belongs to `email`: the scope was granted,
    // the profile has an id, its address is verified, and the addresses match regardless of case.
    // `firstName` then picks the part to show and may be unset.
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
    // Set before the age check and the request, so a failed or skipped lookup is not repeated in
    // this session. Only resetSession() clears it.
    m_profileAttempted = true;
    // With a last check 82800 seconds (23 hours) ago this returns and the stored profile stays in
    // use.
    if (m_credentials->profileCheckedAt && m_clock->now() - *m_credentials->profileCheckedAt < profileCheckInterval)
        co_return;
    // 4. Ask for the profile with the access token.
    GoogleRequest request{.method = "GET", .url = m_endpoints.userInfo, .timeout = profileRequestTimeout};
    request.setHeader("Authorization", "Bearer " + accessToken.toUtf8());
    // When no answer comes, profileCheckedAt is left alone, so the next session asks again without
    // waiting a day.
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
    (void)writeBehind(updated);
}

// ---- Session -----------------------------------------------------------------

void GoogleCalendarProvider::resetSession()
{
    // Drops what belonged to the former account: the running profile lookup, photos in memory and
    // on disk, the covered range and the reading caches. signIn() and disconnect() raise
    // m_revision and clear m_cache themselves before calling it.
    cancelProfileTask();
    stop(true);
    m_profileAttempted = false;
    m_unverifiedSession = newSessionName();
    m_cacheRange.reset();
    m_reading.forgetCaches();
}

void GoogleCalendarProvider::cancelProfileTask()
{
    // A cancelled lookup may still finish later. With the epoch raised from 4 to 5, its closing
    // call with 4 no longer matches and cannot clear the handle of a newer lookup.
    ++m_profileEpoch;
    if (m_profileTask)
        m_profileTask->request_stop();
    m_profileTask.reset();
}

void GoogleCalendarProvider::cancelAuthorization() { m_authorization->cancel(); }

void GoogleCalendarProvider::stop(bool purgingPhotoFiles)
{
    m_thread.check();
    // The photo files are kept by account, so the credentials must be in memory to name whose
    // files to remove, even if no lookup has run yet.
    if (purgingPhotoFiles)
        (void)restoreCredentials(false);
    m_photos.stop(purgingPhotoFiles, m_credentials);
}

QCoro::Task<std::optional<QByteArray>> GoogleCalendarProvider::photo(Attendee attendee, std::stop_token stop)
{
    m_thread.check();
    return m_photos.photo(std::move(attendee), std::move(stop));
}

// Ends the session first and strips the credentials afterwards: resetSession() still needs the
// full ones to purge the photo files. Even when a later step fails, the revision has moved and the
// caches are gone. Also called when Google refuses a refreshed token.
GoogleResult<void> GoogleCalendarProvider::disconnect()
{
    m_thread.check();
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
    const auto written = writeBehind(stripped);
    if (!written)
        return failWith(written.error());
    // Kept in memory is good enough for a refreshed token but not for a sign-out, because the
    // keyring may still hold the old refresh token. The caller learns of it, and accessToken()
    // retries the write later.
    if (*written == KeyringWrite::keptInMemory)
        return failWith(GoogleFailure::keychain);
    return Success{};
}

// ---- Reading ---------------------------------------------------------------------

QCoro::Task<GoogleResult<CalendarReadResult>> GoogleCalendarProvider::read(
    Instant from, Instant to, QSet<QString> calendarIDs, FetchObserver observer, std::stop_token stop)
{
    m_thread.check();
    // 1. Quota gate: no request while a back-off lies ahead.
    if (m_retryAfter && *m_retryAfter > m_clock->now())
        co_return failWith(GoogleFailure::quota);

    // 2. An access token, refreshed when needed.
    auto tokenRequest = accessToken(std::nullopt, stop);
    const auto token = co_await tokenRequest;
    if (!token)
        co_return failWith(token.error());

    // 3. The revision this read started under.
    const qint64 revision = m_revision;
    if (stop.stop_requested())
        co_return failWith(TaskCancellation{});

    // 4-11. Pages, caches and first delivery, in the event read.
    auto reading = m_reading.read(from, to, std::move(calendarIDs), *token, revision, m_unverifiedSession, observer, stop);
    auto result = co_await reading;
    if (!result)
        co_return failWith(result.error());
    // Replaced only by a successful read, together with its range, so a failed read leaves the
    // earlier events available.
    m_cache = *result;
    m_cacheRange = Viewport{.start = from, .end = to};
    // 12. The profile refresh starts, once per session.
    startProfileRefresh(*token, revision, observer);
    // 13. The events, handed over.
    co_return std::move(result).value();
}
QCoro::Task<CalendarResult<CalendarReadResult>> GoogleCalendarProvider::read(
    Instant from, Instant to, QSet<QString> calendarIDs, std::stop_token stop)
{
    m_thread.check();
    // The same read without progress or timing callbacks, its errors translated for the rest of
    // the program.
    auto reading = read(from, to, std::move(calendarIDs), FetchObserver{}, std::move(stop));
    auto result = co_await reading;
    if (!result)
        co_return Failure{calendarSourceError(result.error())};
    co_return std::move(result).value();
}

void GoogleCalendarProvider::startProfileRefresh(QString accessToken, qint64 revision, FetchObserver observer)
{
    // A set handle means a lookup is scheduled or running. It is set here, before the timer fires,
    // so a second read in between does not start another.
    if (m_profileTask)
        return;
    m_profileTask.emplace();
    // It starts once the read has handed over its result.
    const QPointer<GoogleCalendarProvider> self(this);
    // The token and epoch are taken now, not when the timer fires, so a cancelProfileTask() in
    // between still reaches this lookup.
    QTimer::singleShot(0, this,
        [self, epoch = m_profileEpoch, accessToken = std::move(accessToken), revision, timing = std::move(observer.timing),
            stop = m_profileTask->get_token()] {
            runProfileRefresh(self, epoch, accessToken, revision, timing, stop, [self](qint64 finishedEpoch) {
                // An old lookup must not clear the handle of the one that replaced it, hence the
                // comparison of epochs.
                if (self && self->m_profileEpoch == finishedEpoch)
                    self->m_profileTask.reset();
            });
        });
}


// Answers from the last successful read, without the network. The asked range must lie wholly
// inside the one read: after reading days 1 to 10, days 3 to 5 are served and days 8 to 12 fail.
CalendarResult<CalendarReadResult> GoogleCalendarProvider::read(Instant from, Instant to)
{
    m_thread.check();
    if (permission() != CalendarPermission::fullAccess)
        return Failure{CalendarSourceError{
            .code = CalendarSourceErrorCode::noPermission, .message = errorDescription(GoogleFailure::authorization)}};
    if (!m_cacheRange || from < m_cacheRange->start || to > m_cacheRange->end)
        return Failure{CalendarSourceError{
            .code = CalendarSourceErrorCode::failed, .message = errorDescription(GoogleFailure::invalidResponse)}};
    CalendarReadResult result{.calendars = m_cache.calendars};
    for (const Event& event : m_cache.events) {
        // Events that merely touch the range are left out: for 10:00 to 12:00, one from 9:00 to
        // 10:00 is dropped and one from 11:00 to 13:00 is kept.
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

// Only the token and its lifetime are required. If either is missing, decoding fails and
// requestToken() reports `authorization`; the callers decide what the absent optional fields mean.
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

} // namespace json

} // namespace tarnwick
