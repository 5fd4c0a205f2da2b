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
#include <spawn.h>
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

class SpawnFileActions {
public:
    SpawnFileActions() { ::posix_spawn_file_actions_init(&m_actions); }
    ~SpawnFileActions() { ::posix_spawn_file_actions_destroy(&m_actions); }
    SpawnFileActions(const SpawnFileActions&) = delete;
    SpawnFileActions& operator=(const SpawnFileActions&) = delete;
    posix_spawn_file_actions_t* get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
};

class SpawnAttributes {
public:
    SpawnAttributes() { ::posix_spawnattr_init(&m_attributes); }
    ~SpawnAttributes() { ::posix_spawnattr_destroy(&m_attributes); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    posix_spawnattr_t* get() { return &m_attributes; }

private:
    posix_spawnattr_t m_attributes;
};

// Steps 3 to 5 of a run: file actions, attributes, vectors, the spawn. The
// child's pipe ends are closed here whether or not it started.
std::optional<pid_t> spawnChild(const AgentInvocation& invocation, const QByteArray& runMark, Pipe& in, Pipe& out, Pipe& err)
{
    const QByteArray path = QFile::encodeName(invocation.executable.toLocalFile());
    const QByteArray directory = QFile::encodeName(invocation.directory.toLocalFile());

    // 3. File actions: the three pipe ends onto 0, 1 and 2, the working
    //    folder, and no other descriptor of ours.
    SpawnFileActions actions;
    ::posix_spawn_file_actions_adddup2(actions.get(), in.read.get(), STDIN_FILENO);
    ::posix_spawn_file_actions_adddup2(actions.get(), out.write.get(), STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(actions.get(), err.write.get(), STDERR_FILENO);
    ::posix_spawn_file_actions_addchdir_np(actions.get(), directory.constData());
    ::posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);

    //    Attributes: a new group led by the child; this program blocks SIGTERM
    //    and SIGINT and ignores SIGPIPE, and the child must start with none of that.
    SpawnAttributes attributes;
    ::posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    ::posix_spawnattr_setpgroup(attributes.get(), 0);
    sigset_t mask;
    sigemptyset(&mask);
    ::posix_spawnattr_setsigmask(attributes.get(), &mask);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int signal : {SIGPIPE, SIGTERM, SIGINT})
        sigaddset(&defaults, signal);
    ::posix_spawnattr_setsigdefault(attributes.get(), &defaults);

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

    // 5. The path as given: PATH is never searched.
    pid_t pid = 0;
    const int failed = ::posix_spawn(&pid, path.constData(), actions.get(), attributes.get(), arguments.data(), environment.data());
    in.read.reset();
    out.write.reset();
    err.write.reset();
    if (failed != 0)
        return std::nullopt;
    return pid;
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
    const std::optional<pid_t> pid = spawnChild(invocation, runMark, *in, *out, *err);
    if (!pid)
        co_return fail(AgentPrepFailure::startup);
    FileDescriptor pidfd(openPidfd(*pid));
    if (!pidfd) {
        // Without a pidfd the child cannot be watched: ended and collected at once.
        ::kill(-*pid, SIGKILL);
        ::waitpid(*pid, nullptr, 0);
        co_return fail(AgentPrepFailure::startup);
    }

    // 6. The parent's ends, non-blocking and watched; the deadlines start now.
    state->in = std::move(*in);
    state->out = std::move(*out);
    state->err = std::move(*err);
    state->child = std::make_unique<AgentChildProcess>(groups, *pid, std::move(pidfd), runMark);
    //    Its own scope, where the user's service manager runs. Meanwhile the
    //    child runs and may fill its pipes; the deadlines start after.
    if (userBus) {
        const QString description = QStringLiteral("Pellmoor Calendar agent run (%1)").arg(invocation.executable.fileName());
        if (auto scope = co_await UserServiceScope::start(std::move(*userBus), *pid, description))
            state->child->placeInScope(std::move(*scope));
    }
    const std::chrono::nanoseconds start = bootClock();
    for (const FileDescriptor* fd : {&state->in.write, &state->out.read, &state->err.read})
        makeNonBlocking(*fd);
    state->inWatch = state->watch(state->in.write.get(), QSocketNotifier::Write);
    state->outWatch = state->watch(state->out.read.get(), QSocketNotifier::Read);
    state->errWatch = state->watch(state->err.read.get(), QSocketNotifier::Read);
    state->exitWatch = state->watch(state->child->pidfd(), QSocketNotifier::Read);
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
