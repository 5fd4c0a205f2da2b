/*
 * Hands a link to the browser once it passes the safe https test, and returns the browser's own
 * answer.
 */
#include "BriefViews/BriefLinkOpener.h"

#include "Platform/BrowserWorkspace.h"
#include "Support/LinkSafety.h"

namespace tarnwick {

bool openCheckedBriefLink(BrowserWorkspace* browser, const QUrl& url)
{
    if (!browser || !LinkResolver::safeHTTPS(url))
        return false;
    return browser->open(url);
}

} // namespace tarnwick
