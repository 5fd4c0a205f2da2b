#pragma once

#include "CalendarSources/CalendarProvider.h"
#include "CalendarSources/Google/GoogleAttendeePhotoDiskCache.h"
#include "CalendarSources/Google/GoogleAuthorizing.h"
#include "CalendarSources/Google/GoogleCalendarList.h"
#include "CalendarSources/Google/GoogleCredentialStore.h"
#include "CalendarSources/Google/GoogleCredentials.h"
#include "CalendarSources/Google/GoogleFailure.h"
#include "CalendarSources/Google/GoogleHTTPTransport.h"
#include "CalendarSources/Google/GooglePhotoRecords.h"
#include "CalendarSources/Google/NativeGooglePhotoHTTP.h"
#include "CalendarSources/Google/OneShot.h"
#include "DomainModel/Clock.h"
#include "DomainModel/Event.h"
#include "DomainModel/TimelineLayoutRecords.h"
#include "Support/Json.h"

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
// the code exchange, a valid access token for every request, the optional
// profile, and the authorized Calendar API reads. Main thread only.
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

    // One page of a Calendar API list: no items is not an error, no token
    // means the last page.
    template <class Item>
    struct Page {
        std::optional<std::vector<Item>> items;
        std::optional<QString> nextPageToken;

        bool operator==(const Page&) const = default;
    };

    // Google's error body, read on 403 answers; every level is optional.
    struct Failure {
        struct Body {
            struct Reason {
                std::optional<QString> reason;
                bool operator==(const Reason&) const = default;
            };
            std::optional<std::vector<Reason>> errors;
            bool operator==(const Body&) const = default;
        };
        std::optional<Body> error;

        bool operator==(const Failure&) const = default;
    };

    // Query parameters (or form fields), ordered by name.
    using Query = std::map<QString, QString>;
    // A person's given name from a full name (the app shell's parser).
    using FirstName = std::function<std::optional<QString>(const QString&)>;

    explicit GoogleCalendarProvider(GoogleProviderSetup setup = {}, QObject* parent = nullptr);
    ~GoogleCalendarProvider() override;

    // Sign-in progress lines; set by the app model.
    std::function<void(const QString&)> onProgress;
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
    // Loads the credentials once; only connecting does so interactively. A
    // stored item that cannot be decoded is a keychain failure here; a sign-in
    // then starts from the build's client and replaces it once it succeeds.
    GoogleResult<void> restoreCredentials(bool interactive);
    // Whether a Google connection can be offered.
    bool isAvailable();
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
    // A bearer-authorized GET of `path` (relative to the Calendar API base, no
    // leading slash) with `query`, decoded into `Record` off the main thread.
    // Posts the loading text and, after the slow-notice delay, the slow-load
    // text through `observer`; records one stage timing. A 401 refreshes the
    // token once and retries; 429 and rate-limit 403s set `retryAfter` to
    // now + 300 s. Fails with the transport's error, the refresh's error,
    // TaskCancellation, or cancelled, invalidResponse, authorization,
    // forbidden, quota, server.
    template <class Record>
    QCoro::Task<GoogleResult<Record>> authorizedGet(
        QString path, Query query, QString accessToken, FetchObserver observer, std::stop_token stop = {});

    // A calendar id as one path segment: everything but the unreserved
    // characters percent-encoded. None for an empty id or one made only of
    // dots, which the URL library would read as "." or ".." and so change the
    // path.
    static std::optional<QString> encodedPathSegment(const QString& identifier);

    // The photo-host check (see googlePhotoURL).
    static std::optional<QUrl> photoURL(const QString& text) { return googlePhotoURL(text); }

    // ---- Event reading (GoogleEventReading.cpp) -------------------------------
    // The calendars and the events of [from, to] of the selected calendars
    // ("google:" ids): the palette, calendar list and labels (reused for a few
    // minutes), then every event page of each selected calendar, mapped off
    // the main thread. `initialEvents` gets a first result marked partial;
    // the result is reduced to one event per id, ordered and cached for the
    // synchronous read. Fails with quota while `retryAfter` lies ahead,
    // cancelled when the session changed meanwhile, invalidResponse for a
    // paging loop, TaskCancellation, or the error of a request.
    QCoro::Task<GoogleResult<CalendarReadResult>> read(
        Instant from, Instant to, QSet<QString> calendarIDs, FetchObserver observer, std::stop_token stop = {});
    // The same without an observer, for the calendar contract.
    QCoro::Task<CalendarResult<CalendarReadResult>> read(
        Instant from, Instant to, QSet<QString> calendarIDs, std::stop_token stop) override;

    // ---- Attendee photos (GoogleAttendeePhotoLookup.cpp) ----------------------
    // The guest's Google profile photo as a small PNG, or none: from the disk
    // cache, the user's own picture, the People API person, or a directory or
    // contacts search by address. Results are kept in memory (six hours, a
    // miss fifteen minutes); concurrent lookups of one person share one; at
    // most four start work at once. Never fails.
    QCoro::Task<std::optional<QByteArray>> photo(Attendee attendee, std::stop_token stop = {});

    // ---- State, read-only ---------------------------------------------------
    qint64 revision() const { return m_revision; }
    const std::optional<GoogleCredentials>& credentials() const { return m_credentials; }
    std::optional<Instant> retryAfter() const { return m_retryAfter; }
    const QString& unverifiedSession() const { return m_unverifiedSession; }
    bool isSigningIn() const { return m_authRunning; }
    const GoogleEndpoints& endpoints() const { return m_endpoints; }

