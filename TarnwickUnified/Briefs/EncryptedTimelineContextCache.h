#pragma once

#include "Briefs/EncryptedPrepCache.h"
#include "Briefs/TimelineContextCaching.h"

#include <memory>
#include <stop_token>

namespace tarnwick {

// The timeline's context lines in a sealed prep cache of their own: each
// entry is the JSON of a `CachedTimelineContext` sealed under its 64-digit
// key, kept only in memory while the key is unavailable. Awaited from the
// main thread; the sealed store does its work on the worker.
class EncryptedTimelineContextCache final : public TimelineContextCaching {
public:
    // "TimelineContext" under the storage namespace's application-support folder.
    static QString defaultDirectory();

    // `directory` empty: the default folder.
    EncryptedTimelineContextCache(std::shared_ptr<SerialWorker> worker, std::shared_ptr<PrepKeyProviding> keys,
                                  const QString& directory = {});

    const QString& directory() const { return m_store->directory(); }

    // An entry decoded for another key is `cacheUnavailable`; one that does
    // not decode is `undecodable`; an expired one is removed and reads as none.
    QCoro::Task<Result<std::optional<CachedTimelineContext>, PrepCacheError>> context(QString key, Instant now) override;
    QCoro::Task<Result<void, PrepCacheError>> store(CachedTimelineContext entry) override;
    QCoro::Task<Result<void, PrepCacheError>> prune(std::set<QString> keeping) override;

    // Seals the lines kept in memory while the key was unavailable, once the
    // user has turned the encrypted cache on and the key store is unlocked.
    QCoro::Task<Result<void, PrepCacheError>> persistSessionValues(std::stop_token stop = {});
    EncryptedPrepCache& sealedStore() { return *m_store; }

private:
    // Shared with the operations in flight, which may outlive this object.
    std::shared_ptr<EncryptedPrepCache> m_store;
};

} // namespace tarnwick
