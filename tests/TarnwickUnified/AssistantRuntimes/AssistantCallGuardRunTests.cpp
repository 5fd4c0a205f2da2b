/*
 * Runs guarded assistant calls through a guard that keeps its policy in a JSON file, and checks
 * both what the caller gets and what is left on disk. A typical test makes a guard, starts a call
 * with a scripted operation, disturbs it while it runs (a pause, an interruption, a stop, a failed
 * save), drives the task to its end with runTask and then decodes the file. QCoro tasks start when
 * they are created, so the code between making a task and passing it to runTask acts while the
 * call is in flight. Upper time limits tell a call that was stopped from one that ran its length.
 */
#include "AssistantRuntimes/GuardedOnDeviceResponse.h"
#include "AssistantRuntimes/LiveAssistantCallGuard.h"
#include "AssistantRuntimes/NativeAgentProcessRunner.h"

#include "AppModel/AppModel.h"
#include "AppModel/ModelLifecycle.h"
#include "AppModel/ModelCollaborators.h"
#include "TestSupport/RecordingBriefFeature.h"
#include "Briefs/MemoryMorningBriefFeature.h"
#include "Platform/ManualSystemObservers.h"

#include "TarnwickUnified/AssistantRuntimes/FakeAgent/FakeAgentFolder.h"
#include "TestSupport/Coroutines.h"
#include "TestSupport/SyntheticLanguageModel.h"

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include "TestSupport/Skips.h"

using namespace tarnwick;
using namespace std::chrono_literals;
using tarnwick::testing::FakeAgentFolder;
using tarnwick::testing::runTask;
using tarnwick::testing::SyntheticLanguageModel;

namespace {

using GuardRunPlain = Result<int, AgentPrepFailure>;
using GuardRunResult = Result<int, GuardedCallError<AgentPrepFailure>>;

// The number counts seconds from the start of 2001 in UTC: Unix time 1772442000 less 978307200
// gives 794134800.
constexpr Instant guardRunStart{794134800}; // 2026-03-02 09:00:00 UTC

// Time stands still unless advance is called, so calls begun while a test waits do not drift out
// of a rate window, and a second guard from makeGuard starts at the same instant as the first.
class GuardRunClock final : public Clock {
public:
    Instant now() const override { return m_now; }
    void advance(double seconds) { m_now += seconds; }

private:
    Instant m_now = guardRunStart;
};

// These are the highest values updateLimits accepts; one more in any place is refused, as the test
// of invalid limits shows. Tests that make many calls use them to keep clear of the rate block.
const AssistantCallLimits guardRunWideLimits{1000, 5000, 10000};

// An operation that finishes with `value` after `wait`, early with
// `cancelled` once stopped, or, when `ignoresStop`, only after `wait`.
std::function<QCoro::Task<GuardRunPlain>(std::stop_token)> guardRunWaiting(std::chrono::milliseconds wait, int value = 7, bool ignoresStop = false)
{
    // The copied values live in the closure and not in the coroutine's frame, so the std::function
    // must outlive the task it returns.
    return [=](std::stop_token stop) -> QCoro::Task<GuardRunPlain> {
        QElapsedTimer clock;
        clock.start();
        // Sleeping in steps of 5 ms lets the event loop turn and notices a stop within about one
        // step. A wait of 0 skips the loop, so the value comes back without suspending and without
        // a look at the stop token.
        while (clock.elapsed() < wait.count()) {
            if (!ignoresStop && stop.stop_requested())
                co_return Failure{AgentPrepFailure::cancelled};
            co_await QCoro::sleepFor(5ms);
        }
        co_return value;
    };
}

std::function<QCoro::Task<GuardRunPlain>(std::stop_token)> guardRunFailing(AgentPrepFailure failure)
{
    // Ends at once and ignores the token, so a `cancelled` from here is the operation's own doing
    // and not an answer to a stop.
    return [=](std::stop_token) -> QCoro::Task<GuardRunPlain> { co_return Failure{failure}; };
}

// A value and an error of another kind, such as GuardedCallCancelled, both give nullopt, so
// comparing the result with an expected block fails for either.
std::optional<AssistantCallBlock> guardRunBlockOf(const GuardRunResult& result)
{
    if (result)
        return std::nullopt;
    if (const auto* block = std::get_if<AssistantCallBlock>(&result.error()))
        return *block;
    return std::nullopt;
}

// Reads the disk and not the guard's copy in memory. A file that cannot be opened gives a default
// policy, which has the same look as a file with no records, so callers that index into the
// records check their number first or know that one was saved.
AssistantCallPolicy guardRunStored(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return json::decode<AssistantCallPolicy>(file.readAll().toStdString()).value();
}

// Every process whose group is `group`, read from /proc.
std::vector<pid_t> guardRunGroupMembers(pid_t group)
{
    std::vector<pid_t> members;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        entry.toInt(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        // A process can end between the listing and this open; it is then skipped, as it no longer
        // belongs to a group.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // The program name stands in parentheses and may itself hold spaces or parentheses, so the
        // split starts after the last one. From "412 (my app) S 1 412 ..." the fields are S, 1 and
        // 412, which puts the process group at index 2. An empty read gives a single field and
        // fails the size check below.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 2 && fields[2].toInt() == group)
            members.push_back(entry.toInt());
    }
    return members;
}

// A calendar source with nothing in it, for a model that only needs to run.
class GuardRunCalendarSource final : public CalendarProvider {
public:
    QString permission() override { return CalendarPermission::fullAccess; }
    QCoro::Task<CalendarResult<void>> connect() override { co_return Success{}; }
    CalendarResult<CalendarReadResult> read(Instant, Instant) override { return CalendarReadResult{}; }
};

// The model owns its sleep source through a unique_ptr, while the test has to keep one that it can
// fire. This wrapper is the part given away: it passes observers on to the test's source, which
// must outlive it.
class GuardRunSleepWake final : public SleepWakeSource {
public:
    explicit GuardRunSleepWake(SleepWakeSource& to) : m_to(to) {}
    std::unique_ptr<ObservationToken> observe(std::function<void()> willSleep, std::function<void()> didWake) override
    {
        return m_to.observe(std::move(willSleep), std::move(didWake));
    }

private:
    SleepWakeSource& m_to;
};

} // namespace

