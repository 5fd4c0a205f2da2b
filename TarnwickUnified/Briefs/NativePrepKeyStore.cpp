#include "Briefs/NativePrepKeyStore.h"

#include <QCoro/QCoroFuture>

#include <utility>

namespace tarnwick {

NativePrepKeyStore::NativePrepKeyStore(std::shared_ptr<SerialWorker> worker, std::unique_ptr<PrepKeyResolving> resolver)
    : m_worker(std::move(worker)), m_resolver(std::move(resolver))
{
}

Result<QByteArray, AgentPrepFailure> NativePrepKeyStore::key()
{
    if (!m_unlockedKey)
        return Failure{AgentPrepFailure::cacheUnavailable};
    return m_unlockedKey->view().toByteArray();
}

QCoro::Task<bool> NativePrepKeyStore::isUnlocked()
{
    auto done = m_worker->run([self = shared_from_this()] { return self->m_unlockedKey.has_value(); });
    co_return co_await done;
}

QCoro::Task<Result<void, AgentPrepFailure>> NativePrepKeyStore::restoreExistingKey(std::stop_token stop)
{
    auto done = m_worker->run([self = shared_from_this(), stop = std::move(stop)] { return self->restoreNow(stop); });
    co_return co_await done;
}

QCoro::Task<Result<void, AgentPrepFailure>> NativePrepKeyStore::unlock(std::stop_token stop)
{
    auto done = m_worker->run([self = shared_from_this(), stop = std::move(stop)] { return self->unlockNow(stop); });
    co_return co_await done;
}

Result<void, AgentPrepFailure> NativePrepKeyStore::restoreNow(const std::stop_token& stop)
{
    // 1. A key already held.
    if (m_unlockedKey)
        return Success{};
    // 2. Once per store: marked before asking, so a failure is not retried.
    if (m_restoreAttempted)
        return Success{};
    m_restoreAttempted = true;
    // 3. The existing item, never a new one.
    auto existing = m_resolver->existingKey();
    if (!existing)
        return Failure{existing.error()};
    // 4. None: still locked, and that is no error.
    if (!*existing)
        return Success{};
    // 5. Kept unless stopped meanwhile or of another length.
    return keep(std::move(**existing), stop);
}

Result<void, AgentPrepFailure> NativePrepKeyStore::unlockNow(const std::stop_token& stop)
{
    // 1. A key already held.
    if (m_unlockedKey)
        return Success{};
    // 2. The existing item, or a new one.
    auto loaded = m_resolver->loadOrCreateKey();
    if (!loaded)
        return Failure{loaded.error()};
    // 3. Kept unless stopped meanwhile or of another length.
    return keep(std::move(loaded).value(), stop);
}

Result<void, AgentPrepFailure> NativePrepKeyStore::keep(SecretKey key, const std::stop_token& stop)
{
    if (stop.stop_requested())
        return Failure{AgentPrepFailure::cancelled};
    if (key.size() != std::size_t(keyLength))
        return Failure{AgentPrepFailure::cacheUnavailable};
    m_unlockedKey = std::move(key);
    return Success{};
}

} // namespace tarnwick