private:
    using BodyDecoder = std::function<bool(const QByteArray&)>;
    // The request, its answers and the retry; `decode` runs off the main
    // thread on a 200 body and reports whether the body fit the record.
    QCoro::Task<GoogleResult<void>> runAuthorizedGet(
        QString path, Query query, QString accessToken, FetchObserver observer, std::stop_token stop, BodyDecoder decode);
    // Encodes and stores the credentials; `credentials` change only on success.
    GoogleResult<void> writeThrough(const GoogleCredentials& updated, bool allowingInteraction);

    // ---- Event reading ------------------------------------------------------
    // Pages of one list until a page names no next one.
    template <class Item>
    QCoro::Task<GoogleResult<std::vector<Item>>> readAllPages(
        QString path, Query query, QString accessToken, FetchObserver observer, std::stop_token stop);
    // Starts the optional profile lookup after a load unless one runs.
    void startProfileRefresh(QString accessToken, qint64 revision, FetchObserver observer);
    // Emptied by resetSession().
    void forgetReadCaches();

    // ---- Attendee photos ------------------------------------------------------
    struct PhotoLookup; // one running lookup, shared by every caller of its key
    struct PhotoWork;   // what one lookup carries
    QCoro::Task<std::optional<QByteArray>> awaitPhotoLookup(
        std::shared_ptr<PhotoLookup> lookup, qint64 epoch, std::stop_token stop);
    QCoro::Task<std::optional<QByteArray>> runPhotoLookup(PhotoWork work, std::stop_token stop);
    QCoro::Task<std::optional<QByteArray>> profilePhoto(
        QString profileID, std::optional<QString> pictureURL, qint64 epoch, std::stop_token stop);
    QCoro::Task<std::optional<QByteArray>> searchedPhoto(
        QString email, std::vector<QString> grantedScopes, qint64 epoch, std::stop_token stop);
    QCoro::Task<std::optional<GooglePhotoSearch>> searchPeople(QString method,
        std::vector<std::pair<QString, std::optional<QString>>> queryItems, qint64 epoch, std::stop_token stop);
    QCoro::Task<std::optional<QByteArray>> downloadPhoto(QUrl url, qint64 epoch, std::stop_token stop);
    // One authorized People API read; none when there is no token, the
    // transport failed, or the photo session changed meanwhile.
    QCoro::Task<std::optional<GoogleResponse>> peopleGet(QUrl url, qint64 epoch, std::stop_token stop);
    // Stops the photo work of the generation that ends; `stop` runs it.
    void stopPhotoWork(bool purgingPhotoFiles);

    std::unique_ptr<GoogleHTTPTransport> m_transport;
    std::unique_ptr<GoogleHTTPTransport> m_photoTransport;
    std::optional<std::stop_source> m_profileTask; // stops the running profile lookup
    qint64 m_profileEpoch = 0;
    qint64 m_photoEpoch = 0;
    std::optional<Instant> m_photoAPIUnavailableUntil;
    std::optional<QString> m_photoDiskAccount;
    std::map<QString, Instant> m_photoSearchBackoff;
    std::optional<Instant> m_contactsWarmedAt;
    std::unique_ptr<GoogleCredentialStore> m_vault;
    std::unique_ptr<GoogleAuthorizing> m_authorization;
    std::optional<GoogleCredentials> m_credentials;
    std::optional<GoogleCredentials> m_bundledCredentials;
    bool m_restored = false;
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

    // Event reading: the calendar metadata of recent reads, each with the read
    // time of the read that fetched it.
    std::optional<std::pair<GooglePalette, Instant>> m_paletteCache;
    std::optional<std::pair<std::vector<GoogleCalendarRecord>, Instant>> m_calendarCache;
    std::map<QString, std::pair<GoogleLabelColors, Instant>> m_labelCache; // by Google calendar id
    // Reserved for the expansion of group addresses, which the group-details
    // stage does not perform: set up and emptied, never filled.
    struct GroupMembers {
        QSet<QString> emails;
        std::optional<QString> note;
        bool operator==(const GroupMembers&) const = default;
    };
    std::map<QString, std::pair<std::optional<QString>, Instant>> m_groupLookupCache;
    std::map<QString, std::pair<GroupMembers, Instant>> m_groupCache;

    // Attendee photos: results by cache key (no data is a remembered miss),
    // the running lookups, and the optional files on disk.
    std::map<QString, std::pair<std::optional<QByteArray>, Instant>> m_photoCache;
    std::map<QString, std::shared_ptr<PhotoLookup>> m_photoTasks;
    std::unique_ptr<GoogleAttendeePhotoDiskCache> m_photoDiskCache;
    std::shared_ptr<GooglePhotoCacheSession> m_photoDiskSession;
};

