#pragma once

#include <QUrl>

namespace tarnwick {

// The desktop's way of opening a link in the user's browser.
class BrowserWorkspace {
public:
    virtual ~BrowserWorkspace() = default;
    // False when the desktop refused or found nothing to open it with.
    virtual bool open(const QUrl& url) = 0;
};

} // namespace tarnwick
