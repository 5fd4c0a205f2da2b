#include "ContextStore/SealedContextRows.h"

#include "Support/JsonUuid.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace tarnwick::SealedContextRows {

namespace {

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

const unsigned char* bytes(const char* data) { return reinterpret_cast<const unsigned char*>(data); }
unsigned char* bytes(char* data) { return reinterpret_cast<unsigned char*>(data); }

} // namespace

QByteArray authenticatedData(const QUuid& namespaceID, const QString& purpose, const QUuid& id)
{
    return (uuidText(namespaceID) + QLatin1Char(':') + purpose + QLatin1Char(':') + uuidText(id)).toUtf8();
}

Result<QByteArray, SealedRowError> sealText(std::string_view json, const SecretKey& key, const QUuid& namespaceID,
                                            const QString& purpose, const QUuid& id)
{
    // 2. Budget and key size, before any cipher work.
    if (json.size() > maxPlaintext || key.size() != SecretKey::aes256Size)
        return Failure<SealedRowError>{MeetingContextError::budget};

    // 3. Authenticated data of account, kind and row.
    const QByteArray aad = authenticatedData(namespaceID, purpose, id);

    // 4. AES-256-GCM under a fresh random nonce.
    QByteArray sealed(qsizetype(nonceSize + json.size() + tagSize), Qt::Uninitialized);
    unsigned char* nonce = bytes(sealed.data());
    unsigned char* cipherText = nonce + nonceSize;
    unsigned char* tag = cipherText + json.size();
    if (RAND_bytes(nonce, int(nonceSize)) != 1)
        return Failure<SealedRowError>{CipherFailure{}};
    const CipherContext context(EVP_CIPHER_CTX_new());
    int aadWritten = 0;
    int written = 0;
    int finalWritten = 0;
    if (!context || EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, int(nonceSize), nullptr) != 1
        || EVP_EncryptInit_ex(context.get(), nullptr, nullptr, key.data(), nonce) != 1
        || EVP_EncryptUpdate(context.get(), nullptr, &aadWritten, bytes(aad.constData()), int(aad.size())) != 1
        || (!json.empty() && EVP_EncryptUpdate(context.get(), cipherText, &written, bytes(json.data()), int(json.size())) != 1)
        || EVP_EncryptFinal_ex(context.get(), cipherText + written, &finalWritten) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, int(tagSize), tag) != 1)
        return Failure<SealedRowError>{CipherFailure{}};

    // 5. Nonce, ciphertext and tag, in that order; GCM writes exactly as much as it reads.
    if (std::size_t(written) + std::size_t(finalWritten) != json.size())
        return Failure<SealedRowError>{MeetingContextError::budget};
    return sealed;
}

Result<std::string, SealedRowError> openText(const CipherRow& row, const SecretKey& key, const QString& purpose)
{
    // 1. Budget and key size, before any cipher work.
    const auto size = std::size_t(row.data.size());
    if (size > maxSealed || key.size() != SecretKey::aes256Size)
        return Failure<SealedRowError>{MeetingContextError::budget};

    // 2. Nonce, ciphertext and tag; too short for the two is the cipher's wrong size.
    if (size < nonceSize + tagSize)
        return Failure<SealedRowError>{SealedDataWrongSize{}};
    const unsigned char* nonce = bytes(row.data.constData());
    const unsigned char* cipherText = nonce + nonceSize;
    const std::size_t cipherSize = size - nonceSize - tagSize;
    QByteArray tag(reinterpret_cast<const char*>(cipherText + cipherSize), qsizetype(tagSize));

    // 3. Authenticated under the row's own namespace and id and the given purpose.
    const QByteArray aad = authenticatedData(row.namespaceID, purpose, row.id);
    std::string json(cipherSize, '\0');
    const CipherContext context(EVP_CIPHER_CTX_new());
    int aadWritten = 0;
    int written = 0;
    int finalWritten = 0;
    if (!context || EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, int(nonceSize), nullptr) != 1
        || EVP_DecryptInit_ex(context.get(), nullptr, nullptr, key.data(), nonce) != 1
        || EVP_DecryptUpdate(context.get(), nullptr, &aadWritten, bytes(aad.constData()), int(aad.size())) != 1
        || (cipherSize > 0 && EVP_DecryptUpdate(context.get(), bytes(json.data()), &written, cipherText, int(cipherSize)) != 1)
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, int(tagSize), bytes(tag.data())) != 1)
        return Failure<SealedRowError>{CipherFailure{}};
    if (EVP_DecryptFinal_ex(context.get(), bytes(json.data()) + written, &finalWritten) != 1)
        return Failure<SealedRowError>{SealAuthenticationFailure{}};
    return json;
}

} // namespace tarnwick::SealedContextRows
