#pragma once

#include "AdaptiveStorage/SecretKey.h"

#include "Platform/KeychainReading.h"

#include <QByteArray>

#include <optional>

// Key bytes as they come from and go to the keyring.
namespace tarnwick::KeyringSecret {

// Overwrites the bytes before the buffer goes, so no copy of a key lingers in freed memory.
void wipe(QByteArray& bytes);

// The key an answer holds: a found item of exactly 32 bytes. The answer's
// copy of the bytes is wiped either way.
std::optional<SecretKey> takeExactKey(KeychainRead& read);

} // namespace tarnwick::KeyringSecret
