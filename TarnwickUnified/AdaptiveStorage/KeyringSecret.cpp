/*
 * Builds a key from a keyring answer whose status and length fit, then wipes the answer's bytes.
 */
#include "AdaptiveStorage/KeyringSecret.h"

#include "Platform/CryptoLibrary.h"

namespace tarnwick::KeyringSecret {

void wipe(QByteArray& bytes)
{
    if (!bytes.isEmpty())
        CryptoLibrary::cleanse(bytes.data(), std::size_t(bytes.size()));
    bytes.clear();
}

std::optional<SecretKey> takeExactKey(KeychainRead& read)
{
    std::optional<SecretKey> key;
    if (read.status == KeychainStatus::success && read.bytes && read.bytes->size() == qsizetype(SecretKey::aes256Size))
        key.emplace(QByteArrayView(*read.bytes));
    // Must follow the `emplace`, which reads these bytes; a 31-byte item yields no key but is
    // wiped too.
    if (read.bytes)
        wipe(*read.bytes);
    return key;
}

} // namespace tarnwick::KeyringSecret
