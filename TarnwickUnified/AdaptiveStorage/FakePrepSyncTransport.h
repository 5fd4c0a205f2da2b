#pragma once

#include "AdaptiveStorage/PrepSyncTransport.h"

#include "Support/ThreadAffinity.h"

#include <map>

namespace tarnwick {

// A transport kept in memory, for tests and the demo. Sending an envelope
// whose id the namespace already holds keeps the first one, as a server that
// deduplicates retried uploads does.
class FakePrepSyncTransport final : public PrepSyncTransport {
public:
    QCoro::Task<Result<void, AdaptiveError>> send(std::vector<SyncEnvelope> envelopes, QString accountNamespace) override;
    QCoro::Task<Result<std::vector<SyncEnvelope>, AdaptiveError>> fetch(QString accountNamespace) override;

    // By namespace, in arrival order.
    const std::map<QString, std::vector<SyncEnvelope>>& received() const { return m_received; }
    // Offline, both operations fail `provisioning`.
    void setOffline(bool offline) { m_offline = offline; }

private:
    ThreadAffinity m_thread;
    std::map<QString, std::vector<SyncEnvelope>> m_received;
    bool m_offline = false;
};

} // namespace tarnwick
