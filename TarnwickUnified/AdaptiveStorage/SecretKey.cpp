/*
 * Keeps key bytes in one vector and overwrites them before that storage is dropped or takes
 * another key: the destructor and move assignment both go through wipe(). Random bytes, comparison
 * and erasure come from CryptoLibrary.
 */
#include "AdaptiveStorage/SecretKey.h"

#include "Platform/CryptoLibrary.h"

#include <utility>

namespace tarnwick {

SecretKey::SecretKey(QByteArrayView bytes) : m_bytes(bytes.begin(), bytes.end()) {}

SecretKey::~SecretKey() { wipe(); }

SecretKey::SecretKey(SecretKey&& other) noexcept : m_bytes(std::exchange(other.m_bytes, {})) {}

SecretKey& SecretKey::operator=(SecretKey&& other) noexcept
{
    // On a self-move, wiping first would erase the very key to be kept.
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
    if (size == 0)
        return key;
    const auto crypto = CryptoLibrary::get();
    if (!crypto || (*crypto)->randomBytes(key.m_bytes.data(), int(size)) != 1)
        return std::nullopt;
    return key;
}

bool SecretKey::operator==(const SecretKey& other) const
{
    if (m_bytes.size() != other.m_bytes.size())
        return false;
    if (m_bytes.empty())
        return true;
    // Without the library no key is taken for another.
    const auto crypto = CryptoLibrary::get();
    return crypto && (*crypto)->constantTimeCompare(m_bytes.data(), other.m_bytes.data(), m_bytes.size()) == 0;
}

void SecretKey::wipe()
{
    // clear() only sets the size to 0 and leaves the old bytes in the allocation, so they are
    // overwritten first.
    if (!m_bytes.empty())
        CryptoLibrary::cleanse(m_bytes.data(), m_bytes.size());
    m_bytes.clear();
}

} // namespace tarnwick
