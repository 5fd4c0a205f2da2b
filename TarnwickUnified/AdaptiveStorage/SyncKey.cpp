/*
 * Turns a passphrase into a 32-byte key with scrypt, and seals and opens boxes under that key. A
 * key comes either from a passphrase and the zone's parameters or from 32 raw bytes already held,
 * and sealing and opening then hand those bytes to SealedBox. A failing OpenSSL call or an unfit
 * input comes back as an empty optional or, for a salt, an empty array.
 */
#include "AdaptiveStorage/SyncKey.h"

#include "Platform/SealedBox.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <QChar>

#include <array>
#include <memory>

namespace tarnwick {

namespace {

struct SyncKdfContextFree {
    void operator()(EVP_KDF_CTX* context) const { EVP_KDF_CTX_free(context); }
};

// scrypt needs 128·r·(N + 2) bytes plus 128·r·p, a gibibyte and a little at
// N 2^20 with r 8. Stated here rather than left to OpenSSL's default, which
// has changed between versions and sits barely above that.
constexpr quint64 scryptMemoryCeiling = (quint64(1) << 30) + (quint64(1) << 26);

// Overwrites a buffer when it goes, however the derivation ends.
class SyncKeyWipe {
public:
    SyncKeyWipe(void* data, std::size_t size) : m_data(data), m_size(size) {}
    ~SyncKeyWipe()
    {
        if (m_size > 0)
            OPENSSL_cleanse(m_data, m_size);
    }
    SyncKeyWipe(const SyncKeyWipe&) = delete;
    SyncKeyWipe& operator=(const SyncKeyWipe&) = delete;

private:
    void* m_data;
    std::size_t m_size;
};

} // namespace

std::optional<SyncKey> SyncKey::derive(QStringView passphrase, const SyncKdfParameters& kdf)
{
    // r and p must be above zero because they are cast to unsigned below, where -1 would become
    // 4294967295.
    if (!kdf.acceptable() || kdf.r <= 0 || kdf.p <= 0)
        return std::nullopt;

    QByteArray password = passphrase.toUtf8();
    // Declared after the buffer it covers, so it is destroyed first and the early returns below
    // still overwrite the bytes while they exist.
    const SyncKeyWipe passwordWipe(password.data(), std::size_t(password.size()));
    std::array<unsigned char, SecretKey::aes256Size> derived{};
    const SyncKeyWipe derivedWipe(derived.data(), derived.size());

    EVP_KDF* scrypt = EVP_KDF_fetch(nullptr, "SCRYPT", nullptr);
    if (!scrypt)
        return std::nullopt;
    const std::unique_ptr<EVP_KDF_CTX, SyncKdfContextFree> context(EVP_KDF_CTX_new(scrypt));
    // The context holds its own reference to the algorithm.
    EVP_KDF_free(scrypt);
    if (!context)
        return std::nullopt;

    // The parameter list holds the addresses of these locals, not their values, so they must stay
    // alive and unchanged until EVP_KDF_derive has returned.
    uint64_t n = kdf.n;
    uint32_t r = uint32_t(kdf.r);
    uint32_t p = uint32_t(kdf.p);
    uint64_t maxMemory = scryptMemoryCeiling;
    const std::array params = {
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PASSWORD, password.data(), std::size_t(password.size())),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<char*>(kdf.salt.constData()), std::size_t(kdf.salt.size())),
        OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_SCRYPT_N, &n),
        OSSL_PARAM_construct_uint32(OSSL_KDF_PARAM_SCRYPT_R, &r),
        OSSL_PARAM_construct_uint32(OSSL_KDF_PARAM_SCRYPT_P, &p),
        OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_SCRYPT_MAXMEM, &maxMemory),
        OSSL_PARAM_construct_end(),
    };
    if (EVP_KDF_derive(context.get(), derived.data(), derived.size(), params.data()) != 1)
        return std::nullopt;
    return SyncKey(SecretKey(QByteArrayView(derived.data(), qsizetype(derived.size()))));
}

bool SyncKey::passphraseLongEnough(QStringView passphrase)
{
    qsizetype codePoints = 0;
    for (qsizetype i = 0; i < passphrase.size(); ++i) {
        // The low half of a surrogate pair finishes the code point its high half began.
        if (i > 0 && passphrase[i].isLowSurrogate() && passphrase[i - 1].isHighSurrogate())
            continue;
        ++codePoints;
    }
    // Twelve emoji outside the Basic Multilingual Plane are 24 UTF-16 units but count as 12 and
    // pass; eleven count as 11 and fail, although their size() is 22.
    return codePoints >= minimumPassphraseLength;
}

QByteArray SyncKey::newSalt()
{
    QByteArray salt(saltLength, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), int(salt.size())) != 1)
        return {};
    return salt;
}

std::optional<SyncKey> SyncKey::of(SecretKey key)
{
    if (key.size() != SecretKey::aes256Size)
        return std::nullopt;
    return SyncKey(std::move(key));
}

std::optional<QByteArray> SyncKey::seal(QByteArrayView plaintext, QByteArrayView additionalData) const
{
    return SealedBox::seal(plaintext, m_secret.view(), additionalData);
}

std::optional<QByteArray> SyncKey::open(QByteArrayView box, QByteArrayView additionalData) const
{
    return SealedBox::open(box, m_secret.view(), additionalData);
}

} // namespace tarnwick
