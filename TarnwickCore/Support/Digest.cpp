#include "Support/Digest.h"

#include <openssl/evp.h>

namespace tarnwick {

Sha256Digest sha256(const QByteArray& bytes)
{
    Sha256Digest digest{};
    unsigned int length = 0;
    EVP_Digest(bytes.constData(), std::size_t(bytes.size()), digest.data(), &length, EVP_sha256(), nullptr);
    return digest;
}

QStringList hexStrings(const Sha256Digest& digest)
{
    QStringList parts;
    parts.reserve(qsizetype(digest.size()));
    for (const auto byte : digest)
        parts.append(QStringLiteral("%1").arg(uint(byte), 2, 16, QLatin1Char('0')));
    return parts;
}

QString hexDigest(const Sha256Digest& digest)
{
    return hexStrings(digest).join(QString());
}

} // namespace tarnwick
