#include "MeetingBriefs/MeetingContextPolicy.h"

#include "Support/Digest.h"

namespace tarnwick::MeetingContextPolicy {

QUuid identifier(const QString& text)
{
    const Sha256Digest digest = sha256(text.toUtf8());
    return QUuid::fromRfc4122(QByteArrayView(reinterpret_cast<const char*>(digest.data()), 16));
}

QString identifierText(const QString& text)
{
    return identifier(text).toString(QUuid::WithoutBraces).toUpper();
}

} // namespace tarnwick::MeetingContextPolicy
