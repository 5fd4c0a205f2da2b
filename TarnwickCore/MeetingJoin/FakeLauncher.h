#pragma once

#include "MeetingJoin/MeetingLauncher.h"

#include <coroutine>
#include <vector>

namespace tarnwick {

// The simulated launcher: records every link and answers at once, unless it
// is told to fail or to hold its answers until `release` (a launcher that
// hangs). Held launches still pending when it is destroyed fail.
class FakeLauncher final : public MeetingLauncher {
public:
    enum class Answer { opened, failed, held };

    explicit FakeLauncher(Answer answer = Answer::opened, std::optional<QString> failureDescription = std::nullopt);
    ~FakeLauncher() override;
    FakeLauncher(const FakeLauncher&) = delete;
    FakeLauncher& operator=(const FakeLauncher&) = delete;

    QCoro::Task<LaunchResult> open(QUrl url) override;

    void setAnswer(Answer answer, std::optional<QString> failureDescription = std::nullopt);
    // Every link handed over, in order.
    const std::vector<QUrl>& opened() const { return m_opened; }
    std::size_t heldCount() const { return m_held.size(); }
    // Answers every held launch with `result`.
    void release(const LaunchResult& result);

private:
    struct HeldLaunch {
        std::coroutine_handle<> resume;
        LaunchResult result = Success{};
    };
    struct Hold;

    Answer m_answer;
    std::optional<QString> m_failureDescription;
    std::vector<QUrl> m_opened;
    std::vector<HeldLaunch*> m_held;
};

} // namespace tarnwick
