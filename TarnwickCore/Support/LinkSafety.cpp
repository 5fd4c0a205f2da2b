#include "Support/LinkSafety.h"

#include "Support/LoopbackHost.h"

namespace tarnwick::LinkResolver {

bool safeHTTPS(const QUrl& url)
{
    if (!url.isValid() || url.isRelative())
        return false;
    if (url.scheme().toLower() != u"https")
        return false;
    // "https://@host" carries an empty user: still user information.
    if (!url.userInfo().isNull() || !url.userName().isNull() || !url.password().isNull())
        return false;
    if (url.host().isEmpty() || LoopbackHost::reachedBy(url))
        return false;
    const int port = url.port();
    return port == -1 || port == 443;
}

} // namespace tarnwick::LinkResolver
