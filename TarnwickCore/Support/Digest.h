#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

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

} // namespace tarnwick
