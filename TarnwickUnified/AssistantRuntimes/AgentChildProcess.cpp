#include "AssistantRuntimes/AgentChildProcess.h"

#include "AssistantRuntimes/AgentProcessGroups.h"

#include <sys/wait.h>

#include <cerrno>
#include <csignal>

namespace tarnwick {

AgentChildProcess::AgentChildProcess(AgentProcessGroups& groups, pid_t leader, FileDescriptor pidfd)
    : m_groups(&groups), m_leader(leader), m_pidfd(std::move(pidfd))
{
    m_groups->add(this);
}

AgentChildProcess::~AgentChildProcess()
{
    m_groups->remove(this);
}

bool AgentChildProcess::hasExited()
{
    if (m_exitCode)
        return true;
    return wait(WEXITED | WNOHANG | WNOWAIT);
}

void AgentChildProcess::signalGroup(int signal) const
{
    if (!m_reaped)
        ::kill(-m_leader, signal);
}

bool AgentChildProcess::reap()
{
    if (m_reaped)
        return true;
    if (wait(WEXITED | WNOHANG))
        m_reaped = true;
    return m_reaped;
}

bool AgentChildProcess::wait(int options)
{
    siginfo_t info{};
    int status = 0;
    do {
        status = ::waitid(idtype_t(P_PIDFD), id_t(m_pidfd.get()), &info, options);
    } while (status < 0 && errno == EINTR);
    if (status < 0 || info.si_pid == 0)
        return false;
    m_exitCode = info.si_code == CLD_EXITED ? std::int32_t(info.si_status) : 128 + std::int32_t(info.si_status);
    return true;
}

} // namespace tarnwick
