/*
 * Reads and writes the sync keys and app passwords on the keyring, and packs a key with its scrypt
 * parameters into one byte string and back. Each request checks the calling thread, hands a lambda
 * to the single worker thread and resumes with its result; the lambda holds the shared keychain
 * and copies of its inputs, not the object. Buffers that carried a secret to or from the keyring
 * are wiped on the worker, by the store helper after a store and by the reader after a read.
 */
#include "AdaptiveStorage/SyncSecrets.h"

#include "AdaptiveStorage/KeyringSecret.h"

#include "Platform/BackgroundWork.h"
#include "Support/JsonUuid.h"

#include <QCoro/QCoroFuture>
#include <QStringDecoder>
#include <QtEndian>

#include <algorithm>
#include <limits>
#include <utility>

namespace tarnwick {

namespace {

constexpr char syncKeyItemVersion = 1;
constexpr qsizetype syncKeyItemKeyAt = 1;
constexpr qsizetype syncKeyItemNAt = syncKeyItemKeyAt + qsizetype(SecretKey::aes256Size);
constexpr qsizetype syncKeyItemRAt = syncKeyItemNAt + 8;
constexpr qsizetype syncKeyItemPAt = syncKeyItemRAt + 4;
constexpr qsizetype syncKeyItemSaltLengthAt = syncKeyItemPAt + 4;
constexpr qsizetype syncKeyItemSaltAt = syncKeyItemSaltLengthAt + 1;
// 1 + 32 + 8 + 4 + 4 + 1 = 50, so an item with a 16-byte salt takes 66 bytes. Moving an offset
// makes the items already on keyrings unreadable unless the version changes and the old layout is
// still decoded.
static_assert(syncKeyItemSaltAt == 50);

// None when the salt is too long for its length byte or r or p is negative.
std::optional<QByteArray> encodeSyncKeyItem(const StoredSyncKey& stored)
{
    const SyncKdfParameters& kdf = stored.kdf;
    if (kdf.salt.size() > std::numeric_limits<quint8>::max() || kdf.r < 0 || kdf.p < 0)
        return std::nullopt;
    // Uninitialised memory, so each byte has to be written below; a field added to the layout must
    // be filled here too.
    QByteArray bytes(syncKeyItemSaltAt + kdf.salt.size(), Qt::Uninitialized);
    char* out = bytes.data();
    out[0] = syncKeyItemVersion;
    std::copy_n(stored.key.secret().view().data(), SecretKey::aes256Size, out + syncKeyItemKeyAt);
    qToBigEndian<quint64>(kdf.n, out + syncKeyItemNAt);
    qToBigEndian<quint32>(quint32(kdf.r), out + syncKeyItemRAt);
    qToBigEndian<quint32>(quint32(kdf.p), out + syncKeyItemPAt);
    out[syncKeyItemSaltLengthAt] = char(quint8(kdf.salt.size()));
    std::copy_n(kdf.salt.constData(), kdf.salt.size(), out + syncKeyItemSaltAt);
    return bytes;
}

std::optional<StoredSyncKey> decodeSyncKeyItem(QByteArrayView bytes)
{
    if (bytes.size() < syncKeyItemSaltAt || bytes[0] != syncKeyItemVersion)
        return std::nullopt;
    // Read through quint8 because char may be signed: a salt of 200 bytes would otherwise come
    // back as a length of -56.
    const qsizetype saltLength = quint8(bytes[syncKeyItemSaltLengthAt]);
    if (bytes.size() != syncKeyItemSaltAt + saltLength)
        return std::nullopt;
    const char* in = bytes.data();
    const auto r = qFromBigEndian<quint32>(in + syncKeyItemRAt);
    const auto p = qFromBigEndian<quint32>(in + syncKeyItemPAt);
    constexpr auto intMax = quint32(std::numeric_limits<int>::max());
    // Checked before the casts to int below, where 2147483648 would turn into a negative number.
    if (r > intMax || p > intMax)
        return std::nullopt;
    // SecretKey copies the slice into its own buffer, so the caller can and must still wipe the
    // bytes it passed in.
    std::optional<SyncKey> key = SyncKey::of(SecretKey(bytes.sliced(syncKeyItemKeyAt, qsizetype(SecretKey::aes256Size))));
    if (!key)
        return std::nullopt;
    SyncKdfParameters kdf;
    kdf.n = qFromBigEndian<quint64>(in + syncKeyItemNAt);
    kdf.r = int(r);
    kdf.p = int(p);
    kdf.salt = bytes.sliced(syncKeyItemSaltAt, saltLength).toByteArray();
    return StoredSyncKey{std::move(*key), std::move(kdf)};
}

// One search, without unlocking anything; none unless the keyring found the
// item. The caller wipes the bytes once it has read them.
std::optional<QByteArray> readSyncItem(KeychainReading& keychain, const KeychainItem& item)
{
    if (!keychain.serviceReachable())
        return std::nullopt;
    KeychainRead found = keychain.copyMatching(item, false);
    if (found.status != KeychainStatus::success || !found.bytes) {
        // Bytes that came with a status other than success are not used, but they may still hold a
        // secret, so they are wiped as well.
        if (found.bytes)
            KeyringSecret::wipe(*found.bytes);
        return std::nullopt;
    }
    return std::move(found.bytes);
}

// Stores the bytes, which may unlock the keyring, and wipes them.
bool storeSyncItem(KeychainReading& keychain, const KeychainItem& item, QByteArray& bytes)
{
    const bool stored = keychain.serviceReachable() && keychain.store(item, bytes, true) == KeychainStatus::success;
    // Reached even when the service is unreachable and store() was skipped, so the buffer is wiped
    // whatever the outcome.
    KeyringSecret::wipe(bytes);
    return stored;
}

} // namespace

SyncSecrets::SyncSecrets(std::shared_ptr<KeychainReading> keychain) : m_keychain(std::move(keychain))
{
    m_worker.setMaxThreadCount(1);
}

// The worker's pending requests finish before the pool goes.
SyncSecrets::~SyncSecrets() = default;

KeychainItem SyncSecrets::keyItem(const QUuid& partition)
{
    return {.service = QLatin1String(keyService),
        .account = uuidText(partition),
        .label = QStringLiteral("Pellmoor adaptive sync key")};
}

KeychainItem SyncSecrets::accountItem(const QString& keyringAccount)
{
    return {.service = QLatin1String(accountService),
        .account = keyringAccount,
        .label = QStringLiteral("Pellmoor adaptive sync password for %1").arg(keyringAccount)};
}

QCoro::Task<std::optional<StoredSyncKey>> SyncSecrets::key(QUuid partition)
{
    m_thread.check();
    // A future's value is copied out, and a key is not copyable: it travels in a shared box.
    using Outcome = std::shared_ptr<std::optional<StoredSyncKey>>;
    auto reading = inBackground(m_worker, [keychain = m_keychain, partition] {
        auto outcome = std::make_shared<std::optional<StoredSyncKey>>();
        if (std::optional<QByteArray> bytes = readSyncItem(*keychain, keyItem(partition))) {
            *outcome = decodeSyncKeyItem(*bytes);
            KeyringSecret::wipe(*bytes);
        }
        return outcome;
    });
    const Outcome outcome = co_await reading;
    co_return std::move(*outcome);
}

QCoro::Task<bool> SyncSecrets::storeKey(QUuid partition, StoredSyncKey key)
{
    m_thread.check();
    // Encoded on the worker, so the one buffer that holds the key's bytes is the one wiped.
    auto stored = std::make_shared<StoredSyncKey>(std::move(key));
    auto storing = inBackground(m_worker, [keychain = m_keychain, partition, stored] {
        std::optional<QByteArray> bytes = encodeSyncKeyItem(*stored);
        // When the key cannot be encoded, the `&&` ends the request with false before the keyring
        // is touched, and an item stored earlier stays as it was.
        return bytes && storeSyncItem(*keychain, keyItem(partition), *bytes);
    });
    const bool done = co_await storing;
    co_return done;
}

QCoro::Task<std::optional<QString>> SyncSecrets::appPassword(QString keyringAccount)
{
    m_thread.check();
    if (keyringAccount.isEmpty())
        co_return std::nullopt;
    auto reading = inBackground(m_worker, [keychain = m_keychain, keyringAccount]() -> std::optional<QString> {
        std::optional<QByteArray> bytes = readSyncItem(*keychain, accountItem(keyringAccount));
        if (!bytes)
            return std::nullopt;
        // Stateless makes a sequence cut off at the end of the bytes an error, where a stateful
        // decoder would hold it back for a next piece.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString password = utf8(*bytes);
        // Wiped before the result is judged, so a rejected password leaves no bytes behind either.
        // The decoder has run by now, in the conversion to QString above; hasError() tells nothing
        // until then.
        KeyringSecret::wipe(*bytes);
        if (utf8.hasError() || password.isEmpty())
            return std::nullopt;
        return password;
    });
    std::optional<QString> password = co_await reading;
    co_return password;
}

QCoro::Task<bool> SyncSecrets::storeAppPassword(QString keyringAccount, QString password)
{
    m_thread.check();
    // An empty password is refused because appPassword() reads an empty item as none, so storing
    // one would report a success that cannot be read back.
    if (keyringAccount.isEmpty() || password.isEmpty())
        co_return false;
    auto storing = inBackground(m_worker, [keychain = m_keychain, keyringAccount, password] {
        QByteArray bytes = password.toUtf8();
        return storeSyncItem(*keychain, accountItem(keyringAccount), bytes);
    });
    const bool done = co_await storing;
    co_return done;
}

} // namespace tarnwick
