#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <coroutine>
#include <memory>
#include <optional>
#include <utility>

namespace tarnwick {

// A value that arrives once, awaited by one coroutine.
//
// The first `complete` wins. The waiting coroutine is resumed from the event
// loop of `context`'s thread, never from inside `complete`, so whoever
// completes it (a signal handler, a clean-up) finishes its own work first.
// When `context` is destroyed before that, the waiter is not resumed: it
// would run on an object that no longer exists.
template <class T>
class OneShot {
public:
    explicit OneShot(QObject* context) : m_state(std::make_shared<State>()) { m_state->context = context; }

    bool isCompleted() const { return m_state->value.has_value(); }

    bool complete(T value) const
    {
        if (m_state->value)
            return false;
        m_state->value.emplace(std::move(value));
        scheduleResume(m_state);
        return true;
    }

    auto operator co_await() const
    {
        struct Awaiter {
            std::shared_ptr<State> state;
            bool await_ready() const noexcept { return state->value.has_value(); }
            void await_suspend(std::coroutine_handle<> waiter) const noexcept { state->waiter = waiter; }
            T await_resume() const { return std::move(*state->value); }
        };
        return Awaiter{m_state};
    }

private:
    struct State {
        std::optional<T> value;
        std::coroutine_handle<> waiter;
        QPointer<QObject> context;
    };

    static void scheduleResume(const std::shared_ptr<State>& state)
    {
        if (!state->context)
            return;
        QMetaObject::invokeMethod(
            state->context.data(),
            [state] {
                if (auto waiter = std::exchange(state->waiter, {}))
                    waiter.resume();
            },
            Qt::QueuedConnection);
    }

    std::shared_ptr<State> m_state;
};

} // namespace tarnwick
