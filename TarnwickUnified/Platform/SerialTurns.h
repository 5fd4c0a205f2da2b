#pragma once

#include <QPromise>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

#include <deque>
#include <memory>

namespace tarnwick {

// Hands out turns one at a time, in the order they were asked for, so that
// an object's coroutines run whole one after another even across awaits.
// Main thread only. Waiters still queued when this goes resume at once
// with a turn that holds nothing; they check that their object still lives.
class SerialTurns final {
public:
    // Held while it runs; the next waiter gets its turn when this is dropped.
    class Turn final {
    public:
        Turn() = default;
        Turn(Turn&& other) noexcept : m_owner(std::exchange(other.m_owner, {})) {}
        Turn& operator=(Turn&& other) noexcept
        {
            if (this != &other) {
                release();
                m_owner = std::exchange(other.m_owner, {});
            }
            return *this;
        }
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        ~Turn() { release(); }

    private:
        friend class SerialTurns;
        explicit Turn(std::weak_ptr<SerialTurns*> owner) : m_owner(std::move(owner)) {}
        void release()
        {
            if (const auto owner = m_owner.lock())
                (*owner)->passOn();
            m_owner.reset();
        }
        std::weak_ptr<SerialTurns*> m_owner;
    };

    SerialTurns() = default;
    SerialTurns(const SerialTurns&) = delete;
    SerialTurns& operator=(const SerialTurns&) = delete;
    ~SerialTurns();

    QCoro::Task<Turn> next();

private:
    void passOn();

    std::shared_ptr<SerialTurns*> m_self = std::make_shared<SerialTurns*>(this);
    bool m_busy = false;
    std::deque<std::shared_ptr<QPromise<void>>> m_waiting;
};

} // namespace tarnwick
