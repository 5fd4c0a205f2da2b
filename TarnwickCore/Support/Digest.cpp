#include "Support/Digest.h"

#include <QCryptographicHash>

#include <algorithm>

namespace tarnwick {

// Qt's own SHA-256: it cannot fail, and hashing a calendar's name at launch
// does not load and initialise all of OpenSSL (some 3 MiB resident).
Sha256Digest sha256(const QByteArray& bytes)
{
    const QByteArray hash = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    Sha256Digest digest{};
    std::copy_n(reinterpret_cast<const std::uint8_t*>(hash.constData()), digest.size(), digest.begin());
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
    const QByteArray bytes(reinterpret_cast<const char*>(digest.data()), qsizetype(digest.size()));
    return QString::fromLatin1(bytes.toHex());
}

QUuid contentIdentifier(const QString& text)
{
    const Sha256Digest digest = sha256(text.toUtf8());
    return QUuid::fromRfc4122(QByteArrayView(reinterpret_cast<const char*>(digest.data()), 16));
}

} // namespace tarnwick
