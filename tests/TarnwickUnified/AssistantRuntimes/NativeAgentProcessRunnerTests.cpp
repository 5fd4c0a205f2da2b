#include "AssistantRuntimes/NativeAgentProcessRunner.h"

#include "Platform/NativeOrphanReaper.h"

#include "TarnwickUnified/AssistantRuntimes/FakeAgent/FakeAgentFolder.h"
#include "TarnwickUnified/AssistantRuntimes/PrivateUserServiceManager.h"
#include "TestSupport/Coroutines.h"

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/wait.h>

#include <atomic>
#include <set>
#include <csignal>
#include <ctime>
#include <stop_token>
#include "TestSupport/Skips.h"

using namespace tarnwick;
using tarnwick::testing::FakeAgentFolder;
using tarnwick::testing::FakeAgentRecord;
using namespace std::chrono_literals;

namespace {

using RunnerOutcome = Result<AgentProcessResult, AgentRunError>;

// Uses CLOCK_MONOTONIC so that setting the wall clock during a test can't stretch or shrink the
// times compared here.
std::chrono::nanoseconds runnerTestNow()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Every process whose group is `group`, zombies included, read from /proc.
std::vector<pid_t> processesOfGroup(pid_t group)
{
    // The result is a snapshot: processes may start or end while /proc is being walked.
    std::vector<pid_t> members;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        // /proc also has folders that are no process, such as "sys"; they fail the conversion and
        // are passed over.
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (!number)
            continue;
        // A process can end between the listing and this open, so a failed open means it is gone
        // and is no error.
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // pid (comm) state ppid pgrp ...; the name may hold spaces and parentheses.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        // Counted after the closing parenthesis, the fields are state, parent, group: "12 (a b) S
        // 1 77 0" leaves "S", "1", "77", so index 2 is the group. The size test also covers an
        // empty read.
        if (fields.size() > 2 && fields[2].toInt() == group)
            members.push_back(pid);
    }
    return members;
}

// This test program stands in for the session's init, which collects the
// orphans of an agent's group (this machine's own init does not): it adopts
// them and collects those of `group`, then reports what is left.
std::vector<pid_t> groupLeftAfterOrphansCollected(pid_t group)
{
    // Killed processes take a moment to become collectable, so the check repeats for up to three
    // seconds before what remains is reported as left over.
    const auto until = runnerTestNow() + 3s;
    for (;;) {
        // A negative pid waits for any child in that group. With WNOHANG the call gives 0 while
        // the remaining children still run and -1 when there are none, and either ends the loop.
        while (::waitpid(-group, nullptr, WNOHANG) > 0) {
        }
        // Looked up only after collecting, because a zombie not yet waited for still counts as a
        // member of the group.
        const std::vector<pid_t> left = processesOfGroup(group);
        if (left.empty() || runnerTestNow() > until)
            return left;
        ::usleep(20000);
    }
}

// Gives each test its own agent folder, process groups and runner. A run goes through run(), which
// keeps the records and the elapsed time, or straight through the runner when a test needs its own
// handler or has to act while the agent is still running.
class AgentProcessRunner : public ::testing::Test {
protected:
    // The subreaper attribute belongs to the whole process and stays set afterwards. Without it,
    // orphans would go to init and waitpid here could not collect them.
    static void SetUpTestSuite() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }

    // A fatal failure in SetUp keeps the test body from running, so no test starts with a missing
    // agent program.
    void SetUp() override { ASSERT_TRUE(agents.isValid()); }

    // Writes the script to disk as well as building the invocation, so for one name the latest
    // call decides what the agent replays. Build an invocation just before running it, not several
    // in advance. The limits of 20 seconds end a stuck agent instead of hanging the tests.
    AgentInvocation invocation(const QByteArray& script, const QString& name = QStringLiteral("claude")) const
    {
        agents.setScript(name, script);
        return AgentInvocation{
            .executable = QUrl::fromLocalFile(agents.program(name)),
            .arguments = {},
            .directory = QUrl::fromLocalFile(agents.path()),
            .environment = {{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")}},
            .input = {},
            .deadline = 20,
            .startupDeadline = 20,
        };
    }

    // Where this directive stands in a script matters: the record shows what the agent had done by
    // then, so "read" or a grandchild directive has to come before it. The line break at the end
    // lets further directives be appended.
    QByteArray record() const { return ("record " + agents.recordPath(QStringLiteral("claude")) + "\n").toUtf8(); }
    // Reads the file anew at each call. It is empty until the child has written it, and a file
    // left by an earlier run still answers, which is why some tests remove it between runs.
    std::optional<FakeAgentRecord> seen() const { return agents.record(QStringLiteral("claude")); }

    // Runs one agent to its end with a handler that accepts every record.
    RunnerOutcome run(AgentInvocation invocation, std::stop_token stop = {})
    {
        const auto started = runnerTestNow();
        RunnerOutcome outcome = tarnwick::testing::runTask(runner.run(std::move(invocation),
            [this](QByteArray record) -> QCoro::Task<std::optional<AgentRunError>> {
                // Records add up over several runs in one test; a test that counts them per run
                // clears the list first.
                records.push_back(std::move(record));
                co_return std::nullopt;
            }, stop));
        // Includes the stop sequence, since the runner returns only after it; the deadline tests
        // rely on this.
        took = runnerTestNow() - started;
        return outcome;
    }

    // Gives nothing for a successful run, but also for an error that came from a handler and has
    // no preparation failure. An empty answer alone therefore does not prove success.
    static std::optional<AgentPrepFailure> failureOf(const RunnerOutcome& outcome)
    {
        return outcome ? std::nullopt : outcome.error().prepFailure();
    }

    FakeAgentFolder agents;
    // Has to stand before the runner, because members are initialised in the order of declaration
    // and the runner is built from it.
    AgentProcessGroups groups;
    NativeAgentProcessRunner runner{groups};
    std::vector<QByteArray> records;
    // Set by run() alone; tests that call a runner directly take their own time.
    std::chrono::nanoseconds took{};
};

// Input of exactly the limit arrives whole, while one byte more is refused before any process
// starts.
TEST_F(AgentProcessRunner, InputUpToTheLimitIsWrittenAndOneByteMoreStartsNothing)
{
    const QByteArray input(AgentInvocation::inputLimit, 'i');
    AgentInvocation accepted = invocation("read\n" + record() + "out {}\n");
    accepted.input = input;
    const RunnerOutcome outcome = run(accepted);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->exitCode, 0);
    ASSERT_TRUE(seen());
    EXPECT_EQ(seen()->input, input);

    // Without this the second half would find the first run's record and wrongly conclude that the
    // agent had started.
    QFile::remove(agents.recordPath(QStringLiteral("claude")));
    accepted.input += 'i';
    EXPECT_EQ(failureOf(run(accepted)), AgentPrepFailure::missingExecutable);
    EXPECT_FALSE(seen()) << "the agent must not have started";
}

