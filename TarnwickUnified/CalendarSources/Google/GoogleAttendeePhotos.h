#pragma once

#include "CalendarSources/Google/GoogleAttendeePhotoDiskCache.h"
#include "CalendarSources/Google/GoogleCredentials.h"
#include "CalendarSources/Google/GoogleFailure.h"
#include "CalendarSources/Google/GoogleHTTPTransport.h"
#include "CalendarSources/Google/GooglePhotoRecords.h"
#include "DomainModel/Clock.h"
#include "DomainModel/Event.h"
#include "Support/ThreadAffinity.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

namespace tarnwick {

// Guests' Google profile photos as small PNGs: from the disk cache, the
// user's own picture, the People API person, or a directory or contacts
// search by address. Results are kept in memory (six hours, a miss fifteen
// minutes); concurrent lookups of one person share one; at most four start
// work at once. Main thread only.
//
// `epoch` counts photo generations: stop() raises it, and every lookup drops
// its result when the generation it started in has ended.
class GoogleAttendeePhotos final : public QObject {
public:
    // What the lookups need of the signed-in account.
    struct Account {
        // The account's credentials, restored without asking the user; none
        // when they cannot be read.
        std::function<std::optional<GoogleCredentials>()> credentials;
        // A valid access token for the People API.
        std::function<QCoro::Task<GoogleResult<QString>>(std::stop_token)> accessToken;
    };

    // `peopleTransport` (People API reads) and `clock` belong to the owner
    // and outlive this; image downloads go through `photoTransport`, photo
    // files (optional) to `diskCache`.
    GoogleAttendeePhotos(Account account, GoogleHTTPTransport& peopleTransport, const Clock& clock, QUrl peopleBase,
        std::unique_ptr<GoogleHTTPTransport> photoTransport, std::unique_ptr<GoogleAttendeePhotoDiskCache> diskCache,
        QObject* parent = nullptr);
    ~GoogleAttendeePhotos() override;

    // The guest's photo, or none; never fails.
    QCoro::Task<std::optional<QByteArray>> photo(Attendee attendee, std::stop_token stop = {});
    // Ends the generation: running lookups give nothing, the memory cache and
    // back-offs are forgotten, and pending disk writes are dropped. Purging
    // also removes the account's photo files; `credentials` name the account
    // when no lookup has yet.
    void stop(bool purgingPhotoFiles, const std::optional<GoogleCredentials>& credentials);

private:
    ThreadAffinity m_thread;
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
    // transport failed, or the photo generation ended meanwhile.
    QCoro::Task<std::optional<GoogleResponse>> peopleGet(QUrl url, qint64 epoch, std::stop_token stop);

    Account m_account;
    GoogleHTTPTransport& m_transport;
    std::unique_ptr<GoogleHTTPTransport> m_photoTransport;
    const Clock& m_clock;
    QUrl m_peopleBase;

    qint64 m_epoch = 0;
    // Results by cache key (no data is a remembered miss) and the running lookups.
    std::map<QString, std::pair<std::optional<QByteArray>, Instant>> m_photoCache;
    std::map<QString, std::shared_ptr<PhotoLookup>> m_photoTasks;
    std::optional<Instant> m_photoAPIUnavailableUntil;
    std::map<QString, Instant> m_photoSearchBackoff; // by search method
    std::optional<Instant> m_contactsWarmedAt;
    // The optional files on disk, the session their writes run under, and the
    // account key the last lookup used.
    std::unique_ptr<GoogleAttendeePhotoDiskCache> m_diskCache;
    std::shared_ptr<GooglePhotoCacheSession> m_diskSession;
    std::optional<QString> m_diskAccount;
};

} // namespace tarnwick
