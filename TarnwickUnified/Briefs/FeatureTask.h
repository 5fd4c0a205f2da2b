#pragma once

#include <QCoro/QCoroTask>

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace tarnwick {

// A main-thread task kept by its owner: started at once, cancelled by
// requesting its stop token, and awaitable until its body has ended. Copies
// share one task. The body lives as long as the task runs, so a lambda's
// captures stay valid across its suspensions.
class FeatureTask {
    struct State;

public:
    using Body = std::function<QCoro::Task<>(std::stop_token)>;

    static FeatureTask start(Body body);
    // The same, stored in `slot` before the body starts, so a body that ends
    // before its first suspension finds itself there.
    static void startIn(std::optional<FeatureTask>& slot, Body body);
    // Made but not started, for an owner that stores the handle elsewhere
    // (or in more than one place) before `begin` runs the body: a body that
    // ends or hands its slot on before its first suspension must find its
    // own handle already stored, or the owner would store it over what the
    // body did.
    static FeatureTask make(Body body);
    // Runs the body of a task from `make`; once.
    void begin() const;

    void cancel() const { m_state->stop.request_stop(); }
    bool cancelled() const { return m_state->stop.stop_requested(); }
    bool finished() const { return m_state->finished; }
    bool operator==(const FeatureTask& other) const { return m_state == other.m_state; }

    // Resumes from the event loop once the body has ended; at once when it has.
    auto operator co_await() const noexcept
    {
        struct Awaiter {
            std::shared_ptr<State> state;
            bool await_ready() const noexcept { return state->finished; }
            void await_suspend(std::coroutine_handle<> waiter) { state->waiters.push_back(waiter); }
            void await_resume() const noexcept {}
        };
        return Awaiter{m_state};
    }

private:
    struct State {
        Body body;
        std::stop_source stop;
        bool begun = false;
        bool finished = false;
        std::vector<std::coroutine_handle<>> waiters;
    };

    explicit FeatureTask(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    static QCoro::Task<> run(std::shared_ptr<State> state);

    std::shared_ptr<State> m_state;
};

} // namespace tarnwick
