#include "Briefs/KeychainPrepKeyResolver.h"

#include "Platform/CryptoLibrary.h"

#include <utility>

namespace tarnwick {

namespace {

Failure<AgentPrepFailure> prepKeyUnavailable() { return Failure{AgentPrepFailure::cacheUnavailable}; }

// The key a read holds, of any length, or none for a missing item. The read's
// own copy of the bytes is wiped either way.
Result<std::optional<SecretKey>, AgentPrepFailure> prepKeyFromRead(KeychainRead& read)
{
    std::optional<SecretKey> key;
    if (read.status == KeychainStatus::success && read.bytes)
        key.emplace(QByteArrayView(*read.bytes));
    if (read.bytes && !read.bytes->isEmpty())
        CryptoLibrary::cleanse(read.bytes->data(), std::size_t(read.bytes->size()));
    read.bytes.reset();
    if (key)
        return key;
    if (read.status == KeychainStatus::itemNotFound)
        return std::optional<SecretKey>();
    return prepKeyUnavailable();
}

} // namespace

QString KeychainPrepKeyResolver::defaultService(const BuildIdentity& build)
{
    return AppStorageNamespace::key(QLatin1String(serviceKey), build);
}

KeychainPrepKeyResolver::KeychainPrepKeyResolver(std::shared_ptr<KeychainReading> keychain, QString service)
    : m_keychain(std::move(keychain)), m_service(std::move(service))
{
}

KeychainItem KeychainPrepKeyResolver::item() const
{
    return {.service = m_service, .account = QLatin1String(account), .label = QString::fromUtf8(label)};
}

Result<std::optional<SecretKey>, AgentPrepFailure> KeychainPrepKeyResolver::existingKey()
{
    if (!m_keychain->serviceReachable())
        return prepKeyUnavailable();
    KeychainRead found = m_keychain->copyMatching(item(), false);
    return prepKeyFromRead(found);
}

Result<SecretKey, AgentPrepFailure> KeychainPrepKeyResolver::loadOrCreateKey()
{
    // 1. A key already stored, whatever its length, is the answer.
    auto existing = existingKey();
    if (!existing)
        return Failure{existing.error()};
    if (*existing)
        return std::move(**existing);

    // 2. None: 32 new random bytes, stored without unlocking anything.
    const std::optional<SecretKey> fresh = SecretKey::random(SecretKey::aes256Size);
    if (!fresh)
        return prepKeyUnavailable();
    QByteArray bytes = fresh->view().toByteArray();
    const KeychainStatus stored = m_keychain->store(item(), bytes, false);
    CryptoLibrary::cleanse(bytes.data(), std::size_t(bytes.size()));
    if (stored != KeychainStatus::success)
        return prepKeyUnavailable();

    // 3. Read back: of two overlapping stores the keyring keeps the last, and
    // what it holds is the key.
    KeychainRead kept = m_keychain->copyMatching(item(), false);
    auto keptKey = prepKeyFromRead(kept);
    if (!keptKey || !*keptKey)
        return prepKeyUnavailable();
    return std::move(**keptKey);
}

} // namespace tarnwick
