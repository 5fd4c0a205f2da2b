#include "DomainModel/ManualEditStatus.h"
#include "DomainModel/ManualPersistenceBarrier.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace tarnwick;

namespace {

// Lets a test decide when, and how, a save ends.
class Gate {
public:
    void open(PersistenceOutcome outcome)
    {
        m_outcome = std::move(outcome);
        auto waiters = std::move(m_waiters);
        for (auto waiter : waiters)
            waiter.resume();
    }

    auto operator co_await()
    {
        struct Awaiter {
            Gate* gate;
            bool await_ready() const { return gate->m_outcome.has_value(); }
            void await_suspend(std::coroutine_handle<> h) { gate->m_waiters.push_back(h); }
            PersistenceOutcome await_resume() const { return *gate->m_outcome; }
        };
        return Awaiter{this};
    }

private:
    std::optional<PersistenceOutcome> m_outcome;
    std::vector<std::coroutine_handle<>> m_waiters;
};

const PersistenceOutcome saved = Success{};
PersistenceOutcome failed(const char* why) { return Failure{PersistenceFailure{QString::fromUtf8(why)}}; }

QCoro::Task<PersistenceOutcome> gatedSave(QStringList* log, Gate* gate, QString name)
{
    log->append(name + " start");
    auto outcome = co_await *gate;
    log->append(name + " end");
    co_return outcome;
}

PersistenceOperation gated(QStringList& log, Gate& gate, const QString& name)
{
    return [log = &log, gate = &gate, name] { return gatedSave(log, gate, name); };
}

PersistenceOperation immediate(PersistenceOutcome outcome)
{
    return [outcome]() -> QCoro::Task<PersistenceOutcome> { co_return outcome; };
}

void processUntil(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(done()) << "timed out";
}

void settle()
{
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
}

// The app model's side of a refusal: the sentence it shows.
QString statusForRefusal(PersistenceAdmissionError error)
{
    switch (error) {
    case PersistenceAdmissionError::suspended:
        return ManualEditStatus::notSubmitted;
    }
    return {};
}

} // namespace

TEST(ManualPersistenceBarrier, RunsSavesOneAfterAnotherInSubmissionOrderAcrossKeys)
{
    ManualPersistenceBarrier barrier;
    QStringList log;
    Gate a, b, c;

    auto taskA = barrier.submit("k1", gated(log, a, "A"));
    auto taskB = barrier.submit("k2", gated(log, b, "B"));
    auto taskC = barrier.submit("k1", gated(log, c, "C"));
    ASSERT_TRUE(taskA && taskB && taskC);
    EXPECT_TRUE(log.isEmpty()) << "nothing runs inside submit";
    EXPECT_EQ(barrier.pendingCount(), 3);

    processUntil([&] { return log.size() == 1; });
    settle();
    EXPECT_EQ(log, QStringList({"A start"}));

    a.open(failed("disk full")); // a failed predecessor does not stop the next save
    processUntil([&] { return log.contains("B start"); });
    settle();
    EXPECT_EQ(log, QStringList({"A start", "A end", "B start"}));
    EXPECT_EQ(barrier.pendingCount(), 2) << "the running save still counts";
    EXPECT_TRUE(barrier.hasFailures());

    b.open(saved);
    processUntil([&] { return log.contains("C start"); });
    c.open(saved);
    processUntil([&] { return barrier.pendingCount() == 0; });
    EXPECT_EQ(log, QStringList({"A start", "A end", "B start", "B end", "C start", "C end"}));

    // C (k1, a later revision) clears A's failure.
    EXPECT_FALSE(barrier.hasFailures());
    EXPECT_TRUE(barrier.canFinish());
    ASSERT_TRUE(taskA->outcome().has_value());
    EXPECT_EQ(taskA->outcome()->error(), PersistenceFailure{"disk full"});
}

TEST(ManualPersistenceBarrier, EveryAwaiterSeesTheOperationsOwnOutcome)
{
    ManualPersistenceBarrier barrier;
    auto task = barrier.submit("brief.configuration", immediate(failed("read-only folder")));
    ASSERT_TRUE(task);

    auto awaitIt = [](PersistenceTask t) -> QCoro::Task<PersistenceOutcome> { co_return co_await t; };
    auto first = awaitIt(*task);
    auto second = awaitIt(*task);
    const auto one = QCoro::waitFor(first);
    const auto two = QCoro::waitFor(second);
    ASSERT_FALSE(one.hasValue());
    EXPECT_EQ(one.error().description, "read-only folder");
    EXPECT_EQ(two.error().description, "read-only folder");
    // Awaiting a finished task gives the same outcome at once.
    EXPECT_EQ(QCoro::waitFor(awaitIt(*task)).error().description, "read-only folder");
}

TEST(ManualPersistenceBarrier, FailuresAreRecordedPerKeyUntilALaterSuccessOfThatKey)
{
    ManualPersistenceBarrier barrier;
    auto run = [&](const char* key, PersistenceOutcome outcome) {
        auto task = barrier.submit(key, immediate(outcome));
        ASSERT_TRUE(task);
        processUntil([&] { return task->isFinished(); });
    };

    run("k1", saved);             // revision 1
    run("k2", failed("no room")); // revision 2
    run("k1", saved);             // a success of another key clears nothing
    EXPECT_TRUE(barrier.hasFailures());
    EXPECT_FALSE(barrier.canFinish());

    run("k2", saved); // revision 4 clears revision 2
    EXPECT_FALSE(barrier.hasFailures());
    EXPECT_TRUE(barrier.canFinish());

    run("k1", failed("x"));
    run("k2", failed("y"));
    barrier.discardFailures();
    EXPECT_FALSE(barrier.hasFailures());
    EXPECT_TRUE(barrier.canFinish());
}

