#pragma once

#include "AssistantRuntimes/AgentProcessGroups.h"
#include "AssistantRuntimes/AgentRunning.h"

#include <QDBusConnection>

#include <chrono>
#include <functional>
#include <optional>

namespace tarnwick {

// Starts agent commands as children of our own: each leads a new process
// group, gets exactly its invocation's environment and the mark of its run,
// an empty signal mask and SIGPIPE, SIGTERM and SIGINT at their defaults, its
// input on standard input, and nothing else of ours. Its output is read as it
// comes, without blocking and without polling: the loop sleeps until a pipe,
// the child's end, a deadline or the caller's stop wakes it, so it may live
// on the main thread. When the run ends, so does everything it started:
// where the user's service manager runs, each run has a scope of its own
// that holds whatever the agent starts, however it detaches; elsewhere the
// run's mark and the walk under the leader find what left the group.
//
// Holds nothing of a run; runs on one runner interleave. It outlives its
// runs, and its groups outlive it. Main thread only.
class NativeAgentProcessRunner final : public AgentRunning {
public:
    static constexpr std::int64_t bytesReadLimit = 33554432; // both streams together
    static constexpr qsizetype rawOutputLimit = 2097152;
    static constexpr qsizetype standardErrorKept = 65536; // the rest is dropped, not an error
    static constexpr std::int64_t recordLimit = 16000;
    static constexpr qsizetype readSize = 8192;
    static constexpr qsizetype writeSize = 4096;

    // Seconds of the continuous clock the deadlines are measured on; the
    // boot-time clock, which keeps counting while the computer sleeps.
    using BootClock = std::function<std::chrono::nanoseconds()>;
    static std::chrono::nanoseconds bootTime();

    // `userBus`: where the user's service manager is asked for each run's
    // scope; none, no scopes.
    explicit NativeAgentProcessRunner(AgentProcessGroups& groups, BootClock clock = bootTime,
        std::optional<QDBusConnection> userBus = QDBusConnection::sessionBus());

    QCoro::Task<Result<AgentProcessResult, AgentRunError>> run(
        AgentInvocation invocation, AgentRecordHandler onRecord, std::stop_token stop) override;

    // A write to a child that closed its input must fail with EPIPE, not end
    // this program; Linux has no per-descriptor switch, so the signal is
    // ignored process-wide, unless a handler of its own is already set.
    static void ignoreBrokenPipes();

private:
    AgentProcessGroups& m_groups;
    BootClock m_clock;
    std::optional<QDBusConnection> m_userBus;
};

} // namespace tarnwick