// An agent that ends by itself gives a result, not an error, even with a failing status. A signal
// becomes 128 plus its number: SIGTERM is 15 and gives 143, SIGKILL is 9 and gives 137.
TEST_F(AgentProcessRunner, ExitStatusOrSignalBecomesTheExitCode)
{
    struct Case {
        const char* script;
        std::int32_t exitCode;
        const char* diagnostic;
    };
    // The last case spells the message with capitals and the 65536-byte test below in lower case;
    // both give the same diagnostic, so the match ignores case.
    const Case cases[] = {
        {"out {}\nexit 0\n", 0, ""},
        {"exit 3\n", 3, "CLI exited with status 3"},
        {"kill TERM\n", 143, "CLI exited with status 143"},
        {"kill KILL\n", 137, "CLI exited with status 137"},
        {"err Error: Not Logged In\nexit 1\n", 1, "CLI authentication unavailable; sign in from a terminal"},
    };
    for (const Case& c : cases) {
        const RunnerOutcome outcome = run(invocation(c.script));
        ASSERT_TRUE(outcome) << c.script;
        EXPECT_EQ(outcome->exitCode, c.exitCode) << c.script;
        EXPECT_EQ(outcome->diagnostic.toStdString(), c.diagnostic) << c.script;
        EXPECT_EQ(outcome->authenticationMode, std::nullopt) << c.script;
        // Empty even for the script that prints "{}": in the JSON lines mode a record goes to the
        // handler and is not kept in the result.
        EXPECT_TRUE(outcome->records.isEmpty());
    }
}

// The mode is reported apart from the diagnostic, which stays empty because nothing went wrong.
TEST_F(AgentProcessRunner, SignInModeIsReadFromStandardErrorOfASuccessfulRun)
{
    const RunnerOutcome outcome = run(invocation("err Logged in using ChatGPT\n"));
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->authenticationMode, QStringLiteral("chatgpt"));
    EXPECT_EQ(outcome->diagnostic, QString());
}

TEST_F(AgentProcessRunner, DeadlinesEndTheRunWithTheOverallOneFirst)
{
    struct Case {
        const char* name;
        const char* script;
        double deadline;
        double startupDeadline;
        AgentPrepFailure failure;
    };
    // Error output does not count as a start, so the first case fails at 0.5 s. With equal limits
    // the overall one wins. In the third case a record arrives before 0.5 s, so only the limit of
    // 1.5 s is left to end the run.
    const Case cases[] = {
        {"error output only, past the start-up limit", "err working\nsleep 10000\n", 20, 0.5, AgentPrepFailure::startup},
        {"silent, equal limits", "sleep 10000\n", 0.5, 0.5, AgentPrepFailure::deadline},
        {"output lifts the start-up limit", "out {}\nsleep 10000\n", 1.5, 0.5, AgentPrepFailure::deadline},
    };
    for (const Case& c : cases) {
        AgentInvocation slow = invocation(c.script);
        slow.deadline = c.deadline;
        slow.startupDeadline = c.startupDeadline;
        // The lower bound below is the smaller limit plus the grace: 0.5 s gives 500 + 300 = 800
        // ms. For the third case that is looser than its real limit of 1.5 s.
        EXPECT_EQ(failureOf(run(slow)), c.failure) << c.name;
        // The stop sequence's grace came before the failure.
        EXPECT_GE(took, std::chrono::milliseconds(std::int64_t(std::min(c.deadline, c.startupDeadline) * 1000)) + 300ms) << c.name;
        // The scripts sleep for ten seconds, so ending within five shows that the agent was
        // stopped and did not run out.
        EXPECT_LT(took, 5s) << c.name;
    }
}

