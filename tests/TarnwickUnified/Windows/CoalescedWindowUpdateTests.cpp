/*
 * Checks that a burst of signals ends in a single deferred callback. Each test counts runs in a
 * captured integer, asks for runs through a signal or schedule(), then calls turn() so that a
 * queued run can happen before the count is read.
 */
#include "Windows/CoalescedWindowUpdate.h"

#include "TestSupport/WindowTests.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

using namespace tarnwick;
using tarnwick::testing::turn;

namespace {

class Signals final : public QObject {
    Q_OBJECT

public:
    void raise() { Q_EMIT changed(); }

Q_SIGNALS:
    void changed();
};

} // namespace

TEST(CoalescedWindowUpdate, ManySignalsInOneTurnRunOnce)
{
    Signals source;
    int runs = 0;
    CoalescedWindowUpdate update([&] { ++runs; });
    update.listen(&source, &Signals::changed);

    for (int i = 0; i < 5; ++i)
        source.raise();
    EXPECT_EQ(runs, 0) << "never inside the emitting call";
    turn();
    EXPECT_EQ(runs, 1);
    turn();
    EXPECT_EQ(runs, 1);
}

TEST(CoalescedWindowUpdate, ASignalDuringTheRunQueuesExactlyOneMore)
{
    Signals source;
    int runs = 0;
    CoalescedWindowUpdate update([&] {
        // The counter rises before the comparison, so only the first run emits. Its two signals
        // merge into one further run, which emits nothing and ends the chain at 2.
        if (++runs == 1) {
            source.raise();
            source.raise();
        }
    });
    update.listen(&source, &Signals::changed);
    source.raise();
    turn();
    turn();
    turn();
    EXPECT_EQ(runs, 2);
}

TEST(CoalescedWindowUpdate, StopDropsTheQueuedRunAndLaterSignals)
{
    Signals source;
    int runs = 0;
    CoalescedWindowUpdate update([&] { ++runs; });
    update.listen(&source, &Signals::changed);
    source.raise();
    update.stop();
    turn();
    source.raise();
    // A direct request is tried as well as a signal, since stop() has to close both routes.
    update.schedule();
    turn();
    EXPECT_EQ(runs, 0);

    // Gone with a run queued: nothing runs after it.
    int orphanRuns = 0;
    {
        CoalescedWindowUpdate orphan([&] { ++orphanRuns; });
        orphan.schedule();
    }
    turn();
    EXPECT_EQ(orphanRuns, 0);
}

#include "CoalescedWindowUpdateTests.moc"
