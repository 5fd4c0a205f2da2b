#include "AdaptiveStorage/AdaptiveKeychain.h"

#include "AdaptiveStorage/KeyringSecret.h"
#include "Platform/CryptoLibrary.h"

#include "Support/JsonUuid.h"

#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QPromise>

#include <utility>

namespace tarnwick {

namespace {

// One request on the keyring, blocking; none is `locked`.
std::optional<SecretKey> readKey(KeychainReading& keychain, const KeychainItem& item, bool create)
{
    // 1. A keyring that answers at all.
    if (!keychain.serviceReachable())
        return std::nullopt;

    // 2. The workspace's item, searched without unlocking anything.
    KeychainRead found = keychain.copyMatching(item, false);
    if (auto key = KeyringSecret::takeExactKey(found))
        return key;

    // 3. Anything but a missing item that may be made leaves the item as it is.
    if (found.status != KeychainStatus::itemNotFound || !create)
        return std::nullopt;

    // 4. New random bytes, stored without unlocking anything.
    const std::optional<SecretKey> fresh = SecretKey::random(SecretKey::aes256Size);
    if (!fresh)
        return std::nullopt;
    QByteArray bytes = fresh->view().toByteArray();
    const KeychainStatus stored = keychain.store(item, bytes, false);
    KeyringSecret::wipe(bytes);
    if (stored != KeychainStatus::success)
        return std::nullopt;

    // 5. Read back: what the keyring holds is the key from now on.
    KeychainRead kept = keychain.copyMatching(item, false);
    return KeyringSecret::takeExactKey(kept);
}

} // namespace

AdaptiveKeychain::AdaptiveKeychain(std::shared_ptr<KeychainReading> keychain) : m_keychain(std::move(keychain))
{
    m_worker.setMaxThreadCount(1);
}

// The worker's pending requests finish before the pool goes.
AdaptiveKeychain::~AdaptiveKeychain() = default;

KeychainItem AdaptiveKeychain::item(const QUuid& owner)
{
    return {.service = QLatin1String(service), .account = uuidText(owner)};
}

QCoro::Task<std::optional<SecretKey>> AdaptiveKeychain::readOnWorker(QUuid owner, bool create, std::stop_token stop)
{
    // A future's value is copied out, and a key is not copyable: it travels in a shared box.
    using Outcome = std::shared_ptr<std::optional<SecretKey>>;
    auto promise = std::make_shared<QPromise<Outcome>>();
    QFuture<Outcome> done = promise->future();
    promise->start();
    m_worker.start([promise, keychain = m_keychain, owner, create, stop] {
        // A request stopped while it waited for the worker touches nothing.
        auto outcome = std::make_shared<std::optional<SecretKey>>();
        if (!stop.stop_requested())
            *outcome = readKey(*keychain, item(owner), create);
        promise->addResult(std::move(outcome));
        // The pool ends its thread when it likes, at exit too late for OpenSSL to
        // free the thread's random generator: freed here, made again on next use.
        CryptoLibrary::stopThread();
        promise->finish();
    });
    // Awaited from a named variable: GCC 12 destroys a co_await's temporaries twice.
    const Outcome outcome = co_await done;
    co_return std::move(*outcome);
}

QCoro::Task<Result<SecretKey, AdaptiveKeyError>> AdaptiveKeychain::key(QUuid owner, bool create, std::stop_token stop)
{
    m_thread.check();
    // 1. A stopped caller reads nothing.
    if (stop.stop_requested())
        co_return Failure<AdaptiveKeyError>{KeyRequestCancelled{}};

    // 2. The keyring, read afresh on the worker.
    const std::weak_ptr<bool> alive = m_alive;
    std::optional<SecretKey> read = co_await readOnWorker(owner, create, stop);
    if (alive.expired())
        co_return Failure<AdaptiveKeyError>{KeyRequestCancelled{}};
    m_thread.check();

    // 3. A caller that stopped meanwhile gets no key.
    if (stop.stop_requested())
        co_return Failure<AdaptiveKeyError>{KeyRequestCancelled{}};
    if (!read)
        co_return Failure<AdaptiveKeyError>{AdaptiveError::locked};
    co_return std::move(*read);
}

} // namespace tarnwick
