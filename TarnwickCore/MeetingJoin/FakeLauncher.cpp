#include "MeetingJoin/FakeLauncher.h"

#include <utility>

namespace tarnwick {

// Suspends a launch until `release` answers it.
struct FakeLauncher::Hold {
    FakeLauncher* launcher;
    HeldLaunch* launch;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        launch->resume = handle;
        launcher->m_held.push_back(launch);
    }
    void await_resume() const noexcept {}
};

FakeLauncher::FakeLauncher(Answer answer, std::optional<QString> failureDescription)
    : m_answer(answer)
    , m_failureDescription(std::move(failureDescription))
{
}

FakeLauncher::~FakeLauncher()
{
    // A frame left suspended would never be freed; finish it as a failure.
    release(Failure{LaunchError{QStringLiteral("The simulated launcher was closed.")}});
}

void FakeLauncher::setAnswer(Answer answer, std::optional<QString> failureDescription)
{
    m_answer = answer;
    m_failureDescription = std::move(failureDescription);
}

QCoro::Task<LaunchResult> FakeLauncher::open(QUrl url)
{
    m_opened.push_back(std::move(url));
    switch (m_answer) {
    case Answer::opened:
        co_return Success{};
    case Answer::failed:
        co_return Failure{LaunchError{m_failureDescription}};
    case Answer::held:
        break;
    }
    HeldLaunch launch;
    co_await Hold{this, &launch};
    // The launcher may be gone by now: only the frame's own state is used.
    co_return launch.result;
}

void FakeLauncher::release(const LaunchResult& result)
{
    auto held = std::exchange(m_held, {});
    for (HeldLaunch* launch : held) {
        launch->result = result;
        launch->resume.resume();
    }
}

} // namespace tarnwick
