#include "Platform/SerialWorker.h"

#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

using namespace tarnwick;
using namespace std::chrono_literals;

TEST(SerialWorker, RunsItsWorkInOrderOnOneThreadOffTheMainThread)
{
    auto worker = std::make_shared<SerialWorker>();
    auto order = std::make_shared<std::vector<int>>();
    auto threads = std::make_shared<std::vector<QThread*>>();
    std::vector<QFuture<int>> pending;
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
