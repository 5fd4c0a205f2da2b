#pragma once

#include "CalendarSources/CalendarProvider.h"
#include "CalendarSources/Google/GoogleAttendeePhotoDiskCache.h"
#include "CalendarSources/Google/GoogleAttendeePhotos.h"
#include "CalendarSources/Google/GoogleAuthorizedRequest.h"
#include "CalendarSources/Google/GoogleAuthorizing.h"
#include "CalendarSources/Google/GoogleCredentialStore.h"
#include "CalendarSources/Google/GoogleCredentials.h"
#include "CalendarSources/Google/GoogleEventReading.h"
#include "CalendarSources/Google/GoogleFailure.h"
#include "CalendarSources/Google/GoogleHTTPTransport.h"
#include "CalendarSources/Google/OneShot.h"
#include "DomainModel/Clock.h"
#include "DomainModel/Event.h"
#include "DomainModel/TimelineLayoutRecords.h"
#include "Support/Json.h"
#include "Support/ThreadAffinity.h"

#include <QByteArray>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <QUrl>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace tarnwick {

// Google's web services. The program always uses `production()`, fixed in
// the build: nothing outside the program can point tokens elsewhere. Tests
// hand the provider loopback addresses of their own server.
struct GoogleEndpoints {
    QUrl token;
    QUrl userInfo;
    QUrl calendarBase; // Calendar API v3, ending with "/"
    QUrl peopleBase;   // People API v1, ending with "/"

    bool operator==(const GoogleEndpoints&) const = default;

    static GoogleEndpoints production();
};

// What a provider is made of. Parts left empty get the program's own: the
// native transports, the default keyring vault, the loopback sign-in and the
// system clock.
struct GoogleProviderSetup {
    std::unique_ptr<GoogleHTTPTransport> transport;
    std::unique_ptr<GoogleHTTPTransport> photoTransport;
    std::unique_ptr<GoogleCredentialStore> vault;
    std::unique_ptr<GoogleAuthorizing> authorization;
    std::unique_ptr<Clock> clock;
    // The OAuth client of the build's resource (GoogleCredentials::bundled);
    // none in demo mode and self-check runs.
    std::optional<GoogleCredentials> bundledCredentials;
    GoogleEndpoints endpoints = GoogleEndpoints::production();
    // How long a request or token exchange runs before its slow-load notice.
    std::chrono::milliseconds slowNoticeDelay{2500};
    // Attendee photo files; the app builds the provider without them.
    std::unique_ptr<GoogleAttendeePhotoDiskCache> photoDiskCache;
};

// The Google Calendar source: the account's credentials, browser sign-in and
// the code exchange, a valid access token for every request and the optional
// profile. It lends its session and tokens to the Calendar API reads
// (GoogleAuthorizedRequest, GoogleEventReading) and to the attendee photos
// (GoogleAttendeePhotos), and keeps the last read for the synchronous one.
// Main thread only.
//
// `revision` counts sign-in sessions (sign-in and disconnect raise it).
// Everything that awaits the network or the user captures it first and, when
// it moved on meanwhile, fails with `cancelled` instead of writing state.
//
// Spell Qt's signal connections QObject::connect/QObject::disconnect here:
// the calendar contract's connect() and the account's disconnect() hide them.
class GoogleCalendarProvider : public QObject, public AsyncCalendarReading {
public:
    // The token endpoint's answer.
    struct Token {
        QString access_token;
        qint64 expires_in = 0;
        std::optional<QString> refresh_token;
        std::optional<QString> scope; // scopes separated by spaces
        std::optional<QString> token_type;

        bool operator==(const Token&) const = default;
    };

    template <class Item>
    using Page = GooglePage<Item>;
    using Query = GoogleQuery;
    // A person's given name from a full name (the app shell's parser).
    using FirstName = std::function<std::optional<QString>(const QString&)>;

    explicit GoogleCalendarProvider(GoogleProviderSetup setup = {}, QObject* parent = nullptr);
    ~GoogleCalendarProvider() override;

