#include "Briefs/EncryptedTimelineContextCache.h"

#include "Support/AppStorageNamespace.h"

namespace tarnwick {

QString EncryptedTimelineContextCache::defaultDirectory()
{
    return AppStorageNamespace::applicationSupportPath(QStringLiteral("TimelineContext"));
}

EncryptedTimelineContextCache::EncryptedTimelineContextCache(std::shared_ptr<SerialWorker> worker,
                                                             std::shared_ptr<PrepKeyProviding> keys, const QString& directory)
    : m_store(std::make_shared<EncryptedPrepCache>(std::move(worker), std::move(keys),
                                                   directory.isEmpty() ? defaultDirectory() : directory))
{
}

QCoro::Task<Result<std::optional<CachedTimelineContext>, PrepCacheError>> EncryptedTimelineContextCache::context(QString key,
                                                                                                                 Instant now)
{
    const auto store = m_store;
    // 1. The payload, from the session table or the sealed file; nothing means nothing.
    // Tasks are awaited from named variables, as `inBackground` explains.
    auto reading = store->payload(key);
    const auto data = co_await std::move(reading);
    if (!data)
        co_return Failure{data.error()};
    if (!*data)
        co_return std::optional<CachedTimelineContext>();
    // 2. Decoded as an entry.
    auto decoded = json::decode<CachedTimelineContext>(std::string_view((*data)->constData(), size_t((*data)->size())));
    if (!decoded)
        co_return Failure{PrepCacheError::undecodable()};
    // 3. An entry filed under another key is not ours to serve.
    if (decoded->key != key)
        co_return Failure{PrepCacheError::unavailable()};
    // 4. Still within its seven days.
    if (decoded->expiresAt() > now)
        co_return std::optional<CachedTimelineContext>(std::move(decoded.value()));
    // 5. Expired: removed, from memory and disk.
    auto removing = store->remove(std::move(key));
    const auto removed = co_await std::move(removing);
    if (!removed)
        co_return Failure{removed.error()};
    co_return std::optional<CachedTimelineContext>();
}

QCoro::Task<Result<void, PrepCacheError>> EncryptedTimelineContextCache::store(CachedTimelineContext entry)
{
    const auto store = m_store;
    auto encoded = json::encode(entry);
    if (!encoded)
        co_return Failure{PrepCacheError::unavailable()};
    auto writing = store->write(QByteArray::fromStdString(*encoded), std::move(entry.key));
    co_return co_await std::move(writing);
}

QCoro::Task<Result<void, PrepCacheError>> EncryptedTimelineContextCache::prune(std::set<QString> keeping)
{
    const auto store = m_store;
    auto pruning = store->prune(std::move(keeping));
    co_return co_await std::move(pruning);
}

QCoro::Task<Result<void, PrepCacheError>> EncryptedTimelineContextCache::persistSessionValues(std::stop_token stop)
{
    const auto store = m_store;
    auto persisting = store->persistSessionValues(std::move(stop));
    co_return co_await std::move(persisting);
}

} // namespace tarnwick
