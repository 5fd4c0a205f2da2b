#pragma once

#include <QUrl>

namespace tarnwick {

// Asks the desktop to open the URL in the user's default browser; false when
// it refused or no GUI application runs.
bool openInDesktopBrowser(const QUrl& url);

} // namespace tarnwick
