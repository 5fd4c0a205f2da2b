#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <array>
#include <cstdint>

namespace tarnwick {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(const QByteArray& bytes);

// One "%02x" text per byte, in order; joined without separator they give the
// 64-digit digest text.
QStringList hexStrings(const Sha256Digest& digest);

// The 64 lowercase hexadecimal digits of the digest.
QString hexDigest(const Sha256Digest& digest);

// A deterministic identifier of any text: the first 16 bytes of the SHA-256
// of its UTF-8 bytes, taken as they are (no normalisation). The version and
// variant bits are not set, so it only has the shape of a UUID. The meeting
// context policy names it; rooms below the brief model call it here.
QUuid contentIdentifier(const QString& text);

} // namespace tarnwick