// With no child there is nothing to signal, so the failure has to come sooner than the 300 ms
// grace alone would take.
TEST_F(AgentProcessRunner, AMissingWorkingFolderFailsToStartWithoutTheStopSequence)
{
    AgentInvocation lost = invocation("out {}\n");
    lost.directory = QUrl::fromLocalFile(agents.filePath(QStringLiteral("missing")));
    EXPECT_EQ(failureOf(run(lost)), AgentPrepFailure::startup);
    EXPECT_LT(took, 300ms);
    EXPECT_EQ(groups.count(), 0u);
}

TEST_F(AgentProcessRunner, AnExecutableThatIsNoFileOrNotExecutableIsRefused)
{
    // A folder exists and carries an execute bit, which for folders means search, so a test of
    // permissions alone would let it through.
    AgentInvocation folder = invocation("out {}\n");
    folder.executable = QUrl::fromLocalFile(agents.path());
    EXPECT_EQ(failureOf(run(folder)), AgentPrepFailure::missingExecutable);
    AgentInvocation web = invocation("out {}\n");
    web.executable = QUrl(QStringLiteral("https://example.com/claude"));
    EXPECT_EQ(failureOf(run(web)), AgentPrepFailure::missingExecutable);
    // The script file does exist, since invocation() has just written it, but it was created
    // without execute permission.
    AgentInvocation plain = invocation("out {}\n");
    plain.executable = QUrl::fromLocalFile(agents.program(QStringLiteral("claude")) + QStringLiteral(".script"));
    EXPECT_EQ(failureOf(run(plain)), AgentPrepFailure::missingExecutable);
}

// "outraw" leaves out the line break, so the third record is complete only once the output ends.
// The pause splits the output, so records must not depend on arriving in one read.
TEST_F(AgentProcessRunner, RecordsArriveInOrderAndAnUnterminatedLastLineAtTheEnd)
{
    const RunnerOutcome outcome = run(invocation("out {\"n\":1}\nsleep 50\nout {\"n\":2}\noutraw {\"n\":3}\n"));
    ASSERT_TRUE(outcome);
    EXPECT_EQ(records, (std::vector<QByteArray>{"{\"n\":1}", "{\"n\":2}", "{\"n\":3}"}));
    EXPECT_TRUE(outcome->output.isEmpty());
}

TEST_F(AgentProcessRunner, ASlowHandlerSeesRecordsOneAtATime)
{
    // The agent prints all three lines without a pause, so later records are ready while the
    // handler is still busy with the first.
    const AgentInvocation three = invocation("out {\"n\":1}\nout {\"n\":2}\nout {\"n\":3}\n");
    int inside = 0;
    int most = 0;
    std::vector<QByteArray> seenInOrder;
    const RunnerOutcome outcome = tarnwick::testing::runTask(runner.run(three,
        [&](QByteArray record) -> QCoro::Task<std::optional<AgentRunError>> {
            // Counts the handlers active at once. If a second call began during the sleep below,
            // "inside" would reach 2 and "most" would keep that value.
            most = std::max(most, ++inside);
            // The event loop runs meanwhile: the pipes must not be read.
            co_await QCoro::sleepFor(100ms);
            seenInOrder.push_back(std::move(record));
            --inside;
            co_return std::nullopt;
        }, {}));
    ASSERT_TRUE(outcome);
    EXPECT_EQ(most, 1);
    EXPECT_EQ(seenInOrder, (std::vector<QByteArray>{"{\"n\":1}", "{\"n\":2}", "{\"n\":3}"}));
}

// The record that breaks the limit is still handed to the handler, and the failure follows it. An
// unterminated record delivered at the end of the output does not fail the run, although it is
// number 16001 as well.
TEST_F(AgentProcessRunner, RecordLimitIsTestedAsEachRecordIsDelivered)
{
    struct Case {
        const char* name;
        QByteArray script;
        std::optional<AgentPrepFailure> failure;
        std::size_t delivered;
    };
    const Case cases[] = {
        {"16000 records", "lines 16000 {}\n", std::nullopt, 16000},
        {"a 16001st record", "lines 16001 {}\nsleep 5000\n", AgentPrepFailure::overflow, 16001},
        {"a 16001st record unterminated at the end", "lines 16000 {}\noutraw {}\n", std::nullopt, 16001},
    };
    for (const Case& c : cases) {
        // run() appends, so without this the second case would count 32001 records instead of
        // 16001.
        records.clear();
        const RunnerOutcome outcome = run(invocation(c.script));
        EXPECT_EQ(failureOf(outcome), c.failure) << c.name;
        EXPECT_EQ(outcome.hasValue(), !c.failure) << c.name;
        EXPECT_EQ(records.size(), c.delivered) << c.name;
    }
}

// 2097152 is 2 x 1024 x 1024. Exactly that much is kept whole, and one byte more ends the run with
// an overflow while the agent still sleeps.
TEST_F(AgentProcessRunner, RawOutputIsKeptUpToTwoMebibytes)
{
    AgentInvocation exact = invocation("fill out 2097152\n");
    exact.jsonLines = false;
    const RunnerOutcome outcome = run(exact);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->output, QByteArray(2097152, 'x'));
    // With the JSON lines mode off, the output is collected in the result and the handler is never
    // called.
    EXPECT_TRUE(records.empty());

    AgentInvocation over = invocation("fill out 2097153\nsleep 5000\n");
    over.jsonLines = false;
    EXPECT_EQ(failureOf(run(over)), AgentPrepFailure::overflow);
}

