#pragma once

#include "CalendarSources/Google/GoogleCredentialStore.h"
#include "Platform/KeychainReading.h"

#include <QObject>

#include <memory>
#include <optional>

namespace tarnwick {

// What the packaged build says about where Google access is kept (its
// "TarnwickEdition", "PellmoorAdHocSigning" and
// "PellmoorGoogleCredentialStorage" information keys, and its identifier).
struct GoogleVaultBuild {
    std::optional<QString> edition;
    std::optional<QString> bundleIdentifier;
    std::optional<bool> adHocSigning;
    std::optional<QString> credentialStorage;

    bool operator==(const GoogleVaultBuild&) const = default;

    // This program's: its compiled edition and identifier. Linux builds have
    // no signing keys, so their vault is the keyring (or memory without one).
    static GoogleVaultBuild compiled();
};

struct GoogleKeychainOptions {
    std::optional<QString> service; // none: the build's default service
    QString account = QStringLiteral("desktop-oauth");
    GoogleVaultBuild build;
    std::optional<bool> sessionOnlyOverride;
    std::optional<bool> signedLocalOverride;
};

// The credential vault on the desktop's Secret Service: one secret named by
// service and account. Three modes, decided afresh at every call:
//
// - session-only: the credentials live in memory until the program quits.
//   Ad-hoc builds use it, and so does every build where no Secret Service
//   answers (never a plain file); the settings say so through
//   isSessionOnly().
// - signed login keyring: the service name gains ".signed" and no call ever
//   asks the user to unlock the keyring.
// - the keyring: background calls never ask the user anything; only the
//   calls allowing interaction (a sign-in the user started) may unlock it.
//   Their asynchronous forms wait for the unlock on a worker thread.
class GoogleKeychain final : public GoogleCredentialStore {
public:
    static constexpr auto fallbackService = "local.tarnwick.google";
    static constexpr auto defaultAccount = "desktop-oauth";

    // The identifier followed by ".google" for a build with an edition and an
    // identifier; otherwise "local.tarnwick.google".
    static QString defaultService(const GoogleVaultBuild& build);
    static std::unique_ptr<KeychainReading> defaultReader();

    explicit GoogleKeychain(std::unique_ptr<KeychainReading> reader = defaultReader(), GoogleKeychainOptions options = {});

    bool isSessionOnly();
    bool usesSignedLoginKeychain() const;
    // The item this vault reads and writes in the keyring modes.
    KeychainItem item() const;

    Result<std::optional<QByteArray>, GoogleFailure> load() override { return load(false); }
    Result<void, GoogleFailure> save(const QByteArray& bytes) override { return save(bytes, false); }
    Result<void, GoogleFailure> remove() override;
    Result<std::optional<QByteArray>, GoogleFailure> loadAllowingInteraction() override { return load(true); }
    Result<void, GoogleFailure> saveAllowingInteraction(const QByteArray& bytes) override { return save(bytes, true); }
    // An open keyring answers at once on the calling thread; only a locked one
    // is asked to unlock, on a worker thread, while the caller's thread goes
    // on. The result arrives on the thread that made the vault.
    QCoro::Task<Result<std::optional<QByteArray>, GoogleFailure>> loadAllowingInteractionAsync() override;
    QCoro::Task<Result<void, GoogleFailure>> saveAllowingInteractionAsync(QByteArray bytes) override;
    bool keepsOnlyForSession() override { return isSessionOnly(); }

private:
    Result<std::optional<QByteArray>, GoogleFailure> load(bool allowInteraction);
    Result<void, GoogleFailure> save(const QByteArray& bytes, bool allowInteraction);
    bool onDefaultService() const;
    bool allowUnlock(bool allowInteraction) const { return allowInteraction && !usesSignedLoginKeychain(); }

    // Shared with a call running on a worker thread, which may outlive the vault.
    std::shared_ptr<KeychainReading> m_reader;
    QString m_service;
    QString m_account;
    GoogleVaultBuild m_build;
    std::optional<bool> m_sessionOnlyOverride;
    std::optional<bool> m_signedLocalOverride;
    // Once no Secret Service answered, the session stays in memory, so what
    // was saved there can still be read.
    bool m_noSecretService = false;
    std::optional<QByteArray> m_sessionData; // never persisted
    // Worker-thread calls resume their caller through it, and not once the
    // vault is gone.
    QObject m_resumeContext;
};

} // namespace tarnwick