    // Sign-in progress lines; set by the app model.
    std::function<void(const QString&)> onProgress;
    // Told once when the keyring refuses credentials that the session then
    // keeps in memory (a keyring locked after start-up); again only after a
    // write has gone through since.
    std::function<void(const GoogleError&)> onKeyringProblem;
    // The mailing-list addresses the user has confirmed; set by the app model.
    std::function<std::vector<QString>()> confirmedGroups = [] { return std::vector<QString>{}; };

    // ---- The calendar contract --------------------------------------------
    // "fullAccess" once a refresh token is stored, else "notDetermined".
    QString permission() override;
    // Runs signIn() and reports its failure with the Google sentence.
    QCoro::Task<CalendarResult<void>> connect() override;
    // The cached result of the last read; no request is made.
    CalendarResult<CalendarReadResult> read(Instant from, Instant to) override;

    // ---- Credentials and sign-in -------------------------------------------
    // Loads the credentials once; only connecting does so interactively (and
    // without blocking, see restoreCredentialsInteractively()). A
    // stored item that cannot be decoded is a keychain failure here; a sign-in
    // then starts from the build's client and replaces it once it succeeds.
    GoogleResult<void> restoreCredentials(bool interactive);
    // Whether a Google connection can be offered.
    bool isAvailable();
    // The vault keeps access only until the program quits (no keyring
    // answers, or an ad-hoc build). Asks the vault, which may ask the
    // session bus: callers read it once, not on every redraw.
    bool credentialsKeptForSessionOnly();
    // Browser sign-in, code exchange and storing the tokens.
    QCoro::Task<GoogleResult<void>> signIn(std::stop_token stop = {});
    // Sends a form to the token endpoint; returns an accepted token answer.
    QCoro::Task<GoogleResult<Token>> requestToken(Query form, std::stop_token stop = {});
    // A valid access token: the stored one until 60 s before it expires and
    // unless it is `rejecting`, else a refreshed one.
    QCoro::Task<GoogleResult<QString>> accessToken(std::optional<QString> rejecting, std::stop_token stop = {});
    // The signed-in user's given name when the verified profile belongs to
    // `email` (any letter case).
    std::optional<QString> profileGivenName(const QString& email, const FirstName& firstName);
    // One user-info lookup, at most once per session and per day; never fails.
    QCoro::Task<> refreshProfile(QString accessToken, qint64 revision, std::stop_token stop = {});

    void resetSession();
    void cancelProfileTask();
    void cancelAuthorization();
    void stop(bool purgingPhotoFiles);
    // Forgets the tokens and profile (the client stays); sends nothing to Google.
    GoogleResult<void> disconnect();

    // ---- Authorized Calendar API reads ---------------------------------------
    // A bearer-authorized GET of the Calendar API (see GoogleAuthorizedRequest);
    // Google's requests to slow down set `retryAfter` to now + 300 s.
    template <class Record>
    QCoro::Task<GoogleResult<Record>> authorizedGet(
        QString path, Query query, QString accessToken, FetchObserver observer, std::stop_token stop = {})
    {
        return m_requests.get<Record>(
            std::move(path), std::move(query), std::move(accessToken), std::move(observer), std::move(stop));
    }
    static std::optional<QString> encodedPathSegment(const QString& identifier)
    {
        return GoogleAuthorizedRequest::encodedPathSegment(identifier);
    }

    // ---- Event reading ---------------------------------------------------------
    // The calendars and the events of [from, to] of the selected calendars
    // ("google:" ids), read with a valid access token (see GoogleEventReading)
    // and cached for the synchronous read; the profile lookup follows. Fails
    // with quota while `retryAfter` lies ahead, the token's error, or the
    // read's.
    QCoro::Task<GoogleResult<CalendarReadResult>> read(
        Instant from, Instant to, QSet<QString> calendarIDs, FetchObserver observer, std::stop_token stop = {});
    // The same without an observer, for the calendar contract.
    QCoro::Task<CalendarResult<CalendarReadResult>> read(
        Instant from, Instant to, QSet<QString> calendarIDs, std::stop_token stop) override;

