#pragma once

#include "AdaptiveStorage/SecretKey.h"
#include "ContextStore/NativeContextKeyAccessError.h"

#include "Platform/KeychainReading.h"
#include "Support/Result.h"

#include <QString>
#include <QUuid>

#include <memory>

namespace tarnwick {

// Reads an account's 32-byte key from the desktop keyring, and creates it
// there when asked to and none exists. It never shows a prompt: searches do
// not unlock anything, so a locked item is an error, never a reason to make
// another key.
//
// The keyring replaces an item with the same attributes where a keychain's
// add refuses, so a key is created only under the store folder's lock (a
// headless command may run beside the program), after a second search under
// it, and what the keyring holds once stored is the key. Without a keyring,
// or with a locked one, nothing is written and the answer is `locked`: a key
// is never kept in a file or in memory in its place.
//
// Blocks on the session bus: call it on a worker thread, one call at a time.
class NativeContextKeyReader {
public:
    static constexpr auto service = "local.pellmoor.native-meeting-context";

    // `storeFolder` is the folder of the store the keys seal ("MeetingContext").
    NativeContextKeyReader(std::shared_ptr<KeychainReading> keychain, QString storeFolder);

    Result<SecretKey, ContextKeyError> operator()(const QUuid& owner, bool create) const;

    // The item of one account: the service, and the namespace in upper-case text.
    static KeychainItem item(const QUuid& owner);

private:
    Result<SecretKey, ContextKeyError> create(const KeychainItem& item) const;

    std::shared_ptr<KeychainReading> m_keychain;
    QString m_storeFolder;
};

} // namespace tarnwick