// Guards made through makeGuard in one test share one file, so making a second stands for a
// restart if the first is gone, or for two programs side by side if it is still alive.
class AssistantCallGuardRun : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_folder.isValid()); }

    QString guardPath() const { return m_folder.filePath(QStringLiteral("support/assistant-call-guard.json")); }

    // The pointer is taken before the clock moves into the guard, since the unique_ptr is empty
    // afterwards. m_clock then refers to the newest guard's clock and is valid for as long as that
    // guard keeps it. A refusal by make comes back as null.
    std::unique_ptr<LiveAssistantCallGuard> makeGuard(QStringList arguments = {QStringLiteral("pellmoor-calendar")})
    {
        auto clock = std::make_unique<GuardRunClock>();
        m_clock = clock.get();
        auto made = LiveAssistantCallGuard::make(arguments, {.clock = std::move(clock), .path = guardPath()});
        return made ? std::move(*made) : nullptr;
    }

    QTemporaryDir m_folder;
    GuardRunClock* m_clock = nullptr;
};

// Whether the guard has a path goes together with whether it is disabled. `--fixture` alone turns
// the file off, but `--check-installed-assistant` beside it keeps the file in either order, so the
// choice must not depend on which argument is met first.
TEST_F(AssistantCallGuardRun, ArgumentsChooseAPersistentOrAMemoryOnlyGuard)
{
    struct Case {
        QStringList arguments;
        bool disabled;
    } cases[] = {
        {{"pellmoor-calendar"}, false},
        {{"pellmoor-calendar", "--check-installed-assistant", "--fixture"}, false},
        {{"pellmoor-calendar", "--fixture", "--check-installed-assistant"}, false},
        {{"pellmoor-calendar", "--check-resources"}, true},
        {{"pellmoor-calendar", "--performance-launch"}, true},
        {{"pellmoor-calendar", "--fixture"}, true},
        {{"pellmoor-calendar", "--check"}, false},
        {{"pellmoor-calendar", "--brief-write"}, false},
    };
    for (const Case& c : cases) {
        auto guard = makeGuard(c.arguments);
        ASSERT_TRUE(guard) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(guard->disabled(), c.disabled) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(guard->path().has_value(), !c.disabled) << c.arguments.join(' ').toStdString();
    }
    // A relative path would name a different file in each working directory; make answers with an
    // error and gives no guard.
    EXPECT_FALSE(LiveAssistantCallGuard::make({QStringLiteral("pellmoor-calendar")}, {.path = QStringLiteral("relative/guard.json")}));
}

TEST_F(AssistantCallGuardRun, ADisabledGuardRunsCallsUnrecordedAndGivesNoPermits)
{
    auto guard = makeGuard({QStringLiteral("pellmoor-calendar"), QStringLiteral("--fixture")});
    const auto before = guard->snapshot();
    GuardRunResult ran = runTask(guard->run<int, AgentPrepFailure>(AssistantCallPool::external, std::nullopt, std::nullopt, guardRunWaiting(0ms, 3)));
    ASSERT_TRUE(ran);
    EXPECT_EQ(*ran, 3);
    // The reservation succeeds but holds no permit: value() is an empty optional, which is not the
    // same as an error. A caller may go on without a token.
    EXPECT_EQ(guard->reserveManualMeeting().value(), std::nullopt);
    EXPECT_EQ(guard->reserveMorningRun(QTimeZone::utc(), true, false).value(), std::nullopt);
    guard->reportFailure(AssistantCallPool::external);
    EXPECT_EQ(guard->snapshot(), before);
    EXPECT_FALSE(QFile::exists(guardPath()));
}

