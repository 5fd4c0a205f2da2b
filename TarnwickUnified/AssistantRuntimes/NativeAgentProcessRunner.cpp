#include "AssistantRuntimes/NativeAgentProcessRunner.h"

#include "AssistantRuntimes/CLIProcessDiagnostics.h"
#include "Platform/BootTimeTimer.h"
#include "Platform/UserServiceScope.h"
#include "PreparationContract/JSONLFramer.h"
#include "Support/FileDescriptor.h"
#include "Support/Text.h"

#include <QFile>
#include <QObject>
#include <QSocketNotifier>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <coroutine>
#include <csignal>
#include <ctime>
#include <utility>
#include <vector>

namespace tarnwick {

namespace {

using namespace std::chrono_literals;

// glibc 2.36 declares pidfd_open without C linkage, so C++ cannot link it.
int openPidfd(pid_t pid)
{
    return int(::syscall(SYS_pidfd_open, pid, 0));
}

bool isExecutableFile(const QByteArray& path)
{
    struct stat info {};
    return ::stat(path.constData(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.constData(), X_OK) == 0;
}

struct Pipe {
    FileDescriptor read;
    FileDescriptor write;
};

// Both ends close on exec; the child gets its ends only through the spawn's
// dup2. An end that landed on 0, 1 or 2 (this process had closed one) is
// moved up, so that one dup2 cannot overwrite another end.
std::optional<Pipe> makePipe()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return std::nullopt;
    Pipe pipe{FileDescriptor(fds[0]), FileDescriptor(fds[1])};
    for (FileDescriptor* end : {&pipe.read, &pipe.write}) {
        if (end->get() > STDERR_FILENO)
            continue;
        const int moved = ::fcntl(end->get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        if (moved < 0)
            return std::nullopt;
        end->reset(moved);
    }
    return pipe;
}

// The parent's end only: the child's end of each pipe stays blocking, as a
// program expects of its standard streams.
void makeNonBlocking(const FileDescriptor& fd)
{
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0)
        ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK);
}

// NUL-terminated strings and the null-terminated vector over them, freed
// together on every way out.
class CStringVector {
public:
    void append(QByteArray text) { m_texts.push_back(std::move(text)); }
    char* const* data()
    {
        m_pointers.clear();
        for (QByteArray& text : m_texts)
            m_pointers.push_back(text.data());
        m_pointers.push_back(nullptr);
        return m_pointers.data();
    }

private:
    std::vector<QByteArray> m_texts;
    std::vector<char*> m_pointers;
};

// Blocks until `size` bytes came; false at an end before that.
bool readWhole(int fd, void* data, std::size_t size)
{
    char* bytes = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t got = ::read(fd, bytes, size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        bytes += got;
        size -= std::size_t(got);
    }
    return true;
}

// What the run's two processes need, made before the fork: after it they
// only make system calls and allocate nothing (this program has other
// threads, whose locks a forked child inherits held). fork() rather than
// _Fork(): the C library and the sanitizers then leave their own locks
// usable in the child.
struct SpawnPlan {
    const char* path = nullptr;
    char* const* arguments = nullptr;
    char* const* environment = nullptr;
    const char* directory = nullptr;
    int input = -1;
    int output = -1;
    int error = -1;
    int execStatus = -1; // the agent's errno when it could not start, else closed by its exec
    int report = -1;     // the reaper's messages: the agent's pid, then its exit code
};

void writeAll(int fd, const void* data, std::size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        bytes += written;
        size -= std::size_t(written);
    }
}

// The kernel's own calls: what the sanitizers wrap around the C library's
// may take their locks.
constexpr std::size_t kernelSignalSetSize = 8;

void setSignalMask(int how, const sigset_t& set)
{
    ::syscall(SYS_rt_sigprocmask, how, &set, nullptr, kernelSignalSetSize);
}

void closeAllBut(int kept)
{
    if (kept > 0)
        ::syscall(SYS_close_range, 0U, unsigned(kept - 1), 0U);
    ::syscall(SYS_close_range, unsigned(kept + 1), ~0U, 0U);
}

