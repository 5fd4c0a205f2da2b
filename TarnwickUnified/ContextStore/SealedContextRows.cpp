#include "ContextStore/SealedContextRows.h"

#include "Platform/SealedBox.h"
#include "Support/JsonUuid.h"

namespace tarnwick::SealedContextRows {

QByteArray authenticatedData(const QUuid& namespaceID, const QString& purpose, const QUuid& id)
{
    return (uuidText(namespaceID) + QLatin1Char(':') + purpose + QLatin1Char(':') + uuidText(id)).toUtf8();
}

Result<QByteArray, SealedRowError> sealText(std::string_view json, const SecretKey& key, const QUuid& namespaceID,
                                            const QString& purpose, const QUuid& id)
{
    // 2. Budget and key size, before any cipher work.
    if (json.size() > maxPlaintext || key.size() != SecretKey::aes256Size)
        return Failure<SealedRowError>{MeetingContextError::budget};

    // 3. Authenticated data of account, kind and row.
    const QByteArray aad = authenticatedData(namespaceID, purpose, id);

    // 4. AES-256-GCM under a fresh random nonce: nonce, ciphertext and tag, in that order.
    auto sealed = SealedBox::seal(QByteArrayView(json.data(), qsizetype(json.size())), key.view(), aad);
    if (!sealed)
        return Failure<SealedRowError>{CipherFailure{}};
    return std::move(*sealed);
}

Result<std::string, SealedRowError> openText(const CipherRow& row, const SecretKey& key, const QString& purpose)
{
    // 1. Budget and key size, before any cipher work.
    const auto size = std::size_t(row.data.size());
    if (size > maxSealed || key.size() != SecretKey::aes256Size)
        return Failure<SealedRowError>{MeetingContextError::budget};

    // 2. Nonce, ciphertext and tag; too short for the two is the cipher's wrong size.
    if (size < nonceSize + tagSize)
        return Failure<SealedRowError>{SealedDataWrongSize{}};

    // 3. Authenticated under the row's own namespace and id and the given purpose.
    const QByteArray aad = authenticatedData(row.namespaceID, purpose, row.id);
    const auto opened = SealedBox::open(row.data, key.view(), aad);
    if (!opened)
        return Failure<SealedRowError>{SealAuthenticationFailure{}};
    return opened->toStdString();
}

} // namespace tarnwick::SealedContextRows
