#pragma once

#include "AdaptiveStorage/LegacyPrepSource.h"
#include "Briefs/PrepCaching.h"
#include "Briefs/SealedPrepFolder.h"
#include "Platform/SerialWorker.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <set>
#include <vector>

namespace tarnwick {

// The sealed prep cache as a serial object: a `SealedPrepFolder` touched only
// on the worker's thread (where its key provider is asked too), reached from
// the main thread through awaited tasks, so syncs and keyring waits never
// stall the interface. Every operation keeps the folder alive until it has
// run, so the cache may go while work is queued.
class EncryptedPrepCache final : public PrepCaching, public LegacyPrepSource {
public:
    // "MeetingPrep" under the storage namespace's application-support folder.
    static QString defaultDirectory();

    // `directory` empty: the default folder.
    EncryptedPrepCache(std::shared_ptr<SerialWorker> worker, std::shared_ptr<PrepKeyProviding> keys, const QString& directory = {});

    const QString& directory() const { return m_directory; }

    QCoro::Task<Result<std::optional<ValidatedBrief>, PrepCacheError>> brief(QString key, Instant now) override;
    QCoro::Task<Result<void, PrepCacheError>> store(ValidatedBrief brief, std::stop_token stop = {}) override;
    QCoro::Task<Result<void, PrepCacheError>> removeAll() override;

    QCoro::Task<Result<std::optional<QByteArray>, PrepCacheError>> payload(QString key);
    QCoro::Task<Result<void, PrepCacheError>> write(QByteArray data, QString key, std::stop_token stop = {});
    QCoro::Task<Result<void, PrepCacheError>> persistSessionValues(std::stop_token stop = {});
    QCoro::Task<Result<void, PrepCacheError>> remove(QString key);
    QCoro::Task<Result<void, PrepCacheError>> prune(std::set<QString> keeping);

    // One piece of work each: no other cache operation runs in between.
    QCoro::Task<Result<void, LegacyPrepError>> backupLegacy(QString backupFolder) override;
    QCoro::Task<Result<std::vector<ValidatedBrief>, LegacyPrepError>> legacyBriefs(Instant now) override;

    // How many values wait for the key (read on the worker).
    QCoro::Task<std::size_t> sessionValueCount();

private:
    std::shared_ptr<SerialWorker> m_worker;
    std::shared_ptr<SealedPrepFolder> m_folder;
    QString m_directory;
};

} // namespace tarnwick