// The agent: a group of its own, its pipes on 0, 1 and 2, the working
// folder, none of this program's signal mask or ignored signals it cares
// for, no other descriptor, the path as given (PATH is never searched).
[[noreturn]] void agentMain(const SpawnPlan& plan)
{
    ::setpgid(0, 0);
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (const int signal : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD})
        ::sigaction(signal, &standard, nullptr);
    sigset_t none;
    sigemptyset(&none);
    setSignalMask(SIG_SETMASK, none);
    int failure = 0;
    if (::dup2(plan.input, STDIN_FILENO) < 0 || ::dup2(plan.output, STDOUT_FILENO) < 0 || ::dup2(plan.error, STDERR_FILENO) < 0
        || ::chdir(plan.directory) != 0) {
        failure = errno;
    } else {
        // The status pipe closes on exec; everything else goes now.
        if (plan.execStatus > STDERR_FILENO + 1)
            ::syscall(SYS_close_range, unsigned(STDERR_FILENO + 1), unsigned(plan.execStatus - 1), 0U);
        ::syscall(SYS_close_range, unsigned(plan.execStatus + 1), ~0U, 0U);
        ::execve(plan.path, plan.arguments, plan.environment);
        failure = errno;
    }
    writeAll(plan.execStatus, &failure, sizeof failure);
    ::_exit(127);
}

// The process ids in /proc/thread-self/children, up to `capacity`.
std::size_t readChildren(pid_t* children, std::size_t capacity)
{
    const int fd = ::open("/proc/thread-self/children", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    std::size_t count = 0;
    pid_t value = 0;
    bool inNumber = false;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        for (ssize_t i = 0; i < got; ++i) {
            if (buffer[i] >= '0' && buffer[i] <= '9') {
                value = value * 10 + (buffer[i] - '0');
                inNumber = true;
            } else if (inNumber) {
                if (count < capacity)
                    children[count++] = value;
                value = 0;
                inNumber = false;
            }
        }
    }
    if (inNumber && count < capacity)
        children[count++] = value;
    ::close(fd);
    return count;
}

