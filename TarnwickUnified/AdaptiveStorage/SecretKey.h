#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <cstddef>
#include <optional>
#include <vector>

namespace tarnwick {

// Key bytes that wipe themselves. Move-only, so a key has one owner and no
// stray copy outlives it; a deliberate second owner asks for `clone()`.
// Any length is held: whoever uses the key checks the length it needs.
class SecretKey {
public:
    static constexpr std::size_t aes256Size = 32;

    SecretKey() = default;
    // Copies the bytes; the caller wipes its own buffer.
    explicit SecretKey(QByteArrayView bytes);
    ~SecretKey();

    SecretKey(SecretKey&& other) noexcept;
    SecretKey& operator=(SecretKey&& other) noexcept;
    SecretKey(const SecretKey&) = delete;
    SecretKey& operator=(const SecretKey&) = delete;

    // `size` bytes of the system's random generator; none when it fails.
    static std::optional<SecretKey> random(std::size_t size = aes256Size);

    SecretKey clone() const { return SecretKey(view()); }

    std::size_t size() const { return m_bytes.size(); }
    const unsigned char* data() const { return m_bytes.data(); }
    QByteArrayView view() const { return QByteArrayView(m_bytes.data(), qsizetype(m_bytes.size())); }

    // Compared in constant time, so a comparison tells nothing of where two keys differ.
    bool operator==(const SecretKey& other) const;

private:
    void wipe();

    std::vector<unsigned char> m_bytes;
};

} // namespace tarnwick
