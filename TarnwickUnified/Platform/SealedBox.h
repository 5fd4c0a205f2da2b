#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <memory>
#include <optional>

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;

namespace tarnwick {
class CryptoLibrary;
}

// AES-256-GCM in the combined form: nonce (12) ‖ ciphertext ‖ tag (16).
namespace tarnwick::SealedBox {

inline constexpr qsizetype nonceLength = 12;
inline constexpr qsizetype tagLength = 16;
inline constexpr qsizetype overhead = nonceLength + tagLength;

// One key's cipher context, its key schedule made once, for sealing and
// opening many boxes in a row; each seal still takes a fresh random nonce.
// Used from one thread at a time.
class Keyed {
public:
    // None when the key is not 32 bytes, or the crypto library cannot be
    // loaded or set the cipher up.
    static std::optional<Keyed> make(QByteArrayView key);

    // None when the cipher or random source fails.
    std::optional<QByteArray> seal(QByteArrayView plaintext, QByteArrayView additionalData);
    // None for a short box, a wrong key or additional data, or any changed byte.
    std::optional<QByteArray> open(QByteArrayView box, QByteArrayView additionalData);
    // The same, decrypted in the box's own bytes, so a large box costs no
    // second buffer.
    std::optional<QByteArray> open(QByteArray&& box, QByteArrayView additionalData);

private:
    struct Free {
        void (*release)(EVP_CIPHER_CTX*) = nullptr;
        void operator()(EVP_CIPHER_CTX* context) const { release(context); }
    };
    Keyed(const CryptoLibrary& crypto, std::unique_ptr<EVP_CIPHER_CTX, Free> context)
        : m_crypto(&crypto), m_context(std::move(context))
    {
    }
    // Decrypts `length` bytes from `in` to `out` (which may be `in`) and checks the tag.
    bool decrypt(const unsigned char* nonce, const unsigned char* in, qsizetype length, const unsigned char* tag,
        QByteArrayView additionalData, unsigned char* out);

    const CryptoLibrary* m_crypto;
    std::unique_ptr<EVP_CIPHER_CTX, Free> m_context;
};

// One box under a key used once.
std::optional<QByteArray> seal(QByteArrayView plaintext, QByteArrayView key, QByteArrayView additionalData);
std::optional<QByteArray> open(QByteArrayView box, QByteArrayView key, QByteArrayView additionalData);
std::optional<QByteArray> open(QByteArray&& box, QByteArrayView key, QByteArrayView additionalData);

} // namespace tarnwick::SealedBox
