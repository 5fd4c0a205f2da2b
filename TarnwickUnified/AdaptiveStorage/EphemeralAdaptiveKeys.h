#pragma once

#include "AdaptiveStorage/AdaptiveKeys.h"

#include "Support/ThreadAffinity.h"

#include <map>

namespace tarnwick {

// Keys kept in memory for the life of the object, for a store that has no
// location (demo mode, check runs). Nothing reaches a disk or the keyring.
// Lives on the thread that made it; each request completes without
// suspending, so requests are served one at a time.
class EphemeralAdaptiveKeys final : public AdaptiveKeys {
public:
    QCoro::Task<Result<SecretKey, AdaptiveKeyError>> key(QUuid owner, bool create, std::stop_token stop) override;

private:
    ThreadAffinity m_thread;
    std::map<QUuid, SecretKey> m_keys;
};

} // namespace tarnwick
