/*
 * Turns a passphrase into a 32-byte key with OpenSSL's scrypt, reached through CryptoLibrary, and
 * seals and opens data under that key through SealedBox. A key comes from derive() or, with its
 * length checked, from of(). The passphrase bytes and the raw derived key sit in local buffers
 * that are overwritten on every way out.
 */
#include "AdaptiveStorage/SyncKey.h"

#include "Platform/CryptoLibrary.h"
#include "Platform/SealedBox.h"

#include <openssl/core_names.h>

#include <QChar>

#include <array>
#include <memory>

namespace tarnwick {

namespace {

// The release function comes from the CryptoLibrary in use, so the deleter carries it as a
// pointer.
struct SyncKdfContextFree {
    void (*release)(EVP_KDF_CTX*) = nullptr;
    void operator()(EVP_KDF_CTX* context) const { release(context); }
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
            CryptoLibrary::cleanse(m_data, m_size);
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
    // r and p are signed here but go to scrypt as unsigned 32-bit values: an r of -1 would become
    // 4294967295.
    if (!kdf.acceptable() || kdf.r <= 0 || kdf.p <= 0)
        return std::nullopt;

    QByteArray password = passphrase.toUtf8();
    // Declared after the buffer it guards, so it is destroyed first and overwrites memory that
    // still exists. It keeps the raw pointer, so password must not be resized or reassigned below.
    const SyncKeyWipe passwordWipe(password.data(), std::size_t(password.size()));
    std::array<unsigned char, SecretKey::aes256Size> derived{};
    const SyncKeyWipe derivedWipe(derived.data(), derived.size());

    const auto crypto = CryptoLibrary::get();
    if (!crypto)
        return std::nullopt;
    const CryptoLibrary& c = **crypto;
    EVP_KDF* scrypt = c.kdfFetch(nullptr, "SCRYPT", nullptr);
    if (!scrypt)
        return std::nullopt;
    const std::unique_ptr<EVP_KDF_CTX, SyncKdfContextFree> context(c.kdfContextNew(scrypt), SyncKdfContextFree{c.kdfContextFree});
    // The context holds its own reference to the algorithm.
    c.kdfFree(scrypt);
    if (!context)
        return std::nullopt;

    uint64_t n = kdf.n;
    uint32_t r = uint32_t(kdf.r);
    uint32_t p = uint32_t(kdf.p);
    // With N 2^20, r 8 and p 1 scrypt needs 1 GiB plus 3072 bytes, which fits; parameters that
    // need more than the ceiling make the derivation fail.
    uint64_t maxMemory = scryptMemoryCeiling;
    // The entries point at the locals above and at the salt instead of holding copies, so all of
    // these must live until kdfDerive returns. OpenSSL finds the end of the list by its closing
    // entry.
    const std::array params = {
        c.paramOctetString(OSSL_KDF_PARAM_PASSWORD, password.data(), std::size_t(password.size())),
        c.paramOctetString(OSSL_KDF_PARAM_SALT, const_cast<char*>(kdf.salt.constData()), std::size_t(kdf.salt.size())),
        c.paramUint64(OSSL_KDF_PARAM_SCRYPT_N, &n),
        c.paramUint32(OSSL_KDF_PARAM_SCRYPT_R, &r),
        c.paramUint32(OSSL_KDF_PARAM_SCRYPT_P, &p),
        c.paramUint64(OSSL_KDF_PARAM_SCRYPT_MAXMEM, &maxMemory),
        c.paramEnd(),
    };
    if (c.kdfDerive(context.get(), derived.data(), derived.size(), params.data()) != 1)
        return std::nullopt;
    // SecretKey copies the bytes before derivedWipe overwrites the local array.
    return SyncKey(SecretKey(QByteArrayView(derived.data(), qsizetype(derived.size()))));
}

bool SyncKey::passphraseLongEnough(QStringView passphrase)
{
    // Eleven letters and one emoji are 13 UTF-16 units but 12 code points, which is enough; eleven
    // emoji are 22 units and still too short.
    qsizetype codePoints = 0;
    for (qsizetype i = 0; i < passphrase.size(); ++i) {
        // The low half of a surrogate pair finishes the code point its high half began.
        if (i > 0 && passphrase[i].isLowSurrogate() && passphrase[i - 1].isHighSurrogate())
            continue;
        ++codePoints;
    }
    return codePoints >= minimumPassphraseLength;
}

QByteArray SyncKey::newSalt()
{
    QByteArray salt(saltLength, Qt::Uninitialized);
    const auto crypto = CryptoLibrary::get();
    if (!crypto || (*crypto)->randomBytes(reinterpret_cast<unsigned char*>(salt.data()), int(salt.size())) != 1)
        return {};
    return salt;
}

// The key is taken by value, so one of the wrong length is wiped when this call ends.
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
