#include "Platform/SerialWorker.h"

#include "Platform/CryptoLibrary.h"

#include <QThread>

namespace tarnwick {

namespace {

// How long the thread stays awake after its last piece of work: a caller's
// next piece often follows within this.
constexpr std::chrono::microseconds idleWait{100};

} // namespace

SerialWorker::SerialWorker() : m_thread(QThread::create([this] { serve(); }))
{
    m_thread->setObjectName(QStringLiteral("SerialWorker"));
    m_thread->start();
}

SerialWorker::~SerialWorker()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_given.notify_one();
    m_thread->wait();
}

void SerialWorker::give(std::unique_ptr<Piece> piece)
{
    {
        const std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(piece));
        m_waiting.store(true, std::memory_order_release);
    }
    m_given.notify_one();
}

void SerialWorker::drain()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_queue.empty() && !m_busy; });
}

void SerialWorker::serve()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        // Work given soon after the last is taken without going to sleep.
        if (m_queue.empty() && !m_stopping) {
            lock.unlock();
            readyWithin(idleWait, [this] { return m_waiting.load(std::memory_order_acquire); });
            lock.lock();
        }
        // Work given while the worker goes still runs, as the destructor promises.
        m_given.wait(lock, [this] { return !m_queue.empty() || m_stopping; });
        if (m_queue.empty())
            break;
        std::unique_ptr<Piece> piece = std::move(m_queue.front());
        m_queue.pop_front();
        m_waiting.store(!m_queue.empty(), std::memory_order_release);
        m_busy = true;
        lock.unlock();
        piece->run();
        piece.reset();
        lock.lock();
        m_busy = false;
        if (m_queue.empty())
            m_idle.notify_all();
    }
    lock.unlock();
    // What the crypto library keeps for this thread (its random generators)
    // is kept across pieces of work and freed once, as the thread ends.
    CryptoLibrary::stopThread();
}

} // namespace tarnwick
