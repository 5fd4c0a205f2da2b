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

// Opens nothing: where no desktop browser was handed in, a link fails as one
// the desktop refused.
class NoBrowserWorkspace final : public BrowserWorkspace {
public:
    bool open(const QUrl&) override { return false; }
};

} // namespace tarnwick
