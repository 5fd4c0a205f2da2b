#include "ContextStore/NativeContextKeyReader.h"

#include "AdaptiveStorage/KeyringSecret.h"

#include "Platform/PrivateFiles.h"
#include "Support/JsonUuid.h"

#include <QFile>


#include <optional>
#include <utility>

#include <sys/stat.h>

namespace tarnwick {

namespace {

Failure<ContextKeyError> locked() { return Failure<ContextKeyError>{MeetingContextError::locked}; }

// Every answer that is neither a usable key nor a missing item to create.
NativeContextKeyAccessError accessError(const KeychainRead& read)
{
    switch (read.status) {
    case KeychainStatus::itemNotFound:
        return {.status = NativeContextKeyAccessError::itemNotFound};
    case KeychainStatus::success:
        return {.status = NativeContextKeyAccessError::decode};
    case KeychainStatus::failure:
        break;
    }
    return {.status = NativeContextKeyAccessError::interactionNotAllowed, .message = read.message};
}

// The lock of the folder that has the name once it is held: a reset may move
// the folder aside while a creator waits, and a creator under the moved
// folder's lock would not keep out one under the new folder's.
std::optional<PrivateFiles::FolderLock> heldStoreFolderLock(const QString& folder)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        auto lock = PrivateFiles::FolderLock::acquire(folder);
        if (!lock || !lock->held())
            return std::nullopt;
        struct stat held {};
        struct stat named {};
        if (::fstat(lock->descriptor(), &held) == 0 && ::lstat(QFile::encodeName(folder).constData(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino)
            return std::move(*lock);
    }
    return std::nullopt;
}

} // namespace

NativeContextKeyReader::NativeContextKeyReader(std::shared_ptr<KeychainReading> keychain, QString storeFolder)
    : m_keychain(std::move(keychain)), m_storeFolder(std::move(storeFolder))
{
}

KeychainItem NativeContextKeyReader::item(const QUuid& owner)
{
    return {.service = QLatin1String(service), .account = uuidText(owner)};
}

Result<SecretKey, ContextKeyError> NativeContextKeyReader::operator()(const QUuid& owner, bool create) const
{
    // 1. A keyring that answers; the desktop has no interaction switch to read or set.
    if (!m_keychain->serviceReachable())
        return locked();

    // 2. The account's item, searched without unlocking anything.
    const KeychainItem target = item(owner);
    KeychainRead found = m_keychain->copyMatching(target, false);
    if (auto key = KeyringSecret::takeExactKey(found))
        return std::move(*key);

    // 3. A missing item is made only when asked.
    if (found.status == KeychainStatus::itemNotFound && create)
        return this->create(target);

    // 4. Anything else is reported, and the item stays as it is.
    return Failure<ContextKeyError>{accessError(found)};
}

Result<SecretKey, ContextKeyError> NativeContextKeyReader::create(const KeychainItem& target) const
{
    // 1. The store folder's lock, which every creator of this store's keys takes.
    if (m_storeFolder.isEmpty())
        return locked();
    auto lock = heldStoreFolderLock(m_storeFolder);
    if (!lock)
        return locked();

    // 2. Searched again: another process may have made the key meanwhile.
    KeychainRead again = m_keychain->copyMatching(target, false);
    if (auto key = KeyringSecret::takeExactKey(again))
        return std::move(*key);
    if (again.status != KeychainStatus::itemNotFound)
        return Failure<ContextKeyError>{accessError(again)};

    // 3. New random bytes, stored without unlocking anything.
    const std::optional<SecretKey> fresh = SecretKey::random(SecretKey::aes256Size);
    if (!fresh)
        return locked();
    QByteArray bytes = fresh->view().toByteArray();
    const KeychainStatus stored = m_keychain->store(target, bytes, false);
    KeyringSecret::wipe(bytes);
    if (stored != KeychainStatus::success)
        return locked();

    // 4. Read back: what the keyring holds is the key from now on.
    KeychainRead kept = m_keychain->copyMatching(target, false);
    if (auto key = KeyringSecret::takeExactKey(kept))
        return std::move(*key);
    return locked();
}

} // namespace tarnwick
