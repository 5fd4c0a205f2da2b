#include "ContextStore/ContextStoreAccess.h"

#include "ContextStore/RecordGraphPurge.h"
#include "MeetingBriefs/MeetingContextPolicy.h"

namespace tarnwick {

QCoro::Task<ContextAccount> ContextStoreAccess::enter(QString binding) const
{
    const QUuid namespaceID = MeetingContextPolicy::namespaceID(binding);
    // The future is made before the suspension, so the frame holds no lambda.
    QFuture<ContextAccount> entered = m_store->perform([namespaceID](NativeContextStorage& storage) {
        const auto& epochs = storage.epochs();
        const auto found = epochs.find(namespaceID);
        return ContextAccount{namespaceID, found == epochs.end() ? 0 : found->second};
    });
    co_return co_await entered;
}

ContextTask<bool> ContextStoreAccess::holdsNothing(ContextAccount account) const
{
    QFuture<ContextResult<bool>> empty = m_store->perform([account](NativeContextStorage& storage) -> ContextResult<bool> {
        return storage.withSession([&](NativeContextSession& session) -> ContextResult<bool> {
            const auto held = hasRows(account.namespaceID, session);
            if (!held)
                return Failure{repositoryError(held.error())};
            return !*held;
        });
    });
    co_return co_await empty;
}

ContextTask<SecretKey> ContextStoreAccess::key(ContextAccount account, bool create, std::stop_token stop) const
{
    auto key = co_await m_store->keys().key(account.namespaceID, create, std::move(stop));
    if (!key)
        co_return Failure{repositoryError(key.error())};
    co_return std::move(*key);
}

ContextTask<SecretKey> ContextStoreAccess::keyForWriting(ContextAccount account, std::stop_token stop) const
{
    auto empty = co_await holdsNothing(account);
    if (!empty)
        co_return Failure{empty.error()};
    co_return co_await key(account, *empty, std::move(stop));
}

std::optional<ContextRepositoryError> ContextStoreAccess::check(const ContextAccount& account, const std::stop_token& stop,
    NativeContextStorage& storage)
{
    if (stop.stop_requested())
        return ContextOperationCancelled{};
    const auto& epochs = storage.epochs();
    const auto found = epochs.find(account.namespaceID);
    if ((found == epochs.end() ? 0 : found->second) != account.epoch)
        return MeetingContextError::scope;
    return std::nullopt;
}

} // namespace tarnwick