TEST_F(AgentProcessRunner, OnlyTheFirst65536BytesOfErrorOutputAreClassified)
{
    struct Case {
        QByteArray script;
        const char* diagnostic;
    };
    // "not logged in" is 13 bytes long: 65523 + 13 = 65536 just fits, while after 65524 bytes its
    // last letter falls outside. The third case also shows that error output past the limit is
    // still drained, since the agent gets as far as its own exit.
    const Case cases[] = {
        {"fill err 65523\nerr not logged in\nexit 1\n", "CLI authentication unavailable; sign in from a terminal"},
        {"fill err 65524\nerr not logged in\nexit 1\n", "CLI exited with status 1"},
        {"fill err 1000000\nerr not logged in\nexit 1\n", "CLI exited with status 1"},
    };
    for (const Case& c : cases) {
        const RunnerOutcome outcome = run(invocation(c.script));
        ASSERT_TRUE(outcome) << c.script.constData();
        EXPECT_EQ(outcome->diagnostic.toStdString(), c.diagnostic) << c.script.constData();
    }
}

// A type the runner knows nothing about, to show that a handler's error is carried through as it
// is and not turned into one of the runner's own failures.
struct HandlerStopsForItsOwnReason {
    QString code;
};

TEST_F(AgentProcessRunner, AHandlersErrorReachesTheCallerUnchangedAfterTheGroupStopped)
{
    // The record comes before the first output line, so it has been written by the time the
    // handler's error stops the agent.
    const AgentInvocation stubborn = invocation(record() + "out {\"n\":1}\nout {\"n\":2}\nsleep 10000\n");
    int calls = 0;
    const auto started = runnerTestNow();
    const RunnerOutcome outcome = tarnwick::testing::runTask(runner.run(stubborn,
        [&calls](QByteArray) -> QCoro::Task<std::optional<AgentRunError>> {
            ++calls;
            co_return AgentRunError::fromHandler(HandlerStopsForItsOwnReason{QStringLiteral("UNAPPROVED_TOOL")});
        }, {}));
    ASSERT_FALSE(outcome);
    // The second line is never delivered: after a handler's error no further record is handed
    // over, even one already printed.
    EXPECT_EQ(calls, 1);
    ASSERT_NE(outcome.error().handlerError<HandlerStopsForItsOwnReason>(), nullptr);
    EXPECT_EQ(outcome.error().handlerError<HandlerStopsForItsOwnReason>()->code, QStringLiteral("UNAPPROVED_TOOL"));
    // A caller that looks only at the preparation failure would miss this error, so it has to ask
    // for the handler's error too.
    EXPECT_EQ(outcome.error().prepFailure(), std::nullopt);
    // The agent would sleep for ten seconds, so the run can end only through the stop sequence,
    // and that includes its 300 ms grace.
    EXPECT_GE(runnerTestNow() - started, 300ms);
    ASSERT_TRUE(seen());
    EXPECT_TRUE(groupLeftAfterOrphansCollected(pid_t(seen()->pid)).empty());
}

TEST_F(AgentProcessRunner, CancellingSendsSigtermThenSigkill300msLater)
{
    const QString terms = agents.filePath(QStringLiteral("terms"));
    // The signal note is set up before the first output, so a SIGTERM can't arrive before the
    // agent is ready to write it down.
    AgentInvocation stubborn = invocation("note-term " + terms.toUtf8() + "\n" + record() + "out {}\nsleep 30000\n");
    std::stop_source stop;
    QTimer::singleShot(200ms, [&stop] { stop.request_stop(); });
    const RunnerOutcome outcome = run(stubborn, stop.get_token());
    const auto ended = runnerTestNow();
    EXPECT_EQ(failureOf(outcome), AgentPrepFailure::cancelled);

    QFile notes(terms);
    ASSERT_TRUE(notes.open(QIODevice::ReadOnly));
    // One line for each SIGTERM received. Trimming drops the final line break, which would
    // otherwise split off an empty extra entry.
    const QList<QByteArray> lines = notes.readAll().trimmed().split('\n');
    ASSERT_EQ(lines.size(), 1) << "one SIGTERM, then SIGKILL";
    // The agent's milliseconds are subtracted from this program's clock, so both must read the
    // same monotonic clock. The bound of 280 ms below is the 300 ms grace less 20 ms for the delay
    // in delivery.
    const std::chrono::milliseconds termed(lines[0].toLongLong());
    // The note is taken once the signal arrives, a moment after it was sent.
    EXPECT_GE(ended - termed, 280ms);
    EXPECT_LT(ended - termed, 2s);
    ASSERT_TRUE(seen());
    // Looks without collecting first: a zombie would be listed, so the runner itself must have
    // waited for its child.
    EXPECT_TRUE(processesOfGroup(pid_t(seen()->pid)).empty());
    EXPECT_EQ(groups.count(), 0u);
}