TEST(ManualPersistenceBarrier, DrainSuspendsAdmissionAndRefusesWithTheAppSentence)
{
    ManualPersistenceBarrier barrier;
    QStringList log;
    Gate running;
    auto pending = barrier.submit("k", gated(log, running, "first"));
    ASSERT_TRUE(pending);
    processUntil([&] { return !log.isEmpty(); });

    auto drain = barrier.drain();
    EXPECT_TRUE(barrier.suspended());
    EXPECT_FALSE(drain.isReady()) << "waits for the save in flight";

    bool refusedRan = false;
    auto refused = barrier.submit("other", [&refusedRan]() -> QCoro::Task<PersistenceOutcome> {
        refusedRan = true;
        co_return Success{};
    });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), PersistenceAdmissionError::suspended);
    EXPECT_EQ(statusForRefusal(refused.error()),
        "An update or quit is being prepared. Your edit was not submitted; retry when it finishes.");
    EXPECT_EQ(barrier.pendingCount(), 1) << "a refusal queues nothing";

    running.open(saved);
    EXPECT_FALSE(QCoro::waitFor(drain)) << "a refusal during the drain fails it";
    EXPECT_FALSE(refusedRan);
    EXPECT_EQ(barrier.pendingCount(), 0);
    EXPECT_TRUE(barrier.suspended()) << "only resume reopens";

    // The app model resumes in every case; the refused key still blocks finishing.
    barrier.resume();
    EXPECT_FALSE(barrier.suspended());
    EXPECT_FALSE(barrier.canFinish());
    auto retry = barrier.submit("other", immediate(saved));
    ASSERT_TRUE(retry);
    processUntil([&] { return retry->isFinished(); });
    EXPECT_TRUE(barrier.canFinish());
    EXPECT_TRUE(QCoro::waitFor(barrier.drain()));
    EXPECT_EQ(QString(ManualEditStatus::notSaved), "A recent edit could not be saved. Retry the edit before updating or quitting.");
}

TEST(ManualPersistenceBarrier, RefusalOutranksAnEarlierSaveOfTheSameKey)
{
    // Revision 3 of k is in flight when revision 5 of k is refused: however 3
    // ends, k stays recorded as failed at 5.
    for (const bool earlierSucceeds : {true, false}) {
        ManualPersistenceBarrier barrier;
        QStringList log;
        Gate gate;
        ASSERT_TRUE(barrier.submit("a", immediate(saved)));
        ASSERT_TRUE(barrier.submit("b", immediate(saved)));
        ASSERT_TRUE(barrier.submit("k", gated(log, gate, "k")));
        processUntil([&] { return !log.isEmpty(); });

        auto drain = barrier.drain();
        ASSERT_TRUE(barrier.submit("c", immediate(saved)).error() == PersistenceAdmissionError::suspended);
        ASSERT_FALSE(barrier.submit("k", immediate(saved)));
        gate.open(earlierSucceeds ? saved : failed("late"));
        EXPECT_FALSE(QCoro::waitFor(drain));

        barrier.resume();
        auto retryC = barrier.submit("c", immediate(saved));
        processUntil([&] { return retryC->isFinished(); });
        EXPECT_TRUE(barrier.hasFailures()) << "k is still recorded; earlier save succeeded: " << earlierSucceeds;

        auto retryK = barrier.submit("k", immediate(saved));
        processUntil([&] { return retryK->isFinished(); });
        EXPECT_FALSE(barrier.hasFailures());
        EXPECT_TRUE(barrier.canFinish());
    }
}

TEST(ManualPersistenceBarrier, DrainWithNothingPendingAnswersAtOnce)
{
    ManualPersistenceBarrier barrier;
    auto open = barrier.drain();
    EXPECT_TRUE(open.isReady());
    EXPECT_TRUE(QCoro::waitFor(open));

    // Refused while suspended, then drained again without resuming.
    EXPECT_FALSE(barrier.submit("k", immediate(saved)));
    auto again = barrier.drain();
    EXPECT_TRUE(again.isReady());
    EXPECT_FALSE(QCoro::waitFor(again));
}

TEST(ManualPersistenceBarrier, AThrowingSaveCountsAsFailedInsteadOfHangingTheDrain)
{
    ManualPersistenceBarrier barrier;
    auto task = barrier.submit("k", []() -> QCoro::Task<PersistenceOutcome> {
        throw std::runtime_error("encoder exploded");
        co_return Success{};
    });
    ASSERT_TRUE(task);
    EXPECT_FALSE(QCoro::waitFor(barrier.drain()));
    ASSERT_TRUE(task->isFinished());
    EXPECT_EQ(task->outcome()->error().description, "encoder exploded");
    EXPECT_TRUE(barrier.hasFailures());
}

TEST(ManualPersistenceBarrier, ASaveInFlightOutlivesItsBarrier)
{
    QStringList log;
    Gate gate;
    std::optional<PersistenceTask> task;
    {
        ManualPersistenceBarrier barrier;
        auto submitted = barrier.submit("k", gated(log, gate, "late"));
        ASSERT_TRUE(submitted);
        task = *submitted;
        processUntil([&] { return !log.isEmpty(); });
    }
    gate.open(saved);
    processUntil([&] { return task->isFinished(); });
    EXPECT_TRUE(task->outcome()->hasValue());
}
