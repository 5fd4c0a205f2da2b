/*
 * Forwards each cache operation to a shared folder object on a serial worker and hands the result
 * back to the awaiting caller. Each method packs its arguments and a share of the folder into a
 * closure, queues it, and awaits the outcome. The folder is the state they share, and it does the
 * actual reading, writing and removing. Results, errors included, pass through unchanged.
 */
#include "Briefs/EncryptedPrepCache.h"

#include "Support/AppStorageNamespace.h"

#include <QCoro/QCoroFuture>

namespace tarnwick {

QString EncryptedPrepCache::defaultDirectory()
{
    return AppStorageNamespace::applicationSupportPath(QStringLiteral("MeetingPrep"));
}

// `m_directory` is read from `m_folder`, so it must stay declared after it. The copy lets
// `directory()` answer without reaching into the folder while the worker uses it.
EncryptedPrepCache::EncryptedPrepCache(std::shared_ptr<SerialWorker> worker, std::shared_ptr<PrepKeyProviding> keys,
                                       const QString& directory)
    : m_worker(std::move(worker)),
      m_folder(std::make_shared<SealedPrepFolder>(directory.isEmpty() ? defaultDirectory() : directory, std::move(keys))),
      m_directory(m_folder->directory())
{
}

QCoro::Task<Result<std::optional<ValidatedBrief>, PrepCacheError>> EncryptedPrepCache::brief(QString key, Instant now)
{
    // The closure owns the key and holds no `this`, so it doesn't depend on the cache object.
    // `now` is the caller's instant: a lookup that waits two seconds in the queue is still judged
    // by the time it was asked.
    auto done = m_worker->run([folder = m_folder, key = std::move(key), now] { return folder->brief(key, now); });
    co_return co_await done;
}

QCoro::Task<Result<void, PrepCacheError>> EncryptedPrepCache::store(ValidatedBrief brief, std::stop_token stop)
{
    // Copies of a stop token share one state, so a stop requested while this waits in the queue is
    // visible to the folder once it runs.
    auto done = m_worker->run([folder = m_folder, brief = std::move(brief), stop = std::move(stop)] { return folder->store(brief, stop); });
    co_return co_await done;
}

QCoro::Task<Result<void, PrepCacheError>> EncryptedPrepCache::removeAll()
{
    auto done = m_worker->run([folder = m_folder] { return folder->removeAll(); });
    co_return co_await done;
}

QCoro::Task<Result<std::optional<QByteArray>, PrepCacheError>> EncryptedPrepCache::payload(QString key)
{
    auto done = m_worker->run([folder = m_folder, key = std::move(key)] { return folder->payload(key); });
    co_return co_await done;
}

QCoro::Task<Result<void, PrepCacheError>> EncryptedPrepCache::write(QByteArray data, QString key, std::stop_token stop)
{
    // The bytes and key are moved into the closure and lent to the folder from there, so they last
    // as long as the work does.
    auto done = m_worker->run([folder = m_folder, data = std::move(data), key = std::move(key), stop = std::move(stop)] {
        return folder->write(data, key, stop);
    });
    co_return co_await done;
}

QCoro::Task<Result<void, PrepCacheError>> EncryptedPrepCache::persistSessionValues(std::stop_token stop)
{
    auto done = m_worker->run([folder = m_folder, stop = std::move(stop)] { return folder->persistSessionValues(stop); });
    co_return co_await done;
}

QCoro::Task<Result<void, PrepCacheError>> EncryptedPrepCache::remove(QString key)
{
    auto done = m_worker->run([folder = m_folder, key = std::move(key)] { return folder->remove(key); });
    co_return co_await done;
}

QCoro::Task<Result<void, PrepCacheError>> EncryptedPrepCache::prune(std::set<QString> keeping)
{
    auto done = m_worker->run([folder = m_folder, keeping = std::move(keeping)] { return folder->prune(keeping); });
    co_return co_await done;
}

QCoro::Task<Result<void, LegacyPrepError>> EncryptedPrepCache::backupLegacy(QString backupFolder)
{
    auto done = m_worker->run([folder = m_folder, backupFolder = std::move(backupFolder)] { return folder->backupLegacy(backupFolder); });
    co_return co_await done;
}

QCoro::Task<Result<std::vector<ValidatedBrief>, LegacyPrepError>> EncryptedPrepCache::legacyBriefs(Instant now)
{
    auto done = m_worker->run([folder = m_folder, now] { return folder->legacyBriefs(now); });
    co_return co_await done;
}

QCoro::Task<std::size_t> EncryptedPrepCache::sessionValueCount()
{
    // The size is taken inside the closure, so only a number leaves the worker, never a reference
    // to the folder's table.
    auto done = m_worker->run([folder = m_folder] { return folder->sessionValues().size(); });
    co_return co_await done;
}

} // namespace tarnwick
