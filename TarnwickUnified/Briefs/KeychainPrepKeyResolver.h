#pragma once

#include "Briefs/PrepKeyResolving.h"
#include "Platform/KeychainReading.h"
#include "Support/AppStorageNamespace.h"

#include <QString>

#include <memory>

namespace tarnwick {

// The prep caches' key as one item on the desktop keyring: the storage
// namespace's service, account "cache-v1", 32 random bytes.
//
// No call ever asks to unlock anything: the keyring has no process-wide
// switch that would keep a prompt away, so each call says so itself, and a
// locked collection or a missing Secret Service is `cacheUnavailable`.
// The keyring replaces an item where a keychain refuses a second one, so a
// new key is read back after storing and what the keyring holds is the key.
// An item of another length is handed on as it is (the key store refuses it)
// and never overwritten.
//
// Blocks on the session bus: the key store calls it on its worker.
class KeychainPrepKeyResolver final : public PrepKeyResolving {
public:
    static constexpr auto serviceKey = "local.tarnwick.prep-encryption";
    static constexpr auto account = "cache-v1";
    static constexpr auto label = "Pellmoor Calendar · private summary cache";

    // The namespace, a dot and `serviceKey`; `serviceKey` alone without a namespace.
    static QString defaultService(const BuildIdentity& build = BuildIdentity::compiled());

    explicit KeychainPrepKeyResolver(std::shared_ptr<KeychainReading> keychain, QString service = defaultService());

    // The item both calls read, and the one a new key is stored as.
    KeychainItem item() const;

    Result<SecretKey, AgentPrepFailure> loadOrCreateKey() override;
    Result<std::optional<SecretKey>, AgentPrepFailure> existingKey() override;

private:
    std::shared_ptr<KeychainReading> m_keychain;
    QString m_service;
};

} // namespace tarnwick
