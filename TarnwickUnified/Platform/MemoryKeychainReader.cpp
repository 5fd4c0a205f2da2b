/*
 * Answers secret store calls from a map, and logs every read, store and remove before deciding its
 * outcome, so refused calls are in the log too. An unlock lasts: once an allowed call has cleared
 * the lock, later calls find the store open.
 */
#include "Platform/MemoryKeychainReader.h"

namespace tarnwick {

bool MemoryKeychainReader::unlockIfAllowed(bool allowUnlock)
{
    if (locked && allowUnlock)
        locked = false;
    return !locked;
}

KeychainRead MemoryKeychainReader::copyMatching(const KeychainItem& item, bool allowUnlock)
{
    calls.push_back({Call::Kind::copyMatching, item, allowUnlock});
    const auto found = items.find({item.service, item.account});
    if (failing)
        return {.status = KeychainStatus::failure, .message = failureMessage};
    // Looked up before the lock is touched: a missing item is reported as such even by a locked
    // store, which stays locked.
    if (found == items.end())
        return {.status = KeychainStatus::itemNotFound};
    if (!unlockIfAllowed(allowUnlock))
        return {.status = KeychainStatus::failure, .message = failureMessage};
    return {.status = KeychainStatus::success, .bytes = found->second};
}

KeychainStatus MemoryKeychainReader::store(const KeychainItem& item, const QByteArray& bytes, bool allowUnlock)
{
    calls.push_back({Call::Kind::store, item, allowUnlock});
    // While failing is set, the short circuit leaves the lock as it was.
    if (failing || !unlockIfAllowed(allowUnlock))
        return KeychainStatus::failure;
    items[{item.service, item.account}] = bytes;
    return KeychainStatus::success;
}

KeychainStatus MemoryKeychainReader::remove(const KeychainItem& item)
{
    calls.push_back({Call::Kind::remove, item, false});
    if (failing)
        return KeychainStatus::failure;
    const auto found = items.find({item.service, item.account});
    if (found == items.end())
        return KeychainStatus::itemNotFound;
    // Removal has no leave to unlock, so a locked store refuses it, but only for an item that
    // exists.
    if (locked)
        return KeychainStatus::failure;
    items.erase(found);
    return KeychainStatus::success;
}

} // namespace tarnwick
