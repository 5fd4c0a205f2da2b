/*
 * Runs a link through two gates in order, recognition and then the browser; the first to refuse
 * ends the coroutine with its error's title as description.
 */
#include "Platform/SystemLauncher.h"

#include "Platform/ConferenceLaunchError.h"
#include "MeetingJoin/LinkResolver.h"

namespace tarnwick {

namespace {

Failure<LaunchError> failure(ConferenceLaunchError error)
{
    return Failure{LaunchError{.description = enumTitle(error)}};
}

} // namespace

// Must not be null: open() calls through it without checking.
SystemLauncher::SystemLauncher(std::unique_ptr<BrowserWorkspace> browser)
    : m_browser(std::move(browser))
{
}

QCoro::Task<LaunchResult> SystemLauncher::open(QUrl url)
{
    if (!LinkResolver::recognized(url))
        co_return failure(ConferenceLaunchError::invalidLink);
    if (!m_browser->open(url))
        co_return failure(ConferenceLaunchError::openFailed);
    co_return Success{};
}

} // namespace tarnwick
