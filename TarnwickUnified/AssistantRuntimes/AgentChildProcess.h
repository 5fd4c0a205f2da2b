#pragma once

#include "Support/FileDescriptor.h"

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace tarnwick {

class AgentProcessGroups;

// An agent child that leads its own process group, held through a pidfd.
// The leader is not reaped until its run is over: while it is a zombie its
// id cannot be reused, so signalling its group can never reach a stranger.
// Once reaped, the group is never signalled again. Registered with the
// groups the application stops on quitting for as long as it lives. Main
// thread only.
class AgentChildProcess {
public:
    AgentChildProcess(AgentProcessGroups& groups, pid_t leader, FileDescriptor pidfd);
    ~AgentChildProcess();
    AgentChildProcess(const AgentChildProcess&) = delete;
    AgentChildProcess& operator=(const AgentChildProcess&) = delete;

    pid_t leader() const { return m_leader; }
    int pidfd() const { return m_pidfd.get(); }

    // Whether the leader has ended, asked without reaping it.
    bool hasExited();
    // 128 + the signal number when a signal ended the leader; absent while it runs.
    std::optional<std::int32_t> exitCode() const { return m_exitCode; }

    // To every process of the group, and to the leader's descendants that
    // left it for a session of their own (found while the leader lives and
    // held by pidfd from then on); nothing once the leader was reaped.
    void signalGroup(int signal);
    // Collects the ended leader without blocking; true once it is collected.
    bool reap();
    bool isReaped() const { return m_reaped; }

private:
    bool wait(int options);

    AgentProcessGroups* m_groups;
    pid_t m_leader;
    FileDescriptor m_pidfd;
    std::vector<std::pair<pid_t, FileDescriptor>> m_outsiders; // descendants outside the group
    std::optional<std::int32_t> m_exitCode;
    bool m_reaped = false;
};

} // namespace tarnwick