// ---- The records' JSON forms ----------------------------------------------

namespace json {

template <>
struct Codec<GoogleCalendarProvider::Token> {
    static Value encode(const GoogleCalendarProvider::Token& token);
    static GoogleCalendarProvider::Token decode(const Node& node);
};

template <class Item>
struct Codec<GoogleCalendarProvider::Page<Item>> {
    static Value encode(const GoogleCalendarProvider::Page<Item>& page)
    {
        return ObjectWriter().optional("items", page.items).optional("nextPageToken", page.nextPageToken).take();
    }
    static GoogleCalendarProvider::Page<Item> decode(const Node& node)
    {
        return {.items = node.optional<std::vector<Item>>("items"), .nextPageToken = node.optional<QString>("nextPageToken")};
    }
};

template <>
struct Codec<GoogleCalendarProvider::Failure> {
    static Value encode(const GoogleCalendarProvider::Failure& failure);
    static GoogleCalendarProvider::Failure decode(const Node& node);
};

} // namespace json

// ---- authorizedGet ----------------------------------------------------------

template <class Record>
QCoro::Task<GoogleResult<Record>> GoogleCalendarProvider::authorizedGet(
    QString path, Query query, QString accessToken, FetchObserver observer, std::stop_token stop)
{
    // Written on a pool thread, read here after the decoding has finished.
    auto decoded = std::make_shared<std::optional<Record>>();
    BodyDecoder decoder = [decoded](const QByteArray& body) {
        auto record = json::decode<Record>(std::string_view(body.constData(), std::size_t(body.size())));
        if (!record)
            return false;
        decoded->emplace(std::move(record).value());
        return true;
    };
    // (Named first: GCC 12 mishandles temporaries inside co_await.)
    auto request = runAuthorizedGet(std::move(path), std::move(query), std::move(accessToken), std::move(observer),
        std::move(stop), std::move(decoder));
    auto outcome = co_await std::move(request);
    if (!outcome)
        co_return failWith(outcome.error());
    co_return std::move(**decoded);
}

} // namespace tarnwick
