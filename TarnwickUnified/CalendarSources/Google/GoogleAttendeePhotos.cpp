/*
 * Finds an attendee's photo and shares one running lookup among callers asking for the same
 * person. A request settles on a cache key, then tries memory, the disk cache, the People
 * service's person record and finally its directory and contacts searches; an image found online
 * is downloaded without the account token and normalised on a pool thread. Results, misses
 * included, go into memory, and found images also go to disk. Every coroutine remembers the epoch
 * it started under and compares it again after suspending, because stop() raises the epoch,
 * empties the shared maps and may delete the account's files while work is still suspended.
 */
#include "CalendarSources/Google/GoogleAttendeePhotos.h"

#include "CalendarSources/Google/GoogleAttendeePhoto.h"
#include "CalendarSources/Google/GoogleOAuthFlow.h"
#include "CalendarSources/Google/NativeGooglePhotoHTTP.h"
#include "CalendarSources/Google/OneShot.h"
#include "Support/Text.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <QCoro/QCoroTimer>

#include <algorithm>
#include <functional>

namespace tarnwick {

namespace {

constexpr double photoFreshness = 21600;  // seconds a found photo is served from memory
constexpr double missFreshness = 900;     // seconds a miss is
constexpr std::size_t memoryEntries = 128; // a store evicts the oldest entry at this size
constexpr std::size_t runningLookups = 4;
constexpr auto waitStep = std::chrono::milliseconds(50);
constexpr qsizetype longestProfileID = 40;
constexpr qsizetype longestAddress = 320;
// Seconds without further requests after a 403 or 429. The person request has one back-off, and
// each search method has its own.
constexpr double peopleBackoff = 900;
// Seconds during which one contacts warm-up serves further searches: warmed at 1000, it is
// repeated from 1300 on.
constexpr double contactsWarmReuse = 300;
constexpr int directoryPages = 3;
// Bytes. This limit and the next are tested before the JSON is decoded, so an oversized answer
// costs no parsing.
constexpr qsizetype largestPersonAnswer = 65536;
constexpr qsizetype largestSearchAnswer = 262144;
constexpr qsizetype largestImage = 2'000'000;
constexpr auto photoRequestTimeout = std::chrono::seconds(5);

// Both names serve twice: as the last part of the "people:" path and as the key of the search's
// back-off.
const QString directoryMethod = QStringLiteral("searchDirectoryPeople");
const QString contactsMethod = QStringLiteral("searchContacts");

using QueryItems = std::vector<std::pair<QString, std::optional<QString>>>;

// At most 40 ASCII digits.
std::optional<QString> usableProfileID(const std::optional<QString>& id)
{
    if (!id || id->isEmpty() || id->size() > longestProfileID)
        return std::nullopt;
    // The id is joined to a URL path without escaping, so digits alone keep it from changing the
    // path. The test names 0 to 9 because QChar::isDigit would also accept digits of other
    // scripts.
    if (!std::all_of(id->begin(), id->end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    return id;
}

// Trimmed and lower-cased; it must hold an "@" and be at most 320 long.
std::optional<QString> normalizedAddress(const std::optional<QString>& email)
{
    if (!email)
        return std::nullopt;
    const QString address = Text::trimmed(*email).toLower();
    if (!address.contains(u'@') || address.size() > longestAddress)
        return std::nullopt;
    return address;
}

bool hasScope(const std::vector<QString>& scopes, const char* scope)
{
    // Compares whole scope strings, so a scope that merely contains or implies the wanted one does
    // not count.
    return std::find(scopes.begin(), scopes.end(), QLatin1String(scope)) != scopes.end();
}

bool grantsProfile(const std::vector<QString>& scopes)
{
    return hasScope(scopes, "profile") || hasScope(scopes, googleUserInfoProfileScope);
}

// The People API base followed by `path`, with the items in their order.
// Every value is escaped, so "+" in a plus-addressed address or a page token
// is not read back as a space.
QUrl peopleURL(const QUrl& base, const QString& path, const QueryItems& items)
{
    // The path is appended as it is, so callers must pass one that needs no escaping. Only the
    // query items are encoded here.
    QUrl url(base.toString(QUrl::FullyEncoded) + path, QUrl::StrictMode);
    QByteArray query;
    for (const auto& [name, value] : items) {
        if (!query.isEmpty())
            query += '&';
        query += encodedQueryComponent(name);
        // An absent value writes the bare name, an empty one writes "name=". The contacts warm-up
        // depends on the second form to send "query=". Names may repeat, as "sources" does.
        if (value)
            query += '=' + encodedQueryComponent(*value);
    }
    if (!items.empty())
        url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}

template <class Record>
std::optional<Record> decodedAnswer(const QByteArray& body)
{
    // The view borrows the body's bytes without a copy, so the body must outlive the call. A
    // decoding error becomes an empty optional, which callers treat like having no answer.
    auto record = json::decode<Record>(std::string_view(body.constData(), std::size_t(body.size())));
    if (!record)
        return std::nullopt;
    return std::move(record).value();
}

} // namespace

// Not anonymous: a coroutine's frame holds it, and a frame's field must have
// linkage as the frame has.
inline namespace GoogleAttendeePhotosParts {

// One of the People service's two searches, tried in turn.
struct SearchMode {
    QString method;
    const char* scope;
    QString pageSize;
};

} // namespace GoogleAttendeePhotosParts

// diskCache may be null, which leaves memory as the only cache. photoTransport must not be null,
// since downloadPhoto() uses it unchecked.
GoogleAttendeePhotos::GoogleAttendeePhotos(Account account, GoogleHTTPTransport& peopleTransport, const Clock& clock,
    QUrl peopleBase, std::unique_ptr<GoogleHTTPTransport> photoTransport,
    std::unique_ptr<GoogleAttendeePhotoDiskCache> diskCache, QObject* parent)
    : QObject(parent)
    , m_account(std::move(account))
    , m_transport(peopleTransport)
    , m_photoTransport(std::move(photoTransport))
    , m_clock(clock)
    , m_peopleBase(std::move(peopleBase))
    , m_diskCache(std::move(diskCache))
    , m_diskSession(std::make_shared<GooglePhotoCacheSession>())
{
}

// Does not call stop(). A lookup that is still suspended learns of the destruction from its
// QPointer, which is null when it resumes.
GoogleAttendeePhotos::~GoogleAttendeePhotos() = default;

struct GoogleAttendeePhotos::PhotoLookup {
    std::stop_source stop; // a stop of the photo work ends the lookup
    // The outer optional is empty while the lookup runs; the inner one is empty when it ended
    // without a photo.
    std::optional<std::optional<QByteArray>> result;
    std::vector<OneShot<std::optional<QByteArray>>> waiters;

    void finish(const std::optional<QByteArray>& data)
    {
        // Set before the waiters are completed, so a caller arriving meanwhile takes the result
        // and does not append to the list being walked.
        result = data;
        for (const auto& waiter : waiters)
            waiter.complete(data);
        waiters.clear();
    }
};

// What a lookup needs, copied when it starts, so it depends neither on the first caller's frame
// nor on credentials that change later. The session is the one current at the start; stop()
// switches that one off and puts another in its place.
struct GoogleAttendeePhotos::PhotoWork {
    std::optional<QString> accountKey;
    QString cacheKey;
    qint64 epoch = 0;
    std::optional<QString> profileID;
    std::optional<QString> pictureURL;
    std::optional<QString> address;
    bool searchable = false;
    std::vector<QString> grantedScopes;
    std::shared_ptr<GooglePhotoCacheSession> session;
};

// Checks the request, then answers from memory, joins a running lookup or starts one. An empty
// result can mean no photo, a failure, or that the request was stopped or outdated. The caller's
// token affects only its own answer, not the shared lookup.
QCoro::Task<std::optional<QByteArray>> GoogleAttendeePhotos::photo(Attendee attendee, std::stop_token stop)
{
    m_thread.check();
    const QPointer<GoogleAttendeePhotos> self(this);
    // 1. Groups and rooms have no photo.
    if (attendee.isGroup == true || attendee.isResource == true)
        co_return std::nullopt;
    // 2. A stored sign-in with a refresh token.
    const auto credentials = m_account.credentials();
    if (!credentials || !credentials->refreshToken)
        co_return std::nullopt;
    // 3. The epoch and grants this lookup started under.
    const qint64 epoch = m_epoch;
    const auto profile = credentials->userProfile;
    const auto scopes = credentials->grantedScopes.value_or(std::vector<QString>{});
    // The object is tested first, because reading m_epoch after its destruction would go through a
    // dangling pointer. The same order is kept in the other coroutines.
    const std::function<bool()> changed = [&] { return !self || stop.stop_requested() || m_epoch != epoch; };

    // 4. The user's own entry: the verified profile's address, any case.
    const bool own = attendee.email && profile && profile->email_verified == true
        && attendee.email->compare(profile->email.value_or(QString()), Qt::CaseInsensitive) == 0;
    // 5. The identifier to ask for; the user's own entry must agree with the profile.
    const auto attendeeID = usableProfileID(attendee.googleProfileID);
    std::optional<QString> profileID = attendeeID;
    if (own) {
        const auto ownID = usableProfileID(profile->sub);
        // With attendee id 12 and profile id 34 there is no photo, rather than a picture of the
        // wrong person. A profile without a usable id counts as a disagreement too.
        if (attendeeID && ownID != attendeeID)
            co_return std::nullopt;
        if (!attendeeID)
            profileID = ownID;
    }
    // 6-8. The cache key: the profile id, else a searchable address.
    const auto address = normalizedAddress(attendee.email);
    const bool searchable = hasScope(scopes, googleDirectoryReadOnlyScope) || hasScope(scopes, googleContactsReadOnlyScope);
    // The prefixes keep ids and addresses apart in one map. Without an id, an address helps only
    // if a search scope was granted; otherwise nothing could look it up.
    QString cacheKey;
    if (profileID)
        cacheKey = QStringLiteral("id:") + *profileID;
    else if (address && searchable)
        cacheKey = QStringLiteral("email:") + *address;
    else
        co_return std::nullopt;
    // 9. The account key hashes the client and the refresh token.
    const auto accountKey = googlePhotoDigest(credentials->clientID + u':' + *credentials->refreshToken);
    // Remembered so that stop() can delete this account's folder even if it is given no
    // credentials.
    m_diskAccount = accountKey;

    // 10. Memory.
    if (const auto cached = m_photoCache.find(cacheKey); cached != m_photoCache.end()) {
        const double age = m_clock.now() - cached->second.second;
        // At an age of 1200 seconds a photo is still served, while a miss is looked up again. An
        // expired entry stays in the map until it is replaced or evicted.
        if (age < (cached->second.first ? photoFreshness : missFreshness)) {
            // A copy: QCoro moves whatever co_return is handed.
            std::optional<QByteArray> data = cached->second.first;
            co_return data;
        }
    }
    // 11. A running lookup of the same person is shared.
    if (const auto running = m_photoTasks.find(cacheKey); running != m_photoTasks.end()) {
        auto shared = awaitPhotoLookup(running->second, epoch, stop);
        co_return co_await shared;
    }
    // 12. At most four lookups work at once.
    while (m_photoTasks.size() >= runningLookups) {
        auto pause = QCoro::sleepFor(waitStep);
        co_await pause;
        if (changed())
            co_return std::nullopt;
        // Another caller may have started this same person during the pause. Joining that lookup
        // avoids a duplicate and does not use another slot.
        if (const auto running = m_photoTasks.find(cacheKey); running != m_photoTasks.end()) {
            auto shared = awaitPhotoLookup(running->second, epoch, stop);
            co_return co_await shared;
        }
    }
    // 13. Still current before the lookup starts.
    if (changed())
        co_return std::nullopt;
    // 14. The user's own picture, when the profile scope was granted.
    std::optional<QString> pictureURL;
    if (own) {
        // Read again because the wait for a slot may have taken a while; the picture should come
        // from the profile as it is now.
        const auto current = m_account.credentials();
        if (current && current->userProfile && grantsProfile(current->grantedScopes.value_or(std::vector<QString>{})))
            pictureURL = current->userProfile->picture;
    }

    // 15. The lookup runs on its own; callers (this one first) wait for it.
    auto lookup = std::make_shared<PhotoLookup>();
    // Registered before the lookup starts, because a QCoro task runs at once up to its first
    // suspension and runPhotoLookup() erases this key when it succeeds. Nothing suspends between
    // the end of the waiting loop and this line, so no other caller can take the slot or start the
    // same person in between.
    m_photoTasks.insert_or_assign(cacheKey, lookup);
    PhotoWork work{
        .accountKey = accountKey,
        .cacheKey = cacheKey,
        .epoch = epoch,
        .profileID = profileID,
        .pictureURL = pictureURL,
        .address = address,
        .searchable = searchable,
        .grantedScopes = scopes,
        .session = m_diskSession,
    };
    // The lambda captures nothing and takes everything as parameters: those are kept in the
    // coroutine's frame, whereas captures would die with the temporary lambda. The task is not
    // awaited here, so the lookup goes on even if the caller that started it gives up.
    [](QPointer<GoogleAttendeePhotos> photos, std::shared_ptr<PhotoLookup> lookup, PhotoWork work) -> QCoro::Task<> {
        std::optional<QByteArray> data;
        if (photos) {
            auto running = photos->runPhotoLookup(std::move(work), lookup->stop.get_token());
            data = co_await running;
        }
        // Reached on every path, also with the object gone, so waiters are released with an empty
        // result instead of hanging.
        lookup->finish(data);
    }(self, lookup, std::move(work));

    // 16. Wait for the lookup like any other caller.
    auto result = awaitPhotoLookup(lookup, epoch, stop);
    co_return co_await result;
}

// Gives one caller the outcome of a shared lookup. The shared pointer keeps the lookup alive after
// it has left m_photoTasks. A stop by the caller does not shorten the wait; it is checked once the
// lookup ends and empties that caller's answer alone.
QCoro::Task<std::optional<QByteArray>> GoogleAttendeePhotos::awaitPhotoLookup(
    std::shared_ptr<PhotoLookup> lookup, qint64 epoch, std::stop_token stop)
{
    const QPointer<GoogleAttendeePhotos> self(this);
    std::optional<QByteArray> data;
    // A lookup that finished without suspending already has its result, and nobody would complete
    // a waiter added now.
    if (lookup->result) {
        data = *lookup->result;
    } else {
        const OneShot<std::optional<QByteArray>> done(this);
        lookup->waiters.push_back(done);
        data = co_await done;
    }
    if (!self || stop.stop_requested() || m_epoch != epoch)
        co_return std::nullopt;
    co_return data;
}

// Does the work of one lookup: disk, network, then storing. When it finds itself outdated it
// returns without touching m_photoTasks, because stop() has already emptied that map and a newer
// lookup may hold the same key.
QCoro::Task<std::optional<QByteArray>> GoogleAttendeePhotos::runPhotoLookup(PhotoWork work, std::stop_token stop)
{
    const QPointer<GoogleAttendeePhotos> self(this);
    const std::function<bool()> changed = [&] { return !self || stop.stop_requested() || m_epoch != work.epoch; };

    // 2. Disk.
    if (work.accountKey && m_diskCache) {
        auto reading = m_diskCache->read(*work.accountKey, work.cacheKey, m_clock.now());
        const auto stored = co_await reading;
        if (!self)
            co_return std::nullopt;
        if (stored) {
            if (changed())
                co_return std::nullopt;
            // Dated now and not with the file's fetch date, so the six hours in memory start at
            // this read.
            m_photoCache.insert_or_assign(work.cacheKey, std::make_pair(stored, m_clock.now()));
            m_photoTasks.erase(work.cacheKey);
            co_return stored;
        }
    }
    // 3. Still current after the disk.
    if (changed())
        co_return std::nullopt;
    // 4-5. The profile photo, else a directory or contacts search.
    std::optional<QByteArray> data;
    if (work.profileID) {
        auto person = profilePhoto(*work.profileID, work.pictureURL, work.epoch, stop);
        data = co_await person;
    }
    // The search also runs when a profile id gave no image, provided there is an address and a
    // search scope.
    if (!data && work.address && work.searchable && !changed()) {
        auto search = searchedPhoto(*work.address, work.grantedScopes, work.epoch, stop);
        data = co_await search;
    }
    // 6. Still current after the network.
    if (changed())
        co_return std::nullopt;
    // 7. Disk, under the session the lookup started in.
    if (data && work.accountKey && m_diskCache) {
        // Uses the session captured at the start, not m_diskSession, which may already be a newer,
        // active one. If stop() comes while the write is queued, the old session is inactive and
        // nothing is stored.
        auto writing = m_diskCache->write(*data, *work.accountKey, work.cacheKey, m_clock.now(), work.session);
        co_await writing;
        if (changed())
            co_return std::nullopt;
    }
    // 8. Memory, the oldest entry making room.
    if (m_photoCache.size() >= memoryEntries) {
        // A plain scan for the smallest date. The map cannot be empty here, so begin() is a valid
        // start.
        auto oldest = m_photoCache.begin();
        for (auto entry = m_photoCache.begin(); entry != m_photoCache.end(); ++entry) {
            if (entry->second.second < oldest->second.second)
                oldest = entry;
        }
        m_photoCache.erase(oldest);
    }
    // An empty result is stored as well, whether the person has no photo or a request failed, so
    // the next attempt for this key waits 900 seconds.
    m_photoCache.insert_or_assign(work.cacheKey, std::make_pair(data, m_clock.now()));
    m_photoTasks.erase(work.cacheKey);
    co_return data;
}

// Uses the given picture address if there is one, else asks the People service for the person's
// photos by id.
QCoro::Task<std::optional<QByteArray>> GoogleAttendeePhotos::profilePhoto(
    QString profileID, std::optional<QString> pictureURL, qint64 epoch, std::stop_token stop)
{
    const QPointer<GoogleAttendeePhotos> self(this);
    const std::function<bool()> changed = [&] { return !self || stop.stop_requested() || m_epoch != epoch; };
    // 1. The user's own picture settles it, whatever the download gives.
    if (pictureURL) {
        // An address that googlePhotoURL() rejects falls through to the People request. With an
        // accepted one that request is skipped even if the download fails, though runPhotoLookup()
        // may still search by address.
        if (const auto url = googlePhotoURL(*pictureURL)) {
            auto download = downloadPhoto(*url, epoch, stop);
            co_return co_await download;
        }
    }
    // 2. No request while the People API backs off.
    if (m_photoAPIUnavailableUntil && *m_photoAPIUnavailableUntil > m_clock.now())
        co_return std::nullopt;
    // 3-6. Read the person's photos.
    const QUrl personURL = peopleURL(m_peopleBase, QStringLiteral("people/") + profileID,
        {{QStringLiteral("personFields"), QStringLiteral("photos")}});
    auto reading = peopleGet(personURL, epoch, stop);
    const auto response = co_await reading;
    if (!response || changed())
        co_return std::nullopt;
    // 7-9. A refusal starts the back-off; only a matching person with a photo counts.
    if (response->status == 403 || response->status == 429) {
        // Holds for all profile lookups, not just this person's: refused at 1000, the next request
        // can go out at 1900. The searches are not held back by it.
        m_photoAPIUnavailableUntil = m_clock.now() + peopleBackoff;
        co_return std::nullopt;
    }
    if (response->status != 200 || response->body.size() > largestPersonAnswer)
        co_return std::nullopt;
    const auto person = decodedAnswer<GooglePhotoPerson>(response->body);
    // The answer must name the very person asked for, so a photo of someone else is not cached
    // under this id.
    if (!person || person->resourceName != QStringLiteral("people/") + profileID)
        co_return std::nullopt;
    const auto chosen = person->chosenPhoto();
    if (!chosen || !chosen->url)
        co_return std::nullopt;
    const auto url = googlePhotoURL(*chosen->url);
    if (!url)
        co_return std::nullopt;
    auto download = downloadPhoto(*url, epoch, stop);
    co_return co_await download;
}

// Tries the directory, then the contacts, and returns the first image that downloads. The address
// must come from normalizedAddress(), since the answers' addresses are lower-cased before being
// compared with it.
QCoro::Task<std::optional<QByteArray>> GoogleAttendeePhotos::searchedPhoto(
    QString email, std::vector<QString> grantedScopes, qint64 epoch, std::stop_token stop)
{
    const QPointer<GoogleAttendeePhotos> self(this);
    const SearchMode modes[] = {
        {directoryMethod, googleDirectoryReadOnlyScope, QStringLiteral("100")},
        {contactsMethod, googleContactsReadOnlyScope, QStringLiteral("30")},
    };
    for (const SearchMode& mode : modes) {
        if (!hasScope(grantedScopes, mode.scope))
            continue;
        const bool directory = mode.method == directoryMethod;
        // "query" must stay the first item, because the warm-up below blanks the front one.
        QueryItems items{
            {QStringLiteral("query"), email},
            {QStringLiteral("readMask"), QStringLiteral("emailAddresses,photos")},
            {QStringLiteral("pageSize"), mode.pageSize},
        };
        if (directory) {
            items.emplace_back(QStringLiteral("sources"), QStringLiteral("DIRECTORY_SOURCE_TYPE_DOMAIN_PROFILE"));
            items.emplace_back(QStringLiteral("sources"), QStringLiteral("DIRECTORY_SOURCE_TYPE_DOMAIN_CONTACT"));
        }
        // Contacts search answers only after a warm-up request with an empty query.
        if (!directory && !(m_contactsWarmedAt && m_clock.now() - *m_contactsWarmedAt < contactsWarmReuse)) {
            QueryItems warmUp = items;
            warmUp.front().second = QString();
            auto warming = searchPeople(contactsMethod, warmUp, epoch, stop);
            const auto warmed = co_await warming;
            // Giving up entirely loses nothing here, as contacts is the last mode.
            if (!self || !warmed)
                co_return std::nullopt;
            // Noted only after an answer, so a failed warm-up is tried again by the next search.
            m_contactsWarmedAt = m_clock.now();
        }
        for (int pages = 1;; ++pages) {
            auto searching = searchPeople(mode.method, items, epoch, stop);
            const auto answer = co_await searching;
            if (!self)
                co_return std::nullopt;
            // Leaves only this mode's pages: a refused directory search still lets contacts be
            // tried.
            if (!answer)
                break;
            for (const GooglePhotoPerson& person : answer->persons()) {
                const auto& addresses = person.emailAddresses.value_or(std::vector<GooglePhotoPerson::Email>{});
                // A person counts only if one of their addresses equals the whole address; other
                // results are passed over.
                const bool matches = std::any_of(addresses.begin(), addresses.end(),
                    [&](const auto& address) { return address.value && address.value->toLower() == email; });
                if (!matches)
                    continue;
                const auto chosen = person.chosenPhoto();
                if (!chosen || !chosen->url)
                    continue;
                const auto url = googlePhotoURL(*chosen->url);
                if (!url)
                    continue;
                auto download = downloadPhoto(*url, epoch, stop);
                auto data = co_await download;
                if (!self)
                    co_return std::nullopt;
                // A failed download does not end the search; the next matching person is tried.
                if (data)
                    co_return data;
            }
            // Contacts are read for one page. The directory is followed for up to three, as long
            // as each answer carries a token for the next.
            if (!directory || !answer->nextPageToken || answer->nextPageToken->isEmpty() || pages >= directoryPages)
                break;
            // Drops the previous page's token so that a request carries just one. The second page
            // has nothing to remove; the third replaces the second's.
            std::erase_if(items, [](const auto& item) { return item.first == u"pageToken"; });
            items.emplace_back(QStringLiteral("pageToken"), *answer->nextPageToken);
        }
    }
    co_return std::nullopt;
}

// Runs one request of one search. An empty optional means it failed or was not sent, while a
// search that found nobody still returns an answer, which is enough for the warm-up.
QCoro::Task<std::optional<GooglePhotoSearch>> GoogleAttendeePhotos::searchPeople(
    QString method, QueryItems queryItems, qint64 epoch, std::stop_token stop)
{
    const QPointer<GoogleAttendeePhotos> self(this);
    const std::function<bool()> changed = [&] { return !self || stop.stop_requested() || m_epoch != epoch; };
    // 1-2. Still current, and this search is not backing off.
    if (changed())
        co_return std::nullopt;
    if (const auto backoff = m_photoSearchBackoff.find(method);
        backoff != m_photoSearchBackoff.end() && backoff->second > m_clock.now())
        co_return std::nullopt;
    // 3-5. Search.
    const QUrl searchURL = peopleURL(m_peopleBase, QStringLiteral("people:") + method, queryItems);
    auto reading = peopleGet(searchURL, epoch, stop);
    const auto response = co_await reading;
    if (!response || changed())
        co_return std::nullopt;
    // 6-8. A refusal starts this search's back-off; a bounded answer is decoded.
    if (response->status == 403 || response->status == 429) {
        // Kept per method, so a refusal of one search leaves the other usable. The contacts
        // warm-up shares the back-off of the contacts search.
        m_photoSearchBackoff.insert_or_assign(method, m_clock.now() + peopleBackoff);
        co_return std::nullopt;
    }
    if (response->status != 200 || response->body.size() > largestSearchAnswer)
        co_return std::nullopt;
    co_return decodedAnswer<GooglePhotoSearch>(response->body);
}

// Sends an authorised GET. Any HTTP status is passed on, because the callers must tell a 403 or
// 429 from other failures; empty means no token, no response or an outdated request.
QCoro::Task<std::optional<GoogleResponse>> GoogleAttendeePhotos::peopleGet(QUrl url, qint64 epoch, std::stop_token stop)
{
    const QPointer<GoogleAttendeePhotos> self(this);
    const std::function<bool()> changed = [&] { return !self || stop.stop_requested() || m_epoch != epoch; };
    auto tokenRequest = m_account.accessToken(stop);
    const auto token = co_await tokenRequest;
    if (!token || changed())
        co_return std::nullopt;
    GoogleRequest request{.method = "GET", .url = std::move(url), .timeout = photoRequestTimeout};
    request.setHeader("Authorization", "Bearer " + token->toUtf8());
    auto sending = m_transport.send(request, stop);
    const auto response = co_await sending;
    if (!response || changed())
        co_return std::nullopt;
    co_return *response;
}

// Fetches the image and returns it normalised, or nothing. The epoch is checked before sending,
// after the response and after decoding, as each wait can outlast a stop().
QCoro::Task<std::optional<QByteArray>> GoogleAttendeePhotos::downloadPhoto(QUrl url, qint64 epoch, std::stop_token stop)
{
    const QPointer<GoogleAttendeePhotos> self(this);
    const std::function<bool()> changed = [&] { return !self || stop.stop_requested() || m_epoch != epoch; };
    // 1. Still current before downloading.
    if (changed())
        co_return std::nullopt;
    // 2. No account token travels to the image host.
    GoogleRequest request{.method = "GET", .url = url, .timeout = photoRequestTimeout};
    request.setHeader("Accept", "image/*");
    auto sending = m_photoTransport->send(request, stop);
    const auto response = co_await sending;
    // 3-4. Only a bounded 200 that arrives while current.
    if (!response || response->status != 200 || response->body.size() > largestImage || changed())
        co_return std::nullopt;
    // 5. Decoding an image is work for a pool thread.
    const OneShot<std::optional<QByteArray>> normalized(this);
    // The job captures the body and the one-shot, not this object, which may be destroyed while
    // decoding runs. The result is posted to the application object's thread, so the waiting
    // coroutine is not completed from the pool thread.
    QThreadPool::globalInstance()->start([body = response->body, normalized] {
        auto photo = normalizedAttendeePhoto(body);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [normalized, photo = std::move(photo)] { normalized.complete(photo); },
            Qt::QueuedConnection);
    });
    auto photo = co_await normalized;
    // 6. Still current after the network.
    if (changed())
        co_return std::nullopt;
    co_return photo;
}

// Ends all current work and forgets what was learned, leaving the object ready for new lookups.
// With purgingPhotoFiles it also deletes the account's photo files.
void GoogleAttendeePhotos::stop(bool purgingPhotoFiles, const std::optional<GoogleCredentials>& credentials)
{
    m_thread.check();
    // Raised before anything else, so suspended coroutines find themselves outdated at their next
    // check. Even one resumed from within request_stop() below then leaves m_photoTasks alone
    // while it is being walked.
    ++m_epoch;
    // A store that is running finishes first; later ones see the session off.
    m_diskSession->deactivate();
    if (purgingPhotoFiles && m_diskCache) {
        // Without an earlier lookup the key is derived from the credentials. The formula must
        // match the one in photo(), or another folder would be named. The session is already off,
        // so a write queued earlier cannot recreate the folder after its removal.
        std::optional<QString> account = m_diskAccount;
        if (!account && credentials && credentials->refreshToken)
            account = googlePhotoDigest(credentials->clientID + u':' + *credentials->refreshToken);
        if (account)
            m_diskCache->removeAccount(*account); // runs on its own; nobody waits for it
    }
    // Lookups started from now on need an active session; the old one stays off for the writes
    // that still hold it.
    m_diskSession = std::make_shared<GooglePhotoCacheSession>();
    for (const auto& [key, lookup] : m_photoTasks)
        lookup->stop.request_stop();
    // Frees all slots at once. The stopped lookups are kept alive by their own shared pointers
    // until they have released their waiters.
    m_photoTasks.clear();
    m_photoCache.clear();
    m_diskAccount.reset();
    m_photoSearchBackoff.clear();
    m_contactsWarmedAt.reset();
    m_photoAPIUnavailableUntil.reset();
}

} // namespace tarnwick
