#include "AdaptiveStorage/FakePrepSyncTransport.h"

#include <algorithm>

namespace tarnwick {

QCoro::Task<Result<void, AdaptiveError>> FakePrepSyncTransport::send(std::vector<SyncEnvelope> envelopes,
    QString accountNamespace)
{
    m_thread.check();
    // 1. Offline fails even a send of nothing, so a caller learns it early.
    if (m_offline)
        co_return Failure{AdaptiveError::provisioning};
    // 2. Nothing to store.
    if (envelopes.empty())
        co_return Success{};
    // 3. One envelope of another namespace refuses the whole send, before anything is stored.
    if (std::any_of(envelopes.begin(), envelopes.end(),
            [&](const SyncEnvelope& envelope) { return envelope.accountNamespace != accountNamespace; }))
        co_return Failure{AdaptiveError::accountChanged};
    // 4. Append in order, skipping ids already held, including ones this send just appended.
    auto& stored = m_received[accountNamespace];
    for (auto& envelope : envelopes) {
        const bool held = std::any_of(stored.begin(), stored.end(),
            [&](const SyncEnvelope& existing) { return existing.id == envelope.id; });
        if (!held)
            stored.push_back(std::move(envelope));
    }
    co_return Success{};
}

QCoro::Task<Result<std::vector<SyncEnvelope>, AdaptiveError>> FakePrepSyncTransport::fetch(QString accountNamespace)
{
    m_thread.check();
    if (m_offline)
        co_return Failure{AdaptiveError::provisioning};
    const auto found = m_received.find(accountNamespace);
    // A copy in either case: QCoro moves from an lvalue handed to co_return.
    co_return found == m_received.end() ? std::vector<SyncEnvelope>() : std::vector<SyncEnvelope>(found->second);
}

} // namespace tarnwick