TEST_F(AssistantCallGuardRun, ASecondAgentCallIsBusyWhileTheFirstRuns)
{
    auto guard = makeGuard();
    // The call is admitted when its task is made, before anything awaits it, and then waits out
    // its 200 ms. The second call and the manual meeting below both meet it still running, so they
    // are refused as busy.
    auto first = guard->run<int, AgentPrepFailure>(AssistantCallPool::external, std::nullopt, std::nullopt, guardRunWaiting(200ms));
    GuardRunResult second = runTask(guard->run<int, AgentPrepFailure>(AssistantCallPool::external, std::nullopt, std::nullopt, guardRunWaiting(0ms)));
    EXPECT_EQ(guardRunBlockOf(second), (AssistantCallBlock{AssistantCallBlock::Reason::busy, AssistantCallPool::external, std::nullopt}));
    EXPECT_EQ(guard->reserveManualMeeting().error(), (AssistantCallBlock{AssistantCallBlock::Reason::busy, AssistantCallPool::external, std::nullopt}));
    EXPECT_EQ(guard->snapshot().activeCount, 1);

    GuardRunResult done = runTask(std::move(first));
    ASSERT_TRUE(done);
    EXPECT_EQ(*done, 7);
    // Two calls were tried and one record is stored: a call refused as busy leaves no trace in the
    // file.
    const auto policy = guardRunStored(guardPath());
    ASSERT_EQ(policy.records.size(), 1u);
    EXPECT_EQ(policy.records[0].outcome, AssistantCallPolicy::Outcome::succeeded);
    EXPECT_EQ(guard->snapshot().activeCount, 0);
}

TEST_F(AssistantCallGuardRun, AThirdOnDeviceCallIsBusyWhileTwoRun)
{
    auto guard = makeGuard();
    SyntheticLanguageModel model;
    // Three answers are scripted although two are expected to be used. The third call would
    // therefore be answered if it were let in, and the count of two requests at the end shows that
    // it did not reach the model.
    for (int i = 0; i < 3; ++i)
        model.script.push_back({.result = json::Value(std::string("answer")), .delay = 200ms});
    auto one = model.makeSession(QStringLiteral("instructions"));
    auto two = model.makeSession(QStringLiteral("instructions"));
    auto three = model.makeSession(QStringLiteral("instructions"));
    const auto schema = GenerationSchema::value(GenerationValueType::string);

    auto first = guardedOnDeviceResponse(*guard, *one, QStringLiteral("one"), schema, {});
    auto second = guardedOnDeviceResponse(*guard, *two, QStringLiteral("two"), schema, {});
    GuardedOnDeviceResult third = runTask(guardedOnDeviceResponse(*guard, *three, QStringLiteral("three"), schema, {}));
    ASSERT_FALSE(third);
    EXPECT_EQ(std::get<AssistantCallBlock>(third.error()), (AssistantCallBlock{AssistantCallBlock::Reason::busy, AssistantCallPool::onDevice, std::nullopt}));

    // The loop goes over pointers because a task can be moved but not copied, and the elements of
    // an initializer list are constant.
    for (auto* task : {&first, &second}) {
        GuardedOnDeviceResult answered = runTask(std::move(*task));
        ASSERT_TRUE(answered);
        EXPECT_EQ(answered->value<QString>().value(), QStringLiteral("answer"));
    }
    EXPECT_EQ(model.requests.size(), 2u);
    // Shows that the two admitted calls overlapped; had they run one after the other, the third
    // would not have met a full pool.
    EXPECT_EQ(model.mostRunning, 2);
    const auto policy = guardRunStored(guardPath());
    ASSERT_EQ(policy.records.size(), 2u);
    for (const auto& record : policy.records) {
        EXPECT_EQ(record.pool, AssistantCallPool::onDevice);
        EXPECT_EQ(record.outcome, AssistantCallPolicy::Outcome::succeeded);
    }
}

TEST_F(AssistantCallGuardRun, OutcomesAreRecordedByHowTheOperationEnded)
{
    // `recorded` is the outcome in the file and `cancelledForCaller` is what the caller sees; the
    // last two cases set them apart. An operation that ignores the stop at 20 ms returns 7 at
    // about 100 ms, and the guard replaces that value with GuardedCallCancelled. One that obeys
    // returns its own `cancelled` failure within a step or so, and that failure is passed on as it
    // is.
    struct Case {
        const char* name;
        std::function<QCoro::Task<GuardRunPlain>(std::stop_token)> operation;
        bool callerStops;
        AssistantCallPolicy::Outcome recorded;
        bool cancelledForCaller;
    } cases[] = {
        {"value", guardRunWaiting(0ms), false, AssistantCallPolicy::Outcome::succeeded, false},
        {"own failure", guardRunFailing(AgentPrepFailure::malformed), false, AssistantCallPolicy::Outcome::failed, false},
        {"own cancellation", guardRunFailing(AgentPrepFailure::cancelled), false, AssistantCallPolicy::Outcome::cancelled, false},
        {"caller stops, value refused", guardRunWaiting(100ms, 7, true), true, AssistantCallPolicy::Outcome::cancelled, true},
        {"caller stops, operation stops", guardRunWaiting(2000ms), true, AssistantCallPolicy::Outcome::cancelled, false},
    };
    auto guard = makeGuard();
    ASSERT_TRUE(guard->updateLimits(guardRunWideLimits));
    for (Case& c : cases) {
        std::stop_source caller;
        // The timer refers to a local of this pass. Both stopping cases last longer than 20 ms, so
        // it fires inside runTask while `caller` still exists.
        if (c.callerStops)
            QTimer::singleShot(20ms, [&caller] { caller.request_stop(); });
        QElapsedTimer took;
        took.start();
        GuardRunResult result = runTask(guard->run<int, AgentPrepFailure>(AssistantCallPool::external, std::nullopt, std::nullopt, c.operation, caller.get_token()));
        // Half the length of the 2000 ms operation, so that case passes because it was stopped and
        // not because it finished.
        EXPECT_LT(took.elapsed(), 1000) << c.name;
        EXPECT_EQ(!result.hasValue() && std::holds_alternative<GuardedCallCancelled>(result.error()), c.cancelledForCaller) << c.name;
        const auto policy = guardRunStored(guardPath());
        ASSERT_FALSE(policy.records.empty()) << c.name;
        EXPECT_EQ(policy.records.back().outcome, c.recorded) << c.name;
    }
    // A failure counts against its pool; cancellations do not.
    EXPECT_EQ(guard->snapshot().policy.failures.size(), 1u);

    // Here the stop comes before the call is made. It is refused with the same error as a late
    // stop, but the number of records stays at five, one for each case above.
    std::stop_source stopped;
    stopped.request_stop();
    GuardRunResult refused = runTask(guard->run<int, AgentPrepFailure>(AssistantCallPool::external, std::nullopt, std::nullopt, guardRunWaiting(0ms), stopped.get_token()));
    ASSERT_FALSE(refused);
    EXPECT_TRUE(std::holds_alternative<GuardedCallCancelled>(refused.error()));
    EXPECT_EQ(guardRunStored(guardPath()).records.size(), std::size(cases)) << "a call stopped before admission is not recorded";
}

