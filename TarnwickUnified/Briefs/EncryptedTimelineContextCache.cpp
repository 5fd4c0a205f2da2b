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
    const auto data = co_await store->payload(key);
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
    const auto removed = co_await store->remove(std::move(key));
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
    co_return co_await store->write(QByteArray::fromStdString(*encoded), std::move(entry.key));
}

QCoro::Task<Result<void, PrepCacheError>> EncryptedTimelineContextCache::prune(std::set<QString> keeping)
{
    const auto store = m_store;
    co_return co_await store->prune(std::move(keeping));
}

QCoro::Task<Result<void, PrepCacheError>> EncryptedTimelineContextCache::persistSessionValues(std::stop_token stop)
{
    const auto store = m_store;
    co_return co_await store->persistSessionValues(std::move(stop));
}

} // namespace tarnwick
