#pragma once

#include "Platform/BrowserWorkspace.h"
#include "MeetingJoin/MeetingLauncher.h"

#include <memory>

namespace tarnwick {

// Opens conference links in the user's browser. The URL is the one the join
// coordinator checked; it is checked once more as a parsed URL (never as text
// parsed again) and handed to the browser as it is.
class SystemLauncher final : public MeetingLauncher {
public:
    explicit SystemLauncher(std::unique_ptr<BrowserWorkspace> browser);

    // A link that is not a recognised conference link fails with the
    // `invalidLink` description and never reaches the browser; a browser
    // that refuses fails with the `openFailed` one.
    QCoro::Task<LaunchResult> open(QUrl url) override;

private:
    std::unique_ptr<BrowserWorkspace> m_browser;
};

} // namespace tarnwick
