/*
 * Keeps one Google credential in memory or in the keyring, and reports keyring trouble as
 * GoogleFailure::keychain. Loads, saves and removals first ask isSessionOnly() which of the two
 * holds it; in the keyring, item() names the entry. The asynchronous forms hand work that may
 * prompt to a worker thread and resume through m_resumeContext.
 */
#include "CalendarSources/Google/GoogleKeychain.h"

#include "Support/AppStorageNamespace.h"
#include "CalendarSources/Google/BackgroundWork_p.h"
#include "Platform/NativeKeychainReader.h"

namespace tarnwick {

namespace {

Result<std::optional<QByteArray>, GoogleFailure> loaded(const KeychainRead& read)
{
    switch (read.status) {
    case KeychainStatus::success:
        return read.bytes;
    case KeychainStatus::itemNotFound:
        // Success without bytes, so callers can tell an empty vault from a failed read.
        return std::optional<QByteArray>();
    case KeychainStatus::failure:
        break;
    }
    return Failure{GoogleFailure::keychain};
}

Result<void, GoogleFailure> saved(KeychainStatus status)
{
    if (status != KeychainStatus::success)
        return Failure{GoogleFailure::keychain};
    return Success{};
}

} // namespace

GoogleVaultBuild GoogleVaultBuild::compiled()
{
    const BuildIdentity identity = BuildIdentity::compiled();
    // adHocSigning and credentialStorage stay unset, and an unset optional equals neither true nor
    // false, so neither signing check below matches this build.
    return {.edition = identity.edition, .bundleIdentifier = identity.identifier};
}

QString GoogleKeychain::defaultService(const GoogleVaultBuild& build)
{
    if (build.edition && build.bundleIdentifier && !build.bundleIdentifier->isEmpty())
        return *build.bundleIdentifier + QStringLiteral(".google");
    return QLatin1String(fallbackService);
}

std::unique_ptr<KeychainReading> GoogleKeychain::defaultReader()
{
    return std::make_unique<NativeKeychainReader>();
}

// Members initialise in declaration order, so m_service reads options.build before m_build moves
// from it.
GoogleKeychain::GoogleKeychain(std::unique_ptr<KeychainReading> reader, GoogleKeychainOptions options)
    : m_reader(std::move(reader))
    , m_service(options.service.value_or(defaultService(options.build)))
    , m_account(std::move(options.account))
    , m_build(std::move(options.build))
    , m_sessionOnlyOverride(options.sessionOnlyOverride)
    , m_signedLocalOverride(options.signedLocalOverride)
{
}

bool GoogleKeychain::onDefaultService() const { return m_service == defaultService(m_build); }

bool GoogleKeychain::isSessionOnly()
{
    if (m_sessionOnlyOverride)
        return *m_sessionOnlyOverride;
    if (onDefaultService() && m_build.adHocSigning == true)
        return true;
    // Asked again at each call until one probe fails; from then on the answer is fixed.
    if (!m_noSecretService && !m_reader->serviceReachable())
        m_noSecretService = true;
    return m_noSecretService;
}

bool GoogleKeychain::usesSignedLoginKeychain() const
{
    if (m_signedLocalOverride)
        return *m_signedLocalOverride;
    // With a custom service name, only the override can select the signed mode.
    if (!onDefaultService())
        return false;
    return m_build.adHocSigning == false && m_build.credentialStorage == QLatin1String("signed-login-keychain");
}

KeychainItem GoogleKeychain::item() const
{
    // The suffix keeps the signed mode's entry apart: "local.tarnwick.google" becomes
    // "local.tarnwick.google.signed".
    return {.service = usesSignedLoginKeychain() ? m_service + QStringLiteral(".signed") : m_service, .account = m_account};
}

Result<std::optional<QByteArray>, GoogleFailure> GoogleKeychain::load(bool allowInteraction)
{
    if (isSessionOnly())
        return m_sessionData;
    return loaded(m_reader->copyMatching(item(), allowUnlock(allowInteraction)));
}

Result<void, GoogleFailure> GoogleKeychain::save(const QByteArray& bytes, bool allowInteraction)
{
    if (isSessionOnly()) {
        m_sessionData = bytes;
        return Success{};
    }
    return saved(m_reader->store(item(), bytes, allowUnlock(allowInteraction)));
}

QCoro::Task<Result<std::optional<QByteArray>, GoogleFailure>> GoogleKeychain::loadAllowingInteractionAsync()
{
    // Memory and the signed mode cannot prompt, so there is nothing to wait for on a worker.
    if (isSessionOnly() || !allowUnlock(true))
        co_return load(true);
    // An open keyring answers without a prompt.
    const KeychainItem target = item();
    const KeychainRead quick = m_reader->copyMatching(target, false);
    // Not found is as final as success; a failure may mean a locked keyring, so it gets the
    // second, prompting read.
    if (quick.status != KeychainStatus::failure)
        co_return loaded(quick);
    // The lambda holds the shared reader and a copied item instead of this, so it can finish after
    // the vault is gone.
    auto unlocking = awaitableInBackground(*QThreadPool::globalInstance(), &m_resumeContext,
        [reader = m_reader, target] { return reader->copyMatching(target, true); });
    const KeychainRead read = co_await unlocking;
    co_return loaded(read);
}

QCoro::Task<Result<void, GoogleFailure>> GoogleKeychain::saveAllowingInteractionAsync(QByteArray bytes)
{
    if (isSessionOnly() || !allowUnlock(true))
        co_return save(bytes, true);
    // Unlike loading, no prompt-free try comes first; the write goes straight to the worker.
    auto storing = awaitableInBackground(*QThreadPool::globalInstance(), &m_resumeContext,
        [reader = m_reader, target = item(), bytes] { return reader->store(target, bytes, true); });
    const KeychainStatus status = co_await storing;
    co_return saved(status);
}

Result<void, GoogleFailure> GoogleKeychain::remove()
{
    if (isSessionOnly()) {
        m_sessionData.reset();
        return Success{};
    }
    // A missing entry counts as removed, so removing twice succeeds.
    if (m_reader->remove(item()) == KeychainStatus::failure)
        return Failure{GoogleFailure::keychain};
    return Success{};
}

} // namespace tarnwick
