/*
 * Keeps key bytes in one owner's buffer and overwrites them before that buffer is released or
 * replaced; a move hands the buffer itself over and leaves the source empty.
 */
#include "AdaptiveStorage/SecretKey.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <utility>

namespace tarnwick {

SecretKey::SecretKey(QByteArrayView bytes) : m_bytes(bytes.begin(), bytes.end()) {}

SecretKey::~SecretKey() { wipe(); }

SecretKey::SecretKey(SecretKey&& other) noexcept : m_bytes(std::exchange(other.m_bytes, {})) {}

SecretKey& SecretKey::operator=(SecretKey&& other) noexcept
{
    if (this != &other) {
        wipe();
        m_bytes = std::exchange(other.m_bytes, {});
    }
    return *this;
}

std::optional<SecretKey> SecretKey::random(std::size_t size)
{
    SecretKey key;
    key.m_bytes.resize(size);
    if (size > 0 && RAND_bytes(key.m_bytes.data(), int(size)) != 1)
        return std::nullopt;
    return key;
}

bool SecretKey::operator==(const SecretKey& other) const
{
    return m_bytes.size() == other.m_bytes.size()
        && (m_bytes.empty() || CRYPTO_memcmp(m_bytes.data(), other.m_bytes.data(), m_bytes.size()) == 0);
}

void SecretKey::wipe()
{
    // Cleansed before clear(), which only sets the size to zero and leaves the bytes in the
    // allocation; a plain fill could be optimised away.
    if (!m_bytes.empty())
        OPENSSL_cleanse(m_bytes.data(), m_bytes.size());
    m_bytes.clear();
}

} // namespace tarnwick
