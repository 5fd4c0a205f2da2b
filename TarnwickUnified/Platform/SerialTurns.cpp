#include "Platform/SerialTurns.h"

namespace tarnwick {

SerialTurns::~SerialTurns()
{
    m_self.reset();
    for (const auto& waiting : std::exchange(m_waiting, {}))
        waiting->finish();
}

QCoro::Task<SerialTurns::Turn> SerialTurns::next()
{
    std::weak_ptr<SerialTurns*> self = m_self;
    if (m_busy) {
        auto turn = std::make_shared<QPromise<void>>();
        turn->start();
        QFuture<void> given = turn->future();
        m_waiting.push_back(std::move(turn));
        co_await given;
        // Gone meanwhile: a turn that holds nothing.
        if (self.expired())
            co_return Turn();
    }
    m_busy = true;
    co_return Turn(std::move(self));
}

void SerialTurns::passOn()
{
    if (m_waiting.empty()) {
        m_busy = false;
        return;
    }
    const auto next = m_waiting.front();
    m_waiting.pop_front();
    next->finish(); // stays busy: the turn moves to that waiter
}

} // namespace tarnwick