TEST_F(AgentProcessRunner, CancelEndsDescendantsThatLeftTheGroupAndNoneStaysAZombie)
{
    // This test collects nothing itself: what the agent leaves is adopted
    // here and collected by the reaper.
    const NativeOrphanReaper orphans;
    ASSERT_TRUE(orphans.isAdopting());
    const char* const escapes[] = {
        "session-grandchild", // a child in a session of its own, its parent alive
        "session-daemon",     // a daemon's double fork: its parent ended at once
        "bare-daemon",        // the same, then "exec env -i": it keeps nothing of the run
    };
    for (const char* escape : escapes) {
        // The descendant is started before the record is written, so that the record can name its
        // pid.
        AgentInvocation escaping = invocation(QByteArray("out {}\n") + escape + " 60000\n" + record() + "sleep 30000\n");
        std::stop_source stop;
        // Has to leave the agent time to start its descendant and write the record; the assertions
        // on the record below fail if the stop comes earlier.
        QTimer::singleShot(300ms, [&stop] { stop.request_stop(); });
        EXPECT_EQ(failureOf(run(escaping, stop.get_token())), AgentPrepFailure::cancelled) << escape;
        ASSERT_TRUE(seen()) << escape;
        ASSERT_TRUE(seen()->grandchild) << escape;
        const QString entry = QStringLiteral("/proc/%1").arg(*seen()->grandchild);
        const auto until = runnerTestNow() + 3s;
        // A zombie keeps its /proc entry, so the entry disappears only once the process has ended
        // and been collected. The wait turns the event loop instead of sleeping, so that work
        // queued there can go on.
        while (QFile::exists(entry) && runnerTestNow() < until)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_FALSE(QFile::exists(entry)) << escape << ": it outlived Cancel, or was left a zombie";
        // Otherwise the next round could read this round's pid, which is already gone, and pass
        // without testing anything.
        QFile::remove(agents.recordPath(QStringLiteral("claude")));
    }
}

// Without a service manager: a double fork into a session of its own, then
// "exec env -i", keeps nothing by which a walk of this program could know
// it; the run's own reaper adopted it all the same, and it ends with the
// run, whether the run ends well or is cancelled.
TEST_F(AgentProcessRunner, WithoutAServiceManagerWhatKeptNothingOfTheRunEndsWithIt)
{
    for (const bool cancelled : {false, true}) {
        // In the first round the agent exits by itself while its daemon still has most of its 60
        // seconds to go; in the second it sleeps until it is cancelled.
        AgentInvocation escaping = invocation("out {}\nbare-daemon 60000\n" + record()
            + (cancelled ? QByteArray("sleep 30000\n") : QByteArray("exit 0\n")));
        std::stop_source stop;
        if (cancelled)
            QTimer::singleShot(500ms, [&stop] { stop.request_stop(); });
        const RunnerOutcome outcome = run(escaping, stop.get_token());
        if (cancelled)
            EXPECT_EQ(failureOf(outcome), AgentPrepFailure::cancelled);
        else
            EXPECT_TRUE(outcome);
        ASSERT_TRUE(seen()) << cancelled;
        ASSERT_TRUE(seen()->grandchild) << cancelled;
        // Neither the group nor the session leads to this process any more, so it is followed by
        // the pid that the agent recorded.
        const QString entry = QStringLiteral("/proc/%1").arg(*seen()->grandchild);
        const auto until = runnerTestNow() + 3s;
        while (QFile::exists(entry) && runnerTestNow() < until)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_FALSE(QFile::exists(entry)) << (cancelled ? "cancelled" : "ended") << ": it outlived the run";
        EXPECT_EQ(groups.count(), 0u);
        QFile::remove(agents.recordPath(QStringLiteral("claude")));
    }
}

// The control group of `pid` in systemd's own hierarchy; empty once it ended.
QString systemdGroupOf(pid_t pid)
{
    QFile groups(QStringLiteral("/proc/%1/cgroup").arg(pid));
    // The file goes away with its process, so ask while the process is still alive.
    if (!groups.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& line : groups.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(':');
        // A line reads "id:controllers:path". Version 1 names the hierarchy, as in
        // "1:name=systemd:/a.scope"; version 2 has id 0 and no controllers, as in "0::/a.scope".
        // The first line that fits gives the path.
        if (fields.size() >= 3 && (fields[1] == "name=systemd" || fields[0] == "0"))
            return QString::fromUtf8(fields[2]);
    }
    return {};
}

