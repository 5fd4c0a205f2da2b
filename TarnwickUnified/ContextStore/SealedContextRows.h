#pragma once

#include "AdaptiveStorage/SecretKey.h"
#include "ContextStore/NativeContextRecord.h"

#include "MeetingBriefs/MeetingContextError.h"
#include "Support/Json.h"
#include "Support/Result.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

namespace tarnwick {

// The cipher's own refusals, kept apart from MeetingContextError so a caller
// can tell a damaged or foreign payload from a budget or storage fault.
struct SealedDataWrongSize { // shorter than a nonce and a tag
    bool operator==(const SealedDataWrongSize&) const = default;
};
struct SealAuthenticationFailure { // another key, account, kind or row, or an altered byte
    bool operator==(const SealAuthenticationFailure&) const = default;
};
struct CipherFailure { // the cipher library or its random source failed
    bool operator==(const CipherFailure&) const = default;
};

using SealedRowError =
    std::variant<MeetingContextError, SealedDataWrongSize, SealAuthenticationFailure, CipherFailure, json::EncodeError, json::DecodeError>;

// A sealed payload: a fresh 12-byte nonce, the AES-256-GCM ciphertext of the
// value's JSON and the 16-byte tag. The authenticated data, rebuilt on every
// open and never stored, is "NAMESPACE:purpose:ID" with both UUIDs in
// upper-case text, so a payload opens only under its own account's key, for
// its own row and its own kind. Pure functions: no I/O, no state.
namespace SealedContextRows {

inline constexpr std::size_t nonceSize = 12;
inline constexpr std::size_t tagSize = 16;
inline constexpr std::size_t maxPlaintext = 131072;
inline constexpr std::size_t maxSealed = maxPlaintext + nonceSize + tagSize;

// The JSON that is sealed: sorted keys, compact, "/" written "\/", dates in
// seconds since 2001 and whole numbers without a fraction.
inline constexpr json::EncodeOptions plaintextOptions{.keyOrder = json::KeyOrder::Sorted,
                                                      .slashes = json::SlashStyle::Escaped,
                                                      .numbers = json::NumberStyle::Whole,
                                                      .dates = json::DateForm::ReferenceSeconds};

template <class T>
Result<std::string, json::EncodeError> plaintext(const T& value)
{
    return json::encode(value, plaintextOptions);
}

// "NAMESPACE:purpose:ID".
QByteArray authenticatedData(const QUuid& namespaceID, const QString& purpose, const QUuid& id);

// Seals JSON text that is already written.
Result<QByteArray, SealedRowError> sealText(std::string_view json, const SecretKey& key, const QUuid& namespaceID,
                                            const QString& purpose, const QUuid& id);

// The JSON text of a payload, authenticated.
Result<std::string, SealedRowError> openText(const CipherRow& row, const SecretKey& key, const QString& purpose);

template <class T>
Result<QByteArray, SealedRowError> seal(const T& value, const SecretKey& key, const QUuid& namespaceID, const QString& purpose,
                                        const QUuid& id)
{
    // 1. Plaintext JSON, an encoding failure passed on as it is.
    auto json = plaintext(value);
    if (!json)
        return Failure<SealedRowError>{json.error()};
    return sealText(*json, key, namespaceID, purpose, id);
}

template <class T>
Result<T, SealedRowError> open(const CipherRow& row, const SecretKey& key, const QString& purpose)
{
    auto json = openText(row, key, purpose);
    if (!json)
        return Failure{json.error()};
    // 4. Decoded with keys in any order and unknown keys ignored.
    auto value = json::decode<T>(*json);
    if (!value)
        return Failure<SealedRowError>{value.error()};
    return std::move(*value);
}

} // namespace SealedContextRows

} // namespace tarnwick
