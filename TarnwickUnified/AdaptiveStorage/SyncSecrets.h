#pragma once

#include "AdaptiveStorage/SyncKey.h"

#include "AdaptivePrep/SyncZoneManifest.h"
#include "Platform/KeychainReading.h"
#include "Support/ThreadAffinity.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QThreadPool>
#include <QUuid>

#include <memory>
#include <optional>

namespace tarnwick {

// A sync key as the keyring keeps it: the key, and the parameters it was
// derived with, so a zone that asks for other parameters is noticed without
// the passphrase.
struct StoredSyncKey {
    SyncKey key;
    SyncKdfParameters kdf;
};

// The sync secrets on the desktop keyring: each partition's key, and the app
// password of each sync account. Nothing is kept in memory, so every request
// reads the keyring. Reads run unattended and never unlock anything or
// prompt: every answer but a readable, well-formed item is none. Stores come
// from the user's own setup and may ask to unlock the keyring.
//
// A key item's bytes, integers big-endian:
//   version (1 byte, 1) ‖ key (32) ‖ N (8) ‖ r (4) ‖ p (4) ‖ salt length (1) ‖ salt
// so exactly 50 bytes plus the salt. Another version, another length, or an r
// or p beyond an int is none. An app password item is its UTF-8 text, never empty.
//
// Lives on the thread that made it. The keyring blocks on the session bus, so
// its calls run on a worker of this object's own, one request at a time. A
// request touches nothing of the object once its call is handed to the
// worker, so it may end after the object has gone.
class SyncSecrets {
public:
    // Account: the partition in upper-case text.
    static constexpr auto keyService = "local.pellmoor.adaptive-sync";
    // Account: the sync account's "login@host".
    static constexpr auto accountService = "local.pellmoor.adaptive-sync-account";

    // `NativeKeychainReader` in the program. Called on the worker thread only.
    explicit SyncSecrets(std::shared_ptr<KeychainReading> keychain);
    ~SyncSecrets();
    SyncSecrets(const SyncSecrets&) = delete;
    SyncSecrets& operator=(const SyncSecrets&) = delete;

    // None: missing, locked, unreadable or malformed.
    QCoro::Task<std::optional<StoredSyncKey>> key(QUuid partition);
    // Adds or replaces the partition's key. False when the keyring refuses or
    // the salt is longer than the item holds (255 bytes).
    QCoro::Task<bool> storeKey(QUuid partition, StoredSyncKey key);

    // None: missing, locked, unreadable, empty or not UTF-8.
    QCoro::Task<std::optional<QString>> appPassword(QString keyringAccount);
    // False when the keyring refuses, or the account or password is empty.
    QCoro::Task<bool> storeAppPassword(QString keyringAccount, QString password);

    static KeychainItem keyItem(const QUuid& partition);
    static KeychainItem accountItem(const QString& keyringAccount);

private:
    ThreadAffinity m_thread;
    std::shared_ptr<KeychainReading> m_keychain;
    // One thread, so the keyring is called by one request at a time.
    QThreadPool m_worker;
};

} // namespace tarnwick
