#include "Platform/SealedBox.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace tarnwick::SealedBox {

namespace {

struct SealedBoxCipherFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using SealedBoxCipher = std::unique_ptr<EVP_CIPHER_CTX, SealedBoxCipherFree>;

const unsigned char* sealedBoxBytes(QByteArrayView view)
{
    return reinterpret_cast<const unsigned char*>(view.data());
}

// Starts a context for `encrypt` with key, nonce and additional data set.
SealedBoxCipher startSealedBoxCipher(bool encrypt, QByteArrayView key, QByteArrayView nonce, QByteArrayView additionalData)
{
    if (key.size() != 32 || nonce.size() != nonceLength)
        return {};
    SealedBoxCipher context(EVP_CIPHER_CTX_new());
    if (!context)
        return {};
    auto* cipher = EVP_aes_256_gcm();
    const int ok = encrypt ? EVP_EncryptInit_ex(context.get(), cipher, nullptr, sealedBoxBytes(key), sealedBoxBytes(nonce))
                           : EVP_DecryptInit_ex(context.get(), cipher, nullptr, sealedBoxBytes(key), sealedBoxBytes(nonce));
    if (ok != 1)
        return {};
    int ignored = 0;
    const int aad = encrypt ? EVP_EncryptUpdate(context.get(), nullptr, &ignored, sealedBoxBytes(additionalData), int(additionalData.size()))
                            : EVP_DecryptUpdate(context.get(), nullptr, &ignored, sealedBoxBytes(additionalData), int(additionalData.size()));
    if (aad != 1)
        return {};
    return context;
}

} // namespace

std::optional<QByteArray> seal(QByteArrayView plaintext, QByteArrayView key, QByteArrayView additionalData)
{
    QByteArray box(overhead + plaintext.size(), Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(box.data());
    if (RAND_bytes(out, int(nonceLength)) != 1)
        return std::nullopt;
    auto context = startSealedBoxCipher(true, key, QByteArrayView(box).first(nonceLength), additionalData);
    if (!context)
        return std::nullopt;
    int written = 0;
    if (!plaintext.isEmpty()
        && EVP_EncryptUpdate(context.get(), out + nonceLength, &written, sealedBoxBytes(plaintext), int(plaintext.size())) != 1)
        return std::nullopt;
    int finalWritten = 0;
    if (EVP_EncryptFinal_ex(context.get(), out + nonceLength + written, &finalWritten) != 1
        || written + finalWritten != plaintext.size())
        return std::nullopt;
    if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, int(tagLength), out + nonceLength + plaintext.size()) != 1)
        return std::nullopt;
    return box;
}

std::optional<QByteArray> open(QByteArrayView box, QByteArrayView key, QByteArrayView additionalData)
{
    if (box.size() < overhead)
        return std::nullopt;
    const auto nonce = box.first(nonceLength);
    const auto ciphertext = box.sliced(nonceLength, box.size() - overhead);
    QByteArray tag = box.last(tagLength).toByteArray();
    auto context = startSealedBoxCipher(false, key, nonce, additionalData);
    if (!context)
        return std::nullopt;
    QByteArray plaintext(ciphertext.size(), Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(plaintext.data());
    int written = 0;
    if (!ciphertext.isEmpty()
        && EVP_DecryptUpdate(context.get(), out, &written, sealedBoxBytes(ciphertext), int(ciphertext.size())) != 1)
        return std::nullopt;
    if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, int(tagLength), tag.data()) != 1)
        return std::nullopt;
    int finalWritten = 0;
    if (EVP_DecryptFinal_ex(context.get(), out + written, &finalWritten) != 1)
        return std::nullopt;
    plaintext.resize(written + finalWritten);
    return plaintext;
}

} // namespace tarnwick::SealedBox
