#pragma once

#include <QUrl>

#include <functional>

namespace tarnwick {

class BrowserWorkspace;

// How a brief view asks for a link to open. The reading panel hands every
// view the same one, so that one check decides what reaches the desktop.
using OpenBriefLink = std::function<void(const QUrl&)>;

// Opens `url` in `browser` only when it is a safe https address (a host, no
// credentials, the default port); anything else, or no browser, opens
// nothing. Whether it opened.
bool openCheckedBriefLink(BrowserWorkspace* browser, const QUrl& url);

} // namespace tarnwick
