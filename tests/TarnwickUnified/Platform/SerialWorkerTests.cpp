#include "Platform/SerialWorker.h"

#include "TestSupport/Coroutines.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSemaphore>
#include <QThread>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

using namespace tarnwick;
using namespace std::chrono_literals;

namespace {

struct Hop {
    QThread* ranOn = nullptr;
    QThread* resumedOn = nullptr;
    int value = 0;
};

QCoro::Task<Hop> hopThrough(SerialWorker& worker, int value)
{
    auto done = worker.run([value] { return std::pair(QThread::currentThread(), value * 2); });
    const auto [ranOn, doubled] = co_await done;
    co_return Hop{.ranOn = ranOn, .resumedOn = QThread::currentThread(), .value = doubled};
}

} // namespace

TEST(SerialWorker, RunsItsWorkInOrderOnOneThreadOffTheMainThread)
{
    auto worker = std::make_shared<SerialWorker>();
    auto order = std::make_shared<std::vector<int>>();
    auto threads = std::make_shared<std::vector<QThread*>>();
    std::vector<WorkerResult<int>> pending;
    for (int i = 0; i < 20; ++i)
        pending.push_back(worker->run([order, threads, i] {
            std::this_thread::sleep_for(std::chrono::microseconds(100 * (i % 3)));
            order->push_back(i);
            threads->push_back(QThread::currentThread());
            return i;
        }));
    for (auto& future : pending)
        future.waitForFinished();
    std::vector<int> expected(20);
    for (int i = 0; i < 20; ++i)
        expected[i] = i;
    EXPECT_EQ(*order, expected);
    for (QThread* thread : *threads) {
        EXPECT_EQ(thread, threads->front());
        EXPECT_NE(thread, QThread::currentThread());
    }
}

// The awaiting coroutine goes on on its own thread, whether the work was
// done before the await or only long after it (through the event loop of
// the main thread or of another thread).
TEST(SerialWorker, AnAwaitedResultResumesOnTheThreadThatAwaitedIt)
{
    SerialWorker worker;
    QSemaphore gate;
    auto held = worker.run([&gate] { gate.acquire(); });
    QTimer::singleShot(20ms, [&gate] { gate.release(); });
    const Hop late = tarnwick::testing::runTask(hopThrough(worker, 4));
    EXPECT_EQ(late.value, 8);
    EXPECT_EQ(late.resumedOn, QThread::currentThread());
    EXPECT_NE(late.ranOn, QThread::currentThread());

    Hop other;
    auto heldAgain = worker.run([&gate] { gate.acquire(); });
    std::unique_ptr<QThread> thread(QThread::create([&] { other = tarnwick::testing::runTask(hopThrough(worker, 5)); }));
    thread->start();
    std::this_thread::sleep_for(20ms);
    gate.release();
    ASSERT_TRUE(thread->wait(10000));
    EXPECT_EQ(other.value, 10);
    EXPECT_EQ(other.resumedOn, thread.get());
    EXPECT_EQ(other.ranOn, late.ranOn);

    // Already done when awaited: no suspension, same thread.
    QCoro::Task<int> early = [](SerialWorker& worker) -> QCoro::Task<int> {
        auto done = worker.run([] { return 3; });
        done.waitForFinished();
        co_return co_await done;
    }(worker);
    EXPECT_EQ(tarnwick::testing::runTask(std::move(early)), 3);
}

// Work given before the worker goes still runs, in order, and what it held
// is let go; a drain waits for work that gave more work.
TEST(SerialWorker, DrainAndDestructionWaitForAllTheWorkGiven)
{
    auto order = std::make_shared<std::vector<int>>();
    auto token = std::make_shared<int>(0);
    std::vector<WorkerResult<void>> pending;
    {
        auto worker = std::make_shared<SerialWorker>();
        QSemaphore gate;
        pending.push_back(worker->run([&gate] { gate.acquire(); }));
        for (int i = 0; i < 5; ++i)
            pending.push_back(worker->run([order, token, i] { order->push_back(i); }));
        gate.release();
        worker->drain();
        EXPECT_EQ(*order, (std::vector<int>{0, 1, 2, 3, 4}));
        EXPECT_EQ(token.use_count(), 1);

        // Work given by work, then the worker let go with it queued.
        pending.push_back(worker->run([order, raw = worker.get()] {
            std::this_thread::sleep_for(5ms);
            raw->run([order] { order->push_back(6); });
            order->push_back(5);
        }));
        pending.push_back(worker->run([order] { order->push_back(7); }));
    }
    EXPECT_EQ(*order, (std::vector<int>{0, 1, 2, 3, 4, 5, 7, 6}));
    for (const auto& result : pending)
        EXPECT_TRUE(result.isFinished());
}

// A waiter that goes before its result arrives leaves nothing behind for
// the worker to post to (the sanitizer sees a post to a freed object).
TEST(SerialWorker, AWaiterThatGoesFirstIsNotPostedTo)
{
    SerialWorker worker;
    QSemaphore gate;
    {
        auto result = worker.run([&gate] {
            gate.acquire();
            return 1;
        });
        WorkerResult<int>::Awaiter awaiter(result);
        ASSERT_TRUE(awaiter.await_suspend(std::noop_coroutine()));
    }
    gate.release();
    worker.drain();
    QCoreApplication::sendPostedEvents();
}