    // ---- Attendee photos ---------------------------------------------------------
    // The guest's Google profile photo as a small PNG, or none (see
    // GoogleAttendeePhotos). Never fails.
    QCoro::Task<std::optional<QByteArray>> photo(Attendee attendee, std::stop_token stop = {});

    // ---- State, read-only ---------------------------------------------------
    qint64 revision() const { return m_revision; }
    const std::optional<GoogleCredentials>& credentials() const { return m_credentials; }
    std::optional<Instant> retryAfter() const { return m_retryAfter; }
    const QString& unverifiedSession() const { return m_unverifiedSession; }
    bool isSigningIn() const { return m_authRunning; }
    const GoogleEndpoints& endpoints() const { return m_endpoints; }

private:
    ThreadAffinity m_thread;
    // The token answer to `form`, unless the caller's task stopped or the
    // session moved on from `revision` while it was on its way.
    QCoro::Task<GoogleResult<Token>> exchangeInSession(Query form, qint64 revision, std::stop_token stop);
    // The interactive restore of a sign-in: an unlock prompt is waited for
    // away from the main thread.
    QCoro::Task<GoogleResult<void>> restoreCredentialsInteractively();
    // Decodes what the vault gave; `credentials` change only on success.
    GoogleResult<void> adoptStored(Result<std::optional<QByteArray>, GoogleFailure> stored);
    // Encodes and stores the credentials of a sign-in the user started, which
    // may unlock the keyring (away from the main thread); `credentials` change
    // only on success, and only while the session is still `revision`.
    QCoro::Task<GoogleResult<void>> writeThrough(GoogleCredentials updated, qint64 revision);
    enum class KeyringWrite { stored, keptInMemory };
    // A background write (a refresh, the profile, a sign-out), which never
    // asks the user. Memory takes `updated` even when the keyring refuses it,
    // so a keyring locked after start-up does not throw fresh tokens away:
    // they are kept for the session only (never written anywhere else), the
    // problem is reported once, and the write is tried again later. Fails
    // only when the credentials cannot be encoded; nothing changes then.
    Result<KeyringWrite, GoogleError> writeBehind(const GoogleCredentials& updated);
    // Writes what the keyring refused earlier, at most once a minute.
    void retryUnsavedCredentials();
    // The keyring holds what memory holds.
    void keyringCaughtUp();

    // Starts the optional profile lookup after a load unless one runs.
    void startProfileRefresh(QString accessToken, qint64 revision, FetchObserver observer);

    std::unique_ptr<GoogleHTTPTransport> m_transport;
    std::optional<std::stop_source> m_profileTask; // stops the running profile lookup
    qint64 m_profileEpoch = 0;
    std::unique_ptr<GoogleCredentialStore> m_vault;
    std::unique_ptr<GoogleAuthorizing> m_authorization;
    std::optional<GoogleCredentials> m_credentials;
    std::optional<GoogleCredentials> m_bundledCredentials;
    bool m_restored = false;
    // Present while memory holds credentials the keyring refused: when to
    // try writing them again.
    std::optional<Instant> m_unsavedRetryAt;
    bool m_keyringProblemReported = false;
    // The vault holds an item that does not decode: only a completed sign-in
    // the user started may write over it.
    bool m_storedItemUnreadable = false;
    bool m_profileAttempted = false;
    qint64 m_revision = 0;
    QString m_unverifiedSession;
    CalendarReadResult m_cache;
    std::optional<Viewport> m_cacheRange;
    std::unique_ptr<Clock> m_clock;
    bool m_authRunning = false;
    std::optional<Instant> m_retryAfter;
    GoogleEndpoints m_endpoints;
    std::chrono::milliseconds m_slowNoticeDelay;

    // After the transport, the clock and the endpoints, which they use.
    GoogleAuthorizedRequest m_requests;
    GoogleEventReading m_reading;
    GoogleAttendeePhotos m_photos;
};

// ---- The records' JSON forms ----------------------------------------------

namespace json {

template <>
struct Codec<GoogleCalendarProvider::Token> {
    static Value encode(const GoogleCalendarProvider::Token& token);
    static GoogleCalendarProvider::Token decode(const Node& node);
};

} // namespace json

} // namespace tarnwick
