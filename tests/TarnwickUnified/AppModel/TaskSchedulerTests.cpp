/*
 * Checks that repeating work runs once per interval until the returned handle is destroyed, first
 * against a scheduler whose clock the test moves with advance, then against real timers on the Qt
 * event loop.
 */
#include "AppModel/TaskScheduler.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

using namespace tarnwick;

TEST(ManualTaskScheduler, RepeatingTasksRunEveryIntervalUntilDropped)
{
    ManualTaskScheduler scheduler;
    int runs = 0;
    auto task = scheduler.scheduleRepeating(1.0, TimerTolerance::coarse, [&] { ++runs; });
    EXPECT_EQ(scheduler.nextPending(), std::pair(1.0, TimerTolerance::coarse));
    // 3.5 passes the due times 1, 2 and 3, so three runs; the fourth would be due at 4.
    scheduler.advance(3.5);
    EXPECT_EQ(runs, 3);
    EXPECT_TRUE(task->isPending());
    task.reset();
    scheduler.advance(5);
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(scheduler.pendingCount(), 0);
}

TEST(ManualTaskScheduler, ARepeatingTaskMayCancelItselfFromItsWork)
{
    ManualTaskScheduler scheduler;
    int runs = 0;
    std::unique_ptr<ScheduledTask> task;
    task = scheduler.scheduleRepeating(1.0, TimerTolerance::precise, [&] {
        // At the second run the handle is destroyed from inside its own callback, so the later due
        // times up to 10 must pass silently.
        if (++runs == 2)
            task.reset();
    });
    scheduler.advance(10);
    EXPECT_EQ(runs, 2);
}

TEST(QtTaskScheduler, RepeatingTasksRunOnTheEventLoopUntilDropped)
{
    QtTaskScheduler scheduler;
    int runs = 0;
    auto task = scheduler.scheduleRepeating(0.01, TimerTolerance::precise, [&] { ++runs; });
    QElapsedTimer elapsed;
    elapsed.start();
    // Stops at the third run, or after five seconds, so that a timer that never fires fails the
    // test instead of hanging it.
    while (runs < 3 && elapsed.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    EXPECT_GE(runs, 3);
    task.reset();
    const int after = runs;
    elapsed.restart();
    while (elapsed.elapsed() < 60)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(runs, after);
}
