#pragma once

#include "AdaptiveStorage/AdaptiveKeys.h"
#include "AdaptiveStorage/SecretKey.h"

#include "Platform/KeychainReading.h"
#include "Support/Result.h"
#include "Support/ThreadAffinity.h"

#include <QCoro/QCoroTask>
#include <QThreadPool>
#include <QUuid>

#include <memory>
#include <optional>
#include <stop_token>

namespace tarnwick {

// The adaptive history store's per-workspace keys, on the desktop keyring:
// each workspace's 32 bytes under its own item. Nothing is kept in memory, so
// every request reads the keyring. Searches and stores never unlock anything
// and never prompt; a key is made only with `create` and only where the
// keyring says the item is missing. Every other answer (no Secret Service, a
// locked collection, a failed call, an item of another length) is
// `AdaptiveError::locked`, and the item stays as it is.
//
// Lives on the thread that made it and must outlive its tasks. The keyring
// blocks on the session bus, so its calls run on a worker of this object's
// own, one request at a time, never on the owner's thread.
class AdaptiveKeychain final : public AdaptiveKeys {
public:
    static constexpr auto service = "local.pellmoor.adaptive-history";

    // `NativeKeychainReader` in the program. Called on the worker thread only.
    explicit AdaptiveKeychain(std::shared_ptr<KeychainReading> keychain);
    ~AdaptiveKeychain() override;
    AdaptiveKeychain(const AdaptiveKeychain&) = delete;
    AdaptiveKeychain& operator=(const AdaptiveKeychain&) = delete;

    QCoro::Task<Result<SecretKey, AdaptiveKeyError>> key(QUuid owner, bool create, std::stop_token stop) override;

    // The item of one workspace: the service, and the workspace in upper-case text.
    static KeychainItem item(const QUuid& owner);

private:
    // None: the keyring gave no usable key.
    QCoro::Task<std::optional<SecretKey>> readOnWorker(QUuid owner, bool create, std::stop_token stop);

    ThreadAffinity m_thread;
    std::shared_ptr<KeychainReading> m_keychain;
    // One thread, so the keyring is called by one request at a time.
    QThreadPool m_worker;
    // Expires with this object; a request resumed after it ends touches nothing of it.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tarnwick