TEST_F(AssistantCallGuardRun, PauseStopsARunningAgentAndItsGroupWithinHalfASecond)
{
    FakeAgentFolder agents;
    ASSERT_TRUE(agents.isValid());
    const QString recordPath = agents.recordPath(QStringLiteral("claude"));
    // The record is written before the long sleep, so the file's appearance means that the agent
    // is running. With the sleep and both deadlines far beyond the time limit checked below, the
    // call can end in time only by being stopped.
    agents.setScript(QStringLiteral("claude"), ("record " + recordPath + "\nsleep 20000\nout {}\n").toUtf8());
    AgentProcessGroups groups;
    NativeAgentProcessRunner runner(groups);
    auto guard = makeGuard();

    std::function<QCoro::Task<Result<AgentProcessResult, AgentRunError>>(std::stop_token)> operation =
        [&](std::stop_token stop) {
            return runner.run(AgentInvocation{.executable = QUrl::fromLocalFile(agents.program(QStringLiteral("claude"))),
                                              .directory = QUrl::fromLocalFile(agents.path()),
                                              .environment = {{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")}},
                                              .deadline = 60,
                                              .startupDeadline = 60},
                [](QByteArray) -> QCoro::Task<std::optional<AgentRunError>> { co_return std::nullopt; }, stop);
        };
    QElapsedTimer sincePause;
    auto task = guard->run<AgentProcessResult, AgentRunError>(AssistantCallPool::external, std::nullopt, std::nullopt, operation);
    // Paused once the agent is up and has said who it is.
    QElapsedTimer waited;
    waited.start();
    // Each short sleep turns the event loop, which the runner and the guard need to make progress.
    // The 10 s cap turns an agent that does not start into a failed check on its record instead of
    // an endless wait.
    while (!QFile::exists(recordPath) && waited.elapsed() < 10000)
        runTask([]() -> QCoro::Task<> { co_await QCoro::sleepFor(10ms); }());
    const auto seen = FakeAgentFolder::readRecord(recordPath);
    ASSERT_TRUE(seen);
    ASSERT_TRUE(guard->pause());
    // Started after pause() has returned, so the limit covers the stopping and not the saving.
    // Half a second and 300 ms make 800, which leaves 400 ms of slack under 1200.
    sincePause.start();

    auto result = runTask(std::move(task));
    EXPECT_LT(sincePause.elapsed(), 1200) << "within about half a second, plus the runner's 300 ms grace";
    ASSERT_FALSE(result);
    ASSERT_TRUE(std::holds_alternative<AssistantCallBlock>(result.error()));
    EXPECT_EQ(std::get<AssistantCallBlock>(result.error()), (AssistantCallBlock{AssistantCallBlock::Reason::manual, AssistantCallPool::external, std::nullopt}));
    // Looking up the group and not just the agent's own process also catches children it may have
    // left behind.
    EXPECT_TRUE(guardRunGroupMembers(pid_t(seen->group)).empty()) << "the agent's group is gone";

    const auto policy = guardRunStored(guardPath());
    EXPECT_TRUE(policy.paused);
    ASSERT_EQ(policy.records.size(), 1u);
    // A pause records `cancelled`, while interruptActiveCalls records `interrupted` in the tests
    // below. The caller sees the reason `manual` in both cases, so the file is what tells them
    // apart. A pause also goes on refusing new calls, as the next check shows.
    EXPECT_EQ(policy.records[0].outcome, AssistantCallPolicy::Outcome::cancelled);
    EXPECT_EQ(guard->begin(AssistantCallPool::external).error(), (AssistantCallBlock{AssistantCallBlock::Reason::manual, AssistantCallPool::external, std::nullopt}));
}

TEST_F(AssistantCallGuardRun, AValueDeliveredAfterAnInterruptionIsRefused)
{
    auto guard = makeGuard();
    // Finishes before the watcher's first look, but after the interruption.
    auto task = guard->run<int, AgentPrepFailure>(AssistantCallPool::external, std::nullopt, std::nullopt, guardRunWaiting(150ms, 7, true));
    // The interruption comes at 30 ms and the operation, which ignores it, returns 7 at about 150
    // ms. The guard therefore has to check for an interruption once more after the operation has
    // returned. Passing the guard as the timer's context drops the timer if the guard is destroyed
    // first.
    QTimer::singleShot(30ms, guard.get(), [&] { guard->interruptActiveCalls(); });
    GuardRunResult result = runTask(std::move(task));
    EXPECT_EQ(guardRunBlockOf(result), (AssistantCallBlock{AssistantCallBlock::Reason::manual, AssistantCallPool::external, std::nullopt}));
    const auto policy = guardRunStored(guardPath());
    ASSERT_EQ(policy.records.size(), 1u);
    EXPECT_EQ(policy.records[0].outcome, AssistantCallPolicy::Outcome::interrupted);
    // The interruption stops what ran, not what comes next.
    EXPECT_TRUE(runTask(guard->run<int, AgentPrepFailure>(AssistantCallPool::external, std::nullopt, std::nullopt, guardRunWaiting(0ms))));
}

TEST_F(AssistantCallGuardRun, AMorningRunUnderARateLimitIsLenientUnlessStrict)
{
    auto guard = makeGuard();
    // With the clock standing still, six finished calls fall in one window and use up the default
    // limit, so the next external call is blocked by rate and not by a call still running.
    for (int i = 0; i < 6; ++i) {
        auto id = guard->begin(AssistantCallPool::external);
        ASSERT_TRUE(id) << i;
        guard->finish(*id, AssistantCallPolicy::Outcome::succeeded);
    }
    const auto rate = guard->snapshot().externalBlock;
    ASSERT_TRUE(rate);
    ASSERT_EQ(rate->reason, AssistantCallBlock::Reason::rate);

    // The second argument makes the difference: true hands back the rate block, while false in the
    // next call reserves a token in spite of it.
    EXPECT_EQ(guard->reserveMorningRun(QTimeZone::utc(), true, false).error(), *rate);
    auto lenient = guard->reserveMorningRun(QTimeZone::utc(), false);
    ASSERT_TRUE(lenient);
    ASSERT_TRUE(lenient->has_value());
    // Two layers are unwrapped here, first the Result and then the optional permit inside it. The
    // token must already be on disk when the reservation returns.
    EXPECT_EQ(guardRunStored(guardPath()).morningAllowance->token, **lenient) << "the day's empty-morning allowance";
    // The permit admits a call the rate limit alone would refuse.
    EXPECT_EQ(guard->begin(AssistantCallPool::external).error(), *rate);
    auto permitted = guard->begin(AssistantCallPool::external, *lenient);
    ASSERT_TRUE(permitted);
    // The permitted call is still running and the rate limit is still used up, so two reasons
    // apply at once; `busy` is the one reported.
    EXPECT_EQ(guard->reserveMorningRun(QTimeZone::utc(), false).error(), (AssistantCallBlock{AssistantCallBlock::Reason::busy, AssistantCallPool::external, std::nullopt}));
}

TEST_F(AssistantCallGuardRun, ACallLeftRunningIsInterruptedAfterARestart)
{
    auto first = makeGuard();
    const QUuid id = first->begin(AssistantCallPool::external).value();
    // Destroying the guard does not finish its calls, so the stored record still says `running`.
    // The next guard finds no other one alive and takes the call as interrupted.
    first.reset(); // the process ends without finishing its call

    auto restarted = makeGuard();
    const auto shown = restarted->snapshot().policy;
    ASSERT_EQ(shown.records.size(), 1u);
    EXPECT_EQ(shown.records[0].id, id);
    EXPECT_EQ(shown.records[0].outcome, AssistantCallPolicy::Outcome::interrupted);
    // The file is checked after this unrelated report has been saved, so the test does not rely on
    // the start itself writing the new outcome.
    restarted->reportFailure(AssistantCallPool::onDevice); // the next change
    EXPECT_EQ(guardRunStored(guardPath()).records[0].outcome, AssistantCallPolicy::Outcome::interrupted);
    // The id is known to the file but was begun by another guard, so finishing it here must not
    // turn `interrupted` into `succeeded`.
    restarted->finish(id, AssistantCallPolicy::Outcome::succeeded);
    EXPECT_EQ(guardRunStored(guardPath()).records[0].outcome, AssistantCallPolicy::Outcome::interrupted) << "not this process's call";
}

TEST_F(AssistantCallGuardRun, AnUntrustedFileRefusesEverythingAndIsLeftAsItIs)
{
    // The second case is well-formed JSON with one value out of range, 0 where the least accepted
    // limit is 1. It shows that loading checks the limits as well as the syntax.
    auto zeroLimit = json::toValue(AssistantCallPolicy{});
    zeroLimit["externalLimits"]["tenMinutes"] = 0;
    const QByteArray cases[] = {"not json", QByteArray::fromStdString(*json::serialize(zeroLimit))};
    for (const QByteArray& bytes : cases) {
        // On the first pass the support folder does not exist yet, and opening a QFile for writing
        // does not create folders.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(guardPath()).absolutePath()));
        QFile file(guardPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();

        auto guard = makeGuard();
        const auto snapshot = guard->snapshot();
        // The guard shows a default policy in place of the unreadable one, but both pools carry
        // the storage block, so the defaults do not let a call through.
        EXPECT_EQ(snapshot.policy, AssistantCallPolicy{}) << bytes.toStdString();
        EXPECT_EQ(snapshot.externalBlock, (AssistantCallBlock{AssistantCallBlock::Reason::storage, AssistantCallPool::external, std::nullopt}));
        EXPECT_EQ(snapshot.localBlock, (AssistantCallBlock{AssistantCallBlock::Reason::storage, AssistantCallPool::onDevice, std::nullopt}));
        EXPECT_FALSE(runTask(guard->run<int, AgentPrepFailure>(AssistantCallPool::onDevice, std::nullopt, std::nullopt, guardRunWaiting(0ms))));
        EXPECT_FALSE(guard->pause());
        // These two return nothing that could report a refusal, so comparing the file's bytes
        // afterwards is what shows that they wrote nothing.
        guard->reportFailure(AssistantCallPool::external);
        guard->interruptActiveCalls();
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), bytes);
        file.close();
    }
}

TEST_F(AssistantCallGuardRun, AStartBesideALiveGuardKeepsItsRunningCall)
{
    auto first = makeGuard();
    const QUuid id = first->begin(AssistantCallPool::external).value();
    EXPECT_FALSE(first->othersAlive());
    // Unlike a restart, this start finds another guard alive on the file, so it must leave the
    // stored call as `running`: its owner can still finish it.
    auto second = makeGuard();
    EXPECT_TRUE(first->othersAlive());
    EXPECT_TRUE(second->othersAlive());
    EXPECT_TRUE(first->othersAlive()) << "asking keeps this guard known to the others";
    ASSERT_EQ(second->snapshot().policy.records.size(), 1u);
    EXPECT_EQ(second->snapshot().policy.records[0].outcome, AssistantCallPolicy::Outcome::running);
    // The second guard loaded the file in between, and the owner's finish still has to reach the
    // record.
    first->finish(id, AssistantCallPolicy::Outcome::succeeded);
    EXPECT_EQ(guardRunStored(guardPath()).records[0].outcome, AssistantCallPolicy::Outcome::succeeded);
    // Destroying a guard withdraws its sign of life at once; the first guard sees itself alone
    // without any waiting.
    second.reset();
    EXPECT_FALSE(first->othersAlive());
}

TEST_F(AssistantCallGuardRun, APauseStoredByAnotherGuardStopsARunningCall)
{
    // The program pauses while a headless brief command's call runs.
    auto command = makeGuard();
    auto program = makeGuard();
    auto task = command->run<int, AgentPrepFailure>(AssistantCallPool::external, std::nullopt, std::nullopt, guardRunWaiting(5000ms));
    // `program` pauses its own guard and has no link to `command` except the file, so the running
    // call has to notice the stored change by itself. A failed ASSERT_TRUE leaves just this
    // lambda; the test would go on and the call would run its full 5 s.
    QTimer::singleShot(50ms, program.get(), [&] { ASSERT_TRUE(program->pause()); });
    QElapsedTimer took;
    took.start();
    GuardRunResult result = runTask(std::move(task));
    EXPECT_LT(took.elapsed(), 1500);
    EXPECT_EQ(guardRunBlockOf(result), (AssistantCallBlock{AssistantCallBlock::Reason::manual, AssistantCallPool::external, std::nullopt}));
    const auto policy = guardRunStored(guardPath());
    EXPECT_TRUE(policy.paused);
    ASSERT_EQ(policy.records.size(), 1u);
    // The outcome is the same as for a pause through the guard's own method, and there is still
    // one record, so the second guard's save did not drop or double the call.
    EXPECT_EQ(policy.records[0].outcome, AssistantCallPolicy::Outcome::cancelled);
}

TEST_F(AssistantCallGuardRun, InvalidLimitsAreRefusedWithTheirRangesAndChangeNothing)
{
    auto guard = makeGuard();
    const auto before = guardRunStored(guardPath());
    // The first six sets step just outside one end of one range and keep the other two values
    // valid, so a check missing for any single field shows up. The last set breaks all three at
    // once.
    const AssistantCallLimits invalid[] = {{0, 30, 80}, {1001, 30, 80}, {6, 0, 80}, {6, 5001, 80}, {6, 30, 0}, {6, 30, 10001}, {-1, -1, -1}};
    for (const auto& limits : invalid) {
        auto refused = guard->updateLimits(limits);
        ASSERT_FALSE(refused) << limits.tenMinutes << " " << limits.hour << " " << limits.day;
        ASSERT_TRUE(std::holds_alternative<AssistantCallLimitsError>(refused.error()));
        EXPECT_EQ(std::get<AssistantCallLimitsError>(refused.error()).message(),
                  QStringLiteral("Limits must allow 1 to 1,000 calls per ten minutes, 1 to 5,000 per hour and 1 to 10,000 per day."));
    }
    EXPECT_EQ(guardRunStored(guardPath()), before);
    // A refused limit is the caller's mistake and not a failed save, so it must not set the latch
    // that blocks later calls.
    EXPECT_FALSE(guard->storageFailed());

    // Both ends of the ranges are themselves accepted. The limits of the external pool change
    // while those of the on-device pool keep the values read at the start.
    for (const AssistantCallLimits& limits : {AssistantCallLimits{1, 1, 1}, AssistantCallLimits{1000, 5000, 10000}}) {
        ASSERT_TRUE(guard->updateLimits(limits));
        EXPECT_EQ(guardRunStored(guardPath()).externalLimits, limits);
        EXPECT_EQ(guardRunStored(guardPath()).localLimits, before.localLimits);
    }
}

TEST_F(AssistantCallGuardRun, AFailedSaveStopsCallsAndLatchesUntilAReset)
{
    // Running as root, a read-only folder would still be written: a plain
    // file where the guard's folder should be makes every save fail.
    auto guard = makeGuard();
    ASSERT_TRUE(guard->updateLimits(guardRunWideLimits));
    const QString folder = QFileInfo(guardPath()).absolutePath();
    // Removing the folder also deletes the stored policy. From here on, what the guard knows of
    // its limits is in its memory alone.
    const auto blockFolder = [&] {
        QDir(folder).removeRecursively();
        QFile file(folder);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    };
    const auto restoreFolder = [&] {
        QFile::remove(folder);
        ASSERT_TRUE(QDir().mkpath(folder));
    };

    // An on-device call runs while the other pool's failure report cannot be saved.
    SyntheticLanguageModel model;
    model.script.push_back({.result = json::Value(std::string("late")), .delay = 5000ms});
    auto session = model.makeSession({});
    auto running = guardedOnDeviceResponse(*guard, *session, QStringLiteral("p"), GenerationSchema::value(GenerationValueType::string), {});
    blockFolder();
    // The report concerns the external pool, yet its failed save must also stop the on-device
    // call: with the file out of reach, no outcome can be recorded. The answer is due after 5000
    // ms, so ending within 1000 means the call was stopped.
    guard->reportFailure(AssistantCallPool::external);
    EXPECT_TRUE(guard->storageFailed());
    QElapsedTimer took;
    took.start();
    GuardedOnDeviceResult stopped = runTask(std::move(running));
    EXPECT_LT(took.elapsed(), 1000);
    ASSERT_FALSE(stopped);
    // The call that was already running ends with the reason `manual`, while attempts made after
    // the failure get `storage`. Code that tells the user why a call ended has to expect both.
    EXPECT_EQ(std::get<AssistantCallBlock>(stopped.error()), (AssistantCallBlock{AssistantCallBlock::Reason::manual, AssistantCallPool::onDevice, std::nullopt}));

    const AssistantCallBlock storage{AssistantCallBlock::Reason::storage, AssistantCallPool::external, std::nullopt};
    const auto snapshot = guard->snapshot();
    EXPECT_EQ(snapshot.externalBlock, storage);
    EXPECT_EQ(snapshot.localBlock, (AssistantCallBlock{AssistantCallBlock::Reason::storage, AssistantCallPool::onDevice, std::nullopt}));
    EXPECT_EQ(guard->begin(AssistantCallPool::onDevice).error(), (AssistantCallBlock{AssistantCallBlock::Reason::storage, AssistantCallPool::onDevice, std::nullopt}));
    EXPECT_EQ(guard->reserveManualMeeting().error(), storage);
    EXPECT_EQ(guard->reserveMorningRun(QTimeZone::utc(), false).error(), storage);
    EXPECT_EQ(guard->resume().error(), storage);
    // The limits are valid, so the refusal comes from the latch. The error is a variant, here
    // holding a block and not the AssistantCallLimitsError of the test above.
    EXPECT_EQ(std::get<AssistantCallBlock>(guard->updateLimits(guardRunWideLimits).error()), storage);

    // The folder is back, yet the latch holds until the user's reset saves.
    restoreFolder();
    EXPECT_EQ(guard->begin(AssistantCallPool::external).error(), (AssistantCallBlock{AssistantCallBlock::Reason::storage, AssistantCallPool::external, std::nullopt}));
    blockFolder();
    // A reset that cannot be saved is refused as well and leaves the latch set; it takes one that
    // reaches the disk to clear it.
    EXPECT_EQ(guard->reset().error(), storage);
    EXPECT_TRUE(guard->storageFailed());
    restoreFolder();
    // The folder was made again empty, so the limits found after this reset come from the guard's
    // memory and not from the old file.
    ASSERT_TRUE(guard->reset());
    EXPECT_FALSE(guard->storageFailed());
    EXPECT_EQ(guard->snapshot().policy.externalLimits, guardRunWideLimits) << "a reset keeps the limits";
    EXPECT_TRUE(runTask(guard->run<int, AgentPrepFailure>(AssistantCallPool::external, std::nullopt, std::nullopt, guardRunWaiting(0ms))));
}

TEST_F(AssistantCallGuardRun, TheModelsSleepObserverEndsARunningCall)
{
    auto guard = makeGuard();
    ManualSleepWakeSource sleepWake;
    ModelCollaborators collaborators;
    collaborators.store = std::make_unique<MemorySettingsStore>(Settings{}, true);
    collaborators.features.briefFeature = [](auto) { return std::make_unique<RecordingBriefFeature>(std::nullopt); };
    collaborators.features.morningFeature = [] { return std::make_unique<MemoryMorningBriefFeature>(); };
    collaborators.observers.sleepWake = std::make_unique<GuardRunSleepWake>(sleepWake);
    // The path under test runs from the sleep source through the forwarding wrapper and the model
    // to this function, which ends the guard's calls. The guard and the source are declared before
    // the model and so are destroyed after it, which keeps the references held here valid.
    collaborators.interruptAssistantCalls = [&guard] { guard->interruptActiveCalls(); };
    AppModel model(std::make_unique<GuardRunCalendarSource>(), std::move(collaborators));
    model.lifecycle().start();

    auto task = guard->run<int, AgentPrepFailure>(AssistantCallPool::external, std::nullopt, std::nullopt, guardRunWaiting(5000ms));
    // The operation would take 5000 ms, so a sleep signal that got lost anywhere on the way shows
    // up as a call that outlasts the limit.
    QTimer::singleShot(50ms, [&] { sleepWake.sleep(); });
    QElapsedTimer took;
    took.start();
    GuardRunResult result = runTask(std::move(task));
    EXPECT_LT(took.elapsed(), 1000);
    EXPECT_EQ(guardRunBlockOf(result), (AssistantCallBlock{AssistantCallBlock::Reason::manual, AssistantCallPool::external, std::nullopt}));
    EXPECT_EQ(guardRunStored(guardPath()).records.at(0).outcome, AssistantCallPolicy::Outcome::interrupted);
    model.lifecycle().stop();
}

// The second process of the next test: starts a guard on the file it is
// given and records its calls there.
PELLMOOR_TEST_F_WHEN_SET("PELLMOOR_GUARD_RUN_FILE", AssistantCallGuardRun, SecondProcessRecordsItsCalls)
{
    const QString path = qEnvironmentVariable("PELLMOOR_GUARD_RUN_FILE");
    // A missing or malformed number reads as 0. The loop would then record nothing and this test
    // would pass, but the first process would find too few records.
    const int calls = qEnvironmentVariableIntValue("PELLMOOR_GUARD_RUN_CALLS");
    auto guard = LiveAssistantCallGuard::make({QStringLiteral("pellmoor-calendar"), QStringLiteral("--brief-write")}, {.path = path});
    ASSERT_TRUE(guard);
    for (int i = 0; i < calls; ++i) {
        auto id = (*guard)->begin(AssistantCallPool::external);
        // The other process makes external calls at the same time, so an admission here must not
        // be refused as busy because of a call that runs over there.
        ASSERT_TRUE(id) << i;
        (*guard)->finish(*id, AssistantCallPolicy::Outcome::succeeded);
    }
}

TEST_F(AssistantCallGuardRun, TwoProcessesOnOneFileLoseNoRecord)
{
    constexpr int calls = 25;
    auto made = LiveAssistantCallGuard::make({QStringLiteral("pellmoor-calendar")}, {.path = guardPath()});
    ASSERT_TRUE(made);
    LiveAssistantCallGuard& guard = **made;
    // Saved before the other process starts, which takes its limits from the file. The two make 25
    // external calls each, and 50 so close together would run into the default limit that blocks
    // after six.
    ASSERT_TRUE(guard.updateLimits(guardRunWideLimits));
    // A call of ours runs through the other process's whole life.
    const QUuid held = guard.begin(AssistantCallPool::onDevice).value();

    QProcess other;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PELLMOOR_GUARD_RUN_FILE"), guardPath());
    environment.insert(QStringLiteral("PELLMOOR_GUARD_RUN_CALLS"), QString::number(calls));
    other.setProcessEnvironment(environment);
    other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Starts this same test program again with a filter that leaves one test. The environment has
    // to be set before this point, as changes made after the start do not reach the process.
    other.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=AssistantCallGuardRun.SecondProcessRecordsItsCalls")});
    ASSERT_TRUE(other.waitForStarted());
    for (int i = 0; i < calls; ++i) {
        auto id = guard.begin(AssistantCallPool::external);
        ASSERT_TRUE(id) << i;
        guard.finish(*id, AssistantCallPolicy::Outcome::succeeded);
        // QProcess learns of output and of the process's end through events, so they are handled
        // between calls. This also lets the two processes' saves interleave.
        QCoreApplication::processEvents();
    }
    // A fast build's other process may be done already, its end seen by the
    // events processed above; waiting for it then answers false.
    ASSERT_TRUE(other.state() == QProcess::NotRunning || other.waitForFinished(60000));
    ASSERT_EQ(other.exitStatus(), QProcess::NormalExit);
    // The message after << is evaluated only if the check fails, so on success the output has not
    // been read away and the next line still sees it whole.
    EXPECT_EQ(other.exitCode(), 0) << other.readAllStandardOutput().toStdString();
    // An exit code of 0 is not enough: a filter that matches nothing, or a skipped test, also ends
    // with 0. The summary line proves that the one test ran and passed.
    EXPECT_TRUE(other.readAllStandardOutput().contains("[  PASSED  ] 1 test"));

    guard.finish(held, AssistantCallPolicy::Outcome::succeeded);
    const auto policy = guardRunStored(guardPath());
    // 25 records from each process and the held on-device call make 51. If one process wrote back
    // a policy it had read before the other's last save, a record would be missing here.
    EXPECT_EQ(policy.records.size(), std::size_t(2 * calls + 1));
    EXPECT_TRUE(std::all_of(policy.records.begin(), policy.records.end(), [](const auto& r) { return r.outcome == AssistantCallPolicy::Outcome::succeeded; }))
        << "the other start left our running call alone";
    EXPECT_EQ(policy.externalLimits, guardRunWideLimits);
}
