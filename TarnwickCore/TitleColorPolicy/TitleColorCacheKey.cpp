#include "TitleColorPolicy/TitleColorCacheKey.h"

#include "Support/Digest.h"
#include "TitleColorPolicy/TitleColorPolicy.h"

namespace tarnwick {

QString titleColorCacheKey(const QString& title)
{
    return hexDigest(sha256(QByteArrayLiteral("title-color-v2:") + TitleColorPolicy::key(title).toUtf8()));
}

} // namespace tarnwick
