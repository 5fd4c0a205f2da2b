#pragma once

#include "CalendarSources/Google/GooglePhotoCacheSession.h"
#include "Support/Instant.h"

#include <QByteArray>
#include <QString>
#include <QThreadPool>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace tarnwick {

// Attendee photo files on disk: under `root`, one folder per account (named
// by the digest of the account key) holding one "<digest of photo key>.photo"
// file per photo. Folders are created 0700 and files 0600 from the start, and
// symbolic links are never followed. A file holds the fetch date and the
// normalised PNG; it is served for six hours, and at most 128 files are kept
// across all accounts.
//
// Not thread-safe: `GoogleAttendeePhotoDiskCache` gives it one thread at a
// time.
class GooglePhotoFileStore {
public:
    static constexpr qsizetype largestImage = 65536;   // larger images are not written
    static constexpr qint64 largestFile = 131072;      // larger files are deleted on read
    static constexpr double freshness = 21600;          // seconds
    static constexpr qsizetype filesKept = 128;

    explicit GooglePhotoFileStore(QString root) : m_root(std::move(root)) {}

    const QString& root() const { return m_root; }
    QString accountFolder(const QString& account) const;
    QString photoFile(const QString& account, const QString& key) const;

    // The stored image while fresh and still a decodable image; a file that
    // is stale, dated in the future, oversized, unreadable or a link is
    // deleted instead.
    std::optional<QByteArray> read(const QString& account, const QString& key, Instant now);
    // Stores the image dated `date` (also the file's modification date) and
    // prunes, all under the session's lock; nothing when the session is
    // inactive or the image is larger than `largestImage`.
    void write(const QByteArray& image, const QString& account, const QString& key, Instant date,
        GooglePhotoCacheSession& session);
    // Deletes the account's folder and everything in it.
    void removeAccount(const QString& account);
    // Deletes ".photo" files that are stale or dated in the future, then all
    // but the newest `filesKept`.
    void prune(Instant now);

private:
    void store(const QByteArray& image, const QString& account, const QString& key, Instant date);

    QString m_root;
};

// The photo files as a serial object: its operations run one after another on
// a thread of its own and are awaited by the provider on the main thread.
// It creates nothing on disk before the first successful write.
class GoogleAttendeePhotoDiskCache {
public:
    explicit GoogleAttendeePhotoDiskCache(QString root);
    ~GoogleAttendeePhotoDiskCache();

    // The per-user cache folder: $XDG_CACHE_HOME (else ~/.cache), then the
    // storage namespace's folder, then "AttendeePhotos".
    static QString defaultRoot(const QString& namespaceFolder);

    QCoro::Task<std::optional<QByteArray>> read(QString account, QString key, Instant now);
    QCoro::Task<> write(QByteArray image, QString account, QString key, Instant date,
        std::shared_ptr<GooglePhotoCacheSession> session);
    QCoro::Task<> removeAccount(QString account);
    QCoro::Task<> prune(Instant now);

private:
    GooglePhotoFileStore m_store; // touched only on m_queue's thread
    QThreadPool m_queue;
};

} // namespace tarnwick
