#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace tarnwick {

// The outcome of one secret-store call, as the vault tells them apart.
enum class KeychainStatus {
    success,
    itemNotFound,
    failure, // anything else: the store refused, is locked, or did not answer
};

// One stored secret, named by service and account.
struct KeychainItem {
    QString service;
    QString account;
    // What the keyring's manager shows for the item when it is stored;
    // absent: the service. Never part of a search.
    std::optional<QString> label;

    bool operator==(const KeychainItem&) const = default;
};

struct KeychainRead {
    KeychainStatus status = KeychainStatus::failure;
    std::optional<QByteArray> bytes;
    // The store's own words for a failure; empty when it gave none.
    QString message;

    bool operator==(const KeychainRead&) const = default;
};

// The secret-store calls the vault makes, so its decisions can be exercised
// with a store in memory.
//
// `allowUnlock` says whether the call may ask the user to unlock the store;
// without it a locked store is a failure and nothing is shown. A call that
// may unlock is made on a worker thread, while the main thread may make calls
// of its own meanwhile.
class KeychainReading {
public:
    virtual ~KeychainReading() = default;

    // Whether a secret store answers on the session bus at all.
    virtual bool serviceReachable() = 0;
    virtual KeychainRead copyMatching(const KeychainItem& item, bool allowUnlock) = 0;
    // Adds the item or replaces its secret.
    virtual KeychainStatus store(const KeychainItem& item, const QByteArray& bytes, bool allowUnlock) = 0;
    // Never asks the user: a locked item stays, and that is a failure.
    virtual KeychainStatus remove(const KeychainItem& item) = 0;
};

} // namespace tarnwick
