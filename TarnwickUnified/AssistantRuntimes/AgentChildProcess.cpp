#include "AssistantRuntimes/AgentChildProcess.h"

#include "AssistantRuntimes/AgentProcessGroups.h"
#include "Platform/ProcessTable.h"

#include <QRandomGenerator>

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>

namespace tarnwick {

namespace {

// Every process descended from `root` now, with its process group, found
// through each process's parent in /proc; `root` itself left out.
std::vector<ProcessEntry> descendantsOf(pid_t root, const std::vector<ProcessEntry>& all)
{
    std::vector<ProcessEntry> found;
    std::vector<pid_t> frontier{root};
    while (!frontier.empty()) {
        const pid_t parent = frontier.back();
        frontier.pop_back();
        for (const ProcessEntry& entry : all) {
            if (entry.parent == parent) {
                found.push_back(entry);
                frontier.push_back(entry.pid);
            }
        }
    }
    return found;
}

} // namespace

QByteArray AgentChildProcess::newRunMark()
{
    std::array<quint32, 4> value{};
    QRandomGenerator::system()->fillRange(value.data(), qsizetype(value.size()));
    const QByteArray bytes(reinterpret_cast<const char*>(value.data()), qsizetype(sizeof value));
    return QByteArray(runMarkName) + '=' + bytes.toHex();
}

AgentChildProcess::AgentChildProcess(AgentProcessGroups& groups, pid_t leader, FileDescriptor pidfd, QByteArray runMark)
    : m_groups(&groups), m_leader(leader), m_pidfd(std::move(pidfd)), m_runMark(std::move(runMark))
{
    m_groups->add(this);
}

AgentChildProcess::AgentChildProcess(AgentProcessGroups& groups, pid_t leader, Reaper reaper, QByteArray runMark)
    : m_groups(&groups), m_leader(leader), m_pidfd(std::move(reaper.pidfd)), m_runMark(std::move(runMark))
{
    reaper.pidfd = FileDescriptor();
    m_reaper.emplace(std::move(reaper));
    m_groups->add(this);
}

AgentChildProcess::~AgentChildProcess()
{
    m_groups->remove(this);
    // A held descendant that ended as this program's child is collected
    // here: the program's reaper leaves every zombie a pidfd names to its
    // holder. One that is not a child of this program answers ECHILD.
    for (const auto& [pid, fd] : m_outsiders) {
        siginfo_t info{};
        while (::waitid(idtype_t(P_PIDFD), id_t(fd.get()), &info, WEXITED | WNOHANG) < 0 && errno == EINTR) {
        }
    }
}

bool AgentChildProcess::holds(pid_t pid) const
{
    return std::ranges::any_of(m_outsiders, [pid](const auto& outsider) { return outsider.first == pid; });
}

void AgentChildProcess::hold(pid_t pid)
{
    if (FileDescriptor fd(int(::syscall(SYS_pidfd_open, pid, 0))); fd)
        m_outsiders.emplace_back(pid, std::move(fd));
}

bool AgentChildProcess::holdMarked(pid_t pid, std::string_view mark)
{
    FileDescriptor fd(int(::syscall(SYS_pidfd_open, pid, 0)));
    if (!fd || !ProcessTable::startedWith(pid, mark))
        return false;
    m_outsiders.emplace_back(pid, std::move(fd));
    return true;
}

bool AgentChildProcess::hasExited()
{
    if (m_exitCode)
        return true;
    if (!m_reaper)
        return wait(WEXITED | WNOHANG | WNOWAIT);
    // The reaper's report; its end without one is the reaper's own end.
    if (readReport())
        return true;
    return !reportPending() && wait(WEXITED | WNOHANG | WNOWAIT);
}

bool AgentChildProcess::readReport()
{
    std::int32_t code = 0;
    ssize_t got = 0;
    do {
        got = ::read(m_reaper->report.get(), &code, sizeof code);
    } while (got < 0 && errno == EINTR);
    m_reportOpen = got < 0 && errno == EAGAIN;
    if (got != ssize_t(sizeof code))
        return false;
    m_exitCode = code;
    return true;
}

void AgentChildProcess::signalGroup(int signal)
{
    if (m_reaped)
        return;
    // The scope reaches what escaped every other way; the rest below stays
    // for what it started before the manager moved it into the scope.
    if (m_scope)
        m_scope->signal(signal);
    const std::vector<ProcessEntry> all = ProcessTable::all();
    // Everything under the reaper is the run's, the orphans it adopted with
    // what they started among them; outside the group, held by pidfd. The
    // reaper is this program's unreaped child, so its id names it.
    if (m_reaper) {
        for (const ProcessEntry& entry : descendantsOf(m_reaper->pid, all)) {
            if (entry.group != m_leader && !holds(entry.pid))
                hold(entry.pid);
        }
    }
    // A descendant that called setsid() is out of reach of the group's
    // signal, and once the leader ends it is no longer the leader's: found
    // now, while the leader lives, and held by pidfd so a freed id never
    // reaches a stranger.
    if (!m_exitCode) {
        for (const ProcessEntry& entry : descendantsOf(m_leader, all)) {
            if (entry.group != m_leader && !holds(entry.pid))
                hold(entry.pid);
        }
    }
    // One whose parent ended first (a daemon's double fork) was adopted by
    // this program, the reaper of orphans, and is told from its other
    // children by the mark it inherited; what it started in turn is found
    // under it. Read again once held, so the pidfd cannot name a process that
    // took a freed id.
    if (!m_runMark.isEmpty()) {
        const std::string_view mark(m_runMark.constData(), std::size_t(m_runMark.size()));
        const pid_t self = ::getpid();
        for (const ProcessEntry& adopted : all) {
            if (adopted.parent != self || adopted.pid == m_leader || !ProcessTable::startedWith(adopted.pid, mark))
                continue;
            if (!holds(adopted.pid) && !holdMarked(adopted.pid, mark))
                continue;
            for (const ProcessEntry& entry : descendantsOf(adopted.pid, all)) {
                if (!holds(entry.pid))
                    hold(entry.pid);
            }
        }
    }
    ::kill(-m_leader, signal);
    for (const auto& [pid, fd] : m_outsiders)
        ::syscall(SYS_pidfd_send_signal, fd.get(), signal, nullptr, 0);
}

bool AgentChildProcess::reap()
{
    if (m_reaped)
        return true;
    // The leader's code before the reaper's own.
    if (m_reaper && !m_exitCode)
        readReport();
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
    // The reaper's own end says nothing of the leader's once it reported it.
    if (!m_exitCode)
        m_exitCode = info.si_code == CLD_EXITED ? std::int32_t(info.si_status) : 128 + std::int32_t(info.si_status);
    return true;
}

} // namespace tarnwick
