/*
 * Covers a callback that runs once, after a window's first paint or after a fallback time when no
 * paint comes. The tests use real widgets and pump the event loop, because the run is queued and
 * not made inside the paint. They also check that stopping, restarting or destroying the watch
 * drops a waiting run.
 */
#include "Windows/FirstPaintWatch.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QWidget>

#include <functional>

using namespace tarnwick;

namespace {

// Running out of time is not reported here, so the expectations that follow must decide the
// result.
void processUntil(const std::function<bool()>& done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace

TEST(FirstPaintWatch, RunsOnceInTheTurnAfterTheFirstPaint)
{
    QWidget window;
    window.resize(40, 30);
    int runs = 0;
    // The fallback is far longer than the 5 second wait below, so only a paint can explain the
    // run.
    FirstPaintWatch watch(window, 60'000, [&] { ++runs; });
    window.show();
    EXPECT_EQ(runs, 0) << "not before the window painted";
    processUntil([&] { return runs > 0; }, 5000);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(watch.pending());
    window.repaint();
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 1) << "later paints run nothing";
}

TEST(FirstPaintWatch, RunsAfterTheFallbackWhenNothingPaintsAndNeverOnceDestroyed)
{
    QWidget hidden;
    int runs = 0;
    {
        // Adding 10 makes a run from the destroyed watch stand out: the total would be 11, not 1.
        FirstPaintWatch dropped(hidden, 1, [&] { runs += 10; });
    }
    FirstPaintWatch watch(hidden, 20, [&] { ++runs; });
    processUntil([&] { return !watch.pending(); }, 5000);
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 1);
}

TEST(FirstPaintWatch, AStopDropsARunAPaintAlreadyQueuedAndAStartWatchesTheNextPaint)
{
    QWidget window;
    window.resize(40, 30);
    FirstPaintWatch watch(window);
    int first = 0;
    int second = 0;
    watch.start(60'000, [&] { ++first; });
    window.show();
    window.repaint(); // queues the run
    watch.stop();
    QCoreApplication::processEvents();
    EXPECT_EQ(first, 0);

    watch.start(60'000, [&] { ++second; });
    window.repaint(); // queues the run of this round
    watch.start(60'000, [&] { ++second; }); // and drops it
    EXPECT_TRUE(watch.pending());
    QCoreApplication::processEvents();
    EXPECT_EQ(second, 0) << "a later start waits for a paint of its own";
    window.repaint();
    processUntil([&] { return second > 0; }, 5000);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
}