// A descendant that keeps nothing of the run (a double fork into a session
// of its own, then "exec env -i") is found by no walk of this program; the
// run's scope holds it all the same, and the scope goes with the run.
TEST_F(AgentProcessRunner, WithTheUsersServiceManagerTheRunsScopeEndsWhatKeptNothingOfIt)
{
    tarnwick::testing::PrivateUserServiceManager manager;
    // The test needs a service manager of its own; where none can be started it is skipped, not
    // failed.
    if (!manager.started())
        PELLMOOR_SKIP() << manager.failure().toStdString();
    const NativeOrphanReaper orphans;
    ASSERT_TRUE(orphans.isAdopting());
    NativeAgentProcessRunner scoped(groups, NativeAgentProcessRunner::bootTime, manager.bus());

    // It starts it once its input has ended, which the run closes once the
    // scope holds the agent.
    AgentInvocation escaping = invocation("read\nout {}\nbare-daemon 60000\n" + record() + "sleep 30000\n");
    std::stop_source stop;
    // Stays empty until the run has ended, which lets the test look at live processes in the
    // meantime.
    std::optional<RunnerOutcome> outcome;
    // The lambda has a name because the coroutine reaches its captures through the lambda object,
    // which therefore has to live until the run is over.
    const auto start = [&]() -> QCoro::Task<> {
        outcome.emplace(co_await scoped.run(escaping,
            [](QByteArray) -> QCoro::Task<std::optional<AgentRunError>> { co_return std::nullopt; }, stop.get_token()));
    };
    QCoro::Task<> running = start();
    const auto until = runnerTestNow() + 5s;
    // The agent is still asleep after writing its record, so both it and its descendant can be
    // examined once this loop ends.
    while (!seen() && runnerTestNow() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(seen());
    ASSERT_TRUE(seen()->grandchild);
    const pid_t escaped = pid_t(*seen()->grandchild);
    // Taken before the stop, since a process that has ended no longer tells its control group.
    const QString scope = systemdGroupOf(escaped);
    EXPECT_TRUE(scope.contains(QRegularExpression(QStringLiteral("/pellmoor-agent-[0-9a-f]{32}\\.scope$")))) << scope.toStdString();
    EXPECT_EQ(systemdGroupOf(pid_t(seen()->pid)), scope) << "the leader and its descendant share the run's scope";

    stop.request_stop();
    // Waits for the coroutine to finish; only then is the outcome filled in.
    tarnwick::testing::runTask(std::move(running));
    ASSERT_TRUE(outcome);
    EXPECT_EQ(failureOf(*outcome), AgentPrepFailure::cancelled);
    const QString entry = QStringLiteral("/proc/%1").arg(escaped);
    const auto gone = runnerTestNow() + 3s;
    while (QFile::exists(entry) && runnerTestNow() < gone)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(QFile::exists(entry)) << "it outlived the run, or was left a zombie";
    // Version 1 mounts systemd's hierarchy in a folder of its own, version 2 directly at
    // /sys/fs/cgroup. The scope begins with a slash, so it can simply be appended. Were it empty,
    // this would name the mount itself, which stays, and the test would fail instead of passing on
    // nothing.
    const QString folder = (QFile::exists(QStringLiteral("/sys/fs/cgroup/systemd")) ? QStringLiteral("/sys/fs/cgroup/systemd")
                                                                                    : QStringLiteral("/sys/fs/cgroup")) + scope;
    // The scope's folder can go only after its last process has, so this wait gets three seconds
    // beyond the one before.
    while (QFile::exists(folder) && runnerTestNow() < gone + 3s)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(QFile::exists(folder)) << "the run's scope outlived it";
}

TEST_F(AgentProcessRunner, AGrandchildHoldingTheOutputOpenEndsWithTheDeadlineAndLeavesNothing)
{
    // The agent exits at once, but its grandchild keeps the output open, so the end of the output
    // never comes. The run therefore goes on until its deadline of one second instead of finishing
    // with status 0.
    AgentInvocation holding = invocation("out {}\ngrandchild 60000\n" + record() + "exit 0\n");
    holding.deadline = 1;
    EXPECT_EQ(failureOf(run(holding)), AgentPrepFailure::deadline);
    ASSERT_TRUE(seen());
    ASSERT_TRUE(seen()->grandchild);
    // Has to come before the next check: a grandchild that was killed but not collected would
    // still have its /proc entry.
    EXPECT_TRUE(groupLeftAfterOrphansCollected(pid_t(seen()->pid)).empty());
    EXPECT_FALSE(QFile::exists(QStringLiteral("/proc/%1").arg(*seen()->grandchild)));
}

TEST_F(AgentProcessRunner, TheChildSeesExactlyItsInvocation)
{
    // The program blocks SIGTERM and SIGINT in every thread and ignores SIGPIPE.
    sigset_t blocked;
    // A blocked mask and an ignored signal both pass through fork and exec, so the child would
    // inherit them unless the runner resets them.
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGINT);
    sigset_t previous;
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &previous), 0);
    ASSERT_EQ(std::signal(SIGPIPE, SIG_IGN) != SIG_ERR, true);

    AgentInvocation exact = invocation("read\n" + record() + "out {}\n");
    // A space, an empty argument, a quote and a dollar sign would each be changed or lost if a
    // shell or a joined command line stood in between.
    exact.arguments = {QStringLiteral("-p"), QStringLiteral("two words"), QString(), QStringLiteral("é\"$HOME")};
    // Given out of order on purpose: the child is expected to see the variables sorted by name.
    // "A" comes before "A1", although as whole lines "A1=" would sort before "A=". A variable with
    // an empty value is kept as "EMPTY=".
    exact.environment = {
        {QStringLiteral("ZED"), QStringLiteral("last")},
        {QStringLiteral("A1"), QStringLiteral("second")},
        {QStringLiteral("A"), QStringLiteral("first")},
        {QStringLiteral("HOME"), QStringLiteral("/nowhere")},
        {QStringLiteral("EMPTY"), QString()},
    };
    QDir(agents.path()).mkdir(QStringLiteral("work folder"));
    exact.directory = QUrl::fromLocalFile(agents.filePath(QStringLiteral("work folder")));
    exact.input = "BEGIN UNTRUSTED MEETING JSON\n{}\nEND UNTRUSTED MEETING JSON\n";
    // The signal mask is restored straight after this run, before any assertion can leave the
    // test, or later tests would run with these signals blocked.
    const RunnerOutcome outcome = run(exact);
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ASSERT_TRUE(outcome);

    const std::optional<FakeAgentRecord> child = seen();
    ASSERT_TRUE(child);
    EXPECT_EQ(child->argv0, agents.program(QStringLiteral("claude")).toUtf8());
    EXPECT_EQ(child->arguments, (QList<QByteArray>{"-p", "two words", "", "é\"$HOME"}));
    // Its own, with the run's mark in its place among them.
    ASSERT_EQ(child->environment.size(), 6);
    // Sorted by name, the mark falls between HOME and ZED, at index 4. Its digits aren't known
    // beforehand, so its form is checked first and its value then used in the comparison of the
    // whole list.
    const QByteArray mark = child->environment[4];
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^PELLMOOR_AGENT_RUN=[0-9a-f]{32}$")).match(QString::fromLatin1(mark)).hasMatch()) << mark.constData();
    EXPECT_EQ(child->environment, (QList<QByteArray>{"A=first", "A1=second", "EMPTY=", "HOME=/nowhere", mark, "ZED=last"}));
    EXPECT_EQ(child->directory, agents.filePath(QStringLiteral("work folder")).toUtf8());
    EXPECT_EQ(child->input, exact.input);
    EXPECT_EQ(child->group, child->pid) << "the child leads a group of its own";
    EXPECT_EQ(child->blocked, 0u);
    // In these masks signal n is bit n - 1: SIGPIPE is 13 and gives 0x1000, SIGTERM is 15 and
    // gives 0x4000.
    const auto bit = [](int signal) { return std::uint64_t(1) << (signal - 1); };
    // glibc's spawn itself leaves only its two internal signals ignored.
    for (const int signal : {SIGPIPE, SIGTERM, SIGINT})
        EXPECT_EQ(child->ignored & bit(signal), 0u) << signal;
    EXPECT_EQ(child->caught, 0u);
}

