#pragma once

#include "Platform/KeychainReading.h"

namespace tarnwick {

// The vault's calls on the desktop's Secret Service (through libsecret), in
// the keyring's default collection under a schema of its own with the
// attributes "service" and "account".
//
// Searches never unlock anything unless the call allows it; a locked item
// is then a failure and no prompt appears. The calls block briefly (a few
// tens of milliseconds) on the session bus; an unlock the user must answer
// blocks until they do.
class NativeKeychainReader final : public KeychainReading {
public:
    static constexpr auto schemaName = "local.tarnwick.GenericPassword";

    bool serviceReachable() override;
    KeychainRead copyMatching(const KeychainItem& item, bool allowUnlock) override;
    KeychainStatus store(const KeychainItem& item, const QByteArray& bytes, bool allowUnlock) override;
    KeychainStatus remove(const KeychainItem& item) override;
};

} // namespace tarnwick
