#pragma once

#include "Platform/KeychainReading.h"

#include <map>
#include <utility>
#include <vector>

namespace tarnwick {

// A secret store in memory with a lock and scripted failures, standing in for
// the Secret Service where the vault's decisions are under test. Not for
// calls that overlap: a test lets a worker-thread call finish before it looks.
class MemoryKeychainReader final : public KeychainReading {
public:
    struct Call {
        enum class Kind { copyMatching, store, remove };
        Kind kind;
        KeychainItem item;
        bool allowUnlock = false;

        bool operator==(const Call&) const = default;
    };

    bool reachable = true;
    // A locked store answers only calls that may unlock it (which unlock it).
    bool locked = false;
    // Every call fails while set.
    bool failing = false;
    // What a failed read says about itself.
    QString failureMessage;
    std::map<std::pair<QString, QString>, QByteArray> items;
    std::vector<Call> calls;

    bool serviceReachable() override { return reachable; }
    KeychainRead copyMatching(const KeychainItem& item, bool allowUnlock) override;
    KeychainStatus store(const KeychainItem& item, const QByteArray& bytes, bool allowUnlock) override;
    KeychainStatus remove(const KeychainItem& item) override;

private:
    bool unlockIfAllowed(bool allowUnlock);
};

} // namespace tarnwick