TEST_F(AgentProcessRunner, AnEmptyInputIsClosedAtOnceAndAClosedInputIsNoFailure)
{
    // "read" waits for the end of the input, so an input left open would hold the agent there
    // until the deadline.
    const RunnerOutcome empty = run(invocation("read\n" + record() + "out {}\n"));
    ASSERT_TRUE(empty);
    ASSERT_TRUE(seen());
    EXPECT_EQ(seen()->input, QByteArray());

    AgentInvocation refused = invocation("read 10\nclosein\nsleep 100\n" + record() + "out {}\nexit 0\n");
    // More than the 65536 bytes a pipe holds by default, so the runner still has bytes to write
    // when the agent closes its end. That broken pipe must not fail the run.
    refused.input = QByteArray(100000, 'i');
    const RunnerOutcome closed = run(refused);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->exitCode, 0);
    ASSERT_TRUE(seen());
    EXPECT_EQ(seen()->input, QByteArray(10, 'i'));
}

TEST_F(AgentProcessRunner, PipesThatFillNeverDeadlock)
{
    const QByteArray input(AgentInvocation::inputLimit, 'q');
    // The agent writes a mebibyte of errors before it reads anything. A runner that wrote all the
    // input first would wait for the agent, while the agent waited for its errors to be read.
    AgentInvocation errorFirst = invocation("fill err 1048576\nread\n" + record() + "out {}\nexit 0\n");
    errorFirst.input = input;
    errorFirst.deadline = 10;
    const RunnerOutcome first = run(errorFirst);
    ASSERT_TRUE(first);
    // The child's own ends block as a program expects: a non-blocking one
    // would fail its writes with EAGAIN once the pipe is full.
    EXPECT_EQ(first->exitCode, 0) << first->diagnostic.toStdString();
    ASSERT_TRUE(seen());
    EXPECT_EQ(seen()->input, input);

    records.clear();
    AgentInvocation neverReads = invocation("lines 40000 {}\nexit 0\n");
    neverReads.input = input;
    neverReads.deadline = 10;
    // As records, 40000 lines would go over the limit of 16000, so they are taken as raw output
    // instead.
    neverReads.jsonLines = false;
    const RunnerOutcome second = run(neverReads);
    ASSERT_TRUE(second);
    // Each line is "{}" and a line break, three bytes, so 40000 lines make 120000.
    EXPECT_EQ(second->output.size(), 120000);
}

TEST_F(AgentProcessRunner, ABootTimeClockMovedPastTheDeadlineFailsWithTheDeadline)
{
    // The computer "sleeps" for ten minutes while the agent waits; the first
    // pass after waking sees the deadline passed.
    auto slept = std::make_shared<std::atomic<std::int64_t>>(0);
    // The clock is the real boot time plus an offset that the timer below raises. Both lambdas
    // share ownership of the offset, so it lives as long as either of them does.
    NativeAgentProcessRunner sleeper(groups, [slept] { return NativeAgentProcessRunner::bootTime() + std::chrono::nanoseconds(slept->load()); });
    QTimer::singleShot(100ms, [slept] { slept->store(std::chrono::nanoseconds(600s).count()); });
    // The clock jumps at 100 ms and the second output comes at about 400 ms, which gives the
    // runner something to wake for after the jump.
    AgentInvocation waking = invocation("out {}\nsleep 400\nout {}\nsleep 30000\n");
    // The jump of 600 s passes this limit of 300 s, while in real time the agent would go on
    // sleeping for 30 s. Ending within five seconds therefore shows that the injected clock
    // decides.
    waking.deadline = 300;
    const auto started = runnerTestNow();
    const RunnerOutcome outcome = tarnwick::testing::runTask(sleeper.run(waking,
        [](QByteArray) -> QCoro::Task<std::optional<AgentRunError>> { co_return std::nullopt; }, {}));
    EXPECT_EQ(failureOf(outcome), AgentPrepFailure::deadline);
    EXPECT_LT(runnerTestNow() - started, 5s);
}

