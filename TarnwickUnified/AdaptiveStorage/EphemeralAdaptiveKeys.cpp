/*
 * Hands out clones of one key per owner: the first request that allows creation makes a random
 * key, and later requests for that owner get the same one.
 */
#include "AdaptiveStorage/EphemeralAdaptiveKeys.h"

namespace tarnwick {

QCoro::Task<Result<SecretKey, AdaptiveKeyError>> EphemeralAdaptiveKeys::key(QUuid owner, bool create, std::stop_token stop)
{
    m_thread.check();
    if (stop.stop_requested())
        co_return Failure<AdaptiveKeyError>{KeyRequestCancelled{}};
    if (const auto found = m_keys.find(owner); found != m_keys.end())
        co_return found->second.clone();
    if (!create)
        co_return Failure<AdaptiveKeyError>{AdaptiveError::locked};
    auto made = SecretKey::random();
    if (!made)
        co_return Failure<AdaptiveKeyError>{AdaptiveError::locked};
    // Cloned first, because the map takes the original.
    auto handed = made->clone();
    m_keys.emplace(owner, std::move(*made));
    co_return handed;
}

} // namespace tarnwick
