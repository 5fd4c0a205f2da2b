#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// AES-256-GCM in the combined form: nonce (12) ‖ ciphertext ‖ tag (16).
namespace tarnwick::SealedBox {

inline constexpr qsizetype nonceLength = 12;
inline constexpr qsizetype tagLength = 16;
inline constexpr qsizetype overhead = nonceLength + tagLength;

// None when the key is not 32 bytes or the cipher or random source fails.
std::optional<QByteArray> seal(QByteArrayView plaintext, QByteArrayView key, QByteArrayView additionalData);
// None for a short box, a wrong key or additional data, or any changed byte.
std::optional<QByteArray> open(QByteArrayView box, QByteArrayView key, QByteArrayView additionalData);

} // namespace tarnwick::SealedBox
