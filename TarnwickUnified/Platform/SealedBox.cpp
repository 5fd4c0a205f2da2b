/*
 * Encrypts and authenticates byte arrays with AES-256-GCM through function pointers held by the
 * crypto library object. A key is expanded once into a cipher context, and each later seal or open
 * restarts that context with its own nonce, so calls on one context must not overlap. Both ways of
 * opening share one decryption routine and differ only in where the plaintext lands. The free
 * functions build a context for a single box, and each failure comes back as an empty optional.
 */
#include "Platform/SealedBox.h"

#include "Platform/CryptoLibrary.h"

#include <cstring>

namespace tarnwick::SealedBox {

namespace {

const unsigned char* sealedBoxBytes(QByteArrayView view)
{
    return reinterpret_cast<const unsigned char*>(view.data());
}

} // namespace

std::optional<Keyed> Keyed::make(QByteArrayView key)
{
    if (key.size() != 32)
        return std::nullopt;
    const auto crypto = CryptoLibrary::get();
    if (!crypto)
        return std::nullopt;
    const CryptoLibrary& c = **crypto;
    // The deleter carries the library's own free function, so each early return below still
    // releases the context.
    std::unique_ptr<EVP_CIPHER_CTX, Free> context(c.cipherContextNew(), Free{c.cipherContextFree});
    if (!context)
        return std::nullopt;
    // The key schedule is made here; every box then only sets its nonce.
    if (c.cipherInit(context.get(), c.aes256Gcm(), nullptr, sealedBoxBytes(key), nullptr, 1) != 1)
        return std::nullopt;
    return Keyed(c, std::move(context));
}

std::optional<QByteArray> Keyed::seal(QByteArrayView plaintext, QByteArrayView additionalData)
{
    // For 100 bytes of plaintext the box has 128: the nonce at 0 to 11, the ciphertext at 12 to
    // 111 and the tag at 112 to 127.
    QByteArray box(overhead + plaintext.size(), Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(box.data());
    const CryptoLibrary& c = *m_crypto;
    if (c.randomBytes(out, int(nonceLength)) != 1)
        return std::nullopt;
    EVP_CIPHER_CTX* context = m_context.get();
    int written = 0;
    // Null cipher and key keep those set in make, so only nonce and direction change. The update
    // with a null output authenticates the additional data without storing it in the box.
    if (c.cipherInit(context, nullptr, nullptr, nullptr, out, 1) != 1
        || c.encryptUpdate(context, nullptr, &written, sealedBoxBytes(additionalData), int(additionalData.size())) != 1)
        return std::nullopt;
    // The update above counted the additional data here; left in, it would shift the final offset
    // and spoil the length check when the plaintext is empty.
    written = 0;
    if (!plaintext.isEmpty()
        && c.encryptUpdate(context, out + nonceLength, &written, sealedBoxBytes(plaintext), int(plaintext.size())) != 1)
        return std::nullopt;
    int finalWritten = 0;
    if (c.encryptFinal(context, out + nonceLength + written, &finalWritten) != 1
        || written + finalWritten != plaintext.size())
        return std::nullopt;
    // The tag exists only once encryptFinal has run.
    if (c.cipherContextControl(context, EVP_CTRL_GCM_GET_TAG, int(tagLength), out + nonceLength + plaintext.size()) != 1)
        return std::nullopt;
    return box;
}

// Plaintext reaches `out` before the tag is checked, so after false the caller must discard what
// is there.
bool Keyed::decrypt(const unsigned char* nonce, const unsigned char* in, qsizetype length, const unsigned char* tag,
    QByteArrayView additionalData, unsigned char* out)
{
    const CryptoLibrary& c = *m_crypto;
    EVP_CIPHER_CTX* context = m_context.get();
    int written = 0;
    if (c.cipherInit(context, nullptr, nullptr, nullptr, nonce, 0) != 1
        || c.decryptUpdate(context, nullptr, &written, sealedBoxBytes(additionalData), int(additionalData.size())) != 1)
        return false;
    written = 0;
    if (length > 0 && c.decryptUpdate(context, out, &written, in, int(length)) != 1)
        return false;
    // The library takes the expected tag through a non-const pointer.
    unsigned char expected[tagLength];
    std::memcpy(expected, tag, size_t(tagLength));
    if (c.cipherContextControl(context, EVP_CTRL_GCM_SET_TAG, int(tagLength), expected) != 1)
        return false;
    int finalWritten = 0;
    return c.decryptFinal(context, out + written, &finalWritten) == 1 && written + finalWritten == length;
}

std::optional<QByteArray> Keyed::open(QByteArrayView box, QByteArrayView additionalData)
{
    // A box of exactly 28 bytes passes and holds an empty plaintext; a shorter one would make the
    // length negative.
    if (box.size() < overhead)
        return std::nullopt;
    const qsizetype length = box.size() - overhead;
    QByteArray plaintext(length, Qt::Uninitialized);
    const auto* bytes = sealedBoxBytes(box);
    if (!decrypt(bytes, bytes + nonceLength, length, bytes + nonceLength + length, additionalData,
            reinterpret_cast<unsigned char*>(plaintext.data())))
        return std::nullopt;
    return plaintext;
}

std::optional<QByteArray> Keyed::open(QByteArray&& box, QByteArrayView additionalData)
{
    if (box.size() < overhead)
        return std::nullopt;
    const qsizetype length = box.size() - overhead;
    // The non-const data() detaches, so other arrays sharing these bytes keep the ciphertext.
    auto* bytes = reinterpret_cast<unsigned char*>(box.data());
    if (!decrypt(bytes, bytes + nonceLength, length, bytes + nonceLength + length, additionalData, bytes + nonceLength))
        return std::nullopt;
    QByteArray plaintext = std::move(box);
    // Dropping the front moves the array's start, not its bytes.
    plaintext.remove(0, nonceLength);
    // The tag is still at the end: a 128-byte box is 116 bytes after the removal and 100 after
    // this.
    plaintext.truncate(length);
    return plaintext;
}

std::optional<QByteArray> seal(QByteArrayView plaintext, QByteArrayView key, QByteArrayView additionalData)
{
    auto keyed = Keyed::make(key);
    return keyed ? keyed->seal(plaintext, additionalData) : std::nullopt;
}

std::optional<QByteArray> open(QByteArrayView box, QByteArrayView key, QByteArrayView additionalData)
{
    auto keyed = Keyed::make(key);
    return keyed ? keyed->open(box, additionalData) : std::nullopt;
}

std::optional<QByteArray> open(QByteArray&& box, QByteArrayView key, QByteArrayView additionalData)
{
    auto keyed = Keyed::make(key);
    // Without the move, the named `box` would pick the overload that allocates a second buffer.
    return keyed ? keyed->open(std::move(box), additionalData) : std::nullopt;
}

} // namespace tarnwick::SealedBox
