#pragma once

#include "Briefs/FeatureTask.h"

#include <coroutine>
#include <utility>
#include <vector>

namespace tarnwick::testing {

// Holds the coroutines that await it until the test opens it; a gate that
// goes unopened opens as it goes, so no body is left suspended.
class TaskGate {
public:
    TaskGate() = default;
    TaskGate(const TaskGate&) = delete;
    TaskGate& operator=(const TaskGate&) = delete;
    ~TaskGate() { open(); }

    auto wait()
    {
        struct Awaiter {
            TaskGate& gate;
            bool await_ready() const noexcept { return gate.m_open; }
            void await_suspend(std::coroutine_handle<> waiter) { gate.m_waiters.push_back(waiter); }
            void await_resume() const noexcept {}
        };
        return Awaiter{*this};
    }
    void open()
    {
        m_open = true;
        for (const auto waiter : std::exchange(m_waiters, {}))
            waiter.resume();
    }
    // A feature task whose body stays in flight until the gate opens.
    FeatureTask task()
    {
        return FeatureTask::start([this](std::stop_token) -> QCoro::Task<> { co_await wait(); });
    }

private:
    bool m_open = false;
    std::vector<std::coroutine_handle<>> m_waiters;
};

} // namespace tarnwick::testing
