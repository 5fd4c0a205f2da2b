#pragma once

#include "AdaptiveStorage/SecretKey.h"

#include "AdaptivePrep/SyncZoneManifest.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>

#include <optional>
#include <utility>

namespace tarnwick {

// The 32-byte key that seals every synced file, derived from the user's sync
// passphrase with scrypt, so every device that knows the passphrase and the
// zone's parameters arrives at the same key. Move-only, like the bytes it holds.
class SyncKey {
public:
    // In code points: a character outside the Basic Multilingual Plane counts once.
    static constexpr qsizetype minimumPassphraseLength = 12;
    static constexpr qsizetype saltLength = 16;

    // scrypt over the passphrase's UTF-8 bytes, as written: no normalisation
    // or trimming, so another device typing the same characters the same way
    // arrives at the same key. None when the parameters are not acceptable or
    // OpenSSL fails. Takes seconds and up to a gibibyte of memory at the
    // strongest parameters: never call it on the main thread.
    static std::optional<SyncKey> derive(QStringView passphrase, const SyncKdfParameters& kdf);

    static bool passphraseLongEnough(QStringView passphrase);

    // `saltLength` bytes of the system's random generator; empty when it fails.
    static QByteArray newSalt();

    // None unless the key is exactly 32 bytes.
    static std::optional<SyncKey> of(SecretKey key);

    // A SealedBox under this key: nonce ‖ ciphertext ‖ tag. None when the
    // cipher or the random source fails.
    std::optional<QByteArray> seal(QByteArrayView plaintext, QByteArrayView additionalData) const;
    // None for a box sealed under another key or other additional data, or changed at all.
    std::optional<QByteArray> open(QByteArrayView box, QByteArrayView additionalData) const;

    const SecretKey& secret() const { return m_secret; }

    bool operator==(const SyncKey&) const = default;

private:
    explicit SyncKey(SecretKey secret) : m_secret(std::move(secret)) {}

    SecretKey m_secret;
};

} // namespace tarnwick