TEST_F(AgentProcessRunner, TheTerminationPathLeavesNoProcess)
{
    // The agent ignores SIGTERM, so only SIGKILL can end it, which gives the status 128 + 9 = 137
    // expected below.
    AgentInvocation busy = invocation("out {}\ngrandchild 60000\n" + record() + "ignore-term\nsleep 30000\n");
    std::optional<RunnerOutcome> outcome;
    // A named coroutine lambda: its captures must outlive the run.
    const auto start = [&]() -> QCoro::Task<> {
        outcome.emplace(co_await runner.run(busy, [](QByteArray) -> QCoro::Task<std::optional<AgentRunError>> { co_return std::nullopt; }, {}));
    };
    QCoro::Task<> running = start();
    const auto until = runnerTestNow() + 5s;
    while (!seen() && runnerTestNow() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(seen());
    ASSERT_EQ(groups.count(), 1u);

    // Nothing from here to the next check turns the event loop, so stopAll() has to do its work
    // without it.
    groups.stopAll();
    EXPECT_TRUE(groupLeftAfterOrphansCollected(pid_t(seen()->pid)).empty());

    // The run notices its child's end and finishes without signalling again.
    tarnwick::testing::runTask(std::move(running));
    ASSERT_TRUE(outcome);
    // A child ended by stopAll() counts as one that ended by itself: the run gives a result with a
    // status and not a cancellation.
    ASSERT_TRUE(*outcome);
    EXPECT_EQ((*outcome)->exitCode, 137);
    // stopAll() is final for these groups: a later run with them is refused as cancelled.
    AgentInvocation later = invocation("out {}\n");
    EXPECT_EQ(failureOf(run(later)), AgentPrepFailure::cancelled) << "no agent starts once the program quits";
}

// The groups of this program's children now, sampled while a real agent runs.
void sampleChildGroups(std::set<pid_t>& groups)
{
    const pid_t self = ::getpid();
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        // Index 1 is the parent and index 2 the group. Only direct children match, but that
        // includes orphans this program has adopted. The set keeps a group after its processes
        // have ended, so it can be checked once the run is over.
        if (fields.size() > 2 && fields[1].toInt() == self)
            groups.insert(pid_t(fields[2].toInt()));
    }
}

struct RealAgentCase {
    const char* program;
    QStringList arguments;
    double deadline;
};

// Runs only when the variable is set; its value is the folder that holds the real programs.
PELLMOOR_TEST_F_WHEN_SET("PELLMOOR_REAL_AGENTS", AgentProcessRunner, TheRealAgentsSignedOutRunToTheirEndAndLeaveNoProcess)
{
    const QString folder = qEnvironmentVariable("PELLMOOR_REAL_AGENTS");
    const RealAgentCase cases[] = {
        {"claude", {QStringLiteral("-p"), QStringLiteral("--output-format"), QStringLiteral("stream-json"), QStringLiteral("--verbose")}, 60},
        {"codex", {QStringLiteral("exec"), QStringLiteral("--json"), QStringLiteral("--skip-git-repo-check"), QStringLiteral("-")}, 10},
    };
    for (const RealAgentCase& c : cases) {
        // Signed out: a home of its own with nothing in it.
        const QString home = agents.filePath(QStringLiteral("home-") + QLatin1String(c.program));
        ASSERT_TRUE(QDir().mkpath(home));
        AgentInvocation real{
            .executable = QUrl::fromLocalFile(QDir(folder).filePath(QLatin1String(c.program))),
            .arguments = c.arguments,
            .directory = QUrl::fromLocalFile(home),
            .environment = {{QStringLiteral("HOME"), home}, {QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")}},
            .input = "Summarise the attached meeting in three sentences.\n",
            .deadline = c.deadline,
            .startupDeadline = c.deadline,
        };
        // Real agents leave no record with their pid, so their groups are gathered by sampling
        // while they run.
        std::set<pid_t> sampled;
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, [&sampled] { sampleChildGroups(sampled); });
        // The timer fires on the same event loop that drives the run. If no sample caught a child,
        // the check on an empty set below would fail.
        sampler.start(5ms);
        records.clear();
        const RunnerOutcome outcome = run(real);
        sampler.stop();
        // A signed-out agent may give up by itself or keep trying until its deadline. Both are
        // accepted, but a status of 0 is not.
        if (outcome) {
            EXPECT_NE(outcome->exitCode, 0) << c.program << " signed out";
        } else {
            EXPECT_EQ(failureOf(outcome), AgentPrepFailure::deadline) << c.program;
        }
        EXPECT_FALSE(sampled.empty()) << c.program;
        for (const pid_t group : sampled)
            EXPECT_TRUE(groupLeftAfterOrphansCollected(group).empty()) << c.program;
        EXPECT_EQ(groups.count(), 0u);
    }
}

} // namespace