// The run's reaper (see AgentChildProcess::Reaper): starts the agent, then
// collects every child that ends but the agent, whose end it reports and
// which it collects last, once nothing else is left, so the agent's id,
// which is its group's, stays taken until then.
[[noreturn]] void reaperMain(const SpawnPlan& plan)
{
    // A group of its own: the run's signals to the agent's group pass it by.
    ::setpgid(0, 0);
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    // This program's handlers mean nothing here.
    for (int signal = 1; signal < NSIG; ++signal) {
        struct sigaction current {};
        if (signal == SIGKILL || signal == SIGSTOP || ::sigaction(signal, nullptr, &current) != 0)
            continue;
        if (current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN) {
            struct sigaction standard {};
            standard.sa_handler = SIG_DFL;
            ::sigaction(signal, &standard, nullptr);
        }
    }
    // Ends of children are waited for; a hang-up or an interrupt of the
    // session, or a stray SIGTERM, must not end it before the run.
    sigset_t held;
    sigemptyset(&held);
    for (const int signal : {SIGCHLD, SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE})
        sigaddset(&held, signal);
    setSignalMask(SIG_BLOCK, held);

    const pid_t agent = ::fork();
    if (agent == 0)
        agentMain(plan);
    if (agent < 0) {
        const int failure = errno;
        writeAll(plan.execStatus, &failure, sizeof failure);
        ::_exit(127);
    }
    writeAll(plan.report, &agent, sizeof agent);
    closeAllBut(plan.report);

    sigset_t ended;
    sigemptyset(&ended);
    sigaddset(&ended, SIGCHLD);
    bool reported = false;
    pid_t children[1024];
    for (;;) {
        const std::size_t count = readChildren(children, std::size(children));
        bool others = false;
        for (std::size_t i = 0; i < count; ++i) {
            if (children[i] != agent) {
                others = true;
                ::waitpid(children[i], nullptr, WNOHANG);
                continue;
            }
            siginfo_t info{};
            if (!reported && ::waitid(P_PID, id_t(agent), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == agent) {
                const std::int32_t code = info.si_code == CLD_EXITED ? std::int32_t(info.si_status) : 128 + std::int32_t(info.si_status);
                writeAll(plan.report, &code, sizeof code);
                reported = true;
            }
        }
        if (reported && !others) {
            ::waitpid(agent, nullptr, 0);
            ::_exit(0);
        }
        // Woken by a child's end, and in any case soon: the run collects
        // the reaper within a second of its end.
        const timespec moment{0, 50'000'000};
        ::syscall(SYS_rt_sigtimedwait, &ended, nullptr, &moment, kernelSignalSetSize);
    }
}

// Steps 3 to 5 of a run: the vectors, the reaper, the agent under it. The
// child's pipe ends are closed here whether or not it started. The
// reaper's pid and the agent's, with the reaper's report, or none.
struct Spawned {
    pid_t reaper = 0;
    pid_t agent = 0;
    FileDescriptor report;
};

std::optional<Spawned> spawnChild(const AgentInvocation& invocation, const QByteArray& runMark, Pipe& in, Pipe& out, Pipe& err)
{
    const QByteArray path = QFile::encodeName(invocation.executable.toLocalFile());
    const QByteArray directory = QFile::encodeName(invocation.directory.toLocalFile());
    const auto closeChildEnds = [&] {
        in.read.reset();
        out.write.reset();
        err.write.reset();
    };

    // 4. Arguments after the path itself; the environment sorted by name,
    //    the run's mark among it.
    CStringVector arguments;
    arguments.append(path);
    for (const QString& argument : invocation.arguments)
        arguments.append(argument.toUtf8());
    std::vector<std::pair<QByteArray, QByteArray>> entries;
    for (auto entry = invocation.environment.cbegin(); entry != invocation.environment.cend(); ++entry) {
        if (entry.key() != QLatin1String(AgentChildProcess::runMarkName))
            entries.emplace_back(entry.key().toUtf8(), entry.value().toUtf8());
    }
    const qsizetype equals = runMark.indexOf('=');
    entries.emplace_back(runMark.left(equals), runMark.mid(equals + 1));
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    CStringVector environment;
    for (const auto& [name, value] : entries)
        environment.append(name + '=' + value);

    std::optional<Pipe> status = makePipe();
    std::optional<Pipe> report = status ? makePipe() : std::nullopt;
    if (!report) {
        closeChildEnds();
        return std::nullopt;
    }
    const SpawnPlan plan{.path = path.constData(), .arguments = arguments.data(), .environment = environment.data(),
        .directory = directory.constData(), .input = in.read.get(), .output = out.write.get(), .error = err.write.get(),
        .execStatus = status->write.get(), .report = report->write.get()};

    // 5. The reaper, which starts the agent.
    const pid_t reaper = ::fork();
    if (reaper == 0)
        reaperMain(plan);
    closeChildEnds();
    status->write.reset();
    report->write.reset();
    if (reaper < 0)
        return std::nullopt;
    const auto fail = [reaper]() -> std::optional<Spawned> {
        // The agent, if any, ends with a failed exec; the reaper after it.
        ::waitpid(reaper, nullptr, 0);
        return std::nullopt;
    };
    // The agent's pid, then the end of the status pipe: its exec, or why not.
    pid_t agent = 0;
    if (!readWhole(report->read.get(), &agent, sizeof agent) || agent <= 0)
        return fail();
    int failure = 0;
    if (readWhole(status->read.get(), &failure, sizeof failure))
        return fail();
    makeNonBlocking(report->read);
    return Spawned{.reaper = reaper, .agent = agent, .report = std::move(report->read)};
}

// Resumes a waiting run from the event loop, never from inside whatever
// woke it: a notifier or timer that the resumed run may delete.
class Wakeup {
public:
    Wakeup() = default;
    Wakeup(const Wakeup&) = delete;
    Wakeup& operator=(const Wakeup&) = delete;

    void wake()
    {
        if (m_posted)
            return;
        m_posted = true;
        QMetaObject::invokeMethod(&m_context, [this] {
            m_posted = false;
            m_pending = true;
            if (m_waiter)
                std::exchange(m_waiter, {}).resume();
        }, Qt::QueuedConnection);
    }

    // From any thread: the caller's stop.
    void wakeFromAnyThread()
    {
        QMetaObject::invokeMethod(&m_context, [this] { wake(); }, Qt::QueuedConnection);
    }

    auto wait()
    {
        struct Awaiter {
            Wakeup& wakeup;
            bool await_ready() const noexcept { return wakeup.m_pending; }
            void await_suspend(std::coroutine_handle<> waiter) noexcept { wakeup.m_waiter = waiter; }
            void await_resume() noexcept { wakeup.m_pending = false; }
        };
        return Awaiter{*this};
    }

    // Lets the event loop run what waits before the next pass.
    auto yield()
    {
        wake();
        return wait();
    }

private:
    QObject m_context;
    std::coroutine_handle<> m_waiter;
    bool m_pending = false; // woken while not waiting: the next wait returns at once
    bool m_posted = false;
};

// The working state of one run; nothing of it is shared with another run.
struct RunState {
    RunState() = default;
    RunState(const RunState&) = delete;
    RunState& operator=(const RunState&) = delete;

    // Only the parent's ends stay open after the spawn.
    Pipe in;
    Pipe out;
    Pipe err;
    std::unique_ptr<AgentChildProcess> child;

    Wakeup wakeup;
    std::unique_ptr<QSocketNotifier> inWatch;
    std::unique_ptr<QSocketNotifier> outWatch;
    std::unique_ptr<QSocketNotifier> errWatch;
    std::unique_ptr<QSocketNotifier> exitWatch;
    std::unique_ptr<BootTimeTimer> deadlineTimer;
    std::unique_ptr<BootTimeTimer> startupTimer;

    QByteArray standardError;
    QByteArray output;
    JSONLFramer framer;
    qsizetype inputOffset = 0;
    std::int64_t bytesRead = 0;
    std::int64_t records = 0;
    bool outputStarted = false;
    bool childExited = false;

    std::unique_ptr<QSocketNotifier> watch(int fd, QSocketNotifier::Type type)
    {
        auto notifier = std::make_unique<QSocketNotifier>(qintptr(fd), type);
        notifier->setEnabled(false);
        QSocketNotifier* raw = notifier.get();
        QObject::connect(raw, &QSocketNotifier::activated, raw, [this, raw] {
            raw->setEnabled(false);
            wakeup.wake();
        });
        return notifier;
    }

    // A notifier goes before its descriptor.
    static void close(FileDescriptor& fd, std::unique_ptr<QSocketNotifier>& watch)
    {
        watch.reset();
        fd.reset();
    }

    void setWatching(bool on)
    {
        for (QSocketNotifier* notifier : {inWatch.get(), outWatch.get(), errWatch.get()}) {
            if (notifier)
                notifier->setEnabled(on);
        }
        if (exitWatch)
            exitWatch->setEnabled(on && !childExited);
    }
};

std::chrono::milliseconds wholeMillisecondsAfter(std::chrono::duration<double> span)
{
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(span);
    return std::max(ms, 0ms) + 1ms;
}

using RunOutcome = Result<AgentProcessResult, AgentRunError>;

// Hands the records of one chunk to the handler, one at a time. Past the
// record limit only while the output is open: the records released at its
// end are counted but never refused.
QCoro::Task<std::optional<AgentRunError>> deliver(RunState& state, std::vector<QByteArray> records,
    const AgentRecordHandler& onRecord, bool limited)
{
    for (QByteArray& record : records) {
        if (auto stop = co_await onRecord(std::move(record)))
            co_return stop;
        ++state.records;
        if (limited && state.records > NativeAgentProcessRunner::recordLimit)
            co_return AgentRunError(AgentPrepFailure::overflow);
    }
    co_return std::nullopt;
}

// Steps 7 and 8: the passes until the child has ended and both outputs are
// closed, then the result.
QCoro::Task<RunOutcome> pollChild(RunState& state, const AgentInvocation& invocation, const AgentRecordHandler& onRecord,
    const std::stop_token& stop, const NativeAgentProcessRunner::BootClock& clock, std::chrono::nanoseconds start)
{
    const std::chrono::duration<double> deadline(invocation.deadline);
    const std::chrono::duration<double> startupDeadline(invocation.startupDeadline);
    const auto fail = [](AgentRunError error) { return RunOutcome(Failure{std::move(error)}); };
    char buffer[NativeAgentProcessRunner::readSize];

    for (;;) {
        // 1. Done once the child has ended and both outputs are closed.
        if (state.childExited && !state.out.read && !state.err.read)
            break;
        // 2. The caller's stop.
        if (stop.stop_requested())
            co_return fail(AgentPrepFailure::cancelled);
        // 3. Deadlines, the overall one first; equal is still in time.
        const std::chrono::duration<double> elapsed = clock() - start;
        if (elapsed > deadline)
            co_return fail(AgentPrepFailure::deadline);
        if (elapsed > startupDeadline && !state.outputStarted)
            co_return fail(AgentPrepFailure::startup);
        bool progress = false;

        // 4. Standard input: one write; a failed write only closes it.
        if (state.in.write) {
            const qsizetype left = invocation.input.size() - state.inputOffset;
            if (left > 0) {
                const ssize_t written = ::write(state.in.write.get(), invocation.input.constData() + state.inputOffset,
                    size_t(std::min(left, NativeAgentProcessRunner::writeSize)));
                if (written > 0) {
                    state.inputOffset += written;
                    progress = true;
                } else if (written < 0 && errno != EAGAIN && errno != EINTR) {
                    RunState::close(state.in.write, state.inWatch);
                }
            }
            if (state.in.write && state.inputOffset == invocation.input.size())
                RunState::close(state.in.write, state.inWatch);
        }

        // 5. Standard output, then standard error: one read each.
        if (state.out.read) {
            const ssize_t count = ::read(state.out.read.get(), buffer, sizeof buffer);
            if (count > 0) {
                state.bytesRead += count;
                if (state.bytesRead > NativeAgentProcessRunner::bytesReadLimit)
                    co_return fail(AgentPrepFailure::overflow);
                if (!invocation.jsonLines) {
                    state.output.append(buffer, count);
                    if (state.output.size() > NativeAgentProcessRunner::rawOutputLimit)
                        co_return fail(AgentPrepFailure::overflow);
                } else {
                    auto records = state.framer.feed(std::string_view(buffer, size_t(count)));
                    if (!records)
                        co_return fail(records.error());
                    if (auto failure = co_await deliver(state, std::move(*records), onRecord, true))
                        co_return fail(std::move(*failure));
                }
                state.outputStarted = true;
                progress = true;
            } else if (count == 0 || (errno != EAGAIN && errno != EINTR)) {
                RunState::close(state.out.read, state.outWatch);
                progress = true; // the run may be over: no waiting for a wake that never comes
                if (invocation.jsonLines) {
                    auto records = state.framer.feed({}, true);
                    if (!records)
                        co_return fail(records.error());
                    if (auto failure = co_await deliver(state, std::move(*records), onRecord, false))
                        co_return fail(std::move(*failure));
                }
            }
        }
        if (state.err.read) {
            const ssize_t count = ::read(state.err.read.get(), buffer, sizeof buffer);
            if (count > 0) {
                state.bytesRead += count;
                if (state.bytesRead > NativeAgentProcessRunner::bytesReadLimit)
                    co_return fail(AgentPrepFailure::overflow);
                const qsizetype kept = std::min<qsizetype>(count, NativeAgentProcessRunner::standardErrorKept - state.standardError.size());
                state.standardError.append(buffer, kept);
                progress = true;
            } else if (count == 0 || (errno != EAGAIN && errno != EINTR)) {
                RunState::close(state.err.read, state.errWatch);
                progress = true;
            }
        }

        // 6. The child's end, read without reaping it, is passed on to what
        //    it left running in its group.
        if (!state.childExited && state.child->hasExited()) {
            state.childExited = true;
            state.child->signalGroup(SIGTERM);
            progress = true;
        }

        // 7. After progress the next pass follows once the event loop had its
        //    turn; otherwise nothing runs until a pipe, the child's end, a
        //    deadline or the caller's stop says so.
        if (progress) {
            co_await state.wakeup.yield();
            continue;
        }
        if (!state.deadlineTimer->isActive())
            state.deadlineTimer->start(wholeMillisecondsAfter(deadline - elapsed));
        if (!state.outputStarted && !state.startupTimer->isActive())
            state.startupTimer->start(wholeMillisecondsAfter(startupDeadline - elapsed));
        state.setWatching(true);
        co_await state.wakeup.wait();
        state.setWatching(false);
    }

    // 8. Normal completion: what remains of the group goes, then the leader.
    state.child->signalGroup(SIGKILL);
    const std::int32_t exitCode = state.child->exitCode().value_or(-1);
    const QString standardError = Text::lowerPosix(QString::fromUtf8(state.standardError));
    co_return AgentProcessResult{
        .exitCode = exitCode,
        .output = invocation.jsonLines ? QByteArray() : std::move(state.output),
        .records = {},
        .diagnostic = CLIProcessDiagnostics::diagnostic(standardError, exitCode),
        .authenticationMode = exitCode == 0 ? CLIProcessDiagnostics::authenticationMode(standardError) : std::nullopt,
    };
}

// Step 9, the stop sequence. Its waits do not look at the caller's stop: a
// cancelled caller still gives the group its grace and the leader its reaping.
QCoro::Task<> stopGroup(RunState& state)
{
    // 1. SIGTERM to the group.
    state.child->signalGroup(SIGTERM);
    // 2. The grace, never cut short (a coarse Qt timer may end early).
    BootTimeTimer grace([&state] { state.wakeup.wake(); });
    grace.start(AgentProcessGroups::termGrace);
    while (grace.isActive())
        co_await state.wakeup.wait();
    // 3. SIGKILL to the group.
    state.child->signalGroup(SIGKILL);
}

// The leader collected within about a second; a leader still not collected
// then is handed to the groups, which reap it once its pidfd says it ended.
QCoro::Task<> reapLeader(RunState& state, AgentProcessGroups& groups)
{
    state.setWatching(false);
    state.inWatch.reset();
    state.outWatch.reset();
    state.errWatch.reset();
    // From now on the end of the process collected, the reaper.
    state.exitWatch = state.watch(state.child->pidfd(), QSocketNotifier::Read);
    BootTimeTimer patience([&state] { state.wakeup.wake(); });
    patience.start(AgentProcessGroups::reapPatience);
    while (!state.child->reap()) {
        if (!patience.isActive()) {
            state.exitWatch.reset();
            groups.reapLater(std::move(state.child));
            co_return;
        }
        state.exitWatch->setEnabled(true);
        co_await state.wakeup.wait();
        state.exitWatch->setEnabled(false);
    }
}

// The run itself lives here, so its coroutine frame may hold this file's
// own types.
QCoro::Task<Result<AgentProcessResult, AgentRunError>> runAgent(AgentProcessGroups& groups,
    const NativeAgentProcessRunner::BootClock& bootClock, std::optional<QDBusConnection> userBus, AgentInvocation invocation,
    AgentRecordHandler onRecord, std::stop_token stop)
{
    const auto fail = [](AgentPrepFailure failure) { return RunOutcome(Failure{AgentRunError(failure)}); };

    // 1. Preflight, before anything is created.
    const QByteArray path = QFile::encodeName(invocation.executable.toLocalFile());
    if (invocation.input.size() > AgentInvocation::inputLimit || !invocation.executable.isLocalFile() || !isExecutableFile(path))
        co_return fail(AgentPrepFailure::missingExecutable);
    // The program is quitting: a child started now would outlive it.
    if (groups.isClosed())
        co_return fail(AgentPrepFailure::cancelled);

    // 2. Pipes: standard input, output, error.
    auto state = std::make_unique<RunState>();
    std::optional<Pipe> in = makePipe();
    std::optional<Pipe> out = in ? makePipe() : std::nullopt;
    std::optional<Pipe> err = out ? makePipe() : std::nullopt;
    if (!err)
        co_return fail(AgentPrepFailure::startup);

    // 3. to 5. The spawn; its failure needs no stop sequence.
    const QByteArray runMark = AgentChildProcess::newRunMark();
    std::optional<Spawned> spawned = spawnChild(invocation, runMark, *in, *out, *err);
    if (!spawned)
        co_return fail(AgentPrepFailure::startup);
    FileDescriptor pidfd(openPidfd(spawned->reaper));
    if (!pidfd) {
        // Without a pidfd the run cannot be watched: ended and collected at once.
        ::kill(-spawned->agent, SIGKILL);
        ::waitpid(spawned->reaper, nullptr, 0);
        co_return fail(AgentPrepFailure::startup);
    }

    // 6. The parent's ends, non-blocking and watched; the deadlines start now.
    state->in = std::move(*in);
    state->out = std::move(*out);
    state->err = std::move(*err);
    const pid_t reaper = spawned->reaper;
    const pid_t agent = spawned->agent;
    state->child = std::make_unique<AgentChildProcess>(groups, spawned->agent,
        AgentChildProcess::Reaper{.pid = reaper, .pidfd = std::move(pidfd), .report = std::move(spawned->report)}, runMark);
    //    Its own scope, where the user's service manager runs. Meanwhile the
    //    child runs and may fill its pipes; the deadlines start after.
    if (userBus) {
        const QString description = QStringLiteral("Pellmoor Calendar agent run (%1)").arg(invocation.executable.fileName());
        QList<pid_t> scoped;
        scoped << reaper << agent;
        if (auto scope = co_await UserServiceScope::start(std::move(*userBus), std::move(scoped), description))
            state->child->placeInScope(std::move(*scope));
    }
    const std::chrono::nanoseconds start = bootClock();
    for (const FileDescriptor* fd : {&state->in.write, &state->out.read, &state->err.read})
        makeNonBlocking(*fd);
    state->inWatch = state->watch(state->in.write.get(), QSocketNotifier::Write);
    state->outWatch = state->watch(state->out.read.get(), QSocketNotifier::Read);
    state->errWatch = state->watch(state->err.read.get(), QSocketNotifier::Read);
    state->exitWatch = state->watch(state->child->exitFd(), QSocketNotifier::Read);
    RunState* raw = state.get();
    state->deadlineTimer = std::make_unique<BootTimeTimer>([raw] { raw->wakeup.wake(); });
    state->startupTimer = std::make_unique<BootTimeTimer>([raw] { raw->wakeup.wake(); });
    std::optional<std::stop_callback<std::function<void()>>> onStop;
    onStop.emplace(stop, std::function<void()>([raw] { raw->wakeup.wakeFromAnyThread(); }));

    // 7. and 8. The passes, then the result.
    RunOutcome outcome = co_await pollChild(*state, invocation, onRecord, stop, bootClock, start);
    onStop.reset();
    state->deadlineTimer.reset();
    state->startupTimer.reset();
    if (!outcome) {
        // 9. The stop sequence before the failure reaches the caller.
        co_await stopGroup(*state);
    }
    co_await reapLeader(*state, groups);
    co_return outcome;
}

} // namespace

std::chrono::nanoseconds NativeAgentProcessRunner::bootTime()
{
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

NativeAgentProcessRunner::NativeAgentProcessRunner(AgentProcessGroups& groups, BootClock clock,
    std::optional<QDBusConnection> userBus)
    : m_groups(groups), m_clock(clock ? std::move(clock) : BootClock(bootTime)), m_userBus(std::move(userBus))
{
    ignoreBrokenPipes();
}

void NativeAgentProcessRunner::ignoreBrokenPipes()
{
    struct sigaction current {};
    if (::sigaction(SIGPIPE, nullptr, &current) != 0 || current.sa_handler != SIG_DFL)
        return;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
}

QCoro::Task<Result<AgentProcessResult, AgentRunError>> NativeAgentProcessRunner::run(
    AgentInvocation invocation, AgentRecordHandler onRecord, std::stop_token stop)
{
    return runAgent(m_groups, m_clock, m_userBus, std::move(invocation), std::move(onRecord), std::move(stop));
}

} // namespace tarnwick
